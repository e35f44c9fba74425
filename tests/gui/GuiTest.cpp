// Tests of Brenvik_GUI: the real main window and info dialog, headless on Qt's offscreen
// platform. The file picking and the message boxes go through a fake of the desktop services
// in most tests; a few answer the real modal dialogs through the ModalDriver.
//
// The window reads and writes the Brenvik.ini beside the running program, which is this test
// binary in a folder of its own; every test starts without that file.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cstdlib>
#include <new>

#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "engine/U_Brenvik_KRL.h"
#include "gui/MainFormLayout.h"
#include "gui/U_ConfigForm.h"
#include "gui/qt/Controls.h"
#include "gui/qt/Form_Info.h"
#include "gui/qt/Form_Main.h"
#include "gui/qt/GuiServices.h"
#include "tests/gui/ModalDriver.h"

namespace brenvik::test {

namespace {

// One message box as the window asked for it, with the state of the window at that moment.
struct Box {
  TBoxKind kind;
  QString caption;
  QString text;
  bool all_disabled;  // every one of the 24 controls disabled while the box was up
  bool busy;
};

bool AllDisabled() {
  for (QWidget* control : BRENVIK_MainForm->BusyControls()) {
    if (control->isEnabled()) return false;
  }
  return true;
}

bool AllEnabled() {
  for (QWidget* control : BRENVIK_MainForm->BusyControls()) {
    if (!control->isEnabled()) return false;
  }
  return true;
}

// Desktop services of a test: records every box and link; picks the files it was given (or
// cancels); passes boxes or the file dialog on to the real ones when asked to.
class FakeServices final : public TGuiServices {
 public:
  void ShowBox(TBoxKind kind, const QString& caption, const QString& text) override {
    boxes.push_back({kind, caption, text, AllDisabled(), BRENVIK_MainForm->Busy});
    if (real_boxes) TGuiServices::ShowBox(kind, caption, text);
  }
  bool PickFiles(QFileDialog& dialog, QStringList& files) override {
    ++picks;
    settings_file_at_pick = ConfigFileExists();
    if (real_picker) return TGuiServices::PickFiles(dialog, files);
    files = pick;
    return !cancel;
  }
  void OpenUrl(const QUrl& url) override { urls << url.toString(); }

  QStringList pick;
  bool cancel = false;
  bool real_boxes = false;
  bool real_picker = false;
  int picks = 0;
  bool settings_file_at_pick = false;
  std::vector<Box> boxes;
  QStringList urls;
};

// The window's own sink, with the files the engine opened recorded in order; can fail like
// exhausted memory when the n-th file is opened.
class RecordingSink final : public ReportSink {
 public:
  void DebugLine(const std::string& text) override {
    const std::string prefix = "Debug: Open file \"";
    if (text.rfind(prefix, 0) == 0) {
      opened << QString::fromStdString(text.substr(prefix.size(), text.size() - prefix.size() - 2));
      if (opened.size() == fail_at_open) throw std::bad_alloc();
    }
    window_sink.DebugLine(text);
  }
  void ErrorNotice(const std::string& text) override { window_sink.ErrorNotice(text); }

  TGuiReportSink window_sink;
  QStringList opened;
  qsizetype fail_at_open = -1;
};

QString SettingsPath() { return QString::fromStdString(ConfigFilePath()); }

void WriteSettingsFile(const QByteArray& text) {
  QFile file(SettingsPath());
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// The settings the file holds now, read the way the programs read it.
TSettings SettingsInFile() {
  const TSettings saved = Settings;
  Settings = TSettings{};
  Settings.IndentWidth = -12345;  // differs from every value a test stores
  const bool loaded = LoadConfig();
  const TSettings read = Settings;
  Settings = saved;
  if (!loaded) QTest::qFail("the settings file is missing or unreadable", __FILE__, __LINE__);
  return read;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return file.readAll();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QString Describe(const std::vector<Box>& boxes) {
  QStringList lines;
  for (const Box& box : boxes) lines << box.caption + QStringLiteral(" | ") + box.text;
  return lines.join(QStringLiteral("\n"));
}

QPushButton* OkButtonOf(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  return box != nullptr ? qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)) : nullptr;
}

// A KRL program whose middle line the formatter indents.
const QByteArray kProgram = "DEF demo()\r\nHALT\r\nEND\r\n";

}  // namespace

class GuiTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void capModeIndexMapping();
  void spinEditReadsByIntegerRule_data();
  void spinEditReadsByIntegerRule();

  void layoutFollowsTheTable();
  void tabOrderFollowsTheTable();
  void noCaptionClippedOrOverlapping();
  void widerFontShrinksUntilCaptionsFit();

  void defaultsShownAndFirstCancelledClickCreatesFile();
  void indentOutsideRangeShownAndStoredInRange_data();
  void indentOutsideRangeShownAndStoredInRange();
  void modeTextsInAnyLetterCase();
  void spinTextThatIsNoNumberStoredAsZero_data();
  void spinTextThatIsNoNumberStoredAsZero();
  void spinEditRefusesLettersAndCorrectsOnLeaving();
  void closingWritesSettingsAsShown();
  void unwritableSettingsReportedAndRunGoesOn();

  void threeFilesSecondUnreadable();
  void filesKeysUsedByRunAndKeptBySaves();
  void escapedFailureShownAndWindowStaysUsable();
  void realBoxesWhileRunning();
  void realFileDialogFiltersAndCancel();
  void realFileDialogPicksFiles();
  void focusBackOnStartAfterRunOrCancel();
  void wheelOverUnfocusedListOrSpinEditChangesNothing();

  void infoDialogShowsVersionAndKeepsPlace();
  void infoDialogEscapeLinksAndEnter();
  void infoDialogNeverPlacedAboveOrLeftOfTheScreen();
  void modalDriverWatchdogClosesUnansweredDialog();

 private:
  TBRENVIK_MainForm* ShowMainForm();

  // A fresh folder of its own for every test.
  QString Path(const QString& name) const { return folder_ + QLatin1Char('/') + name; }

