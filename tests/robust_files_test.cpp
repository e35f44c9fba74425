// FormatSourceFile on the disk: what it reports, in which order, and what the file and its backup
// hold afterwards, for a success and for every way reading or writing can fail, also under
// hostile file-system conditions. Every case shows that the text survives (the file keeps it, or
// the backup holds it), that nothing is written through a name planted beside it, and that
// exactly the documented report lines are made.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/FileSteps.h"
#include "platform/Platform.h"
#include "platform/fileops.h"
#include "tests/TestSupport.h"
#include "tests/reference/ReferencePipeline.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::BackupFails;
using test::CollectingSink;
using test::DirectoryNames;
using test::Done;
using test::Exists;
using test::Missing;
using test::Open;
using test::Process;
using test::ReadBytes;
using test::ReadFails;
using test::Reports;
using test::Save;
using test::ScopedTempDir;
using test::Success;
using test::WriteBackFails;
using test::WriteBytes;

// A small program with LF line ends and indentation to redo, so that formatting changes it.
const std::string kProgram =
    "DEF demo()\n"
    "   INT x\n"
    "x=1\n"
    "IF x>0 THEN ;check\n"
    "y = \"a;b\"\n"
    "ENDIF\n"
    "END\n";

// The text formatting gives with the current Settings, by the reference pipeline.
std::string AsFormatted(std::string_view text) {
  std::vector<std::string> lines = reference::SplitLines(text);
  reference::FormatLines(lines, Settings);
  return reference::JoinLines(lines);
}

struct stat Status(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(0, ::lstat(p.c_str(), &st)) << p;
  return st;
}

// The permission bits of a file, set-ID and sticky bits included.
unsigned Mode(const std::string& p) { return Status(p).st_mode & 07777; }

// Sets the process's umask for its lifetime.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

class RobustFiles : public ::testing::Test {
 protected:
  RobustFiles() { SetDefaultSettings(); }
  test::SettingsGuard guard_;
  ScopedTempDir dir_;
  std::string prog_ = dir_ / "prog.src";
};

// ---- Paths that name no file --------------------------------------------------------------

TEST_F(RobustFiles, PathsThatNameNoFileAreReportedAndNothingIsWritten) {
  WriteBytes(dir_ / "plain.src", kProgram);
  fs::create_directory(dir_ / "folder.src");
  fs::create_symlink(dir_ / "nowhere.src", dir_ / "dangling.src");
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {
      {"a missing file", dir_ / "missing.src"},
      {"a directory", dir_ / "folder.src"},
      {"a path through a file (ENOTDIR)", dir_ / "plain.src/prog.src"},
      {"a name longer than the system allows", dir_ / std::string(300, 'n')},
      {"a path longer than the system allows", dir_ / (std::string(5000, 'x') + "/a.src")},
      {"a symbolic link to nothing", dir_ / "dangling.src"},
      {"an empty path", ""},
  };
  for (const Case& c : cases) {
    CollectingSink sink;
    EXPECT_FALSE(FormatSourceFile(c.path)) << c.name;
    EXPECT_EQ(Missing(c.path), sink.reports) << c.name;
    EXPECT_FALSE(Exists(c.path + "~")) << c.name;
  }
  EXPECT_EQ(kProgram, ReadBytes(dir_ / "plain.src"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.src"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.src"));
  EXPECT_FALSE(Exists(dir_ / "nowhere.src"));
}

// ---- Success: the lines, the line ends and the backup --------------------------------------

// The backup holds the bytes as read, whatever their line ends: the text of a file formatted by
// mistake (a binary file, mixed line ends) can be restored from it exactly.
TEST_F(RobustFiles, WritesCrLfLinesAndTheBackupByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string formatted;
  };
  const Case cases[] = {
      {"LF line ends", "DEF a()\nx\nEND\n", "DEF a()\r\n  x\r\nEND\r\n"},
      {"lone CR line ends, last line without end", "DEF a()\rx\rEND", "DEF a()\r\n  x\r\nEND\r\n"},
      {"CR LF, last line without end", "IF a\r\n  x", "IF a\r\n  x\r\n"},
      {"LF CR yields an empty line", "IF a\n\rx\r\nENDIF", "IF a\r\n  \r\n  x\r\nENDIF\r\n"},
      {"mixed line ends", "IF a\r\nx\ry\nENDIF\r\r\n", "IF a\r\n  x\r\n  y\r\nENDIF\r\n\r\n"},
      {"empty file stays empty", "", ""},
      {"only CR LF is one empty line", "\r\n", "\r\n"},
      {"NUL bytes are kept; a leading one is trimmed like any control character",
       std::string("x\0y\r\n\0z\r\n", 9), std::string("x\0y\r\nz\r\n", 8)},
      {"nothing to change: byte for byte the same",
       "x = 1\r\n;comment\r\nPTP HOME\tC_PTP \r\n\xE9t\xE9\r\n",
       "x = 1\r\n;comment\r\nPTP HOME\tC_PTP \r\n\xE9t\xE9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(prog_, c.bytes);
    CollectingSink sink;
    EXPECT_TRUE(FormatSourceFile(prog_, test::IndentOnly(2), sink));
    EXPECT_EQ(Success(prog_), sink.reports);
    EXPECT_EQ(c.formatted, ReadBytes(prog_));
    EXPECT_EQ(c.bytes, ReadBytes(prog_ + "~"));
  }
}

TEST_F(RobustFiles, SecondRunLeavesTheFirstResultInTheBackup) {
  WriteBytes(prog_, "IF a\nx\nENDIF\n");
  CollectingSink sink;
  FormatSourceFile(prog_, test::IndentOnly(2), sink);
  FormatSourceFile(prog_, test::IndentOnly(2), sink);
  EXPECT_EQ(test::Concat({Success(prog_), Success(prog_)}), sink.reports);
  EXPECT_EQ("IF a\r\n  x\r\nENDIF\r\n", ReadBytes(prog_));
  EXPECT_EQ("IF a\r\n  x\r\nENDIF\r\n", ReadBytes(prog_ + "~"));
}

// Each call starts at block level and case level 0, and the settings are the call's own: one
// call after another with different settings, as a test or a program may make them.
TEST_F(RobustFiles, NothingCarriesOverToTheNextFile) {
  const std::string first = dir_ / "open.src";
  const std::string second = dir_ / "next.src";
  WriteBytes(first, "SWITCH s\nCASE 1\n");  // leaves block and case level raised
  WriteBytes(second, "if x\ny\n");
  CollectingSink sink;
  FormatSourceFile(first, test::IndentOnly(2), sink);
  FormatSourceFile(second, test::IndentOnly(3), sink);
  EXPECT_EQ("if x\r\n   y\r\n", ReadBytes(second));
  FormatSourceFile(second, TSettings{}, sink);
  EXPECT_EQ("IF X\r\n  Y\r\n", ReadBytes(second));
}

// A UTF-8 byte-order mark at the very start belongs to the file, not to its first line: the line
// is formatted without it and the formatted file starts with it again.
TEST_F(RobustFiles, ByteOrderMarkIsNotPartOfTheFirstLine) {
  const std::string bom(ByteOrderMark);
  const std::string cut_bom = "\xEF\xBB";
  const TSettings indent_only = test::IndentOnly(2);
  struct Case {
    const char* name;
    TSettings settings;
    std::string bytes;
    std::string formatted;
  };
  const Case cases[] = {
      {"the first line needs capitalization (start-up settings)", TSettings{},
       bom + "def p()\r\nx=1\r\nend\r\n", bom + "DEF p()\r\n  X = 1\r\nEND\r\n"},
      {"blanks and tabs between the mark and the first word are trimmed", indent_only,
       bom + " \t DEF p()\nx\nEND", bom + "DEF p()\r\n  x\r\nEND\r\n"},
      {"a header line behind the mark", indent_only, bom + "&ACCESS RVP\r\nDEF p()\r\nx\r\n",
       bom + "&ACCESS RVP\r\nDEF p()\r\n  x\r\n"},
      {"the mark alone: one empty line", indent_only, bom, bom + "\r\n"},
      {"the mark and a line end: the first line is empty", indent_only, bom + "\r\nDEF p()\rx\r",
       bom + "\r\nDEF p()\r\n  x\r\n"},
      {"a stray closer behind the mark stands at level 0 (negative width)", test::IndentOnly(-2),
       bom + "END\r\nx\r\n", bom + "END\r\nx\r\n"},
      {"a protected first line keeps its bytes behind the mark", indent_only,
       bom + " ;brenvik: off\r\n\tx=1\n", bom + " ;brenvik: off\r\n\tx=1\r\n"},
      {"a second mark is part of the first line", indent_only, bom + bom + "DEF p()\r\nx\r\n",
       bom + bom + "DEF p()\r\nx\r\n"},
      {"a mark on a later line is part of that line", indent_only,
       "x\r\n" + bom + "DEF p()\r\ny\r\n", "x\r\n" + bom + "DEF p()\r\ny\r\n"},
      {"two bytes of a mark are no mark", indent_only, cut_bom + "DEF p()\r\nx\r\n",
       cut_bom + "DEF p()\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(prog_, c.bytes);
    CollectingSink sink;
    FormatSourceFile(prog_, c.settings, sink);
    EXPECT_EQ(Success(prog_), sink.reports);
    EXPECT_EQ(c.formatted, ReadBytes(prog_));
  }
}

// ---- The file cannot be read: nothing is written -----------------------------------------

TEST_F(RobustFiles, UnreadableFileIsReportedWithTheSystemsMessage) {
  // Reading the own process's memory at address 0 fails with EIO, for root as well.
  const std::string path = "/proc/self/mem";
  CollectingSink sink;
  EXPECT_FALSE(FormatSourceFile(path, TSettings{}, sink));
  EXPECT_EQ(ReadFails(path, "Input/output error"), sink.reports);
  EXPECT_FALSE(Exists(path + "~"));
}

// ---- The backup cannot be written: the file stays untouched ------------------------------

TEST_F(RobustFiles, BackupPathIsADirectory) {
  WriteBytes(prog_, kProgram);
  fs::create_directory(prog_ + "~");
  CollectingSink sink;
  FormatSourceFile(prog_);
  EXPECT_EQ(BackupFails(prog_, "Is a directory"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog_));
  EXPECT_TRUE(fs::is_empty(prog_ + "~"));
}

TEST_F(RobustFiles, BackupNameLongerThanTheSystemAllows) {
  // A file whose name has the greatest length allowed: its backup name is one byte too long.
  const long name_max = ::pathconf(dir_.path().c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > 1000) GTEST_SKIP() << "no usable name length limit here";
  const std::string path = dir_ / std::string(static_cast<std::size_t>(name_max), 'p');
  WriteBytes(path, kProgram);
  CollectingSink sink;
  FormatSourceFile(path);
  EXPECT_EQ(BackupFails(path, "File name too long"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(path));
  EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()},
            DirectoryNames(dir_.path()));
}

