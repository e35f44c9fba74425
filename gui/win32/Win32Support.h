// What both Win32 windows of Brenvik_GUI need of the system beyond single controls: the layout
// scale for the screen's DPI, the dialog fonts with their fallbacks, measuring a caption as its
// control draws it, the keyboard focus and default button of a dialog, one round of message
// processing, showing a window modally, the application's title, and the message boxes.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <initializer_list>
#include <string>

#include "gui/MainFormLogic.h"

namespace brenvik::win32 {

// The layouts are given in pixels at 96 dpi; this scales one such length to the screen's DPI.
int Scale(int pixels_at_96_dpi);

// The first of `faces` the system has in about the size a character height of
// `pixels_at_96_dpi` takes at the screen's DPI, or the last one when it has none of them (the
// font mapper then picks the nearest).
std::string AvailableFontFace(std::initializer_list<const char*> faces, int pixels_at_96_dpi);

// The main window's character height at 96 dpi (8 points).
inline constexpr int kMainFormFontPixels = 11;
// The main window's font face: "MS Sans Serif" where the system has it in the size the DPI asks
// for, else the nearest dialog font.
std::string MainFormFontFace();
// The info dialog's font: "MS Reference Sans Serif", else the nearest.
std::string InfoDialogFontFace();
// A font of `face` with the given character height at 96 dpi (scaled), ANSI character set.
HFONT MakeFont(const std::string& face, int pixels_at_96_dpi, bool bold = false,
               bool underline = false);

// The rectangle of `control` in the client area of `window` (also for windows of another
// process).
RECT RectIn(HWND window, HWND control);

// The text flags a static control of `style` draws its caption with (DrawText).
UINT StaticTextFormat(DWORD style);
// The size `text` takes when `control` draws it with its own font on its own device context
// (DrawText with DT_CALCRECT and the flags the control uses), wrapped at `wrap_width` pixels
// where the flags wrap words.
SIZE DrawnTextSize(HWND control, const std::string& text, UINT format, int wrap_width);
// The outer size a static control needs to show its caption on one line: the drawn text plus
// the frame its styles add.
SIZE StaticControlSize(HWND control);

// Keyboard focus and default push button for a window that is no dialog but is worked like one
// (IsDialogMessage in the message loop). It remembers the control that last had the focus and
// gives the focus back to it when the window is activated again or is given the focus itself,
// so the keyboard goes on where it was; it keeps the default push button (BS_DEFPUSHBUTTON) on
// the push button that has the focus, else on the button set by DM_SETDEFID (none by default),
// so Enter clicks the focused button however the focus got there; and it moves the focus for
// WM_NEXTDLGCTL. Every control that takes the focus must tell its parent (push buttons and check
// boxes need BS_NOTIFY; edits and combo boxes notify anyway).
class TDialogFocus final {
 public:
  // Called first by the window procedure; true when the message was handled, with its result.
  bool Handle(HWND window, UINT message, WPARAM w, LPARAM l, LRESULT& result);
  // Gives the focus to the remembered control when it can take it, else to the first control
  // that can. Returns false when no control can take the focus.
  bool RestoreFocus(HWND window);
  // Makes `control` the remembered control and gives it the focus now (activating the window
  // when no window of the program is active), unless the window is hidden or the control
  // disabled; then it gets the focus when the window is activated.
  void FocusControl(HWND window, HWND control);

 private:
  void Noticed(HWND window, HWND focus);
  void MarkDefaultButton(HWND window, HWND focus) const;

  HWND remembered_ = nullptr;
  int default_id_ = 0;  // DM_SETDEFID; 0: no default button of its own
};

// Processes every waiting message once, then returns. A quit message is put back for the
// message loop.
void ProcessMessages();

// Shows `window` modally over `owner`: the owner takes no input until `window` is hidden again,
// which its own handlers do. Keyboard navigation works inside `window` meanwhile.
void ShowModal(HWND window, HWND owner);

// The application's title: the program file's name without its extension ("Brenvik_GUI").
std::string ApplicationTitle();

// The window's text as bytes.
std::string WindowText(HWND window);

// The message boxes of the program: task-modal (every window of the program is blocked), centred
// on the screen, one OK button.
class TMessageBoxes final : public TWindowBoxes {
 public:
  void ShowErrorBox(const std::string& text) override;
  void ShowMessageBox(const std::string& text) override;
  void ShowFailureBox(const std::string& text) override;
};
TMessageBoxes& MessageBoxes();

// The window procedure of a window that belongs to an object of `Form`, which passes itself as
// the creation parameter: on WM_NCCREATE the object is remembered in the window and its
// `window` member set, on WM_NCDESTROY both are forgotten, and every message between goes to
// its `handle`. No failure may cross the system's code on its way back to the message loop: the
// top-level handler (RunProtected) shows it in a box, and the window stays usable.
template <class Form>
LRESULT DispatchToForm(HWND window, UINT message, WPARAM w, LPARAM l, HWND Form::*window_member,
                       LRESULT (Form::*handle)(UINT, WPARAM, LPARAM)) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
    form->*window_member = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcA(window, message, w, l);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    form->*window_member = nullptr;
    return DefWindowProcA(window, message, w, l);
  }
  LRESULT result = 0;
  RunProtected(MessageBoxes(), [&] { result = (form->*handle)(message, w, l); });
  return result;
}

}  // namespace brenvik::win32
