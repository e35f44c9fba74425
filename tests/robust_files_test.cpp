// Formatting in place under hostile file-system conditions: every case shows that the text
// survives (the file keeps it, or the backup holds it) and that exactly the documented report
// lines are made.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "tests/TestSupport.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::CollectingSink;
using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;
using Reports = std::vector<std::string>;

// A small program with LF line ends and indentation to redo, so that formatting changes it.
const std::string kProgram =
    "DEF demo()\n"
    "   INT x\n"
    "x=1\n"
    "IF x>0 THEN ;check\n"
    "y = \"a;b\"\n"
    "ENDIF\n"
    "END\n";

// The text as the backup holds it: the lines as read, each followed by CR LF.
std::string AsBackup(std::string_view text) { return JoinLines(SplitLines(text)); }

// The text formatting gives with the current Settings.
std::string AsFormatted(std::string_view text) {
  std::vector<std::string> lines = SplitLines(text);
  FormatLines(lines, Settings);
  return JoinLines(lines);
}

std::string Open(const std::string& p) { return "Debug|Debug: Open file \"" + p + "\"."; }
std::string Save(const std::string& p) { return "Debug|Debug: Save file \"" + p + "\"."; }
std::string Process(const std::string& p) { return "Debug|Debug: Process file \"" + p + "\"."; }
std::string Done(const std::string& p) { return "Debug|Debug: Done file \"" + p + "\"."; }

Reports Success(const std::string& p) {
  return {Open(p), Save(p + "~"), Process(p), Save(p), Done(p)};
}
Reports Missing(const std::string& p) {
  const std::string message = "File \"" + p + "\" do not exist!";
  return {Open(p), "Notice|" + message, "Debug|Error: " + message};
}
Reports BackupFails(const std::string& p, const std::string& why) {
  const std::string message = "Can not save file \"" + p + "~\". Message: " + why;
  return {Open(p), Save(p + "~"), "Notice|" + message, "Debug|Error: " + message};
}
Reports WriteBackFails(const std::string& p, const std::string& why) {
  const std::string message = "Can not save file \"" + p + "\". Message: " + why;
  return {Open(p), Save(p + "~"),       Process(p),
          Save(p), "Notice|" + message, "Debug|Error: " + message,
          Done(p)};
}
Reports ReadFails(const std::string& p, const std::string& why) {
  const std::string message = "Can not open file \"" + p + "\". Message: " + why;
  return {Open(p), "Notice|" + message, "Debug|Error: " + message};
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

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
      {"a directory", dir_ / "folder.src"},
      {"a path through a file (ENOTDIR)", dir_ / "plain.src/prog.src"},
      {"a name longer than the system allows", dir_ / std::string(300, 'n')},
      {"a path longer than the system allows", dir_ / (std::string(5000, 'x') + "/a.src")},
      {"a symbolic link to nothing", dir_ / "dangling.src"},
      {"an empty path", ""},
  };
  for (const Case& c : cases) {
    CollectingSink sink;
    FormatSourceFile(c.path);
    EXPECT_EQ(Missing(c.path), sink.reports) << c.name;
    EXPECT_FALSE(Exists(c.path + "~")) << c.name;
  }
  EXPECT_EQ(kProgram, ReadBytes(dir_ / "plain.src"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.src"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder.src"));
  EXPECT_FALSE(Exists(dir_ / "nowhere.src"));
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
}

TEST_F(RobustFiles, BackupWriteFailsOnAFullDevice) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  WriteBytes(prog_, kProgram);
  fs::create_symlink("/dev/full", prog_ + "~");
  CollectingSink sink;
  FormatSourceFile(prog_);
  EXPECT_EQ(BackupFails(prog_, "No space left on device"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog_));
  EXPECT_TRUE(fs::is_symlink(prog_ + "~"));
}

// Lowers the largest file size this process may write and ignores the signal that would end
// it, so that a write past the limit fails part-way with EFBIG ("File too large").
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*handler_)(int) = SIG_DFL;
};

