// The window logic both windows share (gui/U_ConfigForm, gui/MainFormLogic), driven through a
// fake window that records every step: the settings between file and controls, the run of the
// start button, the report sink and the top-level handler. The real windows are tested end to
// end in tests/gui (Qt) and tests/win32 (Win32 under Wine).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/U_Config.h"
#include "engine/KeywordTables.h"
#include "engine/U_Brenvik_KRL.h"
#include "gui/MainFormLayout.h"
#include "gui/MainFormLogic.h"
#include "gui/U_ConfigForm.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

// A window whose controls are plain values; every step it is asked for goes into `log`.
class FakeWindow final : public TRunWindow, public TWindowBoxes {
 public:
  bool SpacingOperatorsChecked() const override { return checked; }
  void SetSpacingOperatorsChecked(bool value) override { checked = value; }
  std::string IndentWidthText() const override { return indent_text; }
  void SetIndentWidthValue(std::int32_t value) override { indent_text = std::to_string(value); }
  int CapModeIndex(std::size_t row) const override { return indexes.at(row); }
  void SetCapModeIndex(std::size_t row, int index) override { indexes.at(row) = index; }

  void SetBusy(bool value) override {
    busy = value;
    log.push_back(value ? "SetBusy(true)" : "SetBusy(false)");
  }
  bool PickFiles(std::vector<std::string>& files) override {
    log.push_back(std::filesystem::exists(settings_path) ? "pick" : "pick, no settings file");
    files = pick;
    return !cancel;
  }
  TWindowBoxes& Boxes() override { return *this; }

  void ShowErrorBox(const std::string& text) override { Box("error", text); }
  void ShowMessageBox(const std::string& text) override { Box("message", text); }
  void ShowFailureBox(const std::string& text) override { Box("failure", text); }

  bool checked = false;
  std::string indent_text;
  std::array<int, 8> indexes{-1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<std::string> pick;
  bool cancel = false;
  bool busy = false;
  std::string settings_path;
  std::vector<std::string> log;

 private:
  void Box(const char* kind, const std::string& text) {
    log.push_back(std::string(kind) + (busy ? " (busy): " : ": ") + text);
  }
};

// The window's report sink, with the files the engine opens written into the log; can fail like
// exhausted memory (or another failure) when the n-th file is opened.
class RecordingSink final : public ReportSink {
 public:
  explicit RecordingSink(FakeWindow& window) : window_(window), boxes_(window) {
    BindReportSink(this);
  }
  ~RecordingSink() override { BindReportSink(nullptr); }
  void DebugLine(const std::string& text) override {
    if (text.rfind("Debug: Open file ", 0) == 0) {
      window_.log.push_back("format " + text.substr(17));
      if (++opened_ == fail_at_open) {
        if (bad_alloc) throw std::bad_alloc();
        throw std::runtime_error("disk on fire");
      }
    }
    boxes_.DebugLine(text);
  }
  void ErrorNotice(const std::string& text) override { boxes_.ErrorNotice(text); }

  int fail_at_open = -1;
  bool bad_alloc = true;

 private:
  FakeWindow& window_;
  TWindowReportSink boxes_;
  int opened_ = 0;
};

class WindowLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    window_.settings_path = ini_;
  }

  TSettings SettingsInFile() {
    TSettings read;
    read.IndentWidth = -12345;
    EXPECT_TRUE(LoadConfigFile(ini_, read, BoundReportSink()));
    return read;
  }

  test::SettingsGuard guard_;
  test::ScopedTempDir dir_;
  std::string ini_ = dir_ / "Brenvik.ini";
  FakeWindow window_;
};

