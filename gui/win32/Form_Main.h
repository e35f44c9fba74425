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

// The main window's font. The layout was drawn for an 11-pixel font of narrow proportions
// (scaled with the DPI); where the font at hand is wider, or does not grow in proportion with
// the DPI, this is the largest smaller height at which every label still ends before the lists
// and the check box shows its whole caption. The caller owns the font.
HFONT FittingMainFormFont();

class TBRENVIK_MainForm final : public TRunWindow {
 public:
  // Registers the window class and creates the window, hidden, with all its controls.
  explicit TBRENVIK_MainForm(HINSTANCE instance);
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
  bool shown_ = false;
};

}  // namespace brenvik::win32