// Regression: a backup that stopped part-way (a size limit, a full disk) was left cut short in
// place of the old one. Now it is written as a new file, which is removed again.
TEST_F(RobustFiles, BackupWriteFailsPartWay) {
  WriteBytes(prog_, kProgram);
  WriteBytes(prog_ + "~", "old backup\r\n");
  CollectingSink sink;
  {
    test::FileSizeLimit fsize(kProgram.size() / 2);
    EXPECT_FALSE(FormatSourceFile(prog_));
  }
  EXPECT_EQ(BackupFails(prog_, "File too large"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog_));
  EXPECT_EQ("old backup\r\n", ReadBytes(prog_ + "~"));
  EXPECT_EQ((std::vector<std::string>{"prog.src", "prog.src~"}), DirectoryNames(dir_.path()));
}

// A large backup goes to the disk in pieces of a megabyte: a failure after some of them leaves
// neither a backup cut short nor a piece of one beside the file, and the old backup as it was.
TEST_F(RobustFiles, BackupOfManyPiecesFailsPartWay) {
  std::string text;
  while (text.size() < (std::size_t{3} << 20) + 1000) text += kProgram;
  WriteBytes(prog_, text);
  struct Case {
    const char* name;
    std::size_t limit;
  };
  const Case cases[] = {
      {"on a piece's first byte", std::size_t{2} << 20},
      {"within the first piece", std::size_t{1} << 19},
      {"within the last piece", text.size() - 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(prog_ + "~", "old backup\r\n");
    CollectingSink sink;
    {
      test::FileSizeLimit fsize(c.limit);
      EXPECT_FALSE(FormatSourceFile(prog_));
    }
    EXPECT_EQ(BackupFails(prog_, "File too large"), sink.reports);
    EXPECT_TRUE(ReadBytes(prog_) == text);
    EXPECT_EQ("old backup\r\n", ReadBytes(prog_ + "~"));
    EXPECT_EQ((std::vector<std::string>{"prog.src", "prog.src~"}), DirectoryNames(dir_.path()));
  }
}

// ---- The file cannot be written back: it keeps its text ------------------------------------

// Regression: a write-back that stopped part-way (size limit, full disk) left the file cut
// short, and a second run then copied the cut file over the good backup. Now the result goes
// into a new file, which is removed again: the file keeps its text.
TEST_F(RobustFiles, WriteBackFailsPartWay) {
  WriteBytes(prog_, kProgram);
  const std::string formatted = AsFormatted(kProgram);
  ASSERT_LT(kProgram.size(), formatted.size());
  CollectingSink sink;
  {
    test::FileSizeLimit fsize((kProgram.size() + formatted.size()) / 2);
    EXPECT_FALSE(FormatSourceFile(prog_));
  }
  EXPECT_EQ(WriteBackFails(prog_, "File too large"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
  EXPECT_EQ(kProgram, ReadBytes(prog_));
  EXPECT_EQ((std::vector<std::string>{"prog.src", "prog.src~"}), DirectoryNames(dir_.path()));
}

// A sink that does something to the file system when the engine reports a given line, which
// the engine does between its steps: between reading the file and writing it back, say.
class InterferingSink : public CollectingSink {
 public:
  InterferingSink(std::string trigger, std::function<void()> action)
      : trigger_(std::move(trigger)), action_(std::move(action)) {}
  void DebugLine(const std::string& text) override {
    CollectingSink::DebugLine(text);
    if ("Debug|" + text == trigger_) action_();
  }

 private:
  std::string trigger_;
  std::function<void()> action_;
};

// Regression: the write-back went to whatever stood at the path by then, so a file swapped for a
// link between reading and writing back had the link's target overwritten. Now only the file
// that was read is written, and only while it is unchanged; otherwise nothing is written.
TEST_F(RobustFiles, FileChangedBetweenReadingAndWritingIsNotWritten) {
  struct Case {
    const char* name;
    std::function<void(const std::string& dir, const std::string& prog)> change;
    const char* reason;
    std::string file_afterwards;  // "-": no file at the path afterwards
  };
  const std::string kVictim = "victim's text\n";
  const Case cases[] = {
      {"swapped for a symbolic link to another file",
       [](const std::string& dir, const std::string& p) {
         fs::remove(p);
         fs::create_symlink(dir + "/victim", p);
       },
       "The file was replaced since it was read", kVictim},
      {"replaced by another file",
       [](const std::string&, const std::string& p) {
         WriteBytes(p + ".new", "another text\n");
         fs::rename(p + ".new", p);
       },
       "The file was replaced since it was read", "another text\n"},
      {"turned into a directory",
       [](const std::string&, const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "The file was replaced since it was read", "-"},
      {"removed", [](const std::string&, const std::string& p) { fs::remove(p); },
       "The file was moved or deleted since it was read", "-"},
      {"its directory moved away",
       [](const std::string& dir, const std::string&) { fs::rename(dir + "/sub", dir + "/moved"); },
       "The file was moved or deleted since it was read", "-"},
      {"written to by another program",
       [](const std::string&, const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "ab");
         std::fputs("x=2\n", f);
         std::fclose(f);
       },
       "The file was changed since it was read", kProgram + "x=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    fs::create_directory(dir / "sub");
    const std::string prog = dir / "sub/prog.src";
    WriteBytes(prog, kProgram);
    WriteBytes(dir / "victim", kVictim);
    {
      InterferingSink sink(Process(prog), [&] { c.change(dir.path(), prog); });
      EXPECT_FALSE(FormatSourceFile(prog));
      EXPECT_EQ(WriteBackFails(prog, c.reason), sink.reports);
    }
    EXPECT_EQ(kVictim, ReadBytes(dir / "victim"));
    if (c.file_afterwards != "-") {
      EXPECT_EQ(c.file_afterwards, ReadBytes(prog));
    }
    if (fs::exists(dir / "moved")) {
      // The new backup waits under a name of its own until the file is about to change, and
      // both names are paths through the folder: moved away meanwhile, it can be neither moved
      // over the backup path nor removed. It holds the text as read.
      const auto names = DirectoryNames(dir / "moved");
      ASSERT_EQ(2u, names.size());
      EXPECT_EQ("prog.src", names[0]);
      EXPECT_TRUE(names[1].starts_with("prog.src~.brenvik-")) << names[1];
      EXPECT_EQ(kProgram, ReadBytes(dir / ("moved/" + names[1])));
      continue;
    }
    EXPECT_EQ(kProgram, ReadBytes(dir / "sub/prog.src~"));
    for (const std::string& name : DirectoryNames(dir / "sub")) {
      EXPECT_EQ(std::string::npos, name.find("brenvik")) << "left behind: " << name;
    }
  }
}

// The backup is copied from the file itself inside the system where it can be: only while the
// file is as it was read. Changed in between, even with its size and modification time as they
// were, the backup still gets the bytes as read.
TEST_F(RobustFiles, BackupHoldsTheTextAsReadWhenTheFileChangedBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(const std::string& prog)> change;
  };
  const Case cases[] = {
      {"a line appended",
       [](const std::string& p) {
         std::FILE* f = std::fopen(p.c_str(), "ab");
         std::fputs("x=2\n", f);
         std::fclose(f);
       }},
      {"cut short", [](const std::string& p) { ASSERT_EQ(0, ::truncate(p.c_str(), 10)); }},
      {"the same size, the modification time put back",
       [](const std::string& p) {
         const struct stat before = Status(p);
         std::FILE* f = std::fopen(p.c_str(), "r+b");
         std::fputc('?', f);
         std::fclose(f);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(0, ::utimensat(AT_FDCWD, p.c_str(), times, 0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    {
      platform::SourceFile file;
      std::string bytes;
      ASSERT_TRUE(test::Done(file.Open(prog, bytes)));
      c.change(prog);
      ASSERT_TRUE(test::Done(file.WriteBackup(prog + "~", bytes)));
      platform::FileRewrite rewrite;
      EXPECT_EQ("The file was changed since it was read",
                file.BeginRewrite(
                        bytes, [] { return std::uint64_t{1}; }, rewrite)
                    .message());
    }
    // The backup is completed when the file is let go, changed or not.
    EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
    EXPECT_EQ((std::vector<std::string>{"prog.src", "prog.src~"}), DirectoryNames(dir.path()));
  }
}

// ---- Names planted at the backup path: replaced, never followed or written -------------------

// Regression: the backup was written through whatever stood at FILE~: a link's target was
// overwritten (a dangling link created its target), a FIFO hung the run, another user's file
// received the text and its owner could read it. Now the backup is a new file moved over that
// name.
TEST_F(RobustFiles, NamePlantedAtTheBackupPathIsReplacedNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const ScopedTempDir& dir, const std::string& backup)> plant;
  };
  const Case cases[] = {
      {"a symbolic link to another file",
       [](const ScopedTempDir& d, const std::string& b) { fs::create_symlink(d / "victim", b); }},
      {"a symbolic link to nowhere",
       [](const ScopedTempDir& d, const std::string& b) { fs::create_symlink(d / "nowhere", b); }},
      {"a symbolic link to a device",
       [](const ScopedTempDir&, const std::string& b) { fs::create_symlink("/dev/full", b); }},
      {"a FIFO", [](const ScopedTempDir&, const std::string& b) { ::mkfifo(b.c_str(), 0666); }},
      {"another user's file of mode 0666 (a hard link of the victim)",
       [](const ScopedTempDir& d, const std::string& b) {
         fs::create_hard_link(d / "victim", b);
         ::chmod(b.c_str(), 0666);
         if (test::RunningAsRoot()) {
           EXPECT_EQ(0, ::chown(b.c_str(), 65534, 65534));
         }
       }},
      {"a read-only old backup",
       [](const ScopedTempDir&, const std::string& b) {
         WriteBytes(b, "old backup\r\n");
         ::chmod(b.c_str(), 0400);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    ::chmod(prog.c_str(), 0600);
    WriteBytes(dir / "victim", "victim's text\n");
    c.plant(dir, prog + "~");
    CollectingSink sink;
    EXPECT_TRUE(FormatSourceFile(prog));
    EXPECT_EQ(Success(prog), sink.reports);
    EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog));
    const struct stat backup = Status(prog + "~");
    EXPECT_TRUE(S_ISREG(backup.st_mode));
    EXPECT_EQ(0600u, backup.st_mode & 07777);
    EXPECT_EQ(::geteuid(), backup.st_uid);
    EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
    EXPECT_EQ("victim's text\n", ReadBytes(dir / "victim"));
    EXPECT_FALSE(Exists(dir / "nowhere"));
  }
}

// ---- What the backup and the new file carry over ---------------------------------------------

// Regression: a 0600 file got a backup of mode 0644 (0666 under umask 000), readable by others.
// The backup and the rewritten file take the file's permission bits, whatever the umask.
TEST_F(RobustFiles, PermissionBitsCarryOverWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    for (const unsigned mode : {0600u, 0640u, 0604u, 0755u, 0444u}) {
      // A file without write permission is not written back: see PermissionsRefused.
      if (mode == 0444u && !test::RunningAsRoot()) continue;
      SCOPED_TRACE("umask " + std::to_string(mask) + ", mode " + std::to_string(mode));
      ScopedTempDir dir;
      const std::string prog = dir / "prog.src";
      WriteBytes(prog, kProgram);
      ASSERT_EQ(0, ::chmod(prog.c_str(), mode));
      CollectingSink sink;
      {
        Umask umask(mask);
        EXPECT_TRUE(FormatSourceFile(prog));
      }
      EXPECT_EQ(mode, Mode(prog));
      EXPECT_EQ(mode, Mode(prog + "~"));
      EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog));
    }
  }
}

// An access control list as the Linux extended attribute holds it: owner read-write, the user
// nobody read, owning group nothing, mask read, others nothing.
std::string AccessAclBlob() {
  const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &tag, 2);
    std::memcpy(bytes.data() + 2, &perm, 2);
    std::memcpy(bytes.data() + 4, &id, 4);
    return bytes;
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  const std::uint32_t version = 2;
  std::string blob(4, '\0');
  std::memcpy(blob.data(), &version, 4);
  blob += entry(0x01, 6, kNoId);  // owner
  blob += entry(0x02, 4, 65534);  // a named user
  blob += entry(0x04, 0, kNoId);  // owning group
  blob += entry(0x10, 4, kNoId);  // mask
  blob += entry(0x20, 0, kNoId);  // others
  return blob;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

std::string Attribute(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t n = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  return n < 0 ? "<none>" : value.substr(0, static_cast<std::size_t>(n));
}

// The rewritten file is a new file: it must come with the owner, group, mode, extended attributes
// and access control list of the file it replaces. The backup gets them too.
TEST_F(RobustFiles, OwnerGroupAttributesAndAclCarryOver) {
  WriteBytes(prog_, kProgram);
  const ino_t inode = Status(prog_).st_ino;
  if (test::RunningAsRoot()) {
    ASSERT_EQ(0, ::chown(prog_.c_str(), 65534, 65534));
  }
  const bool attributes = ::setxattr(prog_.c_str(), "user.brenvik", "kept", 4, 0) == 0;
  const std::string acl = AccessAclBlob();
  const bool acls = ::setxattr(prog_.c_str(), kAccessAcl, acl.data(), acl.size(), 0) == 0;
  const struct stat prepared = Status(prog_);
  {
    CollectingSink sink;
    EXPECT_TRUE(FormatSourceFile(prog_));
    EXPECT_EQ(Success(prog_), sink.reports);
  }
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog_));
  EXPECT_NE(inode, Status(prog_).st_ino) << "not a new file";
  for (const std::string& path : {prog_, prog_ + "~"}) {
    SCOPED_TRACE(path);
    const struct stat st = Status(path);
    EXPECT_EQ(prepared.st_uid, st.st_uid);
    EXPECT_EQ(prepared.st_gid, st.st_gid);
    EXPECT_EQ(prepared.st_mode & 07777, st.st_mode & 07777);
    if (attributes) {
      EXPECT_EQ("kept", Attribute(path, "user.brenvik"));
    }
    if (acls) {
      EXPECT_EQ(acl, Attribute(path, kAccessAcl));
    }
  }
  if (!attributes) std::printf("[ skipped  ] extended attributes: not supported here\n");
  if (!acls) std::printf("[ skipped  ] access control lists: not supported here\n");
}

