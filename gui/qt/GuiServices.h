// What the windowed program asks of the desktop, behind one replaceable object: the modal
// message boxes, picking files in the open dialog, and opening web and mail links. The window
// calls only these, so tests can answer them without a person at the screen. Also the report
// sink of the window and the top-level failure box.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <string>

#include "engine/U_Brenvik_KRL.h"
#include "gui/MainFormLogic.h"

class QFileDialog;
class QFont;
class QWidget;

namespace brenvik {

enum class TBoxKind {
  Error,  // the error icon
  Plain,  // no icon
};

class TGuiServices {
 public:
  virtual ~TGuiServices() = default;

  // Shows a modal message box with one OK button and returns when the user has closed it.
  virtual void ShowBox(TBoxKind kind, const QString& caption, const QString& text);

  // Shows the open dialog modally. On OK returns true with the picked files (full paths, in the
  // dialog's order) in `files`; on cancel returns false and leaves `files` empty.
  virtual bool PickFiles(QFileDialog& dialog, QStringList& files);

  // Hands a web or mailto: address to the desktop's handler. Failures are ignored.
  virtual void OpenUrl(const QUrl& url);
};

// The services in use: the real ones unless a test has installed others.
TGuiServices& Services();
// Installs `services` (not owned; must outlive its use), or the real ones again for nullptr.
void SetServices(TGuiServices* services);

// Caption of the error boxes of the engine and of the settings reports.
QString ErrorCaption();
// The application's title: the caption of "Formating done..." and of the top-level failure box.
QString ApplicationTitle();

// Engine text (bytes of file paths and system messages) as shown on the screen.
QString ToScreenText(const std::string& text);

// The program's message boxes, shown through Services().ShowBox: error boxes with the system's
// error caption, "Formating done..." and the top-level failure box with the application's title.
TWindowBoxes& WindowBoxes();

// The window's report sink: trace lines are dropped, every error notice is an error box.
class TGuiReportSink final : public TWindowReportSink {
 public:
  TGuiReportSink() : TWindowReportSink(WindowBoxes()) {}
};

// A sans-serif font close to the classic dialog font's proportions (Arial metrics first), at the
// given height in pixels.
QFont DialogFont(int pixel_size, bool bold = false);

}  // namespace brenvik
