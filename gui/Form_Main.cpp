/*
 * Builds the main window at fixed pixel places, moves the settings between it and the
 * configuration, and runs the formatter over the files the user picks. CreateForms makes the
 * window and then the info dialog as its child. Showing the window fills the controls through
 * ShowSettings; closing it or starting a run writes them back through StoreSettings. A run holds
 * the controls disabled through SetBusy while RunFormatting works, and Btn_StartClick turns
 * whatever escapes from it into a message.
 */
#include "gui/Form_Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <exception>
#include <new>

#include "engine/U_Brenvik_KRL.h"
#include "gui/Controls.h"
#include "gui/Form_Info.h"
#include "gui/GuiServices.h"
#include "gui/U_ConfigForm.h"

namespace brenvik {

// Both pointers are null until CreateForms has run and again after DestroyForms, so code that may
// run outside that span must check them, as Btn_InfoClick does.
TBRENVIK_MainForm* BRENVIK_MainForm = nullptr;
TBRENVIK_InfoDialog* BRENVIK_InfoDialog = nullptr;

namespace {

// The drop-down lists' left edge in their group box; labels left of them must end before it.
constexpr int kListLeft = 272;
// These repeat numbers written out in the constructor (labels at x 13, the check box 356 wide).
// They only feed the width test in FittingWindowFont, so a control moved there needs the same
// change here.
constexpr int kLabelLeft = 13;
constexpr int kLabelGap = 4;
constexpr int kCheckBoxWidth = 356;
constexpr int kCheckBoxIndicator = 24;  // indicator and its spacing, generous for every style

// A list's current index counts in this order: 0 None, 1 Uppercase, 2 Lowercase, and -1 for no
// selection.
const QStringList kCapModeItems = {QStringLiteral("None"), QStringLiteral("Uppercase"),
                                   QStringLiteral("Lowercase")};

}  // namespace

// Tries 11, 10 and 9 pixels and returns the first size at which every text fits. A label may be at
// most 272 - 13 - 4 = 255 pixels wide, the check box text at most 356 - 24 = 332; one text that is
// too wide rejects the size for the whole window.
QFont FittingWindowFont(QFont font, const QStringList& label_texts, const QString& check_box_text) {
  for (int pixel_size = 11; pixel_size > 8; --pixel_size) {
    font.setPixelSize(pixel_size);
    const QFontMetrics metrics(font);
    bool fits = metrics.horizontalAdvance(check_box_text) + kCheckBoxIndicator <= kCheckBoxWidth;
    for (const QString& text : label_texts) {
      fits = fits && kLabelLeft + metrics.horizontalAdvance(text) + kLabelGap <= kListLeft;
    }
    if (fits) return font;
  }
  // The smallest size is returned unmeasured, so there is a result even when a text is still too
  // wide at 8 pixels.
  font.setPixelSize(8);
  return font;
}

namespace {

// The parent given here owns the box and deletes it, which is why no Make function's result is
// ever deleted by hand.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& caption,
                        const QRect& geometry) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  return box;
}

// Labels take the size of their text from their left and top edge, as auto-sized labels do.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(at);
  return label;
}

QComboBox* MakeCapModeList(QWidget* parent, const char* name, const QRect& geometry) {
  auto* list = new QComboBox(parent);  // not editable: the user picks one of the items
  list->setObjectName(QString::fromLatin1(name));
  list->addItems(kCapModeItems);
  // Adding items to an empty list selects the first one, so the selection has to be cleared after
  // addItems, not before.
  list->setCurrentIndex(-1);  // the selection comes from ShowSettings
  list->setGeometry(geometry);
  return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(true);  // Enter clicks the button that has the focus
  button->setGeometry(geometry);
  return button;
}

}  // namespace

