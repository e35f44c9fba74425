#include "gui/qt/Form_Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "engine/U_Brenvik_KRL.h"
#include "gui/MainFormLayout.h"
#include "gui/MainFormLogic.h"
#include "gui/U_ConfigForm.h"
#include "gui/qt/Controls.h"
#include "gui/qt/Form_Info.h"
#include "gui/qt/GuiServices.h"

namespace brenvik {

TBRENVIK_MainForm* BRENVIK_MainForm = nullptr;
TBRENVIK_InfoDialog* BRENVIK_InfoDialog = nullptr;

namespace {

constexpr int kLabelGap = 4;            // at least this much room between a label and its list
constexpr int kCheckBoxIndicator = 24;  // indicator and its spacing, generous for every style

QString FromText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const layout::Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// The named members of the rows of kCapCategories, in its order.
struct CapRowMembers {
  QLabel* TBRENVIK_MainForm::*label;
  QComboBox* TBRENVIK_MainForm::*list;
};
const std::array<CapRowMembers, kCapCategories.size()> kCapRowMembers = {{
    {&TBRENVIK_MainForm::Label3, &TBRENVIK_MainForm::ComboBox_ProgramFlowStrings},
    {&TBRENVIK_MainForm::Label5, &TBRENVIK_MainForm::ComboBox_SetupCommandStrings},
    {&TBRENVIK_MainForm::Label10, &TBRENVIK_MainForm::ComboBox_MotionCommandStrings},
    {&TBRENVIK_MainForm::Label4, &TBRENVIK_MainForm::ComboBox_MathAndFunctionStrings},
    {&TBRENVIK_MainForm::Label6, &TBRENVIK_MainForm::ComboBox_IOCommandStrings},
    {&TBRENVIK_MainForm::Label7, &TBRENVIK_MainForm::ComboBox_TypeDefinitionStrings},
    {&TBRENVIK_MainForm::Label8, &TBRENVIK_MainForm::ComboBox_SystemVariableStrings},
    {&TBRENVIK_MainForm::Label9, &TBRENVIK_MainForm::ComboBox_CorvaneFunctionStrings},
}};

}  // namespace

QFont FittingWindowFont(QFont font, const QStringList& label_texts, const QString& check_box_text) {
  for (int pixel_size = 11; pixel_size > 8; --pixel_size) {
    font.setPixelSize(pixel_size);
    const QFontMetrics metrics(font);
    bool fits = metrics.horizontalAdvance(check_box_text) + kCheckBoxIndicator <=
                layout::kCheckBoxSpacingOperators.at.width;
    for (const QString& text : label_texts) {
      fits = fits && layout::kCapLabelLeft + metrics.horizontalAdvance(text) + kLabelGap <=
                         layout::kCapListLeft;
    }
    if (fits) return font;
  }
  font.setPixelSize(8);
  return font;
}

namespace {

QGroupBox* MakeGroupBox(QWidget* parent, const layout::Control& place) {
  auto* box = new QGroupBox(FromText(place.caption), parent);
  box->setObjectName(FromText(place.name));
  box->setGeometry(ToQRect(place.at));
  return box;
}

// Labels take the size of their text from their left and top edge, as auto-sized labels do.
QLabel* MakeLabel(QWidget* parent, std::string_view name, std::string_view caption,
                  const layout::Rect& at) {
  auto* label = new QLabel(FromText(caption), parent);
  label->setObjectName(FromText(name));
  label->move(at.left, at.top);
  return label;
}

QComboBox* MakeCapModeList(QWidget* parent, std::string_view name, const layout::Rect& at) {
  auto* list = new QComboBox(parent);  // not editable: the user picks one of the items
  list->setObjectName(FromText(name));
  for (std::string_view item : kCapModeItems) list->addItem(FromText(item));
  list->setCurrentIndex(-1);  // the selection comes from ShowSettings
  list->setGeometry(ToQRect(at));
  return list;
}

QPushButton* MakeButton(QWidget* parent, const layout::Control& place) {
  auto* button = new QPushButton(FromText(place.caption), parent);
  button->setObjectName(FromText(place.name));
  button->setAutoDefault(true);  // Enter clicks the button that has the focus
  button->setGeometry(ToQRect(place.at));
  return button;
}

// A filter of the open dialog as Qt's dialog takes it: "name (patterns)", where every file is
// "*" (Windows' "*.*").
QString NameFilter(const layout::FileFilter& filter) {
  QStringList patterns;
  for (std::string_view pattern : filter.patterns) {
    if (!pattern.empty()) patterns << (pattern == "*.*" ? QStringLiteral("*") : FromText(pattern));
  }
  return FromText(filter.name) + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")");
}

}  // namespace

