// Settings and the settings file: the integer rule, how each key's text is understood, loading
// and saving, the default file, and the report line of a refused save.
//
// Every test works on files in a scratch directory through LoadConfigFile / SaveConfigFile; the
// fixture checks that the real settings file beside the test binary is left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using Mode = CapitalizationMode;

// Keeps Settings, collects reports, offers a scratch directory, and makes sure the settings file
// beside the test binary is neither created, changed nor removed.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    real_exists_ = std::filesystem::exists(ConfigFilePath());
    if (real_exists_ && std::filesystem::is_regular_file(ConfigFilePath())) {
      real_bytes_ = test::ReadBytes(ConfigFilePath());
    }
  }
  void TearDown() override {
    EXPECT_EQ(std::filesystem::exists(ConfigFilePath()), real_exists_)
        << "a test touched " << ConfigFilePath();
    if (real_exists_ && std::filesystem::is_regular_file(ConfigFilePath())) {
      EXPECT_EQ(test::ReadBytes(ConfigFilePath()), real_bytes_)
          << "a test touched " << ConfigFilePath();
    }
  }

  // Writes `bytes` as a settings file and loads it into Settings; true when LoadConfigFile was.
  bool LoadFrom(std::string_view bytes) {
    const std::string path = dir / "Brenvik.ini";
    test::WriteBytes(path, bytes);
    return LoadConfigFile(path, Settings, reports);
  }

  test::SettingsGuard guard;
  test::CollectingSink reports;
  test::ScopedTempDir dir;

 private:
  bool real_exists_ = false;
  std::string real_bytes_;
};

// ---- Integer rule --------------------------------------------------------------------------

TEST(IntegerRule, ConvertsOrFails) {
  struct Case {
    std::string text;
    bool ok;
    std::int32_t value;  // when ok
  };
  const Case cases[] = {
      // Decimal, optional sign, leading zeros, leading blanks.
      {"0", true, 0},
      {"7", true, 7},
      {"+4", true, 4},
      {"-3", true, -3},
      {"007", true, 7},
      {"-0", true, 0},
      {"   12", true, 12},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"00000000000000000000042", true, 42},
      // Hexadecimal with every prefix, either letter case, as a 32-bit pattern.
      {"0x10", true, 16},
      {"0X10", true, 16},
      {"$10", true, 16},
      {"x10", true, 16},
      {"X10", true, 16},
      {"$aBcD", true, 0xABCD},
      {"  $10", true, 16},
      {"$0", true, 0},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$80000000", true, INT32_MIN},
      {"$FFFFFFFF", true, -1},
      {"0x00000000FFFFFFFF", true, -1},  // leading zeros do not count against 32 bits
      // Failures.
      {"", false, 0},
      {"   ", false, 0},
      {"4 spaces", false, 0},
      {"12 ", false, 0},
      {"1e3", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"- 3", false, 0},
      {"--3", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"0x", false, 0},
      {"$", false, 0},
      {"x", false, 0},
      {"$100000000", false, 0},  // more than 32 bits
      {"0x1G", false, 0},
      {"$ 10", false, 0},
      {"-$10", false, 0},  // no sign before the prefix
      {"+0x10", false, 0},
      {"$-1", false, 0},  // nor after it
      {"0x+1", false, 0},
      {"00x10", false, 0},
      {"0b101", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    std::int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 12345) << "a failed conversion must not touch the value";
    EXPECT_EQ(StrToIntDef(c.text, 2), c.ok ? c.value : 2);
  }
}

// ---- How the keys' texts are understood ----------------------------------------------------