  FakeServices services_;
  RecordingSink sink_;
  QTemporaryDir dir_;
  QString folder_;
  int tests_run_ = 0;
};

void GuiTest::init() {
  folder_ = dir_.filePath(QString::number(++tests_run_));
  QVERIFY(QDir().mkpath(folder_));
  QFile::remove(SettingsPath());
  SetDefaultSettings();
  services_ = FakeServices();
  SetServices(&services_);
  sink_.opened.clear();
  sink_.fail_at_open = -1;
  BindReportSink(&sink_);
  CreateForms();
}

void GuiTest::cleanup() {
  DestroyForms();
  SetServices(nullptr);
  BindReportSink(nullptr);
  QFile::remove(SettingsPath());
  QDir().rmdir(SettingsPath());  // left by a failed test that put a folder there
}

TBRENVIK_MainForm* GuiTest::ShowMainForm() {
  BRENVIK_MainForm->show();
  if (!QTest::qWaitForWindowExposed(BRENVIK_MainForm)) return nullptr;
  return BRENVIK_MainForm;
}

// ---- Pure routines -----------------------------------------------------------------------

void GuiTest::capModeIndexMapping() {
  QCOMPARE(CapModeToIndex(CapitalizationMode::None), 0);
  QCOMPARE(CapModeToIndex(CapitalizationMode::Uppercase), 1);
  QCOMPARE(CapModeToIndex(CapitalizationMode::Lowercase), 2);
  QCOMPARE(CapModeToIndex(static_cast<CapitalizationMode>(7)), 0);
  QCOMPARE(IndexToCapMode(0), CapitalizationMode::None);
  QCOMPARE(IndexToCapMode(1), CapitalizationMode::Uppercase);
  QCOMPARE(IndexToCapMode(2), CapitalizationMode::Lowercase);
  QCOMPARE(IndexToCapMode(-1), CapitalizationMode::None);  // no item selected
  QCOMPARE(IndexToCapMode(3), CapitalizationMode::None);
}

void GuiTest::spinEditReadsByIntegerRule_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("value");
  QTest::newRow("plain") << "42" << 42;
  QTest::newRow("empty field") << "" << 0;
  QTest::newRow("lone minus") << "-" << 0;
  QTest::newRow("lone plus") << "+" << 0;
  QTest::newRow("leading blanks") << "  7" << 7;
  QTest::newRow("trailing blank") << "7 " << 0;
  QTest::newRow("above range, not limited") << "250" << 250;
  QTest::newRow("negative, not limited") << "-3" << -3;
  QTest::newRow("hexadecimal") << "$10" << 16;
  QTest::newRow("decimal separator") << "1.5" << 0;
  QTest::newRow("letters") << "abc" << 0;
}

void GuiTest::spinEditReadsByIntegerRule() {
  QFETCH(QString, text);
  QFETCH(int, value);
  QCOMPARE(SpinEditValue(text.toStdString(), 0), value);
}

// ---- Layout ------------------------------------------------------------------------------

