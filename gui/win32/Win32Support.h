// What both Win32 windows of Brenvik_GUI need of the system beyond single controls: the layout
// scale for the screen's DPI, the dialog fonts with their fallbacks, one round of message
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

// The first of `faces` the system has, or the last one when it has none of them (the font
// mapper then picks the nearest).
std::string AvailableFontFace(std::initializer_list<const char*> faces);

// The main window's font face: "MS Sans Serif" where the system has it, else the nearest dialog
// font. (The window's font itself comes from FittingMainFormFont in Form_Main.h.)
std::string MainFormFontFace();
// The info dialog's font: "MS Reference Sans Serif", else the nearest.
std::string InfoDialogFontFace();
// A font of `face` with the given character height at 96 dpi (scaled), ANSI character set.
HFONT MakeFont(const std::string& face, int pixels_at_96_dpi, bool bold = false,
               bool underline = false);
// The same with the height in screen pixels, not scaled.
HFONT MakeFontOfHeight(const std::string& face, int pixels, bool bold = false,
                       bool underline = false);

// The size of `text` drawn in `font`.
SIZE TextSize(HFONT font, const std::string& text);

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

}  // namespace brenvik::win32