TBRENVIK_MainForm::TBRENVIK_MainForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(FromText(layout::kMainFormName));
  setWindowTitle(FromText(layout::kMainFormCaption));
  resize(layout::kClientWidth, layout::kClientHeight);

  GroupBox_Indent = MakeGroupBox(this, layout::kGroupBoxIndent);
  Label1 =
      MakeLabel(GroupBox_Indent, layout::kLabel1.name, layout::kLabel1.caption, layout::kLabel1.at);
  Spin_IdentWidth = new TSpinEdit(GroupBox_Indent);
  Spin_IdentWidth->setObjectName(FromText(layout::kSpinIdentWidth.name));
  Spin_IdentWidth->setRange(layout::kIndentMinimum, layout::kIndentMaximum);
  Spin_IdentWidth->setSingleStep(layout::kIndentStep);
  Spin_IdentWidth->setValue(layout::kIndentAtStart);
  Spin_IdentWidth->setGeometry(ToQRect(layout::kSpinIdentWidth.at));
  Spin_IdentWidth->setFocusPolicy(Qt::StrongFocus);  // the wheel gives no focus
  Spin_IdentWidth->installEventFilter(this);

  GroupBox_Spacing = MakeGroupBox(this, layout::kGroupBoxSpacing);
  CheckBox_SpacingOperators =
      new QCheckBox(FromText(layout::kCheckBoxSpacingOperators.caption), GroupBox_Spacing);
  CheckBox_SpacingOperators->setObjectName(FromText(layout::kCheckBoxSpacingOperators.name));
  CheckBox_SpacingOperators->setChecked(true);
  CheckBox_SpacingOperators->setGeometry(ToQRect(layout::kCheckBoxSpacingOperators.at));

  GroupBox_Capitalization = MakeGroupBox(this, layout::kGroupBoxCapitalization);
  for (std::size_t row = 0; row < kCapCategories.size(); ++row) {
    const layout::CapRow& cap = layout::kCapRows[row];
    CapModeLabels[row] =
        MakeLabel(GroupBox_Capitalization, cap.label_name, cap.label, layout::CapModeLabelAt(row));
    CapModeLists[row] =
        MakeCapModeList(GroupBox_Capitalization, cap.combo_box, layout::CapModeListAt(row));
    CapModeLists[row]->setFocusPolicy(Qt::StrongFocus);  // the wheel gives no focus
    CapModeLists[row]->installEventFilter(this);
    this->*kCapRowMembers[row].label = CapModeLabels[row];
    this->*kCapRowMembers[row].list = CapModeLists[row];
  }

  Btn_Start = MakeButton(this, layout::kBtnStart);
  Btn_Info = MakeButton(this, layout::kBtnInfo);

  // Qt's own file dialog: it shows the filter names as written and matches the patterns
  // ignoring letter case, as the Windows dialog does, on every desktop.
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (const layout::FileFilter& filter : layout::kOpenFilters) filters << NameFilter(filter);
  OpenDialog1->setNameFilters(filters);
  OpenDialog1->selectNameFilter(OpenDialog1->nameFilters().first());
  OpenDialog1->setSizeGripEnabled(true);

  // Fonts: the window's, inherited by every control, then the labels sized to their text.
  std::vector<QLabel*> labels = {Label1};
  labels.insert(labels.end(), CapModeLabels.begin(), CapModeLabels.end());
  QStringList label_texts;
  for (QLabel* label : labels) label_texts << label->text();
  setFont(FittingWindowFont(DialogFont(11), label_texts, CheckBox_SpacingOperators->text()));
  for (QLabel* label : labels) label->adjustSize();

  // Tab order: the group boxes in order (each with its controls), then the two buttons.
  QWidget::setTabOrder(Spin_IdentWidth, CheckBox_SpacingOperators);
  QWidget* previous = CheckBox_SpacingOperators;
  for (QComboBox* list : CapModeLists) {
    QWidget::setTabOrder(previous, list);
    previous = list;
  }
  QWidget::setTabOrder(previous, Btn_Start);
  QWidget::setTabOrder(Btn_Start, Btn_Info);
  Spin_IdentWidth->setFocus();

  connect(Btn_Start, &QPushButton::clicked, this, &TBRENVIK_MainForm::Btn_StartClick);
  connect(Btn_Info, &QPushButton::clicked, this, &TBRENVIK_MainForm::Btn_InfoClick);
}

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