// The places and captions as drawn, written out here rather than read from gui/MainFormLayout.h:
// a change to the layout of the main window or the info dialog fails here.
void GuiTest::layoutFollowsTheTable() {
  TBRENVIK_MainForm& form = *BRENVIK_MainForm;
  QCOMPARE(form.windowTitle(), QStringLiteral("Brenvik"));
  QCOMPARE(form.size(), QSize(411, 483));  // 419 x 517 less a Windows frame

  struct Control {
    const char* name;
    QRect geometry;
    const char* parent;
  };
  const Control controls[] = {
      {"GroupBox_Indent", {16, 16, 377, 65}, "BRENVIK_MainForm"},
      {"Spin_IdentWidth", {272, 24, 89, 22}, "GroupBox_Indent"},
      {"GroupBox_Spacing", {16, 104, 377, 65}, "BRENVIK_MainForm"},
      {"CheckBox_SpacingOperators", {13, 28, 356, 17}, "GroupBox_Spacing"},
      {"GroupBox_Capitalization", {16, 192, 377, 225}, "BRENVIK_MainForm"},
      {"ComboBox_ProgramFlowStrings", {272, 24, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_SetupCommandStrings", {272, 48, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_MotionCommandStrings", {272, 72, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_MathAndFunctionStrings", {272, 96, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_IOCommandStrings", {272, 120, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_TypeDefinitionStrings", {272, 144, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_SystemVariableStrings", {272, 168, 89, 21}, "GroupBox_Capitalization"},
      {"ComboBox_CorvaneFunctionStrings", {272, 192, 89, 21}, "GroupBox_Capitalization"},
      {"Btn_Start", {232, 440, 161, 25}, "BRENVIK_MainForm"},
      {"Btn_Info", {16, 440, 49, 25}, "BRENVIK_MainForm"},
  };
  for (const Control& c : controls) {
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(c.name));
    QVERIFY2(widget != nullptr, c.name);
    QCOMPARE(widget->geometry(), c.geometry);
    QCOMPARE(widget->parentWidget()->objectName(), QString::fromLatin1(c.parent));
  }

  // Labels are sized to their text from their left and top edge.
  const std::pair<const char*, QPoint> labels[] = {
      {"Label1", {13, 28}},  {"Label3", {13, 28}},  {"Label5", {13, 52}},
      {"Label10", {13, 76}}, {"Label4", {13, 100}}, {"Label6", {13, 124}},
      {"Label7", {13, 148}}, {"Label8", {13, 172}}, {"Label9", {13, 196}},
  };
  for (const auto& [name, at] : labels) {
    auto* label = form.findChild<QLabel*>(QString::fromLatin1(name));
    QVERIFY2(label != nullptr, name);
    QCOMPARE(label->pos(), at);
  }

  QCOMPARE(form.GroupBox_Indent->title(), QStringLiteral("Indent:"));
  QCOMPARE(form.GroupBox_Spacing->title(), QStringLiteral("Spacing:"));
  QCOMPARE(form.GroupBox_Capitalization->title(), QStringLiteral("Capitalization Strings:"));
  QCOMPARE(form.Label1->text(), QStringLiteral("Number ob space characters per indent:"));
  QCOMPARE(form.CheckBox_SpacingOperators->text(),
           QStringLiteral("Add space characters to operators like \"= , * / > < ...\""));
  QCOMPARE(form.Label10->text(), QStringLiteral("Motion Commands: (BRAKE, PTP, LIN, C_DIS, ...):"));
  QCOMPARE(form.Label9->text(), QStringLiteral("Corvane Functions: (DREVKOR, QUOSTAR, ...):"));
  QCOMPARE(form.Btn_Start->text(), QStringLiteral("Open files and start"));
  QCOMPARE(form.Btn_Info->text(), QStringLiteral("Info"));

  QCOMPARE(form.Spin_IdentWidth->minimum(), 0);
  QCOMPARE(form.Spin_IdentWidth->maximum(), 100);
  QCOMPARE(form.Spin_IdentWidth->singleStep(), 1);
  const auto lists = form.GroupBox_Capitalization->findChildren<QComboBox*>();
  QCOMPARE(lists.size(), 8);
  for (QComboBox* list : lists) {
    QVERIFY(!list->isEditable());
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(0), QStringLiteral("None"));
    QCOMPARE(list->itemText(1), QStringLiteral("Uppercase"));
    QCOMPARE(list->itemText(2), QStringLiteral("Lowercase"));
    QCOMPARE(list->currentIndex(), -1);  // before ShowSettings nothing is selected
  }

  // The open dialog: Qt's own, several existing files, filters as the user sees them.
  QFileDialog& dialog = *form.OpenDialog1;
  QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
  QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
  QCOMPARE(dialog.nameFilters().size(), 2);
  QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("KUKA files (*.src, *.dat)"));

  // The info dialog.
  TBRENVIK_InfoDialog& info = *BRENVIK_InfoDialog;
  QCOMPARE(info.windowTitle(), QStringLiteral("Info"));
  QCOMPARE(info.size(), QSize(488, 123));
  QCOMPARE(info.minimumSize(), info.maximumSize());
  QVERIFY(!(info.windowFlags() & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(info.windowFlags() & Qt::WindowMaximizeButtonHint));
  QCOMPARE(info.Label4->text(), QStringLiteral("Brenvik"));
  QCOMPARE(info.Label4->geometry(), QRect(13, 11, 396, 30));
  QCOMPARE(info.Label_Version->geometry(), QRect(413, 11, 59, 30));
  QCOMPARE(info.Label_Version->text(), QStringLiteral("V 0.0.0"));  // until it is shown
  QCOMPARE(info.Image1->geometry(), QRect(16, 40, 65, 57));
  QCOMPARE(info.Image1->pixmap().size(), QSize(48, 48));
  QCOMPARE(info.Btn_OK->geometry(), QRect(384, 88, 91, 25));
  QCOMPARE(info.Label_CopyRight->text(), QString::fromUtf8(kAuthorCredit.data()));
  QCOMPARE(info.Label_www_2->text(), QString::fromUtf8(kWebAddress.data()));
  QCOMPARE(info.Label_Email_2->text(), QString::fromUtf8(kEmailAddress.data()));
  QCOMPARE(info.Label_www_2->cursor().shape(), Qt::PointingHandCursor);
  QVERIFY(info.Label_Email_2->font().underline());
  QCOMPARE(info.Label_www_2->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

void GuiTest::tabOrderFollowsTheTable() {
  TBRENVIK_MainForm& form = *BRENVIK_MainForm;
  const QWidget* expected[] = {form.Spin_IdentWidth,
                               form.CheckBox_SpacingOperators,
                               form.ComboBox_ProgramFlowStrings,
                               form.ComboBox_SetupCommandStrings,
                               form.ComboBox_MotionCommandStrings,
                               form.ComboBox_MathAndFunctionStrings,
                               form.ComboBox_IOCommandStrings,
                               form.ComboBox_TypeDefinitionStrings,
                               form.ComboBox_SystemVariableStrings,
                               form.ComboBox_CorvaneFunctionStrings,
                               form.Btn_Start,
                               form.Btn_Info,
                               form.Spin_IdentWidth};
  // Walk the focus chain, skipping what cannot take the focus by the Tab key (the spin edit's
  // inner line edit is part of the spin edit).
  QWidget* current = form.Spin_IdentWidth;
  for (std::size_t i = 1; i < std::size(expected); ++i) {
    QWidget* next = current->nextInFocusChain();
    while (next != expected[i] &&
           (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy() != nullptr ||
            qobject_cast<QLineEdit*>(next) != nullptr || next->window() != &form ||
            next == &form)) {
      next = next->nextInFocusChain();
    }
    QVERIFY2(next == expected[i],
             qPrintable(QStringLiteral("position %1: %2").arg(i).arg(next->objectName())));
    current = next;
  }
  // In the info dialog only OK takes the focus.
  for (QWidget* child : BRENVIK_InfoDialog->findChildren<QWidget*>()) {
    if (child != BRENVIK_InfoDialog->Btn_OK) {
      QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
    }
  }
}

// Where a control draws: a label only where its text or picture lands, every other control in
// its whole rectangle.
QRect DrawnRect(QWidget* widget) {
  auto* label = qobject_cast<QLabel*>(widget);
  if (label == nullptr) return widget->geometry();
  const QSize content = label->pixmap().isNull() ? label->fontMetrics().size(0, label->text())
                                                 : label->pixmap().deviceIndependentSize().toSize();
  return QStyle::alignedRect(label->layoutDirection(), label->alignment(), content,
                             label->geometry());
}

// Fonts differ between desktops; whatever font is in use, every caption must show in full and
// nothing may be drawn over anything else.
void GuiTest::noCaptionClippedOrOverlapping() {
  QVERIFY(ShowMainForm());
  const auto check_window = [](QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(window) || widget->isWindow()) continue;
      const QString name = widget->objectName();
      if (name.isEmpty() || name.startsWith(QStringLiteral("qt_"))) continue;  // inner parts
      QWidget* parent = widget->parentWidget();
      QVERIFY2(parent->rect().contains(widget->geometry()),
               qPrintable(name + " leaves its parent"));
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY2(label->geometry().contains(DrawnRect(label)), qPrintable(name + " is clipped"));
      }
      if (auto* button = qobject_cast<QPushButton*>(widget)) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) +
                           (button->icon().isNull() ? 0 : button->iconSize().width() + 4) + 8;
        QVERIFY2(button->width() >= needed, qPrintable(name + " is too narrow for its caption"));
      }
      if (auto* check_box = qobject_cast<QCheckBox*>(widget)) {
        QVERIFY2(check_box->width() >= check_box->sizeHint().width(),
                 qPrintable(name + " is too narrow for its caption"));
      }
      if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        QVERIFY2(box->width() > box->fontMetrics().horizontalAdvance(box->title()) + 16,
                 qPrintable(name + " clips its title"));
      }
      if (auto* list = qobject_cast<QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, list);
        for (int i = 0; i < list->count(); ++i) {
          QVERIFY2(field.width() >= list->fontMetrics().horizontalAdvance(list->itemText(i)),
                   qPrintable(name + " clips " + list->itemText(i)));
        }
      }
      for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling == widget || sibling->isWindow() || !sibling->isVisibleTo(window) ||
            sibling->objectName().isEmpty() || sibling->objectName().startsWith("qt_")) {
          continue;
        }
        QVERIFY2(!DrawnRect(widget).intersects(DrawnRect(sibling)),
                 qPrintable(name + " overlaps " + sibling->objectName()));
      }
    }
  };
  check_window(BRENVIK_MainForm);
  check_window(BRENVIK_InfoDialog);
}

