// Renders the main window and the info dialog to PNG files for doc/Brenvik_GUI.md:
//   brenvik_gui_screenshots OUTDIR
// Each window is drawn by itself (its client area) with the start-up defaults shown.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "config/U_Config.h"
#include "gui/qt/Form_Info.h"
#include "gui/qt/Form_Main.h"
#include "gui/qt/GuiServices.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  SetDefaultSettings();
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  CreateForms();
  BRENVIK_MainForm->show();  // FormShow: the defaults, as no settings file lies beside this tool
  BRENVIK_InfoDialog->show();
  QApplication::processEvents();
  const bool ok = BRENVIK_MainForm->grab().save(out + QStringLiteral("/main-window.png")) &&
                  BRENVIK_InfoDialog->grab().save(out + QStringLiteral("/info-dialog.png"));
  DestroyForms();
  if (!ok) {
    std::fprintf(stderr, "cannot write the pictures to %s\n", argv[1]);
    return 1;
  }
  return 0;
}