TEST_F(RobustFiles, BackupWriteFailsPartWay) {
  WriteBytes(prog_, kProgram);
  const std::size_t limit = AsBackup(kProgram).size() / 2;
  CollectingSink sink;
  {
    FileSizeLimit fsize(limit);
    FormatSourceFile(prog_);
  }
  EXPECT_EQ(BackupFails(prog_, "File too large"), sink.reports);
  EXPECT_EQ(kProgram, ReadBytes(prog_));
  EXPECT_EQ(AsBackup(kProgram).substr(0, limit), ReadBytes(prog_ + "~"));
}

// ---- The file cannot be written back: the backup holds the text -------------------------

TEST_F(RobustFiles, WriteBackFailsPartWay) {
  // The formatted text is longer than the backup (CR LF ends and new indentation): a limit
  // between the two lets the backup through and stops the file part-way.
  WriteBytes(prog_, kProgram);
  const std::string backup = AsBackup(kProgram);
  const std::string formatted = AsFormatted(kProgram);
  ASSERT_LT(backup.size(), formatted.size());
  const std::size_t limit = (backup.size() + formatted.size()) / 2;
  CollectingSink sink;
  {
    FileSizeLimit fsize(limit);
    FormatSourceFile(prog_);
  }
  EXPECT_EQ(WriteBackFails(prog_, "File too large"), sink.reports);
  EXPECT_EQ(backup, ReadBytes(prog_ + "~"));
  EXPECT_EQ(formatted.substr(0, limit), ReadBytes(prog_));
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

TEST_F(RobustFiles, FileVanishesBetweenReadingAndWriting) {
  // Removed after the backup is written: the write-back creates the file anew.
  WriteBytes(prog_, kProgram);
  {
    InterferingSink sink(Process(prog_), [&] { fs::remove(prog_); });
    FormatSourceFile(prog_);
    EXPECT_EQ(Success(prog_), sink.reports);
  }
  EXPECT_EQ(AsBackup(kProgram), ReadBytes(prog_ + "~"));
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(prog_));
}

TEST_F(RobustFiles, FileTurnsIntoADirectoryBetweenReadingAndWriting) {
  WriteBytes(prog_, kProgram);
  {
    InterferingSink sink(Process(prog_), [&] {
      fs::remove(prog_);
      fs::create_directory(prog_);
    });
    FormatSourceFile(prog_);
    EXPECT_EQ(WriteBackFails(prog_, "Is a directory"), sink.reports);
  }
  EXPECT_EQ(AsBackup(kProgram), ReadBytes(prog_ + "~"));
}

TEST_F(RobustFiles, DirectoryVanishesBetweenReadingAndWriting) {
  const std::string sub = dir_ / "sub";
  const std::string moved = dir_ / "moved";
  fs::create_directory(sub);
  const std::string path = sub + "/prog.src";
  WriteBytes(path, kProgram);
  {
    InterferingSink sink(Process(path), [&] { fs::rename(sub, moved); });
    FormatSourceFile(path);
    EXPECT_EQ(WriteBackFails(path, "No such file or directory"), sink.reports);
  }
  EXPECT_EQ(kProgram, ReadBytes(moved + "/prog.src"));
  EXPECT_EQ(AsBackup(kProgram), ReadBytes(moved + "/prog.src~"));
}

// ---- Links: the backup must never be the file itself -------------------------------------

TEST_F(RobustFiles, FileThatIsASymbolicLinkIsFormattedThroughIt) {
  const std::string real = dir_ / "real.src";
  WriteBytes(real, kProgram);
  fs::create_symlink(real, prog_);
  CollectingSink sink;
  FormatSourceFile(prog_);
  EXPECT_EQ(Success(prog_), sink.reports);
  EXPECT_TRUE(fs::is_symlink(prog_));
  EXPECT_EQ(AsFormatted(kProgram), ReadBytes(real));
  EXPECT_FALSE(fs::is_symlink(prog_ + "~"));
  EXPECT_EQ(AsBackup(kProgram), ReadBytes(prog_ + "~"));
}