// DejaVu Sans, on every Debian desktop, is far wider than the font the layout was drawn for: at
// 11 pixels the longest labels would run into the lists.
void GuiTest::widerFontShrinksUntilCaptionsFit() {
  QFont wide(QStringLiteral("DejaVu Sans"));
  if (QFontInfo(wide).family() != QStringLiteral("DejaVu Sans"))
    QSKIP("DejaVu Sans is not installed");
  TBRENVIK_MainForm& form = *BRENVIK_MainForm;
  QStringList texts;
  for (QLabel* label : form.GroupBox_Capitalization->findChildren<QLabel*>())
    texts << label->text();
  texts << form.Label1->text();
  wide.setPixelSize(11);
  const int widest_at_11 = [&] {
    int widest = 0;
    for (const QString& text : texts)
      widest = qMax(widest, QFontMetrics(wide).horizontalAdvance(text));
    return widest;
  }();
  QVERIFY2(layout::kCapLabelLeft + widest_at_11 > layout::kCapListLeft,
           "the case this test is about: too wide at 11 pixels");

  const QFont fitted = FittingWindowFont(wide, texts, form.CheckBox_SpacingOperators->text());
  QVERIFY(fitted.pixelSize() < 11);
  QVERIFY(fitted.pixelSize() >= 9);
  for (const QString& text : texts) {
    QVERIFY2(
        layout::kCapLabelLeft + QFontMetrics(fitted).horizontalAdvance(text) < layout::kCapListLeft,
        qPrintable(text));
  }
  // The font the window picked itself fits without shrinking where it has Arial metrics.
  if (QFontInfo(form.font()).family() == QStringLiteral("Liberation Sans")) {
    QCOMPARE(form.font().pixelSize(), 11);
  }
}

// ---- Settings between file and window ----------------------------------------------------

void GuiTest::defaultsShownAndFirstCancelledClickCreatesFile() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  QVERIFY(!form->Busy);
  QVERIFY(AllEnabled());
  QVERIFY(form->CheckBox_SpacingOperators->isChecked());
  QCOMPARE(form->Spin_IdentWidth->text(), QStringLiteral("2"));
  for (QComboBox* list :
       {form->ComboBox_ProgramFlowStrings, form->ComboBox_SetupCommandStrings,
        form->ComboBox_MotionCommandStrings, form->ComboBox_MathAndFunctionStrings,
        form->ComboBox_IOCommandStrings, form->ComboBox_TypeDefinitionStrings,
        form->ComboBox_SystemVariableStrings}) {
    QCOMPARE(list->currentText(), QStringLiteral("Uppercase"));
  }
  QCOMPARE(form->ComboBox_CorvaneFunctionStrings->currentText(), QStringLiteral("None"));
  QVERIFY(!QFile::exists(SettingsPath()));

  services_.cancel = true;
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QCOMPARE(services_.picks, 1);
  QVERIFY2(services_.settings_file_at_pick, "settings written before the dialog opens");
  QVERIFY2(services_.boxes.empty(), qPrintable(Describe(services_.boxes)));
  QVERIFY(sink_.opened.isEmpty());
  QVERIFY(!form->Busy);
  QVERIFY(AllEnabled());
  QCOMPARE(SettingsInFile(), TSettings{});  // the start-up defaults, as shown
}

void GuiTest::indentOutsideRangeShownAndStoredInRange_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<int>("shown");
  QTest::newRow("above") << QByteArray("250") << 100;
  QTest::newRow("below") << QByteArray("-3") << 0;
  QTest::newRow("hexadecimal") << QByteArray("$20") << 32;
}

void GuiTest::indentOutsideRangeShownAndStoredInRange() {
  QFETCH(QByteArray, stored);
  QFETCH(int, shown);
  WriteSettingsFile("[Indent]\r\nIndentWidth=" + stored + "\r\n");
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  QCOMPARE(form->Spin_IdentWidth->text(), QString::number(shown));
  services_.cancel = true;
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QCOMPARE(SettingsInFile().IndentWidth, shown);
}

