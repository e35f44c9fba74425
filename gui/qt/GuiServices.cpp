/*
 * Carries the window's requests for boxes, file picking and links to Qt through one replaceable
 * object. Services() is looked up afresh for every box, so an object installed with SetServices
 * also receives those raised through a WindowBoxes() reference taken earlier. The adapter behind
 * that reference only chooses icon and caption and turns the engine's bytes into text.
 */
#include "gui/qt/GuiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>

#include "config/U_Config.h"
#include "gui/qt/Form_Main.h"

namespace brenvik {

void TGuiServices::ShowBox(TBoxKind kind, const QString& caption, const QString& text) {
  // Owned by the main window when there is one, so that the box stays above it on every window
  // manager; modal for the whole application either way.
  QMessageBox box(kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::Ok, BRENVIK_MainForm);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool TGuiServices::PickFiles(QFileDialog& dialog, QStringList& files) {
  files.clear();
  if (dialog.exec() != QDialog::Accepted) return false;
  files = dialog.selectedFiles();
  return true;
}

void TGuiServices::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

namespace {

TGuiServices& RealServices() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // after a replacement has been installed and removed.
  static TGuiServices services;
  return services;
}

TGuiServices* g_services = nullptr;

}  // namespace

TGuiServices& Services() { return g_services != nullptr ? *g_services : RealServices(); }

void SetServices(TGuiServices* services) { g_services = services; }

QString ErrorCaption() { return QApplication::translate("Brenvik", "Error"); }

QString ApplicationTitle() { return QApplication::applicationDisplayName(); }

// Decoding can replace bytes that are invalid in the local encoding, so the result is for display,
// not for opening the file again.
QString ToScreenText(const std::string& text) { return QString::fromLocal8Bit(text); }

namespace {

class TQtBoxes final : public TWindowBoxes {
 public:
  void ShowErrorBox(const std::string& text) override {
    Services().ShowBox(TBoxKind::Error, ErrorCaption(), ToScreenText(text));
  }
  void ShowMessageBox(const std::string& text) override {
    Services().ShowBox(TBoxKind::Plain, ApplicationTitle(), ToScreenText(text));
  }
  void ShowFailureBox(const std::string& text) override {
    Services().ShowBox(TBoxKind::Error, ApplicationTitle(), ToScreenText(text));
  }
};

}  // namespace

TWindowBoxes& WindowBoxes() {
  static TQtBoxes boxes;
  return boxes;
}

QFont DialogFont(int pixel_size, bool bold) {
  QFont font;
  // Tried in order; the style hint guides the choice when none is installed.
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                    QStringLiteral("Arial"), QStringLiteral("Helvetica")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixel_size);
  font.setBold(bold);
  return font;
}

}  // namespace brenvik