TBRENVIK_MainForm::TBRENVIK_MainForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("BRENVIK_MainForm"));
  setWindowTitle(QStringLiteral("Brenvik"));
  resize(kClientWidth, kClientHeight);

  GroupBox_Indent =
      MakeGroupBox(this, "GroupBox_Indent", QStringLiteral("Indent:"), QRect(16, 16, 377, 65));
  Label1 = MakeLabel(GroupBox_Indent, "Label1",
                     QStringLiteral("Number ob space characters per indent:"), QPoint(13, 28));
  // Places inside a group box count from the box's own corner: 272, 24 here is 288, 40 in the
  // window.
  Spin_IdentWidth = new TSpinEdit(GroupBox_Indent);
  Spin_IdentWidth->setObjectName(QStringLiteral("Spin_IdentWidth"));
  Spin_IdentWidth->setRange(0, 100);
  Spin_IdentWidth->setSingleStep(1);
  // This value and the ticked check box below are only starting states, until FormShow calls
  // ShowSettings.
  Spin_IdentWidth->setValue(2);
  Spin_IdentWidth->setGeometry(272, 24, 89, 22);

  GroupBox_Spacing =
      MakeGroupBox(this, "GroupBox_Spacing", QStringLiteral("Spacing:"), QRect(16, 104, 377, 65));
  CheckBox_SpacingOperators =
      new QCheckBox(QStringLiteral("Add space characters to operators like \"= , * / > < ...\""),
                    GroupBox_Spacing);
  CheckBox_SpacingOperators->setObjectName(QStringLiteral("CheckBox_SpacingOperators"));
  CheckBox_SpacingOperators->setChecked(true);
  CheckBox_SpacingOperators->setGeometry(13, 28, 356, 17);

  GroupBox_Capitalization =
      MakeGroupBox(this, "GroupBox_Capitalization", QStringLiteral("Capitalization Strings:"),
                   QRect(16, 192, 377, 225));
  // Eight rows, 24 pixels apart: the list of row n, counted from 0, has its top at 24 + 24 * n and
  // its label 4 pixels lower, so the last row has 192 and 196. The numbers in the label names do
  // not follow the rows.
  QWidget* const caps = GroupBox_Capitalization;
  Label3 = MakeLabel(caps, "Label3", QStringLiteral("Programflow: ( IF, THEN, HALT, ...)"),
                     QPoint(13, 28));
  ComboBox_ProgramFlowStrings =
      MakeCapModeList(caps, "ComboBox_ProgramFlowStrings", QRect(272, 24, 89, 21));
  Label5 = MakeLabel(caps, "Label5", QStringLiteral("Setup Commands: (BASE, INTERRUPT, TOOL, ...)"),
                     QPoint(13, 52));
  ComboBox_SetupCommandStrings =
      MakeCapModeList(caps, "ComboBox_SetupCommandStrings", QRect(272, 48, 89, 21));
  Label10 =
      MakeLabel(caps, "Label10", QStringLiteral("Motion Commands: (BRAKE, PTP, LIN, C_DIS, ...):"),
                QPoint(13, 76));
  ComboBox_MotionCommandStrings =
      MakeCapModeList(caps, "ComboBox_MotionCommandStrings", QRect(272, 72, 89, 21));
  Label4 =
      MakeLabel(caps, "Label4", QStringLiteral("Math and Functions: (AND, ON, TRUE, OR, ...):"),
                QPoint(13, 100));
  ComboBox_MathAndFunctionStrings =
      MakeCapModeList(caps, "ComboBox_MathAndFunctionStrings", QRect(272, 96, 89, 21));
  Label6 = MakeLabel(caps, "Label6", QStringLiteral("IO Commands: (TRIGGER, WAIT, PULSE, ...):"),
                     QPoint(13, 124));
  ComboBox_IOCommandStrings =
      MakeCapModeList(caps, "ComboBox_IOCommandStrings", QRect(272, 120, 89, 21));
  Label7 =
      MakeLabel(caps, "Label7", QStringLiteral("Type Definitions: (AXIS, BOOL, FRAME, INT, ...):"),
                QPoint(13, 148));
  ComboBox_TypeDefinitionStrings =
      MakeCapModeList(caps, "ComboBox_TypeDefinitionStrings", QRect(272, 144, 89, 21));
  Label8 =
      MakeLabel(caps, "Label8", QStringLiteral("System Variables: ($OUT, $TIMER, $FLAG, ...):"),
                QPoint(13, 172));
  ComboBox_SystemVariableStrings =
      MakeCapModeList(caps, "ComboBox_SystemVariableStrings", QRect(272, 168, 89, 21));
  Label9 = MakeLabel(caps, "Label9", QStringLiteral("Corvane Functions: (DREVKOR, QUOSTAR, ...):"),
                     QPoint(13, 196));
  ComboBox_CorvaneFunctionStrings =
      MakeCapModeList(caps, "ComboBox_CorvaneFunctionStrings", QRect(272, 192, 89, 21));

  Btn_Start = MakeButton(this, "Btn_Start", QStringLiteral("Open files and start"),
                         QRect(232, 440, 161, 25));
  Btn_Info = MakeButton(this, "Btn_Info", QStringLiteral("Info"), QRect(16, 440, 49, 25));

  // Qt's own file dialog: it shows the filter names as written and matches the patterns
  // ignoring letter case, as the Windows dialog does, on every desktop.
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  // Qt wants DontUseNativeDialog set before the dialog's other properties. HideNameFilterDetails
  // drops only the last pair of parentheses, so the user reads "KUKA files (*.src, *.dat)" while
  // the patterns come from the dropped part.
  OpenDialog1->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
  OpenDialog1->setNameFilters({QStringLiteral("KUKA files (*.src, *.dat) (*.src *.dat)"),
                               QStringLiteral("All files (*.*) (*)")});
  OpenDialog1->selectNameFilter(OpenDialog1->nameFilters().first());
  OpenDialog1->setSizeGripEnabled(true);

  // Fonts: the window's, inherited by every control, then the labels sized to their text.
  const std::array<QLabel*, 9> labels = {Label1, Label3, Label5, Label10, Label4,
                                         Label6, Label7, Label8, Label9};
  QStringList label_texts;
  for (QLabel* label : labels) label_texts << label->text();
  setFont(FittingWindowFont(DialogFont(11), label_texts, CheckBox_SpacingOperators->text()));
  // Has to follow setFont: adjustSize measures with the font in force, and a label sized earlier
  // would keep the extent of the old font.
  for (QLabel* label : labels) label->adjustSize();

  // Tab order: the group boxes in order (each with its controls), then the two buttons.
  QWidget::setTabOrder(Spin_IdentWidth, CheckBox_SpacingOperators);
  // Each call puts its second control right after its first, so the calls form one chain. A new
  // control needs a link from its predecessor and one to its successor.
  QWidget::setTabOrder(CheckBox_SpacingOperators, ComboBox_ProgramFlowStrings);
  QWidget::setTabOrder(ComboBox_ProgramFlowStrings, ComboBox_SetupCommandStrings);
  QWidget::setTabOrder(ComboBox_SetupCommandStrings, ComboBox_MotionCommandStrings);
  QWidget::setTabOrder(ComboBox_MotionCommandStrings, ComboBox_MathAndFunctionStrings);
  QWidget::setTabOrder(ComboBox_MathAndFunctionStrings, ComboBox_IOCommandStrings);
  QWidget::setTabOrder(ComboBox_IOCommandStrings, ComboBox_TypeDefinitionStrings);
  QWidget::setTabOrder(ComboBox_TypeDefinitionStrings, ComboBox_SystemVariableStrings);
  QWidget::setTabOrder(ComboBox_SystemVariableStrings, ComboBox_CorvaneFunctionStrings);
  QWidget::setTabOrder(ComboBox_CorvaneFunctionStrings, Btn_Start);
  QWidget::setTabOrder(Btn_Start, Btn_Info);
  Spin_IdentWidth->setFocus();

  connect(Btn_Start, &QPushButton::clicked, this, &TBRENVIK_MainForm::Btn_StartClick);
  connect(Btn_Info, &QPushButton::clicked, this, &TBRENVIK_MainForm::Btn_InfoClick);
}