void GuiTest::modeTextsInAnyLetterCase() {
  WriteSettingsFile(
      "[Spacing]\r\nSpacingOperators=0\r\n"
      "[Capitalization]\r\n"
      "CAP_ProgramFlowStrings=lowercase\r\n"
      "CAP_SetupCommandStrings=UPPERCASE\r\n"
      "CAP_MotionCommandStrings=Upper\r\n"
      "CAP_MathAndFunctionStrings=LowerCase\r\n"
      "CAP_IOCommandStrings=None\r\n"
      "CAP_CorvaneFunctionStrings=uPPERcASE\r\n");
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  QVERIFY(!form->CheckBox_SpacingOperators->isChecked());
  QCOMPARE(form->ComboBox_ProgramFlowStrings->currentText(), QStringLiteral("Lowercase"));
  QCOMPARE(form->ComboBox_SetupCommandStrings->currentText(), QStringLiteral("Uppercase"));
  QCOMPARE(form->ComboBox_MotionCommandStrings->currentText(), QStringLiteral("None"));
  QCOMPARE(form->ComboBox_MathAndFunctionStrings->currentText(), QStringLiteral("Lowercase"));
  QCOMPARE(form->ComboBox_IOCommandStrings->currentText(), QStringLiteral("None"));
  QCOMPARE(form->ComboBox_TypeDefinitionStrings->currentText(), QStringLiteral("None"));  // missing
  QCOMPARE(form->ComboBox_CorvaneFunctionStrings->currentText(), QStringLiteral("Uppercase"));
}

void GuiTest::spinTextThatIsNoNumberStoredAsZero_data() {
  QTest::addColumn<QString>("typed");
  QTest::newRow("empty field") << QString();
  QTest::newRow("lone minus") << QStringLiteral("-");
}

void GuiTest::spinTextThatIsNoNumberStoredAsZero() {
  QFETCH(QString, typed);
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  TSpinEdit* spin = form->Spin_IdentWidth;
  spin->setFocus();
  spin->selectAll();
  QTest::keyClick(spin, Qt::Key_Backspace);
  QTest::keyClicks(spin, typed);
  QCOMPARE(form->Spin_IdentWidth->text(), typed);
  // Closing with the field still being edited stores what it reads.
  form->close();
  QCOMPARE(SettingsInFile().IndentWidth, 0);
}

void GuiTest::spinEditRefusesLettersAndCorrectsOnLeaving() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  TSpinEdit* spin = form->Spin_IdentWidth;
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, QStringLiteral("2x5a0"));  // the letters are refused
  QCOMPARE(form->Spin_IdentWidth->text(), QStringLiteral("250"));
  QCOMPARE(form->Spin_IdentWidth->Value(), 250);  // reading does not limit
  // Leaving the field brings the number into the range.
  form->Spin_IdentWidth->clearFocus();
  QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(form->Spin_IdentWidth, &focus_out);
  QCOMPARE(form->Spin_IdentWidth->text(), QStringLiteral("100"));
  QCOMPARE(form->Spin_IdentWidth->Value(), 100);
  // The arrow keys step within the range.
  QTest::keyClick(spin, Qt::Key_Up);
  QCOMPARE(form->Spin_IdentWidth->Value(), 100);
  QTest::keyClick(spin, Qt::Key_Down);
  QCOMPARE(form->Spin_IdentWidth->Value(), 99);
}

void GuiTest::closingWritesSettingsAsShown() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  form->CheckBox_SpacingOperators->setChecked(false);
  form->Spin_IdentWidth->setValue(4);
  form->ComboBox_MotionCommandStrings->setCurrentIndex(2);
  form->ComboBox_CorvaneFunctionStrings->setCurrentIndex(1);
  QVERIFY(!QFile::exists(SettingsPath()));
  QVERIFY(form->close());
  TSettings expected;
  expected.SpacingOperators = false;
  expected.IndentWidth = 4;
  expected.CAP_MotionCommandStrings = CapitalizationMode::Lowercase;
  expected.CAP_CorvaneFunctionStrings = CapitalizationMode::Uppercase;
  QCOMPARE(SettingsInFile(), expected);
  QVERIFY(services_.boxes.empty());
}

// A settings file that cannot be read or written is reported in a box; the run goes on to the
// dialog.
void GuiTest::unwritableSettingsReportedAndRunGoesOn() {
  // A directory where the file should be: neither readable as settings nor writable.
  QVERIFY(QDir().mkpath(SettingsPath()));
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  QCOMPARE(services_.boxes.size(), std::size_t{1});  // reading it, when the window opened
  services_.cancel = true;
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QDir().rmdir(SettingsPath());
  QCOMPARE(services_.picks, 1);
  QCOMPARE(services_.boxes.size(), std::size_t{2});
  QVERIFY2(services_.boxes[0].text.contains(QStringLiteral("reading")),
           qPrintable(services_.boxes[0].text));
  const Box& box = services_.boxes[1];
  QCOMPARE(box.kind, TBoxKind::Error);
  QVERIFY2(box.text.contains(SettingsPath()), qPrintable(box.text));
  QVERIFY2(box.text.contains(QStringLiteral("writing")), qPrintable(box.text));
  QVERIFY(box.all_disabled);
  QVERIFY(AllEnabled());
}

// ---- Runs --------------------------------------------------------------------------------

void GuiTest::threeFilesSecondUnreadable() {
  const QString first = Path(QStringLiteral("first.src"));
  const QString second = Path(QStringLiteral("second.src"));  // a folder: no file
  const QString third = Path(QStringLiteral("third.dat"));
  WriteFile(first, kProgram);
  QVERIFY(QDir().mkpath(second));
  WriteFile(third, kProgram);

  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  services_.pick = {first, second, third};
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);

  QCOMPARE(sink_.opened, QStringList({first, second, third}));
  QCOMPARE(services_.boxes.size(), std::size_t{2});
  QCOMPARE(services_.boxes[0].kind, TBoxKind::Error);
  QCOMPARE(services_.boxes[0].caption, ErrorCaption());
  QCOMPARE(services_.boxes[0].text, QStringLiteral("File \"%1\" do not exist!").arg(second));
  QCOMPARE(services_.boxes[1].kind, TBoxKind::Plain);
  QCOMPARE(services_.boxes[1].caption, ApplicationTitle());
  QCOMPARE(services_.boxes[1].text, QStringLiteral("Formating done..."));
  for (const Box& box : services_.boxes) {
    QVERIFY(box.busy);
    QVERIFY(box.all_disabled);
  }
  QVERIFY(!form->Busy);
  QVERIFY(AllEnabled());

  for (const QString& path : {first, third}) {
    QCOMPARE(FileBytes(path + QStringLiteral("~")), kProgram);
    QVERIFY2(FileBytes(path).contains("\r\n  HALT\r\n"), FileBytes(path).constData());
  }
}