TEST_F(ConfigTest, SpacingOperatorsText) {
  struct Case {
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"1", true},   {"0", false},   {"$0", false},    {"0x0", false}, {"false", true},
      {"yes", true}, {"no", true},   {"2", true},      {"-1", true},   {"0x10", true},
      {"", true},    {" 0 ", false}, {"\"0\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SpacingOperators=" + c.text);
    Settings.SpacingOperators = !c.expected;
    ASSERT_TRUE(LoadFrom("[Spacing]\r\nSpacingOperators=" + c.text + "\r\n"));
    EXPECT_EQ(Settings.SpacingOperators, c.expected);
  }
  EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(ConfigTest, IndentWidthText) {
  struct Case {
    std::string text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"0x10", 16}, {"0X10", 16},    {"$10", 16},       {"x10", 16},    {"+4", 4},
      {"007", 7},   {"4 spaces", 2}, {"", 2},           {"0x", 2},      {"2147483648", 2},
      {"-3", -3},   {"  5  ", 5},    {"$FFFFFFFF", -1}, {"1000", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("IndentWidth=" + c.text);
    Settings.IndentWidth = 99;
    ASSERT_TRUE(LoadFrom("[Indent]\r\nIndentWidth=" + c.text + "\r\n"));
    EXPECT_EQ(Settings.IndentWidth, c.expected);  // taken as read, never limited here
  }
}

TEST_F(ConfigTest, CapitalizationModeText) {
  struct Case {
    std::string text;
    Mode expected;
  };
  const Case cases[] = {
      {"UPPERCASE", Mode::Uppercase},
      {"uppercase", Mode::Uppercase},
      {"UpperCase", Mode::Uppercase},
      {"Uppercase", Mode::Uppercase},
      {"  uPPERcASE ", Mode::Uppercase},
      {"\"Uppercase\"", Mode::Uppercase},
      {"LOWERCASE", Mode::Lowercase},
      {"lowercase", Mode::Lowercase},
      {"Lowercase", Mode::Lowercase},
      {"None", Mode::None},
      {"Upper", Mode::None},
      {"Upper case", Mode::None},
      {"", Mode::None},
      {"1", Mode::None},
      {"UppercaseX", Mode::None},
  };
  for (const Case& c : cases) {
    for (const CapCategory& category : kCapCategories) {
      SCOPED_TRACE(std::string(category.key) + "=" + c.text);
      SetDefaultSettings();
      ASSERT_TRUE(
          LoadFrom("[Capitalization]\r\n" + std::string(category.key) + "=" + c.text + "\r\n"));
      for (const CapCategory& other : kCapCategories) {
        EXPECT_EQ(Settings.*other.field, &other == &category ? c.expected : Mode::None);
      }
    }
  }
}