// Every new file in a directory inherits the directory's default access control list; the backup
// and the rewritten file must not gain access the file did not give.
TEST_F(RobustFiles, DefaultAclOfTheDirectoryIsNotInherited) {
  WriteBytes(prog_, kProgram);
  ASSERT_EQ(0, ::chmod(prog_.c_str(), 0600));
  const std::string acl = AccessAclBlob();
  if (::setxattr(dir_.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "access control lists not supported here";
  }
  CollectingSink sink;
  EXPECT_TRUE(FormatSourceFile(prog_));
  for (const std::string& path : {prog_, prog_ + "~"}) {
    EXPECT_EQ("<none>", Attribute(path, kAccessAcl)) << path;
    EXPECT_EQ(0600u, Mode(path)) << path;
  }
}

// ---- Files that must keep their identity: written in place -----------------------------------

// A file with more than one hard link keeps its identity: it is written in place, and every name
// shows the result.
TEST_F(RobustFiles, HardLinkedFileIsWrittenInPlace) {
  WriteBytes(prog_, kProgram);
  fs::create_hard_link(prog_, dir_ / "other.src");
  const ino_t inode = Status(prog_).st_ino;
  CollectingSink sink;
  EXPECT_TRUE(FormatSourceFile(prog_));
  EXPECT_EQ(Success(prog_), sink.reports);
  EXPECT_EQ(inode, Status(prog_).st_ino);
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(dir_ / "other.src"));
  EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
  EXPECT_EQ((std::vector<std::string>{"other.src", "prog.src", "prog.src~"}),
            DirectoryNames(dir_.path()));
}

// Written in place, a write that fails part-way puts the text as read back.
TEST_F(RobustFiles, InPlaceWriteThatFailsPutsTheTextBack) {
  WriteBytes(prog_, kProgram);
  fs::create_hard_link(prog_, dir_ / "other.src");
  const std::string formatted = AsFormatted(kProgram);
  CollectingSink sink;
  {
    test::FileSizeLimit fsize((kProgram.size() + formatted.size()) / 2);
    EXPECT_FALSE(FormatSourceFile(prog_));
  }
  EXPECT_EQ(WriteBackFails(prog_, "File too large"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog_));
  EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
  EXPECT_EQ((std::vector<std::string>{"other.src", "prog.src", "prog.src~"}),
            DirectoryNames(dir_.path()));
}