// The group boxes' children are listed too and so get a disabled state of their own; enabling only
// the box would leave them grey. The array size must match the list, because missing entries would
// be null pointers that SetBusy calls through.
std::array<QWidget*, 24> TBRENVIK_MainForm::BusyControls() const {
  return {Btn_Start,
          Btn_Info,
          GroupBox_Capitalization,
          ComboBox_ProgramFlowStrings,
          Label3,
          Label5,
          ComboBox_SetupCommandStrings,
          Label4,
          ComboBox_MathAndFunctionStrings,
          Label6,
          ComboBox_IOCommandStrings,
          Label7,
          ComboBox_TypeDefinitionStrings,
          Label8,
          ComboBox_SystemVariableStrings,
          Label9,
          ComboBox_CorvaneFunctionStrings,
          Label10,
          ComboBox_MotionCommandStrings,
          GroupBox_Spacing,
          CheckBox_SpacingOperators,
          GroupBox_Indent,
          Label1,
          Spin_IdentWidth};
}

void TBRENVIK_MainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show is the window coming back from being minimised, not being shown.
  if (!event->spontaneous()) FormShow();
}

// Saves the settings while the controls still exist; the window object itself is deleted in
// DestroyForms.
void TBRENVIK_MainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TBRENVIK_MainForm::FormShow() {
  SetBusy(false);
  ShowSettings(*this);
}

