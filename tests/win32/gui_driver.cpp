// brenvik_gui_driver: works Brenvik_GUI.exe the way a person does, by window messages, and checks
// what it shows and writes. Run under Wine with a display (xvfb-run).
//   brenvik_gui_driver test BIN_DIR SCRATCH_DIR   the checks; one line per failure, a summary
//   brenvik_gui_driver layout BIN_DIR SCRATCH_DIR the first part of the checks only: what the
//                                                 window shows, whether the captions fit (run
//                                                 again at another DPI)
//   brenvik_gui_driver package DIR               Brenvik_GUI.exe where the Windows package was
//                                                 unpacked: the packaged defaults are shown,
//                                                 and closing writes the same bytes again
//   brenvik_gui_driver pose BIN_DIR SCRATCH_DIR main|info
//       starts the window with the start-up defaults, with "info" also opens the info dialog,
//       and leaves the program running (for screenshots); prints its process id
// BIN_DIR holds Brenvik_GUI.exe; it is copied into SCRATCH_DIR with a settings file of the
// test's own. Every wait polls with a deadline and names what it waited for when it fails.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/U_Config.h"
#include "gui/U_ConfigForm.h"
#include "gui/win32/ControlIds.h"
#include "gui/win32/Form_Main.h"
#include "gui/win32/Win32Support.h"
#include "platform/Platform.h"
#include "tests/OracleText.h"

namespace {

using namespace brenvik;
using namespace brenvik::win32;
namespace fs = std::filesystem;

constexpr DWORD kDeadlineMs = 30000;
constexpr int kMessageBoxText = 0xFFFF;  // the static control that holds a message box's text
constexpr int kFileNameCombo = 0x47C;    // the open dialog's file name field (cmb13) ...
constexpr int kFileNameEdit = 0x480;     // ... or, in older dialogs, edt1

int g_checks = 0;
int g_failures = 0;

bool Check(bool ok, const std::string& what) {
  ++g_checks;
  if (!ok) {
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
  }
  return ok;
}

void CheckEq(const std::string& got, const std::string& want, const std::string& what) {
  if (!Check(got == want, what)) {
    std::printf("  expected: %s\n  actual:   %s\n", test::EscapeBytes(want).c_str(),
                test::EscapeBytes(got).c_str());
  }
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  test::ReadWholeFile(path, bytes);
  return bytes;
}

// Polls `ready` every 20 ms until it holds or the deadline passes; a timeout is a failed check
// that names what was awaited.
bool WaitUntil(const std::function<bool()>& ready, const std::string& what,
               DWORD deadline_ms = kDeadlineMs) {
  const DWORD start = GetTickCount();
  while (!ready()) {
    if (GetTickCount() - start > deadline_ms) {
      Check(false,
            "timed out after " + std::to_string(deadline_ms / 1000) + " s waiting for " + what);
      return false;
    }
    Sleep(20);
  }
  return true;
}

std::string ClassName(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

struct WindowSearch {
  DWORD process_id;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectVisible(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process_id && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

// The visible top-level windows of a process.
std::vector<HWND> VisibleWindows(DWORD process_id) {
  WindowSearch search{process_id, {}};
  EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindVisible(DWORD process_id, const std::function<bool(HWND)>& matches) {
  for (HWND window : VisibleWindows(process_id)) {
    if (matches(window)) return window;
  }
  return nullptr;
}

bool IsMessageBox(HWND window) {
  return ClassName(window) == "#32770" && GetDlgItem(window, kMessageBoxText) != nullptr;
}

// The file name field of an open dialog, or null when `window` is none.
HWND FileNameField(HWND window) {
  if (ClassName(window) != "#32770") return nullptr;
  if (HWND combo = GetDlgItem(window, kFileNameCombo); combo != nullptr) {
    if (HWND edit = FindWindowExA(combo, nullptr, "Edit", nullptr); edit != nullptr) return edit;
    return combo;
  }
  return GetDlgItem(window, kFileNameEdit);
}

class GuiProcess {
 public:
  // Starts the program in `directory` (its working directory too) and, unless told otherwise,
  // waits for its main window.
  bool Start(const std::string& program, const std::string& directory, bool wait_for_main = true) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string command_line = "\"" + program + "\"";
    if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &startup, &process_)) {
      return Check(false, "CreateProcessA " + program + ": " +
                              platform::SystemErrorText(static_cast<int>(GetLastError())));
    }
    started_ = true;
    return !wait_for_main || WaitForMain();
  }
  bool WaitForMain() {
    return WaitUntil(
        [this] {
          main_ = FindVisible(process_.dwProcessId,
                              [](HWND w) { return ClassName(w) == kMainFormClass; });
          return main_ != nullptr;
        },
        "the main window");
  }
  // Waits for the program to end by itself; ends it when the deadline passes.
  bool WaitForExit(const std::string& what) {
    if (!started_) return false;
    const bool ended = WaitForSingleObject(process_.hProcess, kDeadlineMs) == WAIT_OBJECT_0;
    Check(ended, "the program ended after " + what);
    Stop();
    return ended;
  }
  void Stop() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, kDeadlineMs);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    started_ = false;
  }
  void Detach() {
    if (!started_) return;
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    started_ = false;
  }
  ~GuiProcess() { Stop(); }