// The result goes into the file in many small pieces (buffers of a few bytes): through a new file
// and in place, finished or stopped part-way by a size limit, the file holds the whole result
// or its text as read, and nothing is left beside it.
TEST_F(RobustFiles, ResultWrittenInSmallPieces) {
  const std::string formatted = AsFormatted(kProgram);
  struct Case {
    const char* name;
    bool hard_link;
    bool limited;
  };
  const Case cases[] = {{"new file", false, false},
                        {"new file, stopped part-way", false, true},
                        {"in place", true, false},
                        {"in place, stopped part-way", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    if (c.hard_link) fs::create_hard_link(prog, dir / "other.src");
    CollectingSink sink;
    bool done = false;
    {
      std::optional<test::FileSizeLimit> fsize;
      if (c.limited) fsize.emplace((kProgram.size() + formatted.size()) / 2);
      done = FormatSourceFile(prog, Settings, sink, FormatBufferSizes{3, 5});
    }
    EXPECT_EQ(!c.limited, done);
    EXPECT_EQ(c.limited ? WriteBackFails(prog, "File too large") : Success(prog), sink.reports);
    EXPECT_EQ(c.limited ? kProgram : formatted, ReadBytes(prog));
    EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
    std::vector<std::string> names = {"prog.src", "prog.src~"};
    if (c.hard_link) names.insert(names.begin(), "other.src");
    EXPECT_EQ(names, DirectoryNames(dir.path()));
  }
}

// A failure that escapes while the result is being written (exhausted memory) abandons the
// rewrite: through a new file and in place, the file keeps its text as read, nothing but the
// backup is left beside it, and the next run formats it as usual.
TEST_F(RobustFiles, RewriteAbandonedPartWayLeavesTheTextAsRead) {
  const std::string formatted = AsFormatted(kProgram);
  for (const bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "in place" : "through a new file");
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    if (hard_link) fs::create_hard_link(prog, dir / "other.src");
    {
      platform::SourceFile file;
      std::string bytes;
      ASSERT_TRUE(test::Done(file.Open(prog, bytes)));
      ASSERT_TRUE(test::Done(file.WriteBackup(prog + "~", bytes)));
      platform::FileRewrite rewrite;
      ASSERT_TRUE(test::Done(file.BeginRewrite(
          bytes, [&] { return std::uint64_t{formatted.size()}; }, rewrite)));
      ASSERT_TRUE(
          test::Done(rewrite.Write(std::string_view(formatted).substr(0, formatted.size() / 2))));
    }  // left before Finish
    EXPECT_EQ(kProgram, ReadBytes(prog));
    EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
    std::vector<std::string> names = {"prog.src", "prog.src~"};
    if (hard_link) names.insert(names.begin(), "other.src");
    EXPECT_EQ(names, DirectoryNames(dir.path()));

    CollectingSink sink;
    EXPECT_TRUE(FormatSourceFile(prog));
    EXPECT_EQ(Success(prog), sink.reports);
    EXPECT_EQ(formatted, ReadBytes(prog));
  }
}

// How the engine's steps on a file fail. Regression: exhausted memory while the size of a file to
// be written in place was counted was reported as a failed save, though it ends the run
// everywhere else; a refused step and an exception of the platform layer give their reason.
TEST(FileSteps, AFailedStepGivesItsReasonAndExhaustedMemoryPropagates) {
  struct Case {
    const char* what;
    std::function<platform::Status()> step;
    bool done;
    std::string error;
  };
  const Case cases[] = {
      {"done", [] { return platform::Status(); }, true, ""},
      {"refused", [] { return platform::Status::Failed("File too large"); }, false,
       "File too large"},
      {"an exception", []() -> platform::Status { throw std::runtime_error("no handle"); }, false,
       "no handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error = "earlier";
    EXPECT_EQ(c.done, files::RunFileStep(error, c.step));
    EXPECT_EQ(c.error, error);
  }
  std::string error;
  EXPECT_THROW(files::RunFileStep(error, []() -> platform::Status { throw std::bad_alloc(); }),
               std::bad_alloc);
}

// A run killed while it wrote a file in place may have left it cut short; the note it left
// beside the backup stops the next run from replacing the backup, the only complete text. A note
// whose file holds the backup's text again (killed before it wrote, or restored by the user) is
// stale and removed.
TEST_F(RobustFiles, NoteOfAnInterruptedInPlaceRewriteProtectsTheBackup) {
  const std::string note = prog_ + "~.brenvik-unfinished";
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "the file cut short" : "the file whole");
    const std::string text = cut ? kProgram.substr(0, 20) : kProgram;
    WriteBytes(prog_, text);
    WriteBytes(prog_ + "~", kProgram);
    WriteBytes(note, "note");
    CollectingSink sink;
    EXPECT_EQ(!cut, FormatSourceFile(prog_));
    if (cut) {
      EXPECT_EQ(BackupFails(prog_,
                            "An earlier run was interrupted while it wrote the file in place: the "
                            "backup holds the text as read, and the note beside it says what to "
                            "do"),
                sink.reports);
      EXPECT_EQ(text, ReadBytes(prog_));
      EXPECT_TRUE(Exists(note));
    } else {
      EXPECT_EQ(Success(prog_), sink.reports);
      EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog_));
      EXPECT_FALSE(Exists(note));
    }
    EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
  }
}

// Another user's file that this user may write: a new file cannot be given its owner, so it is
// written in place, keeping owner and identity. The backup belongs to this user, and gives its
// group no more than the file gives everyone.
TEST_F(RobustFiles, FileOfAnotherOwnerIsWrittenInPlace) {
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0777));
  WriteBytes(prog_, kProgram);
  ASSERT_EQ(0, ::chmod(prog_.c_str(), 0676));
  const ino_t inode = Status(prog_).st_ino;
  const pid_t pid = ::fork();
  if (pid == 0) {  // the user nobody
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    CollectingSink sink;
    const bool formatted = FormatSourceFile(prog_);
    ::_exit(formatted && sink.reports == Success(prog_) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  const struct stat file = Status(prog_);
  EXPECT_EQ(inode, file.st_ino);
  EXPECT_EQ(0u, file.st_uid);
  EXPECT_EQ(0676u, file.st_mode & 07777);
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog_));
  const struct stat backup = Status(prog_ + "~");
  EXPECT_EQ(65534u, backup.st_uid);
  EXPECT_EQ(0666u, backup.st_mode & 07777);
  EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
}

// ---- Links ------------------------------------------------------------------------------------

// A symbolic link named on the command line stays a link: its target is formatted (through a new
// file in the target's directory), and the backup stands beside the name given.
TEST_F(RobustFiles, FileThatIsASymbolicLinkIsFormattedThroughIt) {
  fs::create_directory(dir_ / "real");
  const std::string real = dir_ / "real/real.src";
  WriteBytes(real, kProgram);
  fs::create_symlink("real/real.src", prog_);
  CollectingSink sink;
  EXPECT_TRUE(FormatSourceFile(prog_));
  EXPECT_EQ(Success(prog_), sink.reports);
  EXPECT_TRUE(fs::is_symlink(prog_));
  EXPECT_EQ("real/real.src", fs::read_symlink(prog_).string());
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(real));
  EXPECT_FALSE(fs::is_symlink(prog_ + "~"));
  EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
  EXPECT_EQ((std::vector<std::string>{"prog.src", "prog.src~", "real"}),
            DirectoryNames(dir_.path()));
  EXPECT_EQ(std::vector<std::string>{"real.src"}, DirectoryNames(dir_ / "real"));
}

