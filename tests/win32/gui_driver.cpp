// brenvik_gui_driver: works Brenvik_GUI.exe the way a person does, by window messages, and checks
// what it shows and writes. Run under Wine with a display (xvfb-run).
//   brenvik_gui_driver test BIN_DIR SCRATCH_DIR   the checks; one line per failure, a summary
//   brenvik_gui_driver scale BIN_DIR SCRATCH_DIR  the checks that depend on the screen's DPI
//                                                 (run again at every scale): what the window
//                                                 shows, its layout, the keyboard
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
// clang-format off
#include <commctrl.h>
// clang-format on

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "gui/U_ConfigForm.h"
#include "gui/win32/ControlIds.h"
#include "gui/win32/Form_Info.h"
#include "gui/win32/Form_Main.h"
#include "gui/win32/Win32Support.h"
#include "platform/Platform.h"
#include "tests/OracleText.h"
#include "tests/win32/Checks.h"

namespace {

using namespace brenvik;
using namespace brenvik::win32;
namespace fs = std::filesystem;
using test::Check;
using test::CheckEq;

constexpr DWORD kDeadlineMs = 30000;
constexpr int kMessageBoxText = 0xFFFF;  // the static control that holds a message box's text
constexpr int kFileNameCombo = 0x47C;    // the open dialog's file name field (cmb13) ...
constexpr int kFileNameEdit = 0x480;     // ... or, in older dialogs, edt1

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
    // The driver's own window (another program in the foreground) gets its messages.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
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

// ---- Layout --------------------------------------------------------------------------------

std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

bool Intersect(const RECT& a, const RECT& b) {
  RECT both{};
  return IntersectRect(&both, &a, &b) != FALSE;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string Name(HWND control) {
  const std::string text = Text(control);
  return text.empty() ? ClassName(control) + " " + std::to_string(GetDlgCtrlID(control))
                      : "\"" + text + "\"";
}

// The main window's controls and the group box each stands in (0: the window itself); a label
// is followed by the control of its row.
struct Placed {
  int id;
  int group;
};
std::vector<Placed> MainFormControls() {
  std::vector<Placed> controls = {{kIdLabel1, kIdGroupBoxIndent},
                                  {kIdSpinIdentWidth, kIdGroupBoxIndent},
                                  {kIdSpinIdentWidthUpDown, kIdGroupBoxIndent},
                                  {kIdCheckBoxSpacingOperators, kIdGroupBoxSpacing}};
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    controls.push_back({kIdCapModeLabel + static_cast<int>(row), kIdGroupBoxCapitalization});
    controls.push_back({kIdCapModeList + static_cast<int>(row), kIdGroupBoxCapitalization});
  }
  controls.push_back({kIdBtnStart, 0});
  controls.push_back({kIdBtnInfo, 0});
  return controls;
}

// Every caption of `window`'s controls shows whole, measured as the control draws it: a label's
// caption with DrawText on the label's own device context and font, with the flags of its style,
// wrapped at its width, takes one line that fits; a check box and the push buttons are as wide as
// they say they need (BCM_GETIDEALSIZE); a group box's title leaves room for its frame. Needs the
// window in this process: a font is no use to another process.
void CheckCaptionsAsDrawn(HWND window, const std::string& which) {
  for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::string text = Text(c);
    if (text.empty()) continue;
    const auto style = static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE));
    RECT client{};
    GetClientRect(c, &client);
    const std::string what = which + ": " + Name(c) + " " + Describe(RectIn(window, c));
    const std::string cls = ClassName(c);
    if (_stricmp(cls.c_str(), "Static") == 0) {
      const SIZE drawn = DrawnTextSize(c, text, StaticTextFormat(style), client.right);
      Check(drawn.cx <= client.right && drawn.cy <= client.bottom,
            "caption fits as drawn (" + std::to_string(drawn.cx) + "x" + std::to_string(drawn.cy) +
                " in " + std::to_string(client.right) + "x" + std::to_string(client.bottom) +
                "): " + what);
    } else if (_stricmp(cls.c_str(), "Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) {
      const SIZE drawn = DrawnTextSize(c, text, DT_SINGLELINE | DT_NOPREFIX, 1 << 15);
      Check(drawn.cx + Scale(16) <= client.right, "group box title fits: " + what);
    } else if (_stricmp(cls.c_str(), "Button") == 0) {
      SIZE ideal{0, 0};
      const bool told = SendMessageA(c, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) != 0;
      Check(told && ideal.cx > 0 && ideal.cx <= client.right,
            "caption fits (needs " + std::to_string(ideal.cx) + "): " + what);
    }
  }
}