// The [Files] keys: the line end written and whether the backup is; a missing or unusable value
// keeps what always was (CR LF, a backup).
TEST_F(ConfigTest, FilesSectionText) {
  struct Case {
    std::string text;
    TLineEnd line_end;
    bool backup;
  };
  const Case cases[] = {
      {"", TLineEnd::CRLF, true},
      {"[Files]\r\n", TLineEnd::CRLF, true},
      {"[Files]\r\nLineEnd=LF\r\nBackup=0\r\n", TLineEnd::LF, false},
      {"[files]\nlineend = lf\nbackup=$0\n", TLineEnd::LF, false},
      {"[Files]\r\nLineEnd=Keep\r\nBackup=1\r\n", TLineEnd::Keep, true},
      {"[Files]\r\nLineEnd=KEEP\r\n", TLineEnd::Keep, true},
      {"[Files]\r\nLineEnd=CRLF\r\n", TLineEnd::CRLF, true},
      {"[Files]\r\nLineEnd=\"lf\"\r\n", TLineEnd::LF, true},
      {"[Files]\r\nLineEnd=CR LF\r\nBackup=no\r\n", TLineEnd::CRLF, true},
      {"[Files]\r\nLineEnd=Unix\r\nBackup=\r\n", TLineEnd::CRLF, true},
      {"[Indent]\r\nLineEnd=LF\r\nBackup=0\r\n", TLineEnd::CRLF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Settings.LineEnd = TLineEnd::Keep;
    Settings.Backup = !c.backup;
    ASSERT_TRUE(LoadFrom(c.text));
    EXPECT_EQ(c.line_end, Settings.LineEnd);
    EXPECT_EQ(c.backup, Settings.Backup);
  }
}

// The other keys set by hand: what becomes of the controller's lines, of empty lines and of
// blanks at the end of lines. Missing or unusable values keep what always was.
TEST_F(ConfigTest, KeysSetByHandText) {
  struct Case {
    std::string text;
    TControllerLines controller;
    TEmptyLines empty;
    TTrailingBlanks trailing;
  };
  constexpr auto kFormat = TControllerLines::Format, kKeep = TControllerLines::Keep;
  constexpr auto kIndent = TEmptyLines::Indent, kEmpty = TEmptyLines::Empty;
  constexpr auto kStay = TTrailingBlanks::Keep, kRemove = TTrailingBlanks::Remove;
  const Case cases[] = {
      {"", kFormat, kIndent, kStay},
      {"[Files]\r\nControllerLines=Keep\r\n[Indent]\r\nEmptyLines=Empty\r\n"
       "TrailingBlanks=Remove\r\n",
       kKeep, kEmpty, kRemove},
      {"[files]\ncontrollerlines = KEEP\n[indent]\nemptylines=empty\ntrailingblanks=\"remove\"\n",
       kKeep, kEmpty, kRemove},
      {"[Files]\r\nControllerLines=Format\r\n[Indent]\r\nEmptyLines=Indent\r\n"
       "TrailingBlanks=Keep\r\n",
       kFormat, kIndent, kStay},
      {"[Files]\r\nControllerLines=yes\r\n[Indent]\r\nEmptyLines=1\r\nTrailingBlanks=\r\n", kFormat,
       kIndent, kStay},
      {"[Indent]\r\nControllerLines=Keep\r\n[Files]\r\nEmptyLines=Empty\r\n", kFormat, kIndent,
       kStay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Settings.ControllerLines = c.controller == kKeep ? kFormat : kKeep;
    Settings.EmptyLines = c.empty == kEmpty ? kIndent : kEmpty;
    Settings.TrailingBlanks = c.trailing == kRemove ? kStay : kRemove;
    ASSERT_TRUE(LoadFrom(c.text));
    EXPECT_EQ(c.controller, Settings.ControllerLines);
    EXPECT_EQ(c.empty, Settings.EmptyLines);
    EXPECT_EQ(c.trailing, Settings.TrailingBlanks);
  }
}

// ---- Loading -------------------------------------------------------------------------------

TEST_F(ConfigTest, NoSettingsFileLeavesSettingsAlone) {
  for (const std::string& path : {dir / "missing.ini", dir / "none/Brenvik.ini"}) {
    SCOPED_TRACE(path);
    Settings = test::Unusual();
    EXPECT_FALSE(LoadConfigFile(path, Settings, reports));
    EXPECT_EQ(Settings, test::Unusual());
    SetDefaultSettings();
    EXPECT_FALSE(LoadConfigFile(path, Settings, reports));
    EXPECT_EQ(Settings, TSettings{});
  }
  EXPECT_TRUE(reports.Lines().empty());
}

// Regression: a directory, a link loop or a dangling link in the settings file's place counted as
// no settings file, without a word, and the console program then formatted nothing in silence.
// Each is now a failed read with one line that says why.
TEST_F(ConfigTest, UnusableThingInPlaceOfTheSettingsFileIsReported) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    int reason;  // errno of the system's text; 0: "Not a regular file"
  };
  const Case cases[] = {
      {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); }, EISDIR},
      {"a link loop",
       [](const std::string& p) {
         std::filesystem::create_symlink(p + ".other", p);
         std::filesystem::create_symlink(p, p + ".other");
       },
       ELOOP},
      {"a dangling link",
       [](const std::string& p) { std::filesystem::create_symlink(p + ".missing", p); }, ENOENT},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedTempDir scratch;
    const std::string path = scratch / "Brenvik.ini";
    c.make(path);
    reports.reports.clear();
    Settings = test::Unusual();
    EXPECT_FALSE(LoadConfigFile(path, Settings, reports));
    EXPECT_EQ(Settings, test::Unusual());
    const std::string reason =
        c.reason == 0 ? "Not a regular file" : platform::SystemErrorText(c.reason);
    EXPECT_EQ(std::vector<std::string>{"Error: Exception while reading from config file \"" + path +
                                       "\". Message: " + reason},
              reports.Lines());
  }
}