// A link or hard link at the backup path that leads to the file is replaced by the backup like
// any other name there. But a backup path through which the file itself is reached (the file a
// link to its own backup path, directly or down a chain of links) is refused: moving the backup
// there would replace the file, and the write-back would land in the backup.
TEST_F(RobustFiles, BackupPathAndFileLinkedToEachOther) {
  struct Case {
    const char* name;
    std::function<void(const std::string& prog)> arrange;
    bool refused;
    const char* real;  // the file that holds the text
  };
  const Case cases[] = {
      {"backup is a symbolic link to the file",
       [](const std::string& p) {
         WriteBytes(p, kProgram);
         fs::create_symlink(fs::path(p).filename(), p + "~");
       },
       false, "prog.src"},
      {"backup is a hard link to the file",
       [](const std::string& p) {
         WriteBytes(p, kProgram);
         fs::create_hard_link(p, p + "~");
       },
       false, "prog.src"},
      {"file is a symbolic link to the backup",
       [](const std::string& p) {
         WriteBytes(p + "~", kProgram);
         fs::create_symlink(fs::path(p + "~").filename(), p);
       },
       true, "prog.src~"},
      {"file is a link to the backup, which is a link to the real file",
       [](const std::string& p) {
         WriteBytes((fs::path(p).parent_path() / "real.src").string(), kProgram);
         fs::create_symlink("real.src", p + "~");
         fs::create_symlink(fs::path(p + "~").filename(), p);
       },
       true, "real.src"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    c.arrange(prog);
    CollectingSink sink;
    EXPECT_EQ(!c.refused, FormatSourceFile(prog));
    if (c.refused) {
      EXPECT_EQ(BackupFails(prog, "The backup file is the file itself"), sink.reports);
      EXPECT_EQ(kProgram, ReadBytes(dir / c.real));
      EXPECT_TRUE(fs::is_symlink(prog));
    } else {
      EXPECT_EQ(Success(prog), sink.reports);
      EXPECT_EQ(AsFormatted(kProgram), ReadBytes(dir / c.real));
      EXPECT_FALSE(fs::is_symlink(prog + "~"));
      EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
    }
  }
}

// ---- Control characters in paths ---------------------------------------------------------------

// Regression: a file name holding a line break printed a second, forged "Error:" line.
TEST_F(RobustFiles, ControlCharactersInPathsAreEscaped) {
  const std::string forged = dir_ / "a\nError: forged\r\t\x1b[2K\x7f.src";
  const std::string shown = dir_ / "a\\nError: forged\\r\\t\\x1b[2K\\x7f.src";
  WriteBytes(forged, kProgram);
  CollectingSink sink;
  EXPECT_TRUE(FormatSourceFile(forged));
  EXPECT_EQ(Success(shown), sink.reports);
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(forged));
  const std::string missing = dir_ / "gone\n.src";
  sink.reports.clear();
  EXPECT_FALSE(FormatSourceFile(missing));
  EXPECT_EQ(Missing(dir_ / "gone\\n.src"), sink.reports);
  // Its look-alike: a backslash and an n.
  const std::string look_alike = dir_ / "gone\\n.src";
  sink.reports.clear();
  EXPECT_FALSE(FormatSourceFile(look_alike));
  EXPECT_EQ(Missing(dir_ / "gone\\\\n.src"), sink.reports);
}

// Regression: a backslash was not escaped, so a name with a line break and a name with the two
// characters "\n" printed the same; C1 controls (U+0080 to U+009F, which some terminals obey) and
// bytes that are no UTF-8 passed through. Letters of any script stay as they are.
TEST(ReportPaths, NoNameLooksLikeAnother) {
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"a backslash", "a\\b", "a\\\\b"},
      {"a line break and the two characters of its escape", "a\nb|a\\nb", "a\\nb|a\\\\nb"},
      {"control characters", "\t\r\x1b[2K\x7f", "\\t\\r\\x1b[2K\\x7f"},
      {"a C1 control in UTF-8 (NEL)",
       "a\xC2\x85"
       "b",
       "a\\xc2\\x85b"},
      {"the last C1 control", "\xC2\x9F", "\\xc2\\x9f"},
      {"the first character after them stays (no-break space)", "\xC2\xA0", "\xC2\xA0"},
      {"a lone byte 0x85",
       "a\x85"
       "b",
       "a\\x85b"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"A with diaeresis stays", "\xC3\x84rger.src", "\xC3\x84rger.src"},
      {"the euro sign stays", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"a character beyond the first plane stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a sequence cut short", "\xE2\x82x", "\\xe2\\x82x"},
      {"a sequence cut short at the end", "x\xE2\x82", "x\\xe2\\x82"},
      {"Windows-1252 letters are no UTF-8", "d\xE9j\xE0", "d\\xe9j\\xe0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.shown, platform::EscapeForDisplay(c.name)) << c.what;
  }
}

// ---- Files that are no text files ----------------------------------------------------------

// Regression: a path naming a device or a FIFO was read without end (/dev/zero filled memory)
// or waited forever for a writer.
TEST_F(RobustFiles, DevicesAndFifosAreNotRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"a FIFO without writer",
       [](const std::string& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }},
  };
  if (!Exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero on this system";
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string path = dir / "prog.src";
    c.make(path);
    CollectingSink sink;
    FormatSourceFile(path);
    EXPECT_EQ(ReadFails(path, "Not a regular file"), sink.reports) << c.name;
    EXPECT_FALSE(Exists(path + "~")) << c.name;
  }
}

// ---- Permissions (no effect for root) ----------------------------------------------------

TEST_F(RobustFiles, PermissionsRefused) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "permission bits stop nothing for root";
  struct Case {
    const char* name;
    fs::perms file_perms;
    fs::perms dir_perms;
    Reports (*reports)(const std::string&);
    bool backup_written;
  };
  using P = fs::perms;
  const Case cases[] = {
      {"unreadable file", P::none, P::owner_all,
       [](const std::string& p) { return ReadFails(p, "Permission denied"); }, false},
      {"read-only file", P::owner_read, P::owner_all,
       [](const std::string& p) { return WriteBackFails(p, "Permission denied"); }, true},
      {"read-only directory", P::owner_read | P::owner_write, P::owner_read | P::owner_exec,
       [](const std::string& p) { return BackupFails(p, "Permission denied"); }, false},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    fs::permissions(prog, c.file_perms);
    fs::permissions(dir.path(), c.dir_perms);
    CollectingSink sink;
    FormatSourceFile(prog);
    fs::permissions(dir.path(), P::owner_all);
    fs::permissions(prog, P::owner_read | P::owner_write);
    EXPECT_EQ(c.reports(prog), sink.reports) << c.name;
    EXPECT_EQ(kProgram, ReadBytes(prog)) << c.name;
    if (c.backup_written) {
      EXPECT_EQ(kProgram, ReadBytes(prog + "~")) << c.name;
    } else {
      EXPECT_FALSE(Exists(prog + "~")) << c.name;
    }
  }
}

// A writable file in a directory this user may not write to cannot be replaced by a new file: it
// is written in place. (Here a link to it stands in a writable directory, beside its backup.)
TEST_F(RobustFiles, FileInReadOnlyDirectoryIsWrittenInPlace) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "permission bits stop nothing for root";
  ScopedTempDir elsewhere;
  const std::string real = elsewhere / "real.src";
  WriteBytes(real, kProgram);
  fs::create_symlink(real, prog_);
  const ino_t inode = Status(real).st_ino;
  fs::permissions(elsewhere.path(), fs::perms::owner_read | fs::perms::owner_exec);
  CollectingSink sink;
  EXPECT_TRUE(FormatSourceFile(prog_));
  fs::permissions(elsewhere.path(), fs::perms::owner_all);
  EXPECT_EQ(Success(prog_), sink.reports);
  EXPECT_EQ(inode, Status(real).st_ino);
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(real));
  EXPECT_EQ(kProgram, ReadBytes(prog_ + "~"));
  EXPECT_EQ((std::vector<std::string>{"prog.src", "prog.src~"}), DirectoryNames(dir_.path()));
}

// ---- Unusual contents ----------------------------------------------------------------------

TEST_F(RobustFiles, EmptyFileStaysEmpty) {
  WriteBytes(prog_, "");
  CollectingSink sink;
  FormatSourceFile(prog_);
  EXPECT_EQ(Success(prog_), sink.reports);
  EXPECT_EQ("", ReadBytes(prog_));
  EXPECT_EQ("", ReadBytes(prog_ + "~"));
}

// Bytes no editor would write: NUL inside and in front of lines, bare CR, invalid UTF-8 (an
// overlong form, a lone continuation byte, a cut sequence, a byte-order mark out of place),
// every byte from 128 to 255 in code, in a literal and in a comment.
std::string HostileBytes() {
  std::string high;
  for (int c = 128; c <= 255; ++c) high += static_cast<char>(c);
  std::string text;
  text +=
      "\xEF\xBB\xBF"
      "DEF hostile()\r\n";
  text += std::string(
      "  x\0=\0"
      "1\r\n",
      9);
  text += std::string("\0\0IF a==b THEN\n", 15);
  text += "y=1\rz=2\r\r";
  text += "s[1]=\"\xC0\x80\x80\xE2\x82\"; \xEF\xBB\xBF\r\n";
  text += high + "=if\r\n";
  text += "w=\"" + high + "\"\r\n";
  text += "; " + high + "\r\n";
  text += "ENDIF\n";
  text += "END";
  return text;
}

