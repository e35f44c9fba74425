// FormatSourceFile on the disk: what it reports, in which order, and what the file and its backup
// hold afterwards, for a success and for every way reading or writing can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::WriteBytes;

using test::IndentOnly;

// Paths go into the messages between double quotes as they are, without escaping, so the expected
// text can be built by plain joining.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The order is part of the contract: the backup is saved after the file has been read and before
// it is processed, so a failure there can still stop the run early. WriteBackFailureReports takes
// the last entry off, so the done line has to stay last.
std::vector<std::string> SuccessReports(const std::string& path) {
  return {"Debug|Debug: Open file " + Quoted(path) + ".",
          "Debug|Debug: Save file " + Quoted(path + "~") + ".",
          "Debug|Debug: Process file " + Quoted(path) + ".",
          "Debug|Debug: Save file " + Quoted(path) + ".",
          "Debug|Debug: Done file " + Quoted(path) + "."};
}

// An ErrorNotice and the DebugLine that must follow it at once.
std::vector<std::string> ErrorReports(const std::string& message) {
  return {"Notice|" + message, "Debug|Error: " + message};
}

// The first list is taken by value, so a braced list or a temporary can be extended and returned
// without touching the caller's copy.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// lstat does not follow links, so a dangling symbolic link counts as existing too; stat would
// overlook a backup left behind in that form.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class FormatSourceFileTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so settings_guard_ exists before Settings is
  // changed. Moving the assignment into an initializer ahead of the guard would break the
  // restoring.
  FormatSourceFileTest() { Settings = IndentOnly(2); }

  test::SettingsGuard settings_guard_;  // restores Settings after the constructor's change
  test::ScopedTempDir dir_;
  // One sink serves the whole test, and its reports pile up over several calls of
  // FormatSourceFile; loops over cases clear it first.
  test::CollectingSink sink_;
};

// The backup holds the bytes as read, whatever their line ends: the text of a file formatted by
// mistake (a binary file, mixed line ends) can be restored from it exactly.
TEST_F(FormatSourceFileTest, WritesCrLfLinesAndTheBackupByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string formatted;
  };
  // Each CR LF, lone CR or lone LF ends one line, and the result has CR LF throughout. In "IF
  // a\n\rx" the LF ends the first line and the CR ends an empty second one, which then gets its
  // two blanks. The row with NUL bytes gives explicit lengths, 9 before and 8 after, because a
  // literal taken as a C string would stop at the first NUL.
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
    const std::string path = dir_ / "prog.src";
    // The same path is used for every case, so from the second case on a backup is already there
    // and has to be replaced.
    WriteBytes(path, c.bytes);
    sink_.reports.clear();
    EXPECT_TRUE(FormatSourceFile(path));
    EXPECT_EQ(SuccessReports(path), sink_.reports);
    EXPECT_EQ(c.formatted, ReadBytes(path));
    EXPECT_EQ(c.bytes, ReadBytes(path + "~"));
  }
}

TEST_F(FormatSourceFileTest, SecondRunLeavesTheFirstResultInTheBackup) {
  const std::string path = dir_ / "prog.src";
  WriteBytes(path, "IF a\nx\nENDIF\n");
  FormatSourceFile(path);
  // The second run reads what the first one wrote, so its backup replaces the original text. This
  // pins that a single backup is kept, and also that formatting formatted text changes nothing.
  FormatSourceFile(path);
  // The sink is not cleared between the runs, so both series of reports stand in it one after the
  // other.
  EXPECT_EQ(Concat(SuccessReports(path), SuccessReports(path)), sink_.reports);
  EXPECT_EQ("IF a\r\n  x\r\nENDIF\r\n", ReadBytes(path));
  EXPECT_EQ("IF a\r\n  x\r\nENDIF\r\n", ReadBytes(path + "~"));
}

TEST_F(FormatSourceFileTest, NothingCarriesOverToTheNextFile) {
  const std::string first = dir_ / "open.src";
  const std::string second = dir_ / "next.src";
  WriteBytes(first, "SWITCH s\nCASE 1\n");  // leaves block and case level raised
  WriteBytes(second, "x\n");
  // The first file ends with its SWITCH and CASE still open. Were the levels kept between calls,
  // the x of the second file would get four blanks.
  FormatSourceFile(first);
  FormatSourceFile(second);
  EXPECT_EQ("x\r\n", ReadBytes(second));
}

