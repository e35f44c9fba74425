// Brenvik_GUI: the windowed program. Start-up: default settings, the application object, the
// report sink, the two windows; then the event loop, which shows the main window first.
#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"
#include "gui/qt/AppIcon.h"
#include "gui/qt/Form_Main.h"
#include "gui/qt/GuiServices.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  // Closed standard streams on the null device, a file-size limit or a closed standard output
  // failing a write instead of ending the program, and no file left half written by an
  // interruption (platform::StartProgram).
  platform::StartProgram();
  SetDefaultSettings();

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("brenvik"));
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  QApplication::setWindowIcon(icon);

  // The engine's and the settings' error notices appear in error boxes.
  TGuiReportSink sink;
  BindReportSink(&sink);

  CreateForms();
  BRENVIK_MainForm->CentreOnScreen();
  BRENVIK_MainForm->show();  // runs FormShow
  const int status = QApplication::exec();

  // The settings were written when the window closed; nothing is left to do but tidy up.
  DestroyForms();
  BindReportSink(nullptr);
  return status;
}
