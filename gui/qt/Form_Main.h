// The main window of Brenvik_GUI: the options as controls, the start button that stores them,
// lets the user pick files and formats them one after the other, and the info button.
#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "gui/MainFormLogic.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPushButton;

namespace brenvik {

class TSpinEdit;

// The Qt window only reads and writes its controls; where they stand is gui/MainFormLayout, what
// the handlers do is gui/MainFormLogic and gui/U_ConfigForm, all shared with the Windows window.
// Its size is the layout's client area (the window manager adds its own frame around it).
class TBRENVIK_MainForm : public QWidget, public TRunWindow {
  Q_OBJECT
 public:
  explicit TBRENVIK_MainForm(QWidget* parent = nullptr);

  // Controls, named as in the layout. Children of the window; never null.
  QGroupBox* GroupBox_Indent;
  QLabel* Label1;
  TSpinEdit* Spin_IdentWidth;
  QGroupBox* GroupBox_Spacing;
  QCheckBox* CheckBox_SpacingOperators;
  QGroupBox* GroupBox_Capitalization;
  QLabel* Label3;
  QComboBox* ComboBox_ProgramFlowStrings;
  QLabel* Label5;
  QComboBox* ComboBox_SetupCommandStrings;
  QLabel* Label10;
  QComboBox* ComboBox_MotionCommandStrings;
  QLabel* Label4;
  QComboBox* ComboBox_MathAndFunctionStrings;
  QLabel* Label6;
  QComboBox* ComboBox_IOCommandStrings;
  QLabel* Label7;
  QComboBox* ComboBox_TypeDefinitionStrings;
  QLabel* Label8;
  QComboBox* ComboBox_SystemVariableStrings;
  QLabel* Label9;
  QComboBox* ComboBox_CorvaneFunctionStrings;
  QPushButton* Btn_Start;
  QPushButton* Btn_Info;
  QFileDialog* OpenDialog1;  // the open dialog, kept so it remembers its folder and filter

  // The labels and drop-down lists of the rows of kCapCategories, in its order (the same
  // controls as the named members above).
  std::array<QLabel*, kCapCategories.size()> CapModeLabels;
  std::array<QComboBox*, kCapCategories.size()> CapModeLists;

  // The value last given to SetBusy; every control of BusyControls() is enabled exactly when it
  // is false.
  bool Busy = false;

  // The 24 controls SetBusy switches, in the order it switches them.
  std::array<QWidget*, 24> BusyControls() const;

  // Event handlers.
  void FormShow();
  void FormClose();
  void Btn_StartClick();
  void Btn_InfoClick();

  // Enables (false) or disables (true) every visible control, each by itself so that it shows
  // its disabled look, then processes the waiting events once so the new state is drawn.
  void SetBusy(bool busy) override;

  // TRunWindow: the control values, the open dialog and the boxes.
  bool SpacingOperatorsChecked() const override;
  void SetSpacingOperatorsChecked(bool checked) override;
  std::string IndentWidthText() const override;
  void SetIndentWidthValue(std::int32_t value) override;
  int CapModeIndex(std::size_t row) const override;
  void SetCapModeIndex(std::size_t row, int index) override;
  bool PickFiles(std::vector<std::string>& files) override;
  TWindowBoxes& Boxes() override;

  // Moves the window so that its client area is centred on its screen.
  void CentreOnScreen();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The layout was drawn for an 11-pixel font of narrow proportions. Returns `font` at that height,
// or at the largest smaller one with which every label text fits the room left of the lists and
// the check box caption fits the check box, so that no caption runs into the control beside it
// on a desktop whose fonts are wider.
QFont FittingWindowFont(QFont font, const QStringList& label_texts, const QString& check_box_text);

// The two windows of the program, created once at start (CreateForms) and destroyed at the end.
extern TBRENVIK_MainForm* BRENVIK_MainForm;
class TBRENVIK_InfoDialog;
extern TBRENVIK_InfoDialog* BRENVIK_InfoDialog;

// Creates the main window and then the hidden info dialog (owned by the main window).
void CreateForms();
// Destroys both windows.
void DestroyForms();

}  // namespace brenvik