// The rows of the window follow the categories: the drop-down list of a category is named after
// its key and its field, in the order of the settings file.
TEST(CapCategories, OneRowPerFieldInTheOrderOfTheSettingsFile) {
  const std::array<CapitalizationMode TSettings::*, 8> fields = {
      &TSettings::CAP_ProgramFlowStrings,    &TSettings::CAP_SetupCommandStrings,
      &TSettings::CAP_MotionCommandStrings,  &TSettings::CAP_MathAndFunctionStrings,
      &TSettings::CAP_IOCommandStrings,      &TSettings::CAP_TypeDefinitionStrings,
      &TSettings::CAP_SystemVariableStrings, &TSettings::CAP_CorvaneFunctionStrings};
  ASSERT_EQ(kCapCategories.size(), fields.size());
  for (std::size_t row = 0; row < fields.size(); ++row) {
    const CapCategory& category = kCapCategories[row];
    SCOPED_TRACE(category.key);
    EXPECT_EQ(category.field, fields[row]);
    EXPECT_TRUE(category.key.starts_with("CAP_"));
    EXPECT_EQ(layout::kCapRows[row].combo_box, "ComboBox_" + std::string(category.key.substr(4)));
  }
  EXPECT_EQ(layout::kCapRows[2].label, "Motion Commands: (BRAKE, PTP, LIN, C_DIS, ...):");
  EXPECT_EQ(layout::kCapRows[2].label_name, "Label10");
  EXPECT_EQ(layout::kCapRows[7].combo_box, "ComboBox_CorvaneFunctionStrings");
  EXPECT_EQ(kKeywordTables[4].data(), IOCommandStrings.data());
}

TEST(SpinEdit, ShowsTheNearestBoundAndReadsTheWholeText) {
  EXPECT_EQ(SpinEditShown(250, 0, 100), 100);
  EXPECT_EQ(SpinEditShown(-3, 0, 100), 0);
  EXPECT_EQ(SpinEditShown(42, 0, 100), 42);
  EXPECT_EQ(SpinEditValue("250", 0), 250);  // reading does not limit
  EXPECT_EQ(SpinEditValue("-", 0), 0);
  EXPECT_EQ(SpinEditValue("", 0), 0);
  EXPECT_EQ(SpinEditValue(" 7", 0), 7);
  EXPECT_EQ(SpinEditValue("$10", 0), 16);
}

// Leaving the field and typing into it follow one rule in both windows (gui/MainFormLayout.h).
TEST(SpinEdit, LeavingCorrectsTheTextAndTypingTakesOnlyNumberCharacters) {
  const std::pair<const char*, std::int32_t> left[] = {
      {"250", 100}, {"-3", 0}, {"42", 42}, {" 7", 7}, {"$10", 16}, {"abc", 0}, {"", 0}, {"1.5", 0},
  };
  for (const auto& [text, value] : left) {
    EXPECT_EQ(SpinEditCorrected(text, kIndentMinimum, kIndentMaximum), value) << text;
  }
  for (char32_t c : {U'0', U'9', U'+', U'-', U','}) {
    EXPECT_TRUE(SpinEditTakesCharacter(c, U',')) << static_cast<std::uint32_t>(c);
  }
  // A point is no separator where the locale writes a comma; a digit of another script is no
  // digit of the integer rule.
  for (char32_t c : {U'.', U'a', U'x', U'$', U' ', U'\u0663'}) {
    EXPECT_FALSE(SpinEditTakesCharacter(c, U',')) << static_cast<std::uint32_t>(c);
  }
}

