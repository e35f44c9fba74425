// The info dialog of Brenvik_GUI on the Win32 API: product name, version, the maker's credit,
// and links to the maker's web page and to a new e-mail through the Windows shell. Created
// hidden once, shown modally from the main window, hidden again when closed.
#pragma once

#include "gui/win32/Win32Support.h"

namespace brenvik::win32 {

class TBRENVIK_InfoDialog final {
 public:
  // Registers the window class and creates the dialog, hidden, owned by `owner`.
  TBRENVIK_InfoDialog(HINSTANCE instance, HWND owner);
  ~TBRENVIK_InfoDialog();
  TBRENVIK_InfoDialog(const TBRENVIK_InfoDialog&) = delete;
  TBRENVIK_InfoDialog& operator=(const TBRENVIK_InfoDialog&) = delete;

  HWND Handle() const { return window_; }

  // Event handlers.
  void FormShow();
  void Btn_OKClick();
  void Label_www_2Click();
  void Label_Email_2Click();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void CreateControls();

  HINSTANCE instance_;
  HWND owner_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;  // 12 pixels: the dialog's own
  HFONT title_font_ = nullptr;
  HFONT text_font_ = nullptr;
  HFONT link_font_ = nullptr;
  HICON picture_ = nullptr;
  HICON ok_glyph_ = nullptr;
  TDialogFocus focus_;
  bool placed_ = false;  // the first showing centres the dialog; later ones keep its place
};

}  // namespace brenvik::win32