  DWORD Id() const { return process_.dwProcessId; }
  // The control that has the keyboard focus in the program's window thread.
  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &info) ? info.hwndFocus
                                                                             : nullptr;
  }
  HWND Main() const { return main_; }
  HWND Control(int id) const { return GetDlgItem(main_, id); }

  // The next visible box or dialog of the program (not its own two windows).
  HWND WaitForDialog(const std::function<bool(HWND)>& matches, const std::string& what) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
          found = FindVisible(process_.dwProcessId, matches);
          return found != nullptr;
        },
        what);
    return found;
  }

  bool AllControls(bool enabled) const {
    for (const int id : kBusyControlIds) {
      HWND control = Control(id);
      if (control == nullptr || (IsWindowEnabled(control) != FALSE) != enabled) return false;
    }
    return (IsWindowEnabled(Control(kIdSpinIdentWidthUpDown)) != FALSE) == enabled;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  HWND main_ = nullptr;
};

// The text of a window of another process. (GetWindowText would give a control's caption as
// created, not what an edit shows now.)
std::string Text(HWND window) {
  if (window == nullptr) return "<no window>";
  char text[1024] = "";
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// Presses a push button of another process: posted, so the driver goes on while the handler
// behind it sits in a modal dialog.
void Press(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Answers a message box or the open dialog with its OK or Cancel command.
void Answer(HWND dialog, int command) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, command)));
}

// The file types an open dialog offers, joined by "|", the selected one first in the list when
// it is the first.
std::string FilterNames(HWND dialog) {
  constexpr int kFileTypeCombo = 0x470;  // cmb1
  HWND types = GetDlgItem(dialog, kFileTypeCombo);
  const LRESULT count = SendMessageA(types, CB_GETCOUNT, 0, 0);
  std::string names;
  for (LRESULT i = 0; i < count; ++i) {
    // The dialog's controls are Unicode windows; their texts arrive as UTF-16 (ASCII here).
    wchar_t name[256] = L"";
    SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
    if (i > 0) names += '|';
    for (const wchar_t* c = name; *c != 0; ++c) names += static_cast<char>(*c < 128 ? *c : '?');
  }
  if (SendMessageA(types, CB_GETCURSEL, 0, 0) != 0) names += " (not the first selected)";
  return names;
}

int ListIndex(const GuiProcess& gui, std::size_t row) {
  return static_cast<int>(
      SendMessageA(gui.Control(kIdCapModeList + static_cast<int>(row)), CB_GETCURSEL, 0, 0));
}

