// brenvik_files_keys SCRATCH_DIR: the [Files] keys of the settings file on the Windows build
// (run under Wine), through the logic both windows share and the system's own profile and file
// functions: a run of the start button formats with LineEnd and Backup, and the window's saves
// (at the run and at closing) leave the keys in the file as they stand; the hard-linked file
// that only a backup would make safe to write in place is refused without one.
// Prints one line per failed check and a summary; exits 1 when a check failed.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "config/U_Config.h"
#include "gui/MainFormLogic.h"
#include "gui/U_ConfigForm.h"
#include "tests/OracleText.h"
#include "tests/win32/Checks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

using namespace brenvik;
using test::Check;
using test::CheckEq;
using test::EscapeBytes;

std::string ReadAll(const std::string& path) {
  std::string bytes;
  test::ReadWholeFile(path, bytes);
  return bytes;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A window whose controls are plain values and whose dialog picks the given files.
class Window final : public TRunWindow, public TWindowBoxes {
 public:
  bool SpacingOperatorsChecked() const override { return checked; }
  void SetSpacingOperatorsChecked(bool value) override { checked = value; }
  std::string IndentWidthText() const override { return indent; }
  void SetIndentWidthValue(std::int32_t value) override { indent = std::to_string(value); }
  int CapModeIndex(std::size_t row) const override { return modes.at(row); }
  void SetCapModeIndex(std::size_t row, int index) override { modes.at(row) = index; }
  void SetBusy(bool) override {}
  bool PickFiles(std::vector<std::string>& files) override {
    files = pick;
    return true;
  }
  TWindowBoxes& Boxes() override { return *this; }
  void ShowErrorBox(const std::string& text) override { boxes.push_back("error: " + text); }
  void ShowMessageBox(const std::string& text) override { boxes.push_back(text); }
  void ShowFailureBox(const std::string& text) override { boxes.push_back("failure: " + text); }

  bool checked = false;
  std::string indent;
  std::array<int, 8> modes{};
  std::vector<std::string> pick;
  std::vector<std::string> boxes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: brenvik_files_keys SCRATCH_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string ini = dir + "\\Brenvik.ini";
  const std::string files = "[Files]\r\nLineEnd=LF\r\nBackup=0\r\nControllerLines=Keep\r\n";
  const std::string hand_indent = "EmptyLines=Empty\r\nTrailingBlanks=Remove\r\n";
  test::WriteWholeFile(ini, files + "[Indent]\r\nIndentWidth=3\r\n" + hand_indent);
  const std::string program = dir + "\\p.src";
  const std::string linked = dir + "\\linked.src";
  test::WriteWholeFile(program,
                       "DEF p()\r\nHALT \r\n\r\n;FOLD f;%{PE}\r\n  x=1 \r\n;ENDFOLD\r\nEND\r\n");
  test::WriteWholeFile(linked, "DEF p()\r\nHALT\r\nEND\r\n");
  Check(CreateHardLinkA((dir + "\\other-name.src").c_str(), linked.c_str(), nullptr) != 0,
        "a hard link");

  Window window;
  TWindowReportSink sink(window);
  TSettings settings;  // the start-up defaults
  Check(ShowSettings(window, ini, settings, sink), "the settings file read");
  Check(settings.LineEnd == TLineEnd::LF && !settings.Backup, "LineEnd and Backup read");
  Check(settings.ControllerLines == TControllerLines::Keep &&
            settings.EmptyLines == TEmptyLines::Empty &&
            settings.TrailingBlanks == TTrailingBlanks::Remove,
        "ControllerLines, EmptyLines and TrailingBlanks read");
  window.indent = "1";
  window.pick = {program, linked};
  RunStartClick(window, ini, settings, sink);

  CheckEq(ReadAll(program), "DEF p()\n HALT\n\n;FOLD f;%{PE}\n  x=1 \n;ENDFOLD\nEND\n",
          "formatted with LF, the inline form as read, no blanks at the other lines' ends");
  Check(!Exists(program + "~"), "no backup");
  CheckEq(ReadAll(dir + "\\other-name.src"), "DEF p()\r\nHALT\r\nEND\r\n",
          "a hard-linked file is not written in place without its backup");
  Check(window.boxes.size() == 2 &&
            window.boxes[0].find("and that needs its backup") != std::string::npos &&
            window.boxes[1] == kFormatingDoneText,
        "one error box for the hard-linked file, then done");
  const std::string saved = ReadAll(ini);
  Check(saved.rfind(files, 0) == 0, "the run's save keeps [Files]: " + EscapeBytes(saved));
  Check(saved.find("IndentWidth=1\r\n" + hand_indent) != std::string::npos,
        "the run's save writes the window's keys and keeps [Indent]'s keys set by hand");
  Check(StoreSettings(window, ini, settings, sink), "the save at closing");
  CheckEq(ReadAll(ini), saved, "the save at closing keeps [Files] too");
  TSettings read;
  Check(LoadConfigFile(ini, read, sink) && read.LineEnd == TLineEnd::LF && !read.Backup &&
            read.ControllerLines == TControllerLines::Keep &&
            read.EmptyLines == TEmptyLines::Empty && read.TrailingBlanks == TTrailingBlanks::Remove,
        "the keys set by hand read back");

  return test::CheckSummary();
}