// The keys set by hand have no control: the window's run formats with them, and its saves (at
// the run, at closing) leave them in the file as they stand.
void GuiTest::filesKeysUsedByRunAndKeptBySaves() {
  const QByteArray files_section =
      "[Files]\r\nLineEnd=LF\r\nBackup=0\r\nControllerLines=Keep\r\n"
      "[Indent]\r\nEmptyLines=Empty\r\nTrailingBlanks=Remove\r\n";
  WriteSettingsFile(files_section);
  const QString program = Path(QStringLiteral("p.src"));
  WriteFile(program, "DEF demo()\r\nHALT \r\n \r\n;FOLD f;%{PE}\r\n x=1 \r\n;ENDFOLD\r\nEND\r\n");
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  services_.pick = {program};
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QCOMPARE(FileBytes(program),
           QByteArray("DEF demo()\n  HALT\n\n;FOLD f;%{PE}\n x=1 \n;ENDFOLD\nEND\n"));
  QVERIFY(!QFile::exists(program + QStringLiteral("~")));
  const auto kept = [&] {
    const QByteArray saved = FileBytes(SettingsPath());
    return saved.startsWith("[Files]\r\nLineEnd=LF\r\nBackup=0\r\nControllerLines=Keep\r\n") &&
           saved.contains("EmptyLines=Empty\r\nTrailingBlanks=Remove\r\n");
  };
  QVERIFY2(kept(), FileBytes(SettingsPath()).constData());
  QVERIFY(form->close());
  QVERIFY2(kept(), FileBytes(SettingsPath()).constData());
  const TSettings in_file = SettingsInFile();
  QCOMPARE(in_file.LineEnd, TLineEnd::LF);
  QVERIFY(!in_file.Backup);
  QVERIFY(in_file.ControllerLines == TControllerLines::Keep);
  QVERIFY(in_file.EmptyLines == TEmptyLines::Empty);
  QVERIFY(in_file.TrailingBlanks == TTrailingBlanks::Remove);
}

void GuiTest::escapedFailureShownAndWindowStaysUsable() {
  const QString first = Path(QStringLiteral("one.src"));
  const QString second = Path(QStringLiteral("two.src"));
  const QString third = Path(QStringLiteral("three.src"));
  for (const QString& path : {first, second, third}) WriteFile(path, kProgram);

  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  services_.pick = {first, second, third};
  sink_.fail_at_open = 2;
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);

  // The files' flushes are made together: the second file's lines reach the sink only once the
  // first is finished, at the end of the run, and the third was formatted by then. The lines of
  // the files after the failing one are still written as the run ends.
  QCOMPARE(sink_.opened, QStringList({first, second, third}));
  QCOMPARE(services_.boxes.size(), std::size_t{1});
  QCOMPARE(services_.boxes[0].kind, TBoxKind::Error);
  QCOMPARE(services_.boxes[0].caption, ApplicationTitle());
  QCOMPARE(services_.boxes[0].text, QStringLiteral("Out of memory."));
  QVERIFY(!services_.boxes[0].busy);  // shown by the top-level handler, after SetBusy(false)
  QVERIFY(!form->Busy);
  QVERIFY(AllEnabled());
  QVERIFY(QFile::exists(third + QStringLiteral("~")));

  // The window still works.
  sink_.fail_at_open = -1;
  sink_.opened.clear();
  services_.boxes.clear();
  services_.pick = {third};
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QCOMPARE(sink_.opened, QStringList({third}));
  QCOMPARE(services_.boxes.size(), std::size_t{1});
  QCOMPARE(services_.boxes[0].text, QStringLiteral("Formating done..."));
}

// The real message boxes: the error box and "Formating done..." are modal, the run waits for
// them, and all 24 controls stay disabled until the last one is closed.
void GuiTest::realBoxesWhileRunning() {
  const QString first = Path(QStringLiteral("a.src"));
  const QString missing = Path(QStringLiteral("missing.src"));
  const QString third = Path(QStringLiteral("c.src"));
  WriteFile(first, kProgram);
  WriteFile(third, kProgram);

  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  services_.real_boxes = true;
  services_.pick = {first, missing, third};

  ModalDriver driver;
  driver.Then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    driver.Check(box != nullptr, QStringLiteral("an error box comes first"));
    if (box == nullptr) return true;
    driver.Check(box->icon() == QMessageBox::Critical, QStringLiteral("error icon"));
    driver.Check(box->text() == QStringLiteral("File \"%1\" do not exist!").arg(missing),
                 QStringLiteral("error text: ") + box->text());
    driver.Check(box->buttons().size() == 1, QStringLiteral("one button"));
    driver.Check(sink_.opened == QStringList({first, missing}), QStringLiteral("third not yet"));
    driver.Check(AllDisabled(), QStringLiteral("controls disabled under the error box"));
    OkButtonOf(modal)->click();
    return true;
  });
  driver.Then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr || box->text() != QStringLiteral("Formating done...")) return false;
    driver.Check(box->icon() == QMessageBox::NoIcon, QStringLiteral("no icon"));
    driver.Check(box->windowTitle() == ApplicationTitle(), QStringLiteral("application title"));
    driver.Check(sink_.opened == QStringList({first, missing, third}), QStringLiteral("order"));
    driver.Check(AllDisabled(), QStringLiteral("all 24 controls disabled while done is shown"));
    driver.Check(QApplication::activeModalWidget() == box, QStringLiteral("box is modal"));
    OkButtonOf(modal)->click();
    return true;
  });
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QVERIFY2(driver.Problems().isEmpty(), qPrintable(driver.Problems().join("; ")));
  QVERIFY(AllEnabled());
  QVERIFY(FileBytes(third).contains("\r\n  HALT\r\n"));
}