TEST_F(RobustFiles, HostileBytesKeepEveryLine) {
  const std::string text = HostileBytes();
  const std::vector<std::string> input = SplitLines(text);
  struct Case {
    const char* name;
    bool spacing;
    CapitalizationMode mode;
  };
  const Case cases[] = {
      {"start-up defaults", true, CapitalizationMode::Uppercase},
      {"spacing off, every mode None", false, CapitalizationMode::None},
  };
  for (const Case& c : cases) {
    SetDefaultSettings();
    if (!c.spacing) {
      Settings = test::AllModes(c.mode);
      Settings.SpacingOperators = false;
    }
    WriteBytes(prog_, text);
    CollectingSink sink;
    FormatSourceFile(prog_);
    EXPECT_EQ(Success(prog_), sink.reports) << c.name;
    EXPECT_EQ(text, ReadBytes(prog_ + "~")) << c.name;
    const std::string result = ReadBytes(prog_);
    EXPECT_EQ(AsFormatted(text), result) << c.name;
    const std::vector<std::string> output = SplitLines(result);
    ASSERT_EQ(input.size(), output.size()) << c.name;
    for (std::size_t i = 0; i < input.size(); ++i) {
      // Every byte from 128 up is kept, in order: no keyword holds one, so no rule touches it.
      // Only operator spacing turns the four bytes it uses as placeholders, where they stand in
      // code, into their operators.
      const auto high = [&c](const std::string& line) {
        std::string bytes;
        for (char ch : line) {
          const unsigned char u = static_cast<unsigned char>(ch);
          const bool placeholder = u == 0xF0 || u == 0xF2 || u == 0xF3 || u == 0xF7;
          if (u >= 128 && !(c.spacing && placeholder)) bytes += ch;
        }
        return bytes;
      };
      const std::string high_in = high(input[i]), high_out = high(output[i]);
      EXPECT_EQ(high_in, high_out) << c.name << ", line " << i;
      if (!c.spacing) {
        // Only the front of the line changes: control bytes and blanks out, indentation in.
        std::size_t start = 0;
        while (start < input[i].size() && static_cast<unsigned char>(input[i][start]) <= 32)
          ++start;
        const std::string_view rest = std::string_view(input[i]).substr(start);
        ASSERT_GE(output[i].size(), rest.size()) << c.name << ", line " << i;
        EXPECT_EQ(rest, std::string_view(output[i]).substr(output[i].size() - rest.size()))
            << c.name << ", line " << i;
        EXPECT_EQ(std::string::npos,
                  output[i].substr(0, output[i].size() - rest.size()).find_first_not_of(' '))
            << c.name << ", line " << i;
      }
    }
  }
}

// ---- Changes by another program while the result is written -----------------------------------