// An unreadable settings file once loaded as "every key missing" and switched all
// capitalization off without a word.
TEST_F(ConfigTest, UnreadableFileIsAFailedReadNotTheDefaults) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "root reads a file of mode 0000";
  const std::string path = dir / "Brenvik.ini";
  test::WriteBytes(path, "[Indent]\r\nIndentWidth=4\r\n");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  Settings = test::Unusual();
  EXPECT_FALSE(LoadConfigFile(path, Settings, reports));
  EXPECT_EQ(Settings, test::Unusual());
  EXPECT_EQ(reports.Lines(),
            std::vector<std::string>{"Error: Exception while reading from config file \"" + path +
                                     "\". Message: " + platform::SystemErrorText(EACCES)});
}

TEST_F(ConfigTest, EmptyFileGivesTheMissingKeyDefaults) {
  for (const std::string_view bytes : {"", "\r\n", "[Spacing]\r\n[Indent]\r\n[Capitalization]\r\n",
                                       "; nothing here\r\n[Other]\r\nIndentWidth=9\r\n"}) {
    SCOPED_TRACE(std::string(bytes));
    Settings = test::Unusual();
    EXPECT_TRUE(LoadFrom(bytes));
    EXPECT_TRUE(Settings.SpacingOperators);
    EXPECT_EQ(Settings.IndentWidth, 2);
    for (const CapCategory& c : kCapCategories) EXPECT_EQ(Settings.*c.field, Mode::None);
  }
  EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(ConfigTest, HandEditedFile) {
  EXPECT_TRUE(
      LoadFrom("; Brenvik settings\n"
               "[capitalization]\n"
               "  cap_programflowstrings = lowercase   \n"
               "CAP_CorvaneFunctionStrings=UpperCase\n"
               "\n"
               "[SPACING]\n"
               "SpacingOperators = 0\n"
               "[Indent]\n"
               "IndentWidth=4\n"
               "[Indent]\n"
               "IndentWidth=8\n"));  // only the first section of a name counts
  TSettings expected;
  expected.SpacingOperators = false;
  expected.IndentWidth = 4;
  for (const CapCategory& c : kCapCategories) expected.*c.field = Mode::None;
  expected.CAP_ProgramFlowStrings = Mode::Lowercase;
  expected.CAP_CorvaneFunctionStrings = Mode::Uppercase;
  EXPECT_EQ(Settings, expected);
}

// ---- Saving --------------------------------------------------------------------------------

TEST_F(ConfigTest, SaveWritesTheDefaultFile) {
  SetDefaultSettings();
  const std::string path = dir / "Brenvik.ini";
  ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
  EXPECT_EQ(test::ReadBytes(path), test::kDefaultSettingsFile);
  // Saving again over the file changes nothing.
  ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
  EXPECT_EQ(test::ReadBytes(path), test::kDefaultSettingsFile);
  EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(ConfigTest, SaveThenLoadGivesTheSameSettings) {
  TSettings high = test::Unusual();
  high.SpacingOperators = true;
  high.IndentWidth = 100;
  TSettings extreme = test::Unusual();
  extreme.IndentWidth = INT32_MIN;
  for (const TSettings& saved : {test::Unusual(), high, extreme, TSettings{}}) {
    const std::string path = dir / "Brenvik.ini";
    std::filesystem::remove(path);
    Settings = saved;
    ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
    EXPECT_EQ(Settings, saved);  // saving changes nothing
    SetDefaultSettings();
    ASSERT_TRUE(LoadConfigFile(path, Settings, reports));
    EXPECT_EQ(Settings, saved);
  }
  EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(ConfigTest, SaveKeepsTheRestOfAnExistingFile) {
  const std::string path = dir / "Brenvik.ini";
  test::WriteBytes(path,
                   "; my settings\r\n"
                   "[Indent]\r\n"
                   "IndentWidth = 4\r\n"
                   "\r\n"
                   "[Extra]\r\n"
                   "Kept=yes\r\n");
  Settings = test::Unusual();
  ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
  EXPECT_EQ(test::ReadBytes(path),
            "; my settings\r\n"
            "[Indent]\r\n"
            "IndentWidth=-7\r\n"
            "\r\n"
            "[Extra]\r\n"
            "Kept=yes\r\n"
            "[Spacing]\r\n"
            "SpacingOperators=0\r\n"
            "[Capitalization]\r\n"
            "CAP_ProgramFlowStrings=Lowercase\r\n"
            "CAP_SetupCommandStrings=None\r\n"
            "CAP_MotionCommandStrings=Lowercase\r\n"
            "CAP_MathAndFunctionStrings=None\r\n"
            "CAP_IOCommandStrings=Lowercase\r\n"
            "CAP_TypeDefinitionStrings=Lowercase\r\n"
            "CAP_SystemVariableStrings=None\r\n"
            "CAP_CorvaneFunctionStrings=Uppercase\r\n");
}

// A mode value no control can produce is written as "None".
// No window shows the [Files] keys; a save leaves them in the file exactly as they stand, and
// writes none into a file without them.
TEST_F(ConfigTest, SaveLeavesTheFilesSectionAsItStands) {
  const std::string path = dir / "Brenvik.ini";
  const std::string kFiles = "; set by hand\r\n[Files]\r\nlineend = lf\r\nBackup=0\r\n";
  test::WriteBytes(path, kFiles);
  ASSERT_TRUE(LoadConfigFile(path, Settings, reports));
  Settings.IndentWidth = 5;
  ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
  TSettings expected = Settings;
  EXPECT_EQ(kFiles, test::ReadBytes(path).substr(0, kFiles.size()));
  TSettings read_back;
  ASSERT_TRUE(LoadConfigFile(path, read_back, reports));
  EXPECT_EQ(expected, read_back);
  EXPECT_EQ(TLineEnd::LF, read_back.LineEnd);
  EXPECT_FALSE(read_back.Backup);

  const std::string fresh = dir / "fresh.ini";
  Settings.LineEnd = TLineEnd::Keep;
  ASSERT_TRUE(SaveConfigFile(fresh, Settings, reports));
  EXPECT_EQ(std::string::npos, test::ReadBytes(fresh).find("[Files]"));
  EXPECT_TRUE(reports.Lines().empty());
}

// The keys of section Indent set by hand stay beside IndentWidth, which a save rewrites.
TEST_F(ConfigTest, SaveLeavesTheKeysSetByHandAsTheyStand) {
  const std::string path = dir / "Brenvik.ini";
  test::WriteBytes(path,
                   "[Indent]\r\nEmptyLines=Empty\r\nIndentWidth=3\r\ntrailingblanks = remove\r\n"
                   "[Files]\r\nControllerLines=Keep\r\n");
  ASSERT_TRUE(LoadConfigFile(path, Settings, reports));
  Settings.IndentWidth = 5;
  Settings.EmptyLines = TEmptyLines::Indent;  // no window sets these: a save writes none of them
  ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
  const std::string saved = test::ReadBytes(path);
  EXPECT_TRUE(
      saved.starts_with("[Indent]\r\nEmptyLines=Empty\r\nIndentWidth=5\r\n"
                        "trailingblanks = remove\r\n[Files]\r\nControllerLines=Keep\r\n"))
      << saved;
  TSettings read_back;
  ASSERT_TRUE(LoadConfigFile(path, read_back, reports));
  EXPECT_EQ(TEmptyLines::Empty, read_back.EmptyLines);
  EXPECT_EQ(TTrailingBlanks::Remove, read_back.TrailingBlanks);
  EXPECT_EQ(TControllerLines::Keep, read_back.ControllerLines);
  EXPECT_TRUE(reports.Lines().empty());
}

TEST_F(ConfigTest, SaveWritesNoneForAnUnknownMode) {
  SetDefaultSettings();
  Settings.CAP_IOCommandStrings = static_cast<Mode>(7);
  const std::string path = dir / "Brenvik.ini";
  ASSERT_TRUE(SaveConfigFile(path, Settings, reports));
  EXPECT_NE(test::ReadBytes(path).find("\r\nCAP_IOCommandStrings=None\r\n"), std::string::npos);
}

TEST_F(ConfigTest, RefusedSaveReportsOneLine) {
  test::WriteBytes(dir / "plain", "x");
  std::filesystem::create_directory(dir / "Brenvik.ini");
  struct Case {
    std::string path;
    int reason;
  };
  const Case cases[] = {
      {dir / "plain/Brenvik.ini", ENOTDIR},  // parent is a regular file
      {dir / "Brenvik.ini", EISDIR},         // a directory at the path
      {dir / "missing/Brenvik.ini", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    reports.reports.clear();
    Settings = test::Unusual();
    EXPECT_FALSE(SaveConfigFile(c.path, Settings, reports));
    EXPECT_EQ(Settings, test::Unusual());
    ASSERT_EQ(reports.Lines().size(), 1u);
    EXPECT_EQ(reports.Lines()[0], "Error: Exception while writing to config file \"" + c.path +
                                      "\". Message: Unable to write to \"" + c.path +
                                      "\": " + platform::SystemErrorText(c.reason));
  }
  EXPECT_EQ(test::ReadBytes(dir / "plain"), "x");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Brenvik.ini"));
}

// A report of the settings follows the engine's rule: the error notice, then its trace line.
TEST_F(ConfigTest, ReportIsAnErrorNoticeAndItsDebugLine) {
  const std::string path = dir / "missing/Brenvik.ini";
  EXPECT_FALSE(SaveConfigFile(path, Settings, reports));
  const std::string message = "Exception while writing to config file \"" + path +
                              "\". Message: Unable to write to \"" + path +
                              "\": " + platform::SystemErrorText(ENOENT);
  EXPECT_EQ(reports.reports,
            (std::vector<std::string>{"Notice|" + message, "Debug|Error: " + message}));
}

// ---- Where the file lives ------------------------------------------------------------------

TEST(ConfigFilePath, BesideTheRunningProgram) {
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
  EXPECT_EQ(ConfigFilePath(), (program.parent_path() / "Brenvik.ini").string());
  EXPECT_TRUE(ConfigFilePath().ends_with("/Brenvik.ini"));
  EXPECT_EQ(ConfigFileExists(), std::filesystem::is_regular_file(ConfigFilePath()));
}

// ---- Report lines on a console ---------------------------------------------------------------

// The lines of a batch reach the console a few at a time, in order, and only in pieces of whole
// lines that a pipe takes in one piece (at most 4,096 bytes with their line ends): a kill between
// two pieces must never leave part of a line. Lines outside a batch go out one by one, at once.
std::vector<std::string>* g_written = nullptr;
void Written(std::string_view text) { g_written->emplace_back(text); }

TEST(LineReportSink, BatchGoesOutInPiecesOfWholeLines) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;  // of the lines of the batch
  };
  const Case cases[] = {
      {"no line", {}},
      {"one line", {40}},
      {"many short lines", std::vector<std::size_t>(500, 45)},
      {"lines that just fill a piece", {2046, 2046, 2046, 2046}},
      {"a line longer than a piece, between short ones", {30, 10000, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> written;
    g_written = &written;
    LineReportSink sink(Written, "\r\n");
    std::string expected;
    sink.DebugLine("before");
    sink.BeginBatch();
    sink.BeginBatch();  // batches may nest: the outer one ends it
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      const std::string line = std::to_string(i) + std::string(c.lengths[i], 'x');
      sink.DebugLine(line);
      expected += line + "\r\n";
    }
    const std::size_t before_end = written.size();
    sink.EndBatch();
    EXPECT_EQ(before_end, written.size()) << "the inner batch's end wrote the rest";
    sink.EndBatch();
    sink.DebugLine("after");
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ("before", written.front());
    EXPECT_EQ("after", written.back());
    std::string joined;
    for (std::size_t i = 1; i + 1 < written.size(); ++i) {
      const std::string piece = written[i] + "\r\n";  // as the console gets it
      EXPECT_TRUE(piece.size() <= 4096 || piece.find("\r\n") == piece.size() - 2)
          << "a piece of " << piece.size() << " bytes holds more than one long line";
      joined += piece;
    }
    EXPECT_EQ(expected, joined);
    g_written = nullptr;
  }
}

}  // namespace
}  // namespace brenvik