TEST_F(WindowLogicTest, ShowSettingsLimitsTheIndentAndReadsModesInAnyCase) {
  struct Case {
    const char* what;
    const char* file;
    const char* indent_shown;
    std::array<int, 8> indexes;
  };
  const Case cases[] = {
      {"indent above the range",
       "[Indent]\r\nIndentWidth=250\r\n",
       "100",
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"indent below the range", "[Indent]\r\nIndentWidth=-3\r\n", "0", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"modes in any letter case",
       "[Capitalization]\r\nCAP_ProgramFlowStrings=lowercase\r\nCAP_SetupCommandStrings="
       "UPPERCASE\r\n"
       "CAP_MotionCommandStrings=None\r\nCAP_CorvaneFunctionStrings=LowerCase\r\n",
       "2",
       {2, 1, 0, 0, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteBytes(ini_, c.file);
    SetDefaultSettings();
    EXPECT_TRUE(ShowSettings(window_, ini_, Settings, BoundReportSink()));
    EXPECT_EQ(window_.indent_text, c.indent_shown);
    EXPECT_EQ(window_.indexes, c.indexes);
    EXPECT_TRUE(window_.checked);
  }
}

TEST_F(WindowLogicTest, ShowSettingsWithoutAFileShowsTheDefaults) {
  EXPECT_FALSE(ShowSettings(window_, ini_, Settings, BoundReportSink()));
  EXPECT_TRUE(window_.checked);
  EXPECT_EQ(window_.indent_text, "2");
  EXPECT_EQ(window_.indexes, (std::array<int, 8>{1, 1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(WindowLogicTest, StoreSettingsReadsTheControlsUnlimited) {
  struct Case {
    const char* indent_text;
    std::int32_t stored;
  };
  const Case cases[] = {{"250", 250}, {"-3", -3}, {"", 0}, {"-", 0}, {"x", 0}, {"7", 7}};
  window_.checked = false;
  window_.indexes = {2, -1, 1, 0, 3, 2, 1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indent_text);
    window_.indent_text = c.indent_text;
    EXPECT_TRUE(StoreSettings(window_, ini_, Settings, BoundReportSink()));
    const TSettings file = SettingsInFile();
    EXPECT_EQ(file, Settings);
    EXPECT_EQ(file.IndentWidth, c.stored);
    EXPECT_FALSE(file.SpacingOperators);
    EXPECT_EQ(file.CAP_ProgramFlowStrings, CapitalizationMode::Lowercase);
    EXPECT_EQ(file.CAP_SetupCommandStrings, CapitalizationMode::None);  // nothing selected
    EXPECT_EQ(file.CAP_MotionCommandStrings, CapitalizationMode::Uppercase);
    EXPECT_EQ(file.CAP_IOCommandStrings, CapitalizationMode::None);  // no such item
    EXPECT_EQ(file.CAP_TypeDefinitionStrings, CapitalizationMode::Lowercase);
  }
}

TEST_F(WindowLogicTest, RunStoresPicksFormatsInOrderAndSaysDone) {
  const std::string first = dir_ / "first.src";
  const std::string missing = dir_ / "missing.src";
  const std::string third = dir_ / "third.dat";
  test::WriteBytes(first, "DEF a()\r\nHALT\r\nEND\r\n");
  test::WriteBytes(third, "DEF demo()\r\nHALT\r\nEND\r\n");
  ShowSettings(window_, ini_, Settings, BoundReportSink());
  window_.pick = {first, missing, third};
  RecordingSink sink(window_);

  RunStartClick(window_, ini_, Settings, BoundReportSink());

  const std::vector<std::string> expected = {
      "SetBusy(true)",
      "pick",
      "format \"" + first + "\".",
      "format \"" + missing + "\".",
      "error (busy): File \"" + missing + "\" do not exist!",
      "format \"" + third + "\".",
      "message (busy): Formating done...",
      "SetBusy(false)",
  };
  EXPECT_EQ(window_.log, expected);
  EXPECT_EQ(test::ReadBytes(third), "DEF demo()\r\n  HALT\r\nEND\r\n");
  EXPECT_EQ(SettingsInFile(), TSettings{});
}

// The keys set by hand ([Files], and [Indent]'s but IndentWidth), which the window does not
// show, steer its runs all the same, and its saves (at every run and when it closes) leave them
// in the file as they stand.
TEST_F(WindowLogicTest, FilesKeysSteerTheRunAndStayInTheFile) {
  const std::string kFiles = "[Files]\r\nLineEnd=LF\r\nBackup=0\r\nControllerLines=Keep\r\n";
  const std::string kHandIndent = "EmptyLines=Empty\r\nTrailingBlanks=Remove\r\n";
  test::WriteBytes(ini_, kFiles + "[Indent]\r\nIndentWidth=3\r\n" + kHandIndent);
  const std::string program = dir_ / "p.src";
  test::WriteBytes(program,
                   "def p()\r\nhalt  \r\n  \r\n;FOLD x;%{PE}\r\n  y=1 \r\n;ENDFOLD\r\nend\r\n");
  ShowSettings(window_, ini_, Settings, BoundReportSink());
  window_.indent_text = "1";
  window_.pick = {program};
  RecordingSink sink(window_);

  RunStartClick(window_, ini_, Settings, BoundReportSink());

  // No capitalization keys: None. The inline form as read, no blanks at the ends of the others.
  EXPECT_EQ(test::ReadBytes(program), "def p()\n halt\n\n;FOLD x;%{PE}\n  y=1 \n;ENDFOLD\nend\n");
  EXPECT_FALSE(test::Exists(program + "~"));
  const std::string saved = test::ReadBytes(ini_);
  EXPECT_TRUE(saved.starts_with(kFiles + "[Indent]\r\nIndentWidth=1\r\n" + kHandIndent)) << saved;
  const TSettings in_file = SettingsInFile();
  EXPECT_EQ(in_file.LineEnd, TLineEnd::LF);
  EXPECT_FALSE(in_file.Backup);
  EXPECT_EQ(in_file.ControllerLines, TControllerLines::Keep);
  EXPECT_EQ(in_file.EmptyLines, TEmptyLines::Empty);
  EXPECT_EQ(in_file.TrailingBlanks, TTrailingBlanks::Remove);
  // Closing stores once more: still there.
  EXPECT_TRUE(StoreSettings(window_, ini_, Settings, BoundReportSink()));
  EXPECT_EQ(test::ReadBytes(ini_), saved);
}

TEST_F(WindowLogicTest, CancelledDialogStillSavesAndShowsNothing) {
  ShowSettings(window_, ini_, Settings, BoundReportSink());  // no file yet: the defaults
  window_.indent_text = "5";
  window_.cancel = true;
  RecordingSink sink(window_);

  RunStartClick(window_, ini_, Settings, BoundReportSink());

  EXPECT_EQ(window_.log, (std::vector<std::string>{"SetBusy(true)", "pick", "SetBusy(false)"}));
  EXPECT_EQ(SettingsInFile().IndentWidth, 5);
}

TEST_F(WindowLogicTest, EscapedFailureEndsTheRunAndIsShownAfterSetBusyFalse) {
  for (const bool bad_alloc : {true, false}) {
    SCOPED_TRACE(bad_alloc ? "exhausted memory" : "another failure");
    const std::string one = dir_ / "one.src";
    const std::string two = dir_ / "two.src";
    const std::string three = dir_ / "three.src";
    for (const std::string& path : {one, two, three}) test::WriteBytes(path, "DEF a()\r\nEND\r\n");
    window_.log.clear();
    window_.pick = {one, two, three};
    RecordingSink sink(window_);
    sink.fail_at_open = 2;
    sink.bad_alloc = bad_alloc;

    RunProtected(window_, [this] { RunStartClick(window_, ini_, Settings, BoundReportSink()); });

    // The files' flushes are made together: the second file's lines reach the sink only once
    // the first is finished, at the end of the run, and the third was read by then. The lines of
    // the files after the failing one are still written as the run ends.
    const std::vector<std::string> expected = {
        "SetBusy(true)",
        "pick",
        "format \"" + one + "\".",
        "format \"" + two + "\".",
        "format \"" + three + "\".",
        "SetBusy(false)",
        std::string("failure: ") + (bad_alloc ? "Out of memory." : "disk on fire"),
    };
    EXPECT_EQ(window_.log, expected);
  }
}

// Like the engine, the logic works on the settings and the sink it is given; the process's
// Settings and the sink bound for the process are left alone.
TEST_F(WindowLogicTest, WorksOnTheSettingsAndTheSinkItIsGiven) {
  const std::string program = dir_ / "p.src";
  test::WriteBytes(program, "def p()\r\nhalt\r\nend\r\n");
  test::WriteBytes(ini_, "[Indent]\r\nIndentWidth=5\r\n");
  test::CollectingSink given;
  test::CollectingSink bound;  // made last: the sink bound for the process
  const TSettings process = Settings;
  TSettings settings;
  settings.IndentWidth = 9;

  EXPECT_TRUE(ShowSettings(window_, ini_, settings, given));
  EXPECT_EQ(window_.indent_text, "5");
  window_.indent_text = "1";
  window_.pick = {program};
  RunStartClick(window_, ini_, settings, given);

  EXPECT_EQ(settings.IndentWidth, 1);
  EXPECT_EQ(test::ReadBytes(program), "def p()\r\n halt\r\nend\r\n");  // indent 1, modes None
  EXPECT_EQ(given.reports, test::Success(program));
  EXPECT_TRUE(bound.reports.empty());
  EXPECT_EQ(Settings, process);
  EXPECT_EQ(SettingsInFile().IndentWidth, 1);
}

TEST_F(WindowLogicTest, SettingsReportsGoToAnErrorBoxAndTheHandlerGoesOn) {
  TWindowReportSink sink(window_);
  BindReportSink(&sink);
  const std::string unwritable = dir_ / "no-such-folder/Brenvik.ini";
  window_.indent_text = "3";
  EXPECT_FALSE(StoreSettings(window_, unwritable, Settings, BoundReportSink()));
  BindReportSink(nullptr);
  ASSERT_EQ(window_.log.size(), 1u);
  EXPECT_EQ(
      window_.log[0].rfind(
          "error: Exception while writing to config file \"" + unwritable + "\". Message: ", 0),
      0u)
      << window_.log[0];
  EXPECT_EQ(Settings.IndentWidth, 3);
}

}  // namespace
}  // namespace brenvik