std::string ShownIndexes(const GuiProcess& gui) {
  std::string shown;
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    shown += std::to_string(ListIndex(gui, row)) + (row + 1 < kCapCategories.size() ? " " : "");
  }
  return shown;
}

// Reads the settings file the way the programs read it.
TSettings SettingsIn(const std::string& path) {
  TSettings read;
  read.IndentWidth = -12345;
  Check(LoadConfigFile(path, read, BoundReportSink()), "settings file readable: " + path);
  return read;
}

std::string Describe(const TSettings& s) {
  std::string text = "spacing ";
  text += s.SpacingOperators ? "1" : "0";
  text += ", indent ";
  text += std::to_string(s.IndentWidth);
  text += ", modes";
  for (const CapCategory& row : kCapCategories) {
    text += ' ';
    text += std::to_string(static_cast<int>(s.*row.field));
  }
  return text;
}

// Every caption shows in full in the window's font, and no label runs into its list.
void CheckCaptionsFit(const GuiProcess& gui) {
  HFONT font = FittingMainFormFont();
  const auto width = [](HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return static_cast<int>(r.right - r.left);
  };
  const auto text_width = [font](HWND control) {
    return static_cast<int>(TextSize(font, Text(control)).cx);
  };
  std::vector<int> labels = {kIdLabel1};
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    labels.push_back(kIdCapModeLabel + static_cast<int>(row));
  }
  RECT list{};
  GetWindowRect(gui.Control(kIdCapModeList), &list);
  for (const int id : labels) {
    HWND label = gui.Control(id);
    RECT r{};
    GetWindowRect(label, &r);
    Check(width(label) >= text_width(label), "label shows its whole caption: " + Text(label));
    Check(r.right + Scale(4) <= list.left, "label ends before the lists: " + Text(label));
  }
  HWND check_box = gui.Control(kIdCheckBoxSpacingOperators);
  Check(width(check_box) >= text_width(check_box) + Scale(20), "check box shows its whole caption");
  for (const int id : {kIdBtnStart, kIdBtnInfo}) {
    Check(width(gui.Control(id)) >= text_width(gui.Control(id)) + Scale(8),
          "button shows its whole caption: " + Text(gui.Control(id)));
  }
  for (const int id : {kIdGroupBoxIndent, kIdGroupBoxSpacing, kIdGroupBoxCapitalization}) {
    Check(width(gui.Control(id)) > text_width(gui.Control(id)) + Scale(16),
          "group box shows its whole title: " + Text(gui.Control(id)));
  }
  DeleteObject(font);
}

// ---- The runs ------------------------------------------------------------------------------

struct Folders {
  std::string app;   // Brenvik_GUI.exe and its Brenvik.ini
  std::string data;  // the files to format
  std::string program() const { return app + "\\Brenvik_GUI.exe"; }
  std::string ini() const { return app + "\\Brenvik.ini"; }
};