// The real open dialog: the two filters as the user sees them, the KUKA filter matching names in
// any letter case, and a cancel that formats nothing and shows nothing.
void GuiTest::realFileDialogFiltersAndCancel() {
  for (const char* name : {"PROG.SRC", "data.Dat", "lower.src", "notes.txt", "src"}) {
    WriteFile(Path(QString::fromLatin1(name)), kProgram);
  }
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  services_.real_picker = true;
  services_.real_boxes = true;
  form->OpenDialog1->setDirectory(folder_);

  ModalDriver driver;
  driver.Then([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return false;
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    driver.Check(types != nullptr, QStringLiteral("filter list"));
    if (types != nullptr) {
      QStringList shown;
      for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
      driver.Check(shown == QStringList({QStringLiteral("KUKA files (*.src, *.dat)"),
                                         QStringLiteral("All files (*.*)")}),
                   QStringLiteral("filters shown: ") + shown.join(" | "));
      driver.Check(types->currentIndex() == 0, QStringLiteral("first filter preselected"));
    }
    driver.Check(AllDisabled(), QStringLiteral("controls disabled while picking"));
    driver.Check(QFileInfo::exists(SettingsPath()), QStringLiteral("settings already written"));
    return true;
  });
  driver.Then([&](QWidget* modal) {
    // The listing fills in the background; wait until it shows the folder's files.
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    auto* view =
        dialog != nullptr ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
    if (view == nullptr) return false;
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
      names << view->model()->index(row, 0, root).data().toString();
    }
    names.sort();
    if (names.size() < 3) return false;
    driver.Check(names == QStringList({QStringLiteral("PROG.SRC"), QStringLiteral("data.Dat"),
                                       QStringLiteral("lower.src")}),
                 QStringLiteral("listed: ") + names.join(" | "));
    dialog->reject();
    return true;
  });
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QVERIFY2(driver.Problems().isEmpty(), qPrintable(driver.Problems().join("; ")));
  QVERIFY2(services_.boxes.empty(), qPrintable(Describe(services_.boxes)));
  QVERIFY(sink_.opened.isEmpty());
  QVERIFY(!QFile::exists(Path(QStringLiteral("PROG.SRC~"))));
  QVERIFY(AllEnabled());
}

void GuiTest::realFileDialogPicksFiles() {
  const QString upper = Path(QStringLiteral("UPPER.SRC"));
  const QString data = Path(QStringLiteral("cell.dat"));
  WriteFile(upper, kProgram);
  WriteFile(data, kProgram);
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  services_.real_picker = true;
  services_.real_boxes = true;
  form->OpenDialog1->setDirectory(folder_);

  ModalDriver driver;
  driver.Then([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) return false;
    auto* name_edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    driver.Check(name_edit != nullptr, QStringLiteral("file name field"));
    if (name_edit == nullptr) return true;
    name_edit->setText(QStringLiteral("\"UPPER.SRC\" \"cell.dat\""));
    QTest::keyClick(name_edit, Qt::Key_Return);
    return true;
  });
  driver.Then([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    driver.Check(box->text() == QStringLiteral("Formating done..."), box->text());
    OkButtonOf(modal)->click();
    return true;
  });
  QTest::mouseClick(form->Btn_Start, Qt::LeftButton);
  QVERIFY2(driver.Problems().isEmpty(), qPrintable(driver.Problems().join("; ")));
  QCOMPARE(sink_.opened, QStringList({upper, data}));
  QCOMPARE(FileBytes(upper + QStringLiteral("~")), kProgram);
  QCOMPARE(FileBytes(data + QStringLiteral("~")), kProgram);
}

// ---- Keyboard focus and mouse wheel ------------------------------------------------------

// After a run or a cancelled dialog the focus is back on the button that started it, as Windows
// does for the control that opened a modal dialog; it used to land in the indent field, where a
// typed digit overwrote the value.
void GuiTest::focusBackOnStartAfterRunOrCancel() {
  const QString file = Path(QStringLiteral("focus.src"));
  WriteFile(file, kProgram);
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form));
  for (const bool cancel : {true, false}) {
    services_.cancel = cancel;
    services_.pick = {file};
    form->Btn_Start->setFocus();
    QTest::keyClick(form->Btn_Start, Qt::Key_Space);  // the keyboard's click
    QCOMPARE(services_.picks, cancel ? 1 : 2);
    QVERIFY2(QApplication::focusWidget() == form->Btn_Start,
             qPrintable(QStringLiteral("focus on %1 after a %2")
                            .arg(QApplication::focusWidget() != nullptr
                                     ? QApplication::focusWidget()->objectName()
                                     : QStringLiteral("nothing"),
                                 cancel ? QStringLiteral("cancel") : QStringLiteral("run"))));
  }
}

// One notch of the wheel over a list or the indent field that does not have the focus used to
// change a setting that was then saved; it changes nothing now. With the focus, it steps.
void GuiTest::wheelOverUnfocusedListOrSpinEditChangesNothing() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form));
  const auto notch = [](QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
  };
  QComboBox* list = form->ComboBox_SetupCommandStrings;
  TSpinEdit* spin = form->Spin_IdentWidth;
  form->Btn_Start->setFocus();
  notch(list);
  notch(spin);
  QCOMPARE(list->currentIndex(), 1);
  QCOMPARE(spin->text(), QStringLiteral("2"));
  QCOMPARE(QApplication::focusWidget(), form->Btn_Start);  // the wheel takes no focus either

  list->setFocus();
  notch(list);
  QCOMPARE(list->currentIndex(), 2);
  spin->setFocus();
  notch(spin);
  QCOMPARE(spin->text(), QStringLiteral("1"));
}

