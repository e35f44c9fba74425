// The main window of Brenvik_GUI on the Win32 API: the options as real Windows controls (group
// boxes, labels, list-only drop-down lists, a check box, an edit with up-down buttons, push
// buttons), the system's open dialog and message boxes. It only reads and writes its controls;
// the handlers' work is gui/MainFormLogic and gui/U_ConfigForm, shared with the Qt window.
#pragma once

#include <string>
#include <vector>

#include "gui/win32/Win32Support.h"

namespace brenvik::win32 {

class TBRENVIK_InfoDialog;

class TBRENVIK_MainForm final : public TRunWindow {
 public:
  // Registers the window class and creates the window, hidden, with all its controls. Its font
  // is the face of MainFormFontFace with a character height of `font_height` pixels at 96 dpi
  // (kMainFormFontPixels; a test may ask for a larger one), scaled with the DPI. The layout was
  // drawn for that font at 96 dpi; where a caption drawn in the font at hand needs more room (a
  // wider face, or one that does not grow in proportion with the DPI), the window widens rather
  // than cut it.
  explicit TBRENVIK_MainForm(HINSTANCE instance, int font_height = kMainFormFontPixels);
  ~TBRENVIK_MainForm() override;
  TBRENVIK_MainForm(const TBRENVIK_MainForm&) = delete;
  TBRENVIK_MainForm& operator=(const TBRENVIK_MainForm&) = delete;

  HWND Handle() const { return window_; }
  void SetInfoDialog(TBRENVIK_InfoDialog* dialog) { info_dialog_ = dialog; }
  // Shows the window centred on the screen's work area (FormShow runs the first time).
  void ShowCentred();

  // The value last given to SetBusy.
  bool Busy = false;

  // Event handlers.
  void FormShow();
  void FormClose();
  void Btn_StartClick();
  void Btn_InfoClick();

  // TRunWindow.
  void SetBusy(bool busy) override;
  bool PickFiles(std::vector<std::string>& files) override;
  TWindowBoxes& Boxes() override { return MessageBoxes(); }
  bool SpacingOperatorsChecked() const override;
  void SetSpacingOperatorsChecked(bool checked) override;
  std::string IndentWidthText() const override;
  void SetIndentWidthValue(std::int32_t value) override;
  int CapModeIndex(std::size_t row) const override;
  void SetCapModeIndex(std::size_t row, int index) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK SpinEditProc(HWND edit, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                       DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void CreateControls();
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  // Corrects a number typed outside 0..100 to the nearest bound, text that is no number to 0.
  void CorrectSpinEdit();

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  TBRENVIK_InfoDialog* info_dialog_ = nullptr;
  TDialogFocus focus_;
  bool shown_ = false;
};

}  // namespace brenvik::win32