// A settings file with values outside the spin edit's range and mode texts in odd letter case:
// what the window shows, and what closing it writes.
void TestShowAndClose(const Folders& f) {
  test::WriteWholeFile(f.ini(),
                       "[Spacing]\r\nSpacingOperators=0\r\n[Indent]\r\nIndentWidth=250\r\n"
                       "[Capitalization]\r\nCAP_ProgramFlowStrings=lowercase\r\n"
                       "CAP_SetupCommandStrings=UPPERCASE\r\nCAP_MotionCommandStrings=nOnE\r\n"
                       "CAP_CorvaneFunctionStrings=LowerCase\r\n");
  GuiProcess gui;
  if (!gui.Start(f.program(), f.data)) return;
  CheckEq(Text(gui.Main()), "Brenvik", "window caption");
  RECT outer{};
  GetWindowRect(gui.Main(), &outer);
  Check(outer.right - outer.left == Scale(419) && outer.bottom - outer.top == Scale(517),
        "outer size 419 x 517 at 96 dpi, scaled to " + std::to_string(Scale(96)) +
            " dpi: " + std::to_string(outer.right - outer.left) + " x " +
            std::to_string(outer.bottom - outer.top));
  CheckEq(Text(gui.Control(kIdSpinIdentWidth)), "100", "IndentWidth 250 is shown as 100");
  Check(SendMessageA(gui.Control(kIdCheckBoxSpacingOperators), BM_GETCHECK, 0, 0) == BST_UNCHECKED,
        "SpacingOperators 0: check box cleared");
  CheckEq(ShownIndexes(gui), "2 1 0 0 0 0 0 2", "modes in any letter case");
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    HWND list = gui.Control(kIdCapModeList + static_cast<int>(row));
    CheckEq(Text(gui.Control(kIdCapModeLabel + static_cast<int>(row))),
            std::string(kCapCategories[row].label), std::string(kCapCategories[row].label_name));
    Check(SendMessageA(list, CB_GETCOUNT, 0, 0) == 3, "three items in every list");
    Check((GetWindowLongA(list, GWL_STYLE) & 3) == CBS_DROPDOWNLIST, "list-only drop-down list");
  }
  Check(gui.AllControls(true), "all 24 controls enabled after FormShow");
  CheckCaptionsFit(gui);

  PostMessageA(gui.Main(), WM_CLOSE, 0, 0);
  gui.WaitForExit("closing the window");
  TSettings expected;
  expected.SpacingOperators = false;
  expected.IndentWidth = 100;
  for (const CapCategory& row : kCapCategories) expected.*row.field = CapitalizationMode::None;
  expected.CAP_ProgramFlowStrings = CapitalizationMode::Lowercase;
  expected.CAP_SetupCommandStrings = CapitalizationMode::Uppercase;
  expected.CAP_CorvaneFunctionStrings = CapitalizationMode::Lowercase;
  CheckEq(Describe(SettingsIn(f.ini())), Describe(expected),
          "closing the window writes the settings as shown");
}