// Regression: a file written in place was checked for changes only before the write began; a
// line another program appended meanwhile was then cut off or overwritten. And only the size and
// the modification time were compared, so a change of the same size whose modification time was
// put back (touch -r, cp -p, rsync -t --inplace) went unnoticed on both paths. Now the change
// time counts too, and a file written in place is checked before every piece and around the
// final cut: the text as read is put back, with what another program added behind it kept.
TEST_F(RobustFiles, FileChangedByAnotherProgramWhileTheResultIsWritten) {
  const std::string formatted = AsFormatted(kProgram);
  const std::string line = "x=3\n";
  enum class Change { kAppend, kSameSizeTimePutBack };
  struct Case {
    const char* name;
    bool in_place;
    std::size_t after_pieces;  // the change comes after this many of the three pieces
    Change change;
  };
  const Case cases[] = {
      {"in place, a line appended after the first piece", true, 1, Change::kAppend},
      {"in place, a line appended after the last piece", true, 3, Change::kAppend},
      {"in place, the same size, the modification time put back", true, 1,
       Change::kSameSizeTimePutBack},
      {"through a new file, a line appended", false, 1, Change::kAppend},
      {"through a new file, the same size, the modification time put back", false, 2,
       Change::kSameSizeTimePutBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    if (c.in_place) fs::create_hard_link(prog, dir / "other.src");
    // What the other program leaves in the file when nothing undoes it.
    std::string theirs = kProgram;
    const auto change = [&] {
      if (c.change == Change::kAppend) {
        std::FILE* f = std::fopen(prog.c_str(), "ab");
        std::fputs(line.c_str(), f);
        std::fclose(f);
        theirs += line;
        return;
      }
      // The last byte, where no piece has been written yet, and the time as it was.
      const struct stat before = Status(prog);
      std::FILE* f = std::fopen(prog.c_str(), "r+b");
      std::fseek(f, -1, SEEK_END);
      std::fputc('?', f);
      std::fclose(f);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(0, ::utimensat(AT_FDCWD, prog.c_str(), times, 0));
      ASSERT_EQ(before.st_size, Status(prog).st_size);
      ASSERT_EQ(before.st_mtim.tv_nsec, Status(prog).st_mtim.tv_nsec);
      theirs.back() = '?';
    };
    platform::SourceFile file;
    std::string bytes;
    ASSERT_TRUE(test::Done(file.Open(prog, bytes)));
    ASSERT_TRUE(test::Done(file.WriteBackup(prog + "~", bytes)));
    platform::FileRewrite rewrite;
    ASSERT_TRUE(test::Done(file.BeginRewrite(
        bytes, [&] { return std::uint64_t{formatted.size()}; }, rewrite)));
    const std::size_t piece = formatted.size() / 3 + 1;
    platform::Status written;
    for (std::size_t i = 0; i < 3 && written; ++i) {
      if (i == c.after_pieces) change();
      written = rewrite.Write(std::string_view(formatted).substr(i * piece, piece));
    }
    if (written) {
      if (c.after_pieces == 3) change();
      written = rewrite.Finish();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ("The file was changed since it was read", written.message());
    // In place, the text as read is back, with an appended line behind it; through a new file,
    // the file was never touched. The same-size change in place fell on bytes the run had taken
    // over: the text as read is put back over it.
    const std::string expected =
        c.in_place && c.change == Change::kSameSizeTimePutBack ? kProgram : theirs;
    EXPECT_EQ(expected, ReadBytes(prog));
    EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
    std::vector<std::string> names = {"prog.src", "prog.src~"};
    if (c.in_place) names.insert(names.begin(), "other.src");
    EXPECT_EQ(names, DirectoryNames(dir.path()));
  }
}

// ---- The note of an interrupted write in place and the backup beside it ---------------------

// Regression: with a note beside it, the backup was read through whatever stood at its name: a
// link was followed, a FIFO opened. Anyone who can create names in the folder could make the run
// open a path of their choice. Now neither the note nor the backup is followed or opened unless
// it is a regular file, and the run says what stands there.
TEST_F(RobustFiles, BackupBesideANoteIsNeverFollowed) {
  struct Case {
    const char* name;
    std::function<void(const std::string& backup, const std::string& victim)> plant;
  };
  const Case cases[] = {
      {"a symbolic link to a file with the text as read",
       [](const std::string& b, const std::string& v) {
         WriteBytes(v, kProgram);
         fs::create_symlink(v, b);
       }},
      {"a symbolic link to another file",
       [](const std::string& b, const std::string& v) {
         WriteBytes(v, "victim's text\n");
         fs::create_symlink(v, b);
       }},
      {"a symbolic link to a FIFO",
       [](const std::string& b, const std::string& v) {
         ASSERT_EQ(0, ::mkfifo(v.c_str(), 0600));
         fs::create_symlink(v, b);
       }},
      {"a FIFO", [](const std::string& b, const std::string&) { ::mkfifo(b.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    const std::string note = prog + "~.brenvik-unfinished";
    WriteBytes(prog, kProgram);
    WriteBytes(note, "note");
    c.plant(prog + "~", dir / "victim");
    const std::string planted = Exists(dir / "victim") ? dir / "victim" : prog + "~";
    test::OpenCounter opens(planted);
    CollectingSink sink;
    EXPECT_FALSE(FormatSourceFile(prog));
    EXPECT_EQ(BackupFails(prog, "The note \"" + note +
                                    "\" says an earlier run was interrupted while it wrote the "
                                    "file in place, and the backup is not a regular file"),
              sink.reports);
    EXPECT_EQ(0, opens.Opens()) << "opened: " << planted;
    EXPECT_EQ(kProgram, ReadBytes(prog));
    EXPECT_TRUE(Exists(note));
  }
}

// Regression: a note and a backup were trusted whoever had made them: another user planted both
// beside a program in a shared folder, and its owner was told that "the backup holds the text as
// read": the other user's text. Now only a note and a backup of the user running the program (or
// root) count; anything else is reported for what it is.
TEST_F(RobustFiles, NoteAndBackupOfAnotherUserAreNotTrusted) {
  if (!test::RunningAsRoot()) {
    GTEST_SKIP() << "needs root to act as two users (nobody and daemon); CI runs as root";
  }
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 01777));  // a shared folder, as /tmp
  const std::string note = prog_ + "~.brenvik-unfinished";
  const std::string interrupted =
      "The note \"" + note +
      "\" says an earlier run was interrupted while it wrote the file in place, and the backup ";
  const std::string foreign_note =
      "The note \"" + note + "\" beside the backup belongs to another user";
  struct Case {
    const char* name;
    uid_t note_by;    // 0: no note
    uid_t backup_by;  // 0: no backup
    std::string why;
  };
  const Case cases[] = {
      {"note and backup of another user", test::kDaemon, test::kDaemon, foreign_note},
      {"a note of another user alone", test::kDaemon, 0, foreign_note},
      {"the user's own note, a backup of another user", test::kNobody, test::kDaemon,
       interrupted + "belongs to another user"},
      {"the user's own note, no backup", test::kNobody, 0, interrupted + "is missing"},
  };
  const std::string cut = kProgram.substr(0, 20);  // as a killed write in place may leave it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& p : {prog_, prog_ + "~", note}) fs::remove(p);
    ASSERT_TRUE(test::RunAsUser(test::kNobody, [&] {
      WriteBytes(prog_, cut);
      return true;
    }));
    const auto plant = [](uid_t by, const std::string& path, const std::string& text) {
      if (by != 0) {
        ASSERT_TRUE(test::RunAsUser(by, [&] {
          WriteBytes(path, text);
          return true;
        }));
      }
    };
    plant(c.note_by, note, "planted note\n");
    plant(c.backup_by, prog_ + "~", "planted text\n");
    const bool as_expected = test::RunAsUser(test::kNobody, [&] {
      CollectingSink sink;
      const bool formatted = FormatSourceFile(prog_);
      const Reports expected = BackupFails(prog_, c.why);
      if (formatted || sink.reports != expected || ReadBytes(prog_) != cut) {
        std::printf("reports: %s\nexpected: %s\n", ::testing::PrintToString(sink.reports).c_str(),
                    ::testing::PrintToString(expected).c_str());
        return false;
      }
      return true;
    });
    EXPECT_TRUE(as_expected);
    EXPECT_EQ(cut, ReadBytes(prog_));
    if (c.backup_by != 0) {
      EXPECT_EQ("planted text\n", ReadBytes(prog_ + "~"));
    }
    EXPECT_TRUE(Exists(note));
  }
}

// Regression: after a kill during a write in place, naming the backup itself (Brenvik_CMD
// prog.src~, or a wildcard given twice) formatted it, and the run after that replaced the only
// byte-exact copy. A backup that a note stands beside is now refused under any of its names.
TEST_F(RobustFiles, BackupThatANoteProtectsIsNotFormatted) {
  const std::string backup = prog_ + "~";
  const std::string note = backup + ".brenvik-unfinished";
  const std::string cut = kProgram.substr(0, 20);
  WriteBytes(prog_, cut);
  WriteBytes(backup, kProgram);
  WriteBytes(note, "note");
  fs::create_symlink("prog.src~", dir_ / "link.src");
  const std::string why = "The file is the backup an interrupted run kept: the note \"" + note +
                          "\" beside it says what to do";
  for (const std::string& path : {backup, dir_ / "link.src"}) {
    SCOPED_TRACE(path);
    CollectingSink sink;
    EXPECT_FALSE(FormatSourceFile(path));
    EXPECT_EQ(ReadFails(path, why), sink.reports);
  }
  // The same through the console program, every name twice.
  const test::ProgramResult run =
      test::RunProgram(BRENVIK_CMD_PATH, {prog_, backup, prog_, backup}, dir_.path().string());
  EXPECT_EQ(2, run.exit_status);
  EXPECT_EQ(kProgram, ReadBytes(backup));
  EXPECT_EQ(cut, ReadBytes(prog_));
  EXPECT_EQ((std::vector<std::string>{"link.src", "prog.src", "prog.src~",
                                      "prog.src~.brenvik-unfinished"}),
            DirectoryNames(dir_.path()));
}

// Regression: the note got the mode 0666 less the umask and held the file's path, for anyone
// the folder let read it. It is now the user's alone and names only the backup beside it.
TEST_F(RobustFiles, NoteIsPrivateAndNamesNoPath) {
  WriteBytes(prog_, kProgram);
  fs::create_hard_link(prog_, dir_ / "other.src");
  const std::string formatted = AsFormatted(kProgram);
  const std::string note = prog_ + "~.brenvik-unfinished";
  Umask umask(0);
  platform::SourceFile file;
  std::string bytes;
  ASSERT_TRUE(test::Done(file.Open(prog_, bytes)));
  ASSERT_TRUE(test::Done(file.WriteBackup(prog_ + "~", bytes)));
  platform::FileRewrite rewrite;
  ASSERT_TRUE(test::Done(file.BeginRewrite(
      bytes, [&] { return std::uint64_t{formatted.size()}; }, rewrite)));
  ASSERT_TRUE(Exists(note)) << "written in place: the note stands";
  EXPECT_EQ(0600u, Mode(note));
  const std::string text = ReadBytes(note);
  EXPECT_EQ(std::string::npos, text.find(dir_.path().string())) << text;
  EXPECT_NE(std::string::npos, text.find("\"prog.src~\"")) << text;
  ASSERT_TRUE(test::Done(rewrite.Write(formatted)));
  ASSERT_TRUE(test::Done(rewrite.Finish()));
  EXPECT_FALSE(Exists(note));
}

// Regression: a hard-linked file whose name was 236 to 254 bytes long was refused with "File name
// too long": the note's name was. The note then takes a shorter name, which the next run finds.
TEST_F(RobustFiles, HardLinkedFileWithALongName) {
  const long name_max = ::pathconf(dir_.path().c_str(), _PC_NAME_MAX);
  if (name_max <= 0 || name_max > 1000) GTEST_SKIP() << "no usable name length limit here";
  const std::string name(static_cast<std::size_t>(name_max) - 10, 'p');
  const std::string prog = dir_ / name;
  WriteBytes(prog, kProgram);
  fs::create_hard_link(prog, dir_ / "other.src");
  {
    CollectingSink sink;
    EXPECT_TRUE(FormatSourceFile(prog));
    EXPECT_EQ(Success(prog), sink.reports);
  }
  const std::string formatted = AsFormatted(kProgram);
  EXPECT_EQ(formatted, ReadBytes(dir_ / "other.src"));

  // The note's name, as a run writing in place makes it.
  std::string note;
  {
    platform::SourceFile file;
    std::string bytes;
    ASSERT_TRUE(test::Done(file.Open(prog, bytes)));
    ASSERT_TRUE(test::Done(file.WriteBackup(prog + "~", bytes)));
    platform::FileRewrite rewrite;
    ASSERT_TRUE(test::Done(file.BeginRewrite(
        bytes, [&] { return std::uint64_t{bytes.size()}; }, rewrite)));
    for (const std::string& n : DirectoryNames(dir_.path())) {
      if (n.ends_with(".brenvik-unfinished")) note = n;
    }
    ASSERT_TRUE(test::Done(rewrite.Write(bytes)));
    ASSERT_TRUE(test::Done(rewrite.Finish()));
  }
  ASSERT_FALSE(note.empty()) << "no note while written in place";
  EXPECT_LE(note.size(), static_cast<std::size_t>(name_max));
  // Left by a run killed part-way, it protects the backup.
  WriteBytes(prog, kProgram.substr(0, 20));
  WriteBytes(prog + "~", kProgram);
  WriteBytes(dir_ / note, "note");
  CollectingSink sink;
  EXPECT_FALSE(FormatSourceFile(prog));
  EXPECT_EQ(BackupFails(prog,
                        "An earlier run was interrupted while it wrote the file in place: the "
                        "backup holds the text as read, and the note beside it says what to do"),
            sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
}

// ---- Metadata --------------------------------------------------------------------------------

// Regression: a run by anyone but root took the set-user-ID and set-group-ID bits away, through a
// new file and in place: the mode was given before the text was written, and writing clears
// them. They are now given after the last write (and back after a write in place).
TEST_F(RobustFiles, SetIdBitsAreKept) {
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0777));
  const std::string formatted = AsFormatted(kProgram);
  struct Case {
    const char* name;
    unsigned mode;
    bool hard_link;
  };
  const Case cases[] = {
      {"through a new file, set-user-ID", 04755, false},
      {"through a new file, set-group-ID", 02755, false},
      {"in place, both", 06755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool as_expected = test::RunUnprivileged([&] {
      ScopedTempDir dir(dir_.path());
      const std::string prog = dir / "prog.src";
      WriteBytes(prog, kProgram);
      if (c.hard_link) fs::create_hard_link(prog, dir / "other.src");
      if (::chmod(prog.c_str(), c.mode) != 0 || Mode(prog) != c.mode) {
        std::printf("cannot give the file mode %o\n", c.mode);
        return false;
      }
      CollectingSink sink;
      const bool done = FormatSourceFile(prog);
      if (!done || Mode(prog) != c.mode || ReadBytes(prog) != formatted) {
        std::printf("formatted: %d, mode %o\n", done, Mode(prog));
        return false;
      }
      return true;
    });
    EXPECT_TRUE(as_expected);
  }
}

// A new file in a set-group-ID folder takes the folder's group, not the process's: a file of the
// process's own ids there must still get its own group back, through the new file (not in place,
// which a run without backups refuses), and so must its backup.
TEST_F(RobustFiles, FileInASetGroupIdFolderOfAnotherGroupKeepsItsGroup) {
  if (!test::RunningAsRoot()) GTEST_SKIP() << "needs root to give the folder another group";
  const fs::path folder = dir_ / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(0, ::chown(folder.c_str(), static_cast<uid_t>(-1), 65534));
  ASSERT_EQ(0, ::chmod(folder.c_str(), 02777));
  const std::string prog = folder / "prog.src";
  WriteBytes(prog, kProgram);
  ASSERT_EQ(0, ::chown(prog.c_str(), ::geteuid(), ::getegid()));
  ASSERT_EQ(0, ::chmod(prog.c_str(), 0640));
  const ino_t inode = Status(prog).st_ino;
  CollectingSink sink;
  EXPECT_TRUE(FormatSourceFile(prog));
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog));
  EXPECT_NE(inode, Status(prog).st_ino) << "written in place";
  EXPECT_EQ(::getegid(), Status(prog).st_gid);
  EXPECT_EQ(0640u, Mode(prog));
  EXPECT_EQ(::getegid(), Status(prog + "~").st_gid);
  EXPECT_EQ(kProgram, ReadBytes(prog + "~"));
}