// ---- Info dialog -------------------------------------------------------------------------

void GuiTest::infoDialogShowsVersionAndKeepsPlace() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  form->move(300, 200);
  TBRENVIK_InfoDialog* info = BRENVIK_InfoDialog;
  QPoint first_place;

  ModalDriver driver;
  driver.Then([&](QWidget* modal) {
    if (modal != info) return false;
    driver.Check(info->Label_Version->text() == QString::fromUtf8(kVersionText.data()),
                 QStringLiteral("version"));
    driver.Check(!form->Btn_Info->isEnabled() || QApplication::activeModalWidget() == info,
                 QStringLiteral("main window blocked"));
    first_place = info->pos();
    const QPoint centre = form->geometry().center();
    // Within the few pixels of frame the platform may add once the dialog is on the screen.
    driver.Check(qAbs(info->geometry().center().x() - centre.x()) <= 4 &&
                     qAbs(info->geometry().center().y() - centre.y()) <= 4,
                 QStringLiteral("first showing centred over the main window: %1,%2 vs %3,%4")
                     .arg(info->geometry().center().x())
                     .arg(info->geometry().center().y())
                     .arg(centre.x())
                     .arg(centre.y()));
    info->Label_Version->setText(QStringLiteral("V 0.0.0"));
    info->move(first_place + QPoint(40, 30));  // the user moves it
    info->Btn_OK->click();
    return true;
  });
  QTest::mouseClick(form->Btn_Info, Qt::LeftButton);
  QVERIFY(!info->isVisible());
  QVERIFY(driver.Done());

  driver.Then([&](QWidget* modal) {
    if (modal != info) return false;
    driver.Check(info->Label_Version->text() == QString::fromUtf8(kVersionText.data()),
                 QStringLiteral("version on the second showing"));
    driver.Check(info->pos() == first_place + QPoint(40, 30), QStringLiteral("kept its place"));
    info->Btn_OK->click();
    return true;
  });
  QTest::mouseClick(form->Btn_Info, Qt::LeftButton);
  QVERIFY2(driver.Problems().isEmpty(), qPrintable(driver.Problems().join("; ")));
}

void GuiTest::infoDialogEscapeLinksAndEnter() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  TBRENVIK_InfoDialog* info = BRENVIK_InfoDialog;
  int phase = 0;

  ModalDriver driver;
  driver.Then([&](QWidget* modal) {
    if (modal != info || !info->isVisible()) return false;
    driver.Check(QApplication::focusWidget() == info->Btn_OK || info->focusWidget() == info->Btn_OK,
                 QStringLiteral("OK has the focus"));
    QTest::keyClick(info->Btn_OK, Qt::Key_Escape);
    phase = 1;
    return true;
  });
  driver.Then([&](QWidget* modal) {
    driver.Check(modal == info && info->isVisible(), QStringLiteral("Escape leaves it open"));
    QTest::mouseClick(info->Label_www_2, Qt::LeftButton);
    QTest::mouseClick(info->Label_Email_2, Qt::LeftButton);
    phase = 2;
    return true;
  });
  driver.Then([&](QWidget* modal) {
    driver.Check(modal == info && info->isVisible(), QStringLiteral("a link click leaves it open"));
    QTest::keyClick(info->Btn_OK, Qt::Key_Return);
    phase = 3;
    return true;
  });
  QTest::mouseClick(form->Btn_Info, Qt::LeftButton);
  QVERIFY2(driver.Problems().isEmpty(), qPrintable(driver.Problems().join("; ")));
  QCOMPARE(phase, 3);
  QVERIFY2(!info->isVisible(), "Enter closes it");
  QCOMPARE(services_.urls,
           QStringList({QStringLiteral("https://brenvik.example.org"),
                        QStringLiteral("mailto:brenvik@example.org?subject=Brenvik_V") +
                            QString::fromUtf8(kVersion.data())}));
}

// Centred over a main window that hangs off the screen's top left corner, the dialog would start
// at negative coordinates; it starts at 0 instead.
void GuiTest::infoDialogNeverPlacedAboveOrLeftOfTheScreen() {
  TBRENVIK_MainForm* form = ShowMainForm();
  QVERIFY(form);
  form->move(-300, -200);
  TBRENVIK_InfoDialog* info = BRENVIK_InfoDialog;
  QPoint place(-1, -1);
  ModalDriver driver;
  driver.Then([&](QWidget* modal) {
    if (modal != info) return false;
    place = info->pos();
    info->Btn_OK->click();
    return true;
  });
  QTest::mouseClick(form->Btn_Info, Qt::LeftButton);
  QVERIFY2(driver.Problems().isEmpty(), qPrintable(driver.Problems().join("; ")));
  QCOMPARE(place, QPoint(0, 0));
}

// The watchdog is what keeps a broken test from hanging the whole run.
void GuiTest::modalDriverWatchdogClosesUnansweredDialog() {
  ModalDriver driver(300);
  driver.Then([](QWidget*) { return false; });  // never satisfied
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("never answered"),
                  QMessageBox::Ok);
  box.exec();  // returns only because the watchdog closes it
  QVERIFY(driver.TimedOut());
  QVERIFY(driver.Problems().contains(QStringLiteral("watchdog: modal dialog left unanswered")));
}

}  // namespace brenvik::test

// Headless unless told otherwise, with a private runtime folder as Qt expects one.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QByteArray runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime = QDir::tempPath().toLocal8Bit() + "/brenvik-gui-test-XXXXXX";
    if (::mkdtemp(runtime.data()) != nullptr) qputenv("XDG_RUNTIME_DIR", runtime);  // mode 0700
  }
  brenvik::SetDefaultSettings();
  QApplication app(argc, argv);
  brenvik::test::GuiTest test;
  const int status = QTest::qExec(&test, argc, argv);
  if (!runtime.isEmpty()) QDir(QString::fromLocal8Bit(runtime)).removeRecursively();
  return status;
}

#include "GuiTest.moc"