// Changed controls, a run over two files (one readable, one held open by another program), the
// boxes, a cancelled run, the info dialog, and closing.
void TestRun(const Folders& f) {
  test::WriteWholeFile(f.ini(), "[Indent]\r\nIndentWidth=-3\r\n");
  const std::string good = f.data + "\\good.src";
  const std::string held = f.data + "\\held.src";
  const std::string source = "def demo()\r\nhalt\r\nend\r\n";
  test::WriteWholeFile(good, source);
  test::WriteWholeFile(held, source);

  GuiProcess gui;
  if (!gui.Start(f.program(), f.data)) return;
  CheckEq(Text(gui.Control(kIdSpinIdentWidth)), "0", "IndentWidth -3 is shown as 0");

  // The user changes the controls.
  SendMessageA(gui.Control(kIdCheckBoxSpacingOperators), BM_CLICK, 0, 0);
  SendMessageA(gui.Control(kIdSpinIdentWidth), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("4"));
  SendMessageA(gui.Control(kIdCapModeList + 0), CB_SETCURSEL, 1, 0);  // program flow Uppercase
  SendMessageA(gui.Control(kIdCapModeList + 2), CB_SETCURSEL, 2, 0);  // motion Lowercase
  // The file has no spacing key: ticked by default, and the click clears it.
  Check(SendMessageA(gui.Control(kIdCheckBoxSpacingOperators), BM_GETCHECK, 0, 0) == BST_UNCHECKED,
        "the click cleared the check box");
  TSettings expected;
  expected.SpacingOperators = false;
  expected.IndentWidth = 4;
  for (const CapCategory& row : kCapCategories) expected.*row.field = CapitalizationMode::None;
  expected.CAP_ProgramFlowStrings = CapitalizationMode::Uppercase;
  expected.CAP_MotionCommandStrings = CapitalizationMode::Lowercase;

  // A run: the open dialog, two names, the boxes.
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(holder != INVALID_HANDLE_VALUE, "hold held.src open");
  Press(gui.Control(kIdBtnStart));
  HWND dialog =
      gui.WaitForDialog([](HWND w) { return FileNameField(w) != nullptr; }, "the open dialog");
  if (dialog == nullptr) {
    CloseHandle(holder);
    return;
  }
  Check(gui.AllControls(false), "all 24 controls disabled while the open dialog is up");
  CheckEq(FilterNames(dialog), "KUKA files (*.src, *.dat)|All files (*.*)",
          "the open dialog's file types, the first preselected");
  CheckEq(Describe(SettingsIn(f.ini())), Describe(expected),
          "settings written before the dialog opens");
  SendMessageA(FileNameField(dialog), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>("\"good.src\" \"held.src\""));
  Answer(dialog, IDOK);

  HWND box = gui.WaitForDialog(IsMessageBox, "the error box for held.src");
  if (box != nullptr) {
    CheckEq(Text(GetDlgItem(box, kMessageBoxText)),
            "Can not open file \"" + held +
                "\". Message: " + platform::SystemErrorText(ERROR_SHARING_VIOLATION),
            "error box text");
    CheckEq(Text(box), "Error", "error box caption");
    Check(gui.AllControls(false), "all 24 controls disabled while the error box is open");
    Answer(box, IDOK);
    WaitUntil([box] { return !IsWindow(box) || !IsWindowVisible(box); }, "the error box to close");
  }
  box = gui.WaitForDialog(IsMessageBox, "the box \"Formating done...\"");
  if (box != nullptr) {
    CheckEq(Text(GetDlgItem(box, kMessageBoxText)), "Formating done...",
            "one error box, then \"Formating done...\"");
    CheckEq(Text(box), "Brenvik_GUI", "the application's title as caption");
    Check(gui.AllControls(false), "all 24 controls disabled while \"Formating done...\" is open");
    CheckEq(ReadAll(good), "DEF demo()\r\n    HALT\r\nEND\r\n", "good.src formatted (indent 4)");
    CheckEq(ReadAll(good + "~"), source, "good.src~ holds the text as read");
    Check(GetFileAttributesA((held + "~").c_str()) == INVALID_FILE_ATTRIBUTES,
          "held.src: no backup");
    Answer(box, IDOK);
  }
  CloseHandle(holder);
  CheckEq(ReadAll(held), source, "held.src untouched");
  WaitUntil([&gui] { return gui.AllControls(true); }, "the controls enabled after the run");
  // The handler gives the focus back after it has enabled the controls.
  WaitUntil([&gui] { return gui.Focus() == gui.Control(kIdBtnStart); },
            "the focus back on \"Open files and start\"");
  CheckEq(Describe(SettingsIn(f.ini())), Describe(expected), "settings file after the run");

  // A cancelled run: settings written, nothing formatted, no box.
  SendMessageA(gui.Control(kIdSpinIdentWidth), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("6"));
  expected.IndentWidth = 6;
  test::WriteWholeFile(good, source);
  Press(gui.Control(kIdBtnStart));
  dialog = gui.WaitForDialog([](HWND w) { return FileNameField(w) != nullptr; },
                             "the open dialog, second time");
  if (dialog != nullptr) Answer(dialog, IDCANCEL);
  WaitUntil([&gui] { return gui.AllControls(true); }, "the controls enabled after a cancel");
  Check(FindVisible(gui.Id(), [](HWND w) { return ClassName(w) == "#32770"; }) == nullptr,
        "no box after a cancel");
  CheckEq(ReadAll(good), source, "cancel: nothing formatted");
  CheckEq(Describe(SettingsIn(f.ini())), Describe(expected), "cancel: settings written");

  // A typed name of a missing file is passed on to the run, which reports it.
  Press(gui.Control(kIdBtnStart));
  dialog = gui.WaitForDialog([](HWND w) { return FileNameField(w) != nullptr; },
                             "the open dialog, third time");
  if (dialog != nullptr) {
    SendMessageA(FileNameField(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("missing.src"));
    Answer(dialog, IDOK);
    box = gui.WaitForDialog(IsMessageBox, "the error box for missing.src");
    if (box != nullptr) {
      CheckEq(Text(GetDlgItem(box, kMessageBoxText)),
              "File \"" + f.data + "\\missing.src\" do not exist!", "missing file reported");
      Answer(box, IDOK);
      WaitUntil([box] { return !IsWindow(box) || !IsWindowVisible(box); },
                "the error box to close");
    }
    box = gui.WaitForDialog(IsMessageBox, "\"Formating done...\" after the missing file");
    if (box != nullptr) {
      CheckEq(Text(GetDlgItem(box, kMessageBoxText)), "Formating done...",
              "the run goes on after a missing file");
      Answer(box, IDOK);
    }
    WaitUntil([&gui] { return gui.AllControls(true); }, "the controls enabled after the run");
  }

  // The info dialog, twice: V0.3.0, the main window blocked, closed with OK.
  for (int showing = 1; showing <= 2; ++showing) {
    const std::string nth = showing == 1 ? "" : " (second showing)";
    Press(gui.Control(kIdBtnInfo));
    HWND info = gui.WaitForDialog([](HWND w) { return ClassName(w) == kInfoDialogClass; },
                                  "the info dialog" + nth);
    if (info == nullptr) return;
    CheckEq(Text(info), "Info", "info dialog caption");
    CheckEq(Text(GetDlgItem(info, kIdLabelVersion)), "V0.3.0", "info dialog shows V0.3.0" + nth);
    CheckEq(Text(GetDlgItem(info, kIdInfoLabel4)), "Brenvik", "product name");
    Check(!IsWindowEnabled(gui.Main()), "main window takes no input while the dialog is open");
    RECT client{};
    GetClientRect(info, &client);
    Check(client.right == Scale(488) && client.bottom == Scale(123), "client area 488 x 123");
    Press(GetDlgItem(info, kIdBtnOK));
    WaitUntil([info] { return !IsWindowVisible(info); }, "OK to close the info dialog" + nth);
    WaitUntil([&gui] { return IsWindowEnabled(gui.Main()) != FALSE; },
              "the main window enabled again" + nth);
  }

  // Closing writes the settings as shown.
  SendMessageA(gui.Control(kIdCapModeList + 7), CB_SETCURSEL, 1, 0);
  expected.CAP_CorvaneFunctionStrings = CapitalizationMode::Uppercase;
  PostMessageA(gui.Main(), WM_CLOSE, 0, 0);
  gui.WaitForExit("closing the window");
  CheckEq(Describe(SettingsIn(f.ini())), Describe(expected), "closing writes the settings");
}

// A settings file that cannot be written (a folder stands at its name): the window shows the
// start-up defaults, closing reports the failed write in an error box, and the window still
// closes once the box is answered.
void TestUnwritableSettings(const Folders& f) {
  fs::remove(f.ini());
  fs::create_directories(f.ini());
  GuiProcess gui;
  if (!gui.Start(f.program(), f.data, false)) return;
  // A directory in the settings file's place is a failed read, reported as the window opens.
  HWND read_box = gui.WaitForDialog(IsMessageBox, "the error box of the failed read");
  if (read_box != nullptr) {
    const std::string text = Text(GetDlgItem(read_box, kMessageBoxText));
    const std::string start =
        "Exception while reading from config file \"" + f.ini() + "\". Message: ";
    Check(text.rfind(start, 0) == 0, "the failed read is reported: " + text);
    Answer(read_box, IDOK);
  }
  if (gui.WaitForMain()) {
    CheckEq(Text(gui.Control(kIdSpinIdentWidth)), "2", "no settings file: the defaults");
    PostMessageA(gui.Main(), WM_CLOSE, 0, 0);
    HWND box = gui.WaitForDialog(IsMessageBox, "the error box of the failed write");
    if (box != nullptr) {
      const std::string text = Text(GetDlgItem(box, kMessageBoxText));
      const std::string start = "Exception while writing to config file \"" + f.ini() +
                                "\". Message: Unable to write to \"" + f.ini() + "\"";
      Check(text.rfind(start, 0) == 0, "the failed write is reported: " + text);
      CheckEq(Text(box), "Error", "its caption");
      Answer(box, IDOK);
    }
    gui.WaitForExit("answering the box");
  }
  fs::remove(f.ini());
}

void TestUnpackedPackage(const std::string& dir) {
  const std::string ini = dir + "\\Brenvik.ini";
  const std::string packaged = ReadAll(ini);
  Check(!packaged.empty(), "the package holds a Brenvik.ini");
  GuiProcess gui;
  if (!gui.Start(dir + "\\Brenvik_GUI.exe", dir)) return;
  CheckEq(Text(gui.Control(kIdSpinIdentWidth)), "2", "packaged defaults: indent 2");
  Check(SendMessageA(gui.Control(kIdCheckBoxSpacingOperators), BM_GETCHECK, 0, 0) == BST_CHECKED,
        "packaged defaults: spacing on");
  CheckEq(ShownIndexes(gui), "1 1 1 1 1 1 1 0", "packaged defaults: the modes");
  PostMessageA(gui.Main(), WM_CLOSE, 0, 0);
  gui.WaitForExit("closing the window");
  CheckEq(ReadAll(ini), packaged, "closing writes the packaged settings file with the same bytes");
}

bool Prepare(const std::string& bin_dir, const std::string& scratch, Folders& f) {
  std::error_code ec;
  fs::remove_all(scratch, ec);
  f.app = scratch + "\\app dir";
  f.data = scratch + "\\data";
  fs::create_directories(f.app);
  fs::create_directories(f.data);
  return Check(CopyFileA((bin_dir + "\\Brenvik_GUI.exe").c_str(), f.program().c_str(), FALSE),
               "copy Brenvik_GUI.exe");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  const std::string pose = argc == 5 ? argv[4] : "";
  if (mode == "package" && argc == 3) {
    TestUnpackedPackage(argv[2]);
    std::printf("%d checks, %d failed\n", g_checks, g_failures);
    return g_failures == 0 ? 0 : 1;
  }
  if (!((mode == "test" || mode == "layout") && argc == 4) &&
      !(mode == "pose" && (pose == "main" || pose == "info"))) {
    std::fputs(
        "usage: brenvik_gui_driver test|layout BIN_DIR SCRATCH_DIR\n"
        "       brenvik_gui_driver package DIR\n"
        "       brenvik_gui_driver pose BIN_DIR SCRATCH_DIR main|info\n",
        stderr);
    return 2;
  }
  Folders folders;
  if (!Prepare(argv[2], argv[3], folders)) return 1;
  if (mode == "pose") {
    GuiProcess gui;
    if (!gui.Start(folders.program(), folders.data)) return 1;
    if (pose == "info") {
      Press(gui.Control(kIdBtnInfo));
      gui.WaitForDialog([](HWND w) { return ClassName(w) == kInfoDialogClass; }, "the info dialog");
    }
    std::printf("%lu\n", gui.Id());
    gui.Detach();
    return g_failures == 0 ? 0 : 1;
  }

  struct Group {
    const char* name;
    void (*run)(const Folders&);
  };
  const Group groups[] = {{"shown settings", TestShowAndClose},
                          {"run and info", TestRun},
                          {"unwritable settings", TestUnwritableSettings}};
  for (const Group& g : groups) {
    if (mode == "layout" && g.run != TestShowAndClose) continue;
    const int before = g_failures;
    g.run(folders);
    std::printf("%-18s %s\n", g.name, g_failures == before ? "ok" : "FAILED");
    std::fflush(stdout);
  }
  std::printf("%d checks, %d failed (%d dpi)\n", g_checks, g_failures, Scale(96));
  return g_failures == 0 ? 0 : 1;
}