// Regression: a backup path that leads to the file itself (a link either way) had the backup
// write and then the write-back land in the same file, and the text as read was lost.
TEST_F(RobustFiles, BackupThatIsTheFileItselfIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string& prog)> arrange;
  };
  const Case cases[] = {
      {"backup is a symbolic link to the file",
       [](const std::string& p) {
         WriteBytes(p, kProgram);
         fs::create_symlink(fs::path(p).filename(), p + "~");
       }},
      {"backup is a hard link to the file",
       [](const std::string& p) {
         WriteBytes(p, kProgram);
         fs::create_hard_link(p, p + "~");
       }},
      {"file is a symbolic link to the backup",
       [](const std::string& p) {
         WriteBytes(p + "~", kProgram);
         fs::create_symlink(fs::path(p + "~").filename(), p);
       }},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    c.arrange(prog);
    CollectingSink sink;
    FormatSourceFile(prog);
    EXPECT_EQ(BackupFails(prog, "The backup file is the file itself"), sink.reports) << c.name;
    EXPECT_EQ(kProgram, ReadBytes(prog)) << c.name;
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
    const char* backup_perms;  // "absent" or "read-only"
    Reports (*reports)(const std::string&);
    bool backup_written;
  };
  using P = fs::perms;
  const Case cases[] = {
      {"unreadable file", P::none, P::owner_all, "absent",
       [](const std::string& p) { return ReadFails(p, "Permission denied"); }, false},
      {"read-only file", P::owner_read, P::owner_all, "absent",
       [](const std::string& p) { return WriteBackFails(p, "Permission denied"); }, true},
      {"read-only directory", P::owner_read | P::owner_write, P::owner_read | P::owner_exec,
       "absent", [](const std::string& p) { return BackupFails(p, "Permission denied"); }, false},
      {"read-only backup file", P::owner_read | P::owner_write, P::owner_all, "read-only",
       [](const std::string& p) { return BackupFails(p, "Permission denied"); }, false},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    const std::string prog = dir / "prog.src";
    WriteBytes(prog, kProgram);
    if (std::string_view(c.backup_perms) == "read-only") {
      WriteBytes(prog + "~", "old backup\r\n");
      fs::permissions(prog + "~", P::owner_read);
    }
    fs::permissions(prog, c.file_perms);
    fs::permissions(dir.path(), c.dir_perms);
    CollectingSink sink;
    FormatSourceFile(prog);
    fs::permissions(dir.path(), P::owner_all);
    fs::permissions(prog, P::owner_read | P::owner_write);
    EXPECT_EQ(c.reports(prog), sink.reports) << c.name;
    EXPECT_EQ(kProgram, ReadBytes(prog)) << c.name;
    if (c.backup_written) {
      EXPECT_EQ(AsBackup(kProgram), ReadBytes(prog + "~")) << c.name;
    }
  }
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
      Settings.SpacingOperators = false;
      Settings.CAP_ProgramFlowStrings = Settings.CAP_SetupCommandStrings =
          Settings.CAP_MotionCommandStrings = Settings.CAP_MathAndFunctionStrings =
              Settings.CAP_IOCommandStrings = Settings.CAP_TypeDefinitionStrings =
                  Settings.CAP_SystemVariableStrings = Settings.CAP_CorvaneFunctionStrings = c.mode;
    }
    WriteBytes(prog_, text);
    CollectingSink sink;
    FormatSourceFile(prog_);
    EXPECT_EQ(Success(prog_), sink.reports) << c.name;
    EXPECT_EQ(AsBackup(text), ReadBytes(prog_ + "~")) << c.name;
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

// ---- Through the console program ---------------------------------------------------------

// One run over several files where some fail: each failure is reported, the files after it are
// formatted as usual, nothing is lost and the exit status stays 0.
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
  EXPECT_EQ(0, run.exit_status);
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
  EXPECT_EQ(AsBackup(kProgram), ReadBytes(good2 + "~"));
}

}  // namespace
}  // namespace brenvik