// Regression: a backup written beside a link in another folder got the file's mode: a 0644 file
// in a 0700 folder, linked from an open one, became readable by everybody as link.src~. Beside a
// link in another folder the backup now shows nobody but the owner; in the file's own folder it
// keeps the file's mode.
TEST_F(RobustFiles, BackupBesideALinkInAnotherFolderShowsOnlyTheOwner) {
  fs::create_directory(dir_ / "hidden");
  fs::create_directory(dir_ / "open");
  ASSERT_EQ(0, ::chmod((dir_ / "hidden").c_str(), 0700));
  ASSERT_EQ(0, ::chmod((dir_ / "open").c_str(), 0755));
  const std::string real = dir_ / "hidden/real.src";
  fs::create_symlink("../hidden/real.src", dir_ / "open/link.src");
  fs::create_symlink("real.src", dir_ / "hidden/same.src");
  struct Case {
    std::string link;
    unsigned backup_mode;
  };
  const Case cases[] = {{dir_ / "open/link.src", 0600}, {dir_ / "hidden/same.src", 0644}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    WriteBytes(real, kProgram);
    ASSERT_EQ(0, ::chmod(real.c_str(), 0644));
    CollectingSink sink;
    EXPECT_TRUE(FormatSourceFile(c.link));
    EXPECT_EQ(c.backup_mode, Mode(c.link + "~"));
    EXPECT_EQ(kProgram, ReadBytes(c.link + "~"));
    EXPECT_EQ(0644u, Mode(real));
  }
}

// Regression: a folder that could not be opened for its flush to disk was passed over without a
// word. It is now one trace line, once per file, and the run goes on.
TEST_F(RobustFiles, FolderThatCannotBeFlushedIsReported) {
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0777));
  const std::string folder = dir_ / "write-only";
  const std::string prog = folder + "/prog.src";
  const std::string formatted = AsFormatted(kProgram);
  const bool as_expected = test::RunUnprivileged([&] {
    fs::create_directory(folder);
    WriteBytes(prog, kProgram);
    ::chmod(folder.c_str(), 0333);  // may be written and searched, not read
    CollectingSink sink;
    const bool done = FormatSourceFile(prog);
    ::chmod(folder.c_str(), 0777);
    const Reports expected = {
        Open(prog),
        Save(prog + "~"),
        Process(prog),
        Save(prog),
        "Debug|Debug: Folder \"" + folder + "/\" could not be flushed to disk: Permission denied.",
        Done(prog)};
    if (!done || sink.reports != expected || ReadBytes(prog) != formatted) {
      std::printf("reports: %s\n", ::testing::PrintToString(sink.reports).c_str());
      return false;
    }
    return true;
  });
  EXPECT_TRUE(as_expected);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
}

// ---- Devices ------------------------------------------------------------------------------------

// Regression: a device named as the file (or as the settings file) was opened before it was
// refused, although its status had said what it was: opening a terminal without O_NOCTTY made
// it the controlling terminal of a process that had none. Now it is refused unopened.
TEST_F(RobustFiles, TerminalNamedAsAFileIsNotOpened) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminals here";
  }
  const std::string terminal = ::ptsname(master);
  fs::create_symlink(terminal, prog_);
  fs::create_symlink(terminal, dir_ / "Brenvik.ini");
  struct Case {
    const char* name;
    std::function<Reports()> run;
    Reports expected;
  };
  const std::string ini = dir_ / "Brenvik.ini";
  const Case cases[] = {
      {"as the file to format",
       [&] {
         CollectingSink sink;
         FormatSourceFile(prog_);
         return sink.reports;
       },
       ReadFails(prog_, "Not a regular file")},
      {"as the settings file",
       [&] {
         CollectingSink sink;
         TSettings settings;
         LoadConfigFile(ini, settings, sink);
         return sink.reports;
       },
       test::Failure("Exception while reading from config file \"" + ini +
                     "\". Message: Not a regular file")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session leader without a controlling terminal, as a program started from a service is.
    const bool as_expected = test::RunAsUser(::geteuid(), [&] {
      if (::setsid() < 0) return false;
      const Reports reports = c.run();
      const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
      if (tty >= 0 || reports != c.expected) {
        std::printf("controlling terminal: %s; reports: %s\n", tty >= 0 ? "yes" : "no",
                    ::testing::PrintToString(reports).c_str());
        return false;
      }
      return true;
    });
    EXPECT_TRUE(as_expected);
  }
  ::close(master);
}

// ---- Through the console program ---------------------------------------------------------

// One run over several files where some fail: each failure is reported, the files after it are
// formatted as usual, nothing is lost, and the exit status says that not every file was.
TEST_F(RobustFiles, ConsoleRunGoesOnAfterEveryFailure) {
  const std::string good1 = dir_ / "a.src";
  const std::string folder = dir_ / "b.src";
  const std::string blocked = dir_ / "c.src";
  const std::string good2 = dir_ / "d.src";
  WriteBytes(good1, kProgram);
  fs::create_directory(folder);
  WriteBytes(blocked, kProgram);
  fs::create_directory(blocked + "~");
  WriteBytes(good2, kProgram);

  const test::ProgramResult run =
      test::RunProgram(BRENVIK_CMD_PATH, {good1, folder, blocked, good2});
  EXPECT_EQ(2, run.exit_status);
  std::vector<std::string> lines = test::OutputLines(run.output);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());  // the banner
  Reports expected;
  // The console shows the debug lines only: every error reaches it as "Error: ...".
  const auto add = [&expected](const Reports& reports) {
    for (const std::string& r : reports) {
      if (r.rfind("Debug|", 0) == 0) expected.push_back(r.substr(6));
    }
  };
  add(Success(good1));
  add(Missing(folder));
  add(BackupFails(blocked, "Is a directory"));
  add(Success(good2));
  EXPECT_EQ(expected, lines);
  EXPECT_EQ(kProgram, ReadBytes(blocked));
  EXPECT_EQ(ReadBytes(good1), ReadBytes(good2));
  EXPECT_EQ(kProgram, ReadBytes(good2 + "~"));
}

// Regression: the early flush of a large file runs on a handle that shares the file's error state
// with the file's own handle, so a failed write-back it was told of was not told again to the
// flush the file's move waits for, and the move went ahead. A pipe takes no flush (EINVAL): the
// failure must come from Wait.
TEST(EarlyFlush, ItsFailureIsGivenByWait) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  platform::os::File pipe_end(ends[1]);
  platform::os::File other_end(ends[0]);
  platform::os::EarlyFlush flush;
  flush.Start(pipe_end);
  EXPECT_EQ(flush.Wait(), EINVAL);
  EXPECT_EQ(flush.Wait(), EINVAL);  // kept, however often it is asked

  ScopedTempDir dir;
  const std::string path = dir / "f";
  test::WriteBytes(path, "DEF a()\nEND\n");
  platform::os::File file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  platform::os::EarlyFlush fine;
  EXPECT_EQ(fine.Wait(), 0);  // none begun
  fine.Start(file);
  EXPECT_EQ(fine.Wait(), 0);
}

// What StatNameHeld holds stays the file it found when a move puts another file in its place, and
// no file is opened for it: a FIFO with no writer would hang an open.
TEST(StatNameHeld, HoldsWhatAMoveReplacesAndOpensNothing) {
  namespace os = platform::os;
  ScopedTempDir dir;
  const std::string old_name = dir / "old";
  const std::string new_name = dir / "new";
  test::WriteBytes(old_name, "old text\n");
  test::WriteBytes(new_name, "new text\n");
  struct stat found {};
  ASSERT_EQ(0, ::lstat(old_name.c_str(), &found));

  os::FileStatus status;
  os::File held;
  ASSERT_TRUE(os::StatNameHeld(old_name, status, held).ok());
  EXPECT_EQ(os::FileStatus::kRegular, status.kind);
  EXPECT_EQ(9u, status.size);
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(0, ::rename(new_name.c_str(), old_name.c_str()));
  struct stat still {};
  ASSERT_EQ(0, ::fstat(static_cast<int>(held.get()), &still));
  EXPECT_EQ(found.st_ino, still.st_ino);
  EXPECT_EQ(0u, still.st_nlink);  // no name leads to it: freed when `held` is closed
  EXPECT_TRUE(held.Close().ok());

  const std::string fifo = dir / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  EXPECT_TRUE(os::StatNameHeld(fifo, status, held).ok());
  EXPECT_EQ(os::FileStatus::kOther, status.kind);

  const platform::Status none = os::StatNameHeld(dir / "nothing", status, held);
  EXPECT_TRUE(platform::IsNotFound(none));
  EXPECT_FALSE(held.valid());
}

}  // namespace
}  // namespace brenvik