// A UTF-8 byte-order mark at the very start belongs to the file, not to its first line: the line
// is formatted without it and the formatted file starts with it again.
TEST_F(FormatSourceFileTest, ByteOrderMarkIsNotPartOfTheFirstLine) {
  // A std::string of its own, so that the rows below can join it with literals by +.
  const std::string bom(ByteOrderMark);
  const std::string cut_bom = "\xEF\xBB";
  struct Case {
    const char* name;
    TSettings settings;
    std::string bytes;
    std::string formatted;
  };
  const Case cases[] = {
      {"the first line needs capitalization (start-up settings)", TSettings{},
       bom + "def p()\r\nx=1\r\nend\r\n", bom + "DEF p()\r\n  X = 1\r\nEND\r\n"},
      {"blanks and tabs between the mark and the first word are trimmed", IndentOnly(2),
       bom + " \t DEF p()\nx\nEND", bom + "DEF p()\r\n  x\r\nEND\r\n"},
      {"a header line behind the mark", IndentOnly(2), bom + "&ACCESS RVP\r\nDEF p()\r\nx\r\n",
       bom + "&ACCESS RVP\r\nDEF p()\r\n  x\r\n"},
      {"the mark alone: one empty line", IndentOnly(2), bom, bom + "\r\n"},
      {"the mark and a line end: the first line is empty", IndentOnly(2), bom + "\r\nDEF p()\rx\r",
       bom + "\r\nDEF p()\r\n  x\r\n"},
      {"blanks go behind the mark (negative width, closer first)", IndentOnly(-2),
       bom + "END\r\nx\r\n", bom + "  END\r\n  x\r\n"},
      {"a second mark is part of the first line", IndentOnly(2), bom + bom + "DEF p()\r\nx\r\n",
       bom + bom + "DEF p()\r\nx\r\n"},
      {"a mark on a later line is part of that line", IndentOnly(2),
       "x\r\n" + bom + "DEF p()\r\ny\r\n", "x\r\n" + bom + "DEF p()\r\ny\r\n"},
      {"two bytes of a mark are no mark", IndentOnly(2), cut_bom + "DEF p()\r\nx\r\n",
       cut_bom + "DEF p()\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the other tests, the settings change from case to case; FormatSourceFile takes them
    // from the global Settings, so they must be set before the call.
    Settings = c.settings;
    const std::string path = dir_ / "prog.src";
    WriteBytes(path, c.bytes);
    sink_.reports.clear();
    FormatSourceFile(path);
    EXPECT_EQ(SuccessReports(path), sink_.reports);
    EXPECT_EQ(c.formatted, ReadBytes(path));
  }
}

TEST_F(FormatSourceFileTest, MissingFileOrDirectoryIsReportedAndNothingIsWritten) {
  const std::string missing = dir_ / "missing.src";
  const std::string directory = dir_ / "folder.src";
  std::filesystem::create_directory(directory);
  const std::string dangling = dir_ / "dangling.src";
  // The link itself exists but its target does not, so opening it has to end in the same report as
  // a path that is not there.
  std::filesystem::create_symlink(missing, dangling);
  for (const std::string& path : {missing, directory, dangling}) {
    SCOPED_TRACE(path);
    sink_.reports.clear();
    EXPECT_FALSE(FormatSourceFile(path));
    // The list ends with the error: a file that could not be read gets no save, process or done
    // line.
    EXPECT_EQ(Concat({"Debug|Debug: Open file " + Quoted(path) + "."},
                     ErrorReports("File " + Quoted(path) + " do not exist!")),
              sink_.reports);
    EXPECT_FALSE(Exists(path + "~"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(directory));
}

TEST_F(FormatSourceFileTest, UnreadableFileIsReportedWithTheSystemsMessage) {
  // Reading the own process's memory at address 0 fails with EIO, for root as well.
  const std::string path = "/proc/self/mem";
  EXPECT_FALSE(FormatSourceFile(path));
  EXPECT_EQ(Concat({"Debug|Debug: Open file \"/proc/self/mem\"."},
                   ErrorReports("Can not open file \"/proc/self/mem\". Message: "
                                "Input/output error")),
            sink_.reports);
  EXPECT_FALSE(Exists(path + "~"));
}

TEST_F(FormatSourceFileTest, FileWithoutReadPermissionIsReported) {
  // Root passes permission checks, so the expected error would not occur there.
  if (test::RunningAsRoot()) GTEST_SKIP() << "root reads a file without read permission";
  const std::string path = dir_ / "locked.src";
  WriteBytes(path, "x\n");
  ::chmod(path.c_str(), 0);
  EXPECT_FALSE(FormatSourceFile(path));
  EXPECT_EQ(
      Concat({"Debug|Debug: Open file " + Quoted(path) + "."},
             ErrorReports("Can not open file " + Quoted(path) + ". Message: Permission denied")),
      sink_.reports);
  EXPECT_FALSE(Exists(path + "~"));
}

TEST_F(FormatSourceFileTest, UnwritableBackupLeavesTheFileUntouched) {
  const std::string path = dir_ / "prog.src";
  WriteBytes(path, "IF a\nx\n");
  // A directory in the backup's place makes opening it for writing fail, for root as well, without
  // any change of permissions.
  std::filesystem::create_directory(path + "~");
  EXPECT_FALSE(FormatSourceFile(path));
  EXPECT_EQ(Concat({"Debug|Debug: Open file " + Quoted(path) + ".",
                    "Debug|Debug: Save file " + Quoted(path + "~") + "."},
                   ErrorReports("Can not save file " + Quoted(path + "~") +
                                ". Message: Is a directory")),
            sink_.reports);
  // The backup comes first for this reason: when it cannot be written, the file must still hold
  // its old bytes, line ends included.
  EXPECT_EQ("IF a\nx\n", ReadBytes(path));
  EXPECT_TRUE(std::filesystem::is_empty(path + "~"));
}

// The first four reports of a success, the error, then the done line.
std::vector<std::string> WriteBackFailureReports(const std::string& path,
                                                 const std::string& message) {
  std::vector<std::string> reports = SuccessReports(path);
  // The done line is taken off and put back behind the error. A failed write-back therefore still
  // ends with it, unlike a failed read or a failed backup.
  reports.pop_back();
  return Concat(
      Concat(reports, ErrorReports("Can not save file " + Quoted(path) + ". Message: " + message)),
      {"Debug|Debug: Done file " + Quoted(path) + "."});
}

TEST_F(FormatSourceFileTest, ReadOnlyFileKeepsItsTextAndTheBackupIsWritten) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "root writes a read-only file";
  const std::string path = dir_ / "readonly.src";
  // The text has to be written before the mode is changed, as the file refuses writing afterwards.
  // Its directory stays writable, so the backup can be created, and the refusal must come from the
  // file's own mode.
  WriteBytes(path, "IF a\nx\n");
  ::chmod(path.c_str(), 0444);
  EXPECT_FALSE(FormatSourceFile(path));
  EXPECT_EQ(WriteBackFailureReports(path, "Permission denied"), sink_.reports);
  EXPECT_EQ("IF a\nx\n", ReadBytes(path));
  EXPECT_EQ("IF a\nx\n", ReadBytes(path + "~"));
}

TEST_F(FormatSourceFileTest, FailedWriteBackIsReportedAndTheBackupHoldsTheTextAsRead) {
  // 100 "IF" lines: 400 bytes as read, far more once indented.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "IF\r\n";
  std::vector<std::string> lines(100, "IF");
  // Every IF opens a block that nothing closes, so line i gets 2 * i blanks: 2 * (0 + 1 + ... +
  // 99) = 9900 bytes of blanks alone.
  FormatLines(lines, Settings);
  const std::string formatted = JoinLines(lines);

  // The limit of 1000 bytes must lie between the two sizes: the backup of 400 bytes fits below it,
  // the formatted text does not. If the result were shorter, no write would fail and the test
  // would prove nothing.
  ASSERT_GT(formatted.size(), 1000u);
  const std::string path = dir_ / "big.src";
  WriteBytes(path, text);
  {
    // The braces end the limit right after the call, so it covers nothing but the formatting.
    test::FileSizeLimit limit(1000);  // for root as well
    EXPECT_FALSE(FormatSourceFile(path));
  }
  EXPECT_EQ(WriteBackFailureReports(path, "File too large"), sink_.reports);
  EXPECT_EQ(text, ReadBytes(path + "~"));
  // The new text stopped short in a new file, which is gone: the file keeps its text.
  EXPECT_EQ(text, ReadBytes(path));
  // The exact listing shows that no partly written file is left beside the source and its backup.
  EXPECT_EQ((std::vector<std::string>{"big.src", "big.src~"}), test::DirectoryNames(dir_.path()));
}

}  // namespace
}  // namespace brenvik