// The geometry of the main window of another process: every control inside the client area, in
// its group box below the title, clear of every other control, each label ending before the
// control of its row.
void CheckMainFormGeometry(HWND main) {
  RECT client{};
  GetClientRect(main, &client);
  const std::vector<Placed> controls = MainFormControls();
  for (const int box : {kIdGroupBoxIndent, kIdGroupBoxSpacing, kIdGroupBoxCapitalization}) {
    Check(Inside(RectIn(main, GetDlgItem(main, box)), client),
          "group box inside the window: " + Name(GetDlgItem(main, box)));
  }
  Check(!Intersect(RectIn(main, GetDlgItem(main, kIdGroupBoxIndent)),
                   RectIn(main, GetDlgItem(main, kIdGroupBoxSpacing))) &&
            !Intersect(RectIn(main, GetDlgItem(main, kIdGroupBoxSpacing)),
                       RectIn(main, GetDlgItem(main, kIdGroupBoxCapitalization))),
        "the group boxes stand apart");
  for (std::size_t i = 0; i < controls.size(); ++i) {
    HWND control = GetDlgItem(main, controls[i].id);
    const RECT r = RectIn(main, control);
    const std::string what = Name(control) + " " + Describe(r);
    Check(Inside(r, client), "inside the window: " + what);
    if (controls[i].group != 0) {
      RECT box = RectIn(main, GetDlgItem(main, controls[i].group));
      // Below the title line, inside the frame.
      box.top += Scale(13);
      InflateRect(&box, -1, -1);
      Check(Inside(r, box), "inside its group box: " + what);
    } else {
      for (const int b : {kIdGroupBoxIndent, kIdGroupBoxSpacing, kIdGroupBoxCapitalization}) {
        Check(!Intersect(r, RectIn(main, GetDlgItem(main, b))),
              "clear of the group boxes: " + what);
      }
    }
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      // The up-down buttons lie on the right edge of their field: together they are the spin
      // edit.
      if (controls[i].id == kIdSpinIdentWidth && controls[j].id == kIdSpinIdentWidthUpDown) {
        continue;
      }
      HWND other = GetDlgItem(main, controls[j].id);
      Check(!Intersect(r, RectIn(main, other)),
            "no overlap: " + what + " and " + Name(other) + " " + Describe(RectIn(main, other)));
    }
    const bool label = controls[i].id == kIdLabel1 ||
                       (controls[i].id >= kIdCapModeLabel &&
                        controls[i].id < kIdCapModeLabel + static_cast<int>(kCapCategories.size()));
    if (label) {
      const RECT next = RectIn(main, GetDlgItem(main, controls[i + 1].id));
      Check(r.right + Scale(4) <= next.left,
            "label ends before the control of its row: " + what + ", then " + Describe(next));
      Check(r.top >= next.top - Scale(2) && r.bottom <= next.bottom + Scale(2),
            "label stands in the row of its control: " + what + ", " + Describe(next));
    }
  }
}