void TBRENVIK_MainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TBRENVIK_MainForm::FormShow() {
  SetBusy(false);
  ShowSettings(*this, ConfigFilePath(), Settings, BoundReportSink());
}

void TBRENVIK_MainForm::FormClose() {
  StoreSettings(*this, ConfigFilePath(), Settings, BoundReportSink());
}

void TBRENVIK_MainForm::Btn_StartClick() {
  StartButtonClick(*this, ConfigFilePath(), Settings, BoundReportSink());
  // Disabling the button took its focus away; it gets it back, as the control that opened a
  // modal dialog does on Windows.
  Btn_Start->setFocus();
}

bool TBRENVIK_MainForm::eventFilter(QObject* watched, QEvent* event) {
  // The wheel over a list or the indent field that does not have the focus changes nothing:
  // the window is scrolled past, not a setting changed by accident.
  if (event->type() == QEvent::Wheel) {
    auto* control = qobject_cast<QWidget*>(watched);
    if (control != nullptr && !control->hasFocus()) {
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TBRENVIK_MainForm::Btn_InfoClick() {
  if (BRENVIK_InfoDialog != nullptr) BRENVIK_InfoDialog->exec();
}

void TBRENVIK_MainForm::SetBusy(bool busy) {
  Busy = busy;
  for (QWidget* control : BusyControls()) control->setEnabled(!busy);
  QCoreApplication::processEvents();
}

bool TBRENVIK_MainForm::SpacingOperatorsChecked() const {
  return CheckBox_SpacingOperators->isChecked();
}

void TBRENVIK_MainForm::SetSpacingOperatorsChecked(bool checked) {
  CheckBox_SpacingOperators->setChecked(checked);
}

std::string TBRENVIK_MainForm::IndentWidthText() const {
  return Spin_IdentWidth->text().toStdString();
}

void TBRENVIK_MainForm::SetIndentWidthValue(std::int32_t value) {
  Spin_IdentWidth->setValue(value);
}

int TBRENVIK_MainForm::CapModeIndex(std::size_t row) const {
  return CapModeLists.at(row)->currentIndex();
}

void TBRENVIK_MainForm::SetCapModeIndex(std::size_t row, int index) {
  CapModeLists.at(row)->setCurrentIndex(index);
}

bool TBRENVIK_MainForm::PickFiles(std::vector<std::string>& files) {
  QStringList picked;
  const bool ok = Services().PickFiles(*OpenDialog1, picked);
  files.clear();
  for (const QString& path : picked) files.push_back(QFile::encodeName(path).toStdString());
  return ok;
}

TWindowBoxes& TBRENVIK_MainForm::Boxes() { return WindowBoxes(); }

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
  BRENVIK_InfoDialog = new TBRENVIK_InfoDialog(BRENVIK_MainForm);
}

void DestroyForms() {
  delete BRENVIK_MainForm;  // the info dialog goes with it
  BRENVIK_MainForm = nullptr;
  BRENVIK_InfoDialog = nullptr;
}

}  // namespace brenvik