void TBRENVIK_MainForm::FormClose() { StoreSettings(*this); }

// The inner handler enables the controls again before the outer one shows its message, so the
// window is not left grey behind the box. std::bad_alloc derives from std::exception and must
// therefore be caught first to get its own text.
void TBRENVIK_MainForm::Btn_StartClick() {
  // The top-level handler: a failure that escapes the run (exhausted memory) is shown, and the
  // window stays usable.
  try {
    SetBusy(true);
    try {
      RunFormatting();
    } catch (...) {
      SetBusy(false);
      throw;
    }
    SetBusy(false);
  } catch (const std::bad_alloc&) {
    ShowException(QStringLiteral("Out of memory."));
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown failure."));
  }
}

void TBRENVIK_MainForm::RunFormatting() {
  // The settings are written before the dialog opens, so a run formats with exactly what the
  // window showed, and a cancelled dialog still saves them.
  StoreSettings(*this);
  QStringList files;
  if (!Services().PickFiles(*OpenDialog1, files)) return;
  const qsizetype count = files.size();
  for (qsizetype i = 0; i < count; ++i) {
    // The name is converted to the system's 8-bit file name encoding. An exception here ends the
    // loop: the files after it are not formatted and the closing message is not shown.
    FormatSourceFile(QFile::encodeName(files[i]).toStdString());
  }
  Services().ShowBox(TBoxKind::Plain, ApplicationTitle(), QStringLiteral("Formating done..."));
}

void TBRENVIK_MainForm::Btn_InfoClick() {
  if (BRENVIK_InfoDialog != nullptr) BRENVIK_InfoDialog->exec();
}

void TBRENVIK_MainForm::SetBusy(bool busy) {
  Busy = busy;
  for (QWidget* control : BusyControls()) control->setEnabled(!busy);
  // Lets the changed controls repaint before formatting occupies the thread. It comes after the
  // loop so that a click already waiting on Btn_Start meets a disabled button and cannot start a
  // second run.
  QCoreApplication::processEvents();
}

// Centres within the area left free by task bars and docks: a 400 × 400 window in an area of 1920
// × 1040 at 0, 0 goes to 760, 320. Without a screen the window stays where it is.
void TBRENVIK_MainForm::CentreOnScreen() {
  const QScreen* screen =
      this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  QRect frame = geometry();
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

void CreateForms() {
  BRENVIK_MainForm = new TBRENVIK_MainForm();
  // Needs the main window first, since it becomes the dialog's parent and owner.
  BRENVIK_InfoDialog = new TBRENVIK_InfoDialog(BRENVIK_MainForm);
}

void DestroyForms() {
  delete BRENVIK_MainForm;  // the info dialog goes with it
  BRENVIK_MainForm = nullptr;
  // The dialog was deleted with its parent, so its pointer is only cleared; deleting it as well
  // would free it twice.
  BRENVIK_InfoDialog = nullptr;
}

}  // namespace brenvik