// The info dialog of another process: its labels clear of each other and of the OK button, all
// inside the client area.
void CheckInfoDialogGeometry(HWND info) {
  RECT client{};
  GetClientRect(info, &client);
  std::vector<HWND> children;
  for (HWND c = GetWindow(info, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    children.push_back(c);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    const RECT r = RectIn(info, children[i]);
    Check(Inside(r, client), "info dialog: inside the dialog: " + Name(children[i]));
    for (std::size_t j = i + 1; j < children.size(); ++j) {
      // The picture reaches one pixel into the band of the product name, as laid out.
      const int pair[2] = {GetDlgCtrlID(children[i]), GetDlgCtrlID(children[j])};
      if ((pair[0] == kIdImage1 && pair[1] == kIdInfoLabel4) ||
          (pair[1] == kIdImage1 && pair[0] == kIdInfoLabel4)) {
        continue;
      }
      Check(!Intersect(r, RectIn(info, children[j])),
            "info dialog: no overlap: " + Name(children[i]) + " " + Describe(r) + " and " +
                Name(children[j]) + " " + Describe(RectIn(info, children[j])));
    }
  }
}

// The window as this program lays it out for itself, with the same fonts at the same DPI: its
// captions measured as its controls draw them, and its controls' places, which the real
// program's must match.
struct OwnLayout {
  std::vector<std::pair<int, RECT>> places;
  SIZE outer{0, 0};
};
OwnLayout LayOutOwnWindows() {
  OwnLayout layout;
  {
    TBRENVIK_MainForm form(GetModuleHandleA(nullptr));
    CheckCaptionsAsDrawn(form.Handle(), "main window");
    for (HWND c = GetWindow(form.Handle(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
      layout.places.emplace_back(GetDlgCtrlID(c), RectIn(form.Handle(), c));
    }
    RECT outer{};
    GetWindowRect(form.Handle(), &outer);
    layout.outer = SIZE{outer.right - outer.left, outer.bottom - outer.top};
    TBRENVIK_InfoDialog info(GetModuleHandleA(nullptr), form.Handle());
    CheckCaptionsAsDrawn(info.Handle(), "info dialog");
  }
  // The windows' ends asked this thread's message loop to quit; it has none.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  return layout;
}

// The real program's window: laid out as this program lays it out, at least as large as the
// 96-dpi layout scaled, and its geometry sound.
void CheckLayout(const GuiProcess& gui) {
  const OwnLayout own = LayOutOwnWindows();
  RECT outer{};
  GetWindowRect(gui.Main(), &outer);
  const SIZE size{outer.right - outer.left, outer.bottom - outer.top};
  Check(size.cx == own.outer.cx && size.cy == own.outer.cy,
        "outer size as laid out: " + std::to_string(size.cx) + " x " + std::to_string(size.cy) +
            ", laid out " + std::to_string(own.outer.cx) + " x " + std::to_string(own.outer.cy));
  Check(size.cx >= Scale(419) && size.cy >= Scale(517),
        "outer size 419 x 517 at 96 dpi scaled to " + std::to_string(Scale(96)) + " dpi (" +
            std::to_string(Scale(419)) + " x " + std::to_string(Scale(517)) +
            "), larger only where captions need it: " + std::to_string(size.cx) + " x " +
            std::to_string(size.cy));
  if (Scale(96) == 96 && MainFormFontFace() == "MS Sans Serif") {
    Check(size.cx == 419 && size.cy == 517, "in the font it was drawn for, 419 x 517 at 96 dpi");
  }
  std::printf("main window %ld x %ld (%ld x %ld scaled), font \"%s\"\n", size.cx, size.cy,
              static_cast<long>(Scale(419)), static_cast<long>(Scale(517)),
              MainFormFontFace().c_str());
  for (const auto& [id, place] : own.places) {
    const RECT r = RectIn(gui.Main(), gui.Control(id));
    Check(EqualRect(&r, &place) != FALSE, "control " + Name(gui.Control(id)) + " at " +
                                              Describe(r) + ", laid out at " + Describe(place));
  }
  CheckMainFormGeometry(gui.Main());
}

// A font much larger than the one the layout was drawn for: the window widens, the right column
// moves with it, and still every caption shows whole and nothing overlaps.
void CheckLayoutWithLargeFont() {
  {
    TBRENVIK_MainForm form(GetModuleHandleA(nullptr), kMainFormFontPixels * 2);
    RECT outer{};
    GetWindowRect(form.Handle(), &outer);
    Check(outer.right - outer.left > Scale(419),
          "a larger font widens the window: " + std::to_string(outer.right - outer.left));
    CheckCaptionsAsDrawn(form.Handle(), "main window in a larger font");
    CheckMainFormGeometry(form.Handle());
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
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
  CheckEq(Text(gui.Control(kIdSpinIdentWidth)), "100", "IndentWidth 250 is shown as 100");
  Check(SendMessageA(gui.Control(kIdCheckBoxSpacingOperators), BM_GETCHECK, 0, 0) == BST_UNCHECKED,
        "SpacingOperators 0: check box cleared");
  CheckEq(ShownIndexes(gui), "2 1 0 0 0 0 0 2", "modes in any letter case");
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    HWND list = gui.Control(kIdCapModeList + static_cast<int>(row));
    CheckEq(Text(gui.Control(kIdCapModeLabel + static_cast<int>(row))),
            std::string(layout::kCapRows[row].label),
            std::string(layout::kCapRows[row].label_name));
    Check(SendMessageA(list, CB_GETCOUNT, 0, 0) == 3, "three items in every list");
    Check((GetWindowLongA(list, GWL_STYLE) & 3) == CBS_DROPDOWNLIST, "list-only drop-down list");
  }
  Check(gui.AllControls(true), "all 24 controls enabled after FormShow");
  CheckLayout(gui);
  CheckLayoutWithLargeFont();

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

  // The info dialog, twice: the version, the main window blocked, closed with OK.
  for (int showing = 1; showing <= 2; ++showing) {
    const std::string nth = showing == 1 ? "" : " (second showing)";
    Press(gui.Control(kIdBtnInfo));
    HWND info = gui.WaitForDialog([](HWND w) { return ClassName(w) == kInfoDialogClass; },
                                  "the info dialog" + nth);
    if (info == nullptr) return;
    CheckEq(Text(info), "Info", "info dialog caption");
    CheckEq(Text(GetDlgItem(info, kIdLabelVersion)), std::string(kVersionText),
            "info dialog shows the version" + nth);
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

// A folder named Brenvik.ini where the settings file belongs: the window says so when it reads
// the settings and shows the start-up defaults, says so again when closing cannot write them,
// and still closes once the box is answered.
void TestFolderForSettings(const Folders& f) {
  fs::remove(f.ini());
  fs::create_directories(f.ini());
  const std::string folder = "It is a folder, not a file.";
  GuiProcess gui;
  if (!gui.Start(f.program(), f.data, false)) return;
  HWND read_box = gui.WaitForDialog(IsMessageBox, "the error box of the failed read");
  if (read_box != nullptr) {
    CheckEq(Text(GetDlgItem(read_box, kMessageBoxText)),
            "Exception while reading from config file \"" + f.ini() + "\". Message: " + folder,
            "the failed read names the folder");
    Answer(read_box, IDOK);
  }
  if (gui.WaitForMain()) {
    CheckEq(Text(gui.Control(kIdSpinIdentWidth)), "2", "no settings file: the defaults");
    PostMessageA(gui.Main(), WM_CLOSE, 0, 0);
    HWND box = gui.WaitForDialog(IsMessageBox, "the error box of the failed write");
    if (box != nullptr) {
      CheckEq(Text(GetDlgItem(box, kMessageBoxText)),
              "Exception while writing to config file \"" + f.ini() + "\". Message: Unable to " +
                  "write to \"" + f.ini() + "\": " + folder,
              "the failed write names the folder");
      CheckEq(Text(box), "Error", "its caption");
      Answer(box, IDOK);
    }
    gui.WaitForExit("answering the box");
  }
  Check(fs::is_directory(f.ini()) && fs::is_empty(f.ini()), "the folder is left as it was");
  fs::remove(f.ini());
}

// ---- Keyboard and mouse ---------------------------------------------------------------------

// Real input, as a person gives it: SendInput reaches the window in the foreground, in order.
void PressKey(WORD key, bool shift = false) {
  std::vector<INPUT> input;
  const auto add = [&input](WORD k, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    input.push_back(i);
  };
  if (shift) add(VK_SHIFT, false);
  add(key, false);
  add(key, true);
  if (shift) add(VK_SHIFT, true);
  SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
}

// A click of the left mouse button in the middle of `control`.
void ClickWithMouse(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

bool IsDefaultButton(HWND button) {
  return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

bool IsOpenDialog(HWND window) { return FileNameField(window) != nullptr; }

// The keyboard as in a dialog (the window's state is awaited, never read once: the dialog manager
// may set a button's style in steps): the focus where the window opens, Tab and Shift+Tab in the
// tab order, the focus kept across the info dialog and across deactivation, the default button on
// the focused push button however it got the focus, so Enter clicks it.
void TestKeyboard(const Folders& f) {
  fs::remove(f.ini());
  GuiProcess gui;
  if (!gui.Start(f.program(), f.data)) return;
  HWND edit = gui.Control(kIdSpinIdentWidth);
  HWND start = gui.Control(kIdBtnStart);
  HWND info_button = gui.Control(kIdBtnInfo);
  const auto list = [&gui](int row) { return gui.Control(kIdCapModeList + row); };
  const auto focus_on = [&gui](HWND control, const std::string& what) {
    if (!WaitUntil([&] { return gui.Focus() == control; }, "the focus on " + what)) {
      std::printf("  the focus is on %s\n", Name(gui.Focus()).c_str());
    }
  };
  WaitUntil([&gui] { return GetForegroundWindow() == gui.Main(); },
            "the main window in the foreground");
  focus_on(edit, "the indent field when the window opens");

  PressKey(VK_TAB);
  focus_on(gui.Control(kIdCheckBoxSpacingOperators), "the check box after Tab");
  PressKey(VK_TAB);
  PressKey(VK_TAB);
  focus_on(list(1), "the second list after two more Tabs");
  WaitUntil([&] { return !IsDefaultButton(start) && !IsDefaultButton(info_button); },
            "no default button while a list has the focus");

  // Deactivated by another program's window, then activated again: the keyboard goes on where
  // it was.
  HWND other =
      CreateWindowExA(0, "STATIC", "another program", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0,
                      Scale(200), Scale(80), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(other);
  WaitUntil([other] { return GetForegroundWindow() == other; }, "another window in the foreground");
  SetForegroundWindow(gui.Main());
  WaitUntil([&gui] { return GetForegroundWindow() == gui.Main(); },
            "the main window in the foreground again");
  focus_on(list(1), "the second list again after the window was activated again");
  PressKey(VK_TAB);
  focus_on(list(2), "the third list: Tab goes on from there");
  DestroyWindow(other);
  WaitUntil([&gui] { return GetForegroundWindow() == gui.Main(); },
            "the main window in the foreground after the other window closed");
  focus_on(list(2), "the third list after the other window closed");

  // The mouse on "Open files and start", the open dialog cancelled: Enter starts again.
  ClickWithMouse(start);
  HWND dialog = gui.WaitForDialog(IsOpenDialog, "the open dialog after a mouse click");
  if (dialog == nullptr) return;
  Answer(dialog, IDCANCEL);
  WaitUntil([&gui] { return gui.AllControls(true); }, "the controls enabled after the cancel");
  focus_on(start, "\"Open files and start\" after the cancelled dialog");
  WaitUntil([&] { return IsDefaultButton(start) && !IsDefaultButton(info_button); },
            "the focused start button is the default button");
  PressKey(VK_RETURN);
  dialog = gui.WaitForDialog(IsOpenDialog, "the open dialog after Enter on the start button");
  if (dialog == nullptr) return;
  Answer(dialog, IDCANCEL);
  WaitUntil([&gui] { return gui.AllControls(true); }, "the controls enabled after the cancel");
  focus_on(start, "\"Open files and start\" after the second cancel");

  // The default button moves with the focus; Enter on the focused Info button opens the dialog,
  // Enter on its OK closes it, and the focus is back on Info.
  PressKey(VK_TAB);
  focus_on(info_button, "Info after Tab");
  WaitUntil([&] { return IsDefaultButton(info_button) && !IsDefaultButton(start); },
            "the default button moves with the focus to Info");
  for (int showing = 1; showing <= 2; ++showing) {
    const std::string nth = showing == 1 ? "" : " (second time)";
    PressKey(VK_RETURN);
    HWND info = gui.WaitForDialog([](HWND w) { return ClassName(w) == kInfoDialogClass; },
                                  "the info dialog after Enter on Info" + nth);
    if (info == nullptr) return;
    if (showing == 1) CheckInfoDialogGeometry(info);
    focus_on(GetDlgItem(info, kIdBtnOK), "OK in the info dialog" + nth);
    if (showing == 1) {
      PressKey(VK_ESCAPE);
      Sleep(300);
      Check(IsWindowVisible(info) != FALSE, "Escape leaves the info dialog open");
    }
    PressKey(VK_RETURN);
    WaitUntil([info] { return !IsWindowVisible(info); }, "Enter on OK to close the dialog" + nth);
    focus_on(info_button, "Info again after the info dialog" + nth);
    WaitUntil([&] { return IsDefaultButton(info_button); }, "Info still the default button" + nth);
  }

  // From the last control Tab goes round to the first, Shift+Tab back.
  PressKey(VK_TAB);
  focus_on(edit, "the indent field after Tab from Info");
  WaitUntil([&] { return !IsDefaultButton(start) && !IsDefaultButton(info_button); },
            "no default button while the indent field has the focus");
  PressKey(VK_TAB, true);
  focus_on(info_button, "Info after Shift+Tab");
  PressKey(VK_TAB, true);
  focus_on(start, "\"Open files and start\" after Shift+Tab");
  WaitUntil([&] { return IsDefaultButton(start) && !IsDefaultButton(info_button); },
            "the default button moves back to the start button");

  PostMessageA(gui.Main(), WM_CLOSE, 0, 0);
  gui.WaitForExit("closing the window");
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
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  if (mode == "package" && argc == 3) {
    TestUnpackedPackage(argv[2]);
    return test::CheckSummary();
  }
  if (!((mode == "test" || mode == "scale") && argc == 4) &&
      !(mode == "pose" && (pose == "main" || pose == "info"))) {
    std::fputs(
        "usage: brenvik_gui_driver test|scale BIN_DIR SCRATCH_DIR\n"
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
    return test::FailedChecks() == 0 ? 0 : 1;
  }

  struct Group {
    const char* name;
    void (*run)(const Folders&);
    bool at_every_scale;
  };
  const Group groups[] = {{"shown settings", TestShowAndClose, true},
                          {"keyboard", TestKeyboard, true},
                          {"run and info", TestRun, false},
                          {"settings folder", TestFolderForSettings, false}};
  for (const Group& g : groups) {
    if (mode == "scale" && !g.at_every_scale) continue;
    const int before = test::FailedChecks();
    g.run(folders);
    std::printf("%-18s %s\n", g.name, test::FailedChecks() == before ? "ok" : "FAILED");
    std::fflush(stdout);
  }
  return test::CheckSummary(" (" + std::to_string(Scale(96)) + " dpi, " + MainFormFontFace() + ")");
}
