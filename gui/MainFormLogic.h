// What the main window does, for every window toolkit: the run of the start button, the report
// sink that turns the error notices of the engine and of the settings into error boxes, and the
// top-level handler for a failure that escapes an event handler. Knows no
// toolkit: a window supplies its controls, its dialogs and its boxes through TRunWindow and
// TWindowBoxes, and only reads and writes controls itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/U_Brenvik_KRL.h"
#include "gui/U_ConfigForm.h"

namespace brenvik {

// The modal message boxes of the windowed program. Each has one OK button and returns when the
// user has closed it.
class TWindowBoxes {
 public:
  virtual ~TWindowBoxes() = default;
  // The error icon and the system's caption for errors: engine and settings reports.
  virtual void ShowErrorBox(const std::string& text) = 0;
  // No icon, the application's title as caption: "Formating done...".
  virtual void ShowMessageBox(const std::string& text) = 0;
  // The error icon and the application's title as caption: the top-level handler's box.
  virtual void ShowFailureBox(const std::string& text) = 0;
};

// The main window as a run sees it.
class TRunWindow : public TSettingsControls {
 public:
  // Enables (false) or disables (true) the 24 controls, each by itself, then processes the
  // waiting window messages once so the new state is drawn.
  virtual void SetBusy(bool busy) = 0;
  // Shows the open dialog modally. On OK returns true with the picked files (full paths, in the
  // dialog's order); on cancel returns false with `files` empty.
  virtual bool PickFiles(std::vector<std::string>& files) = 0;
  virtual TWindowBoxes& Boxes() = 0;
};

inline constexpr const char* kFormatingDoneText = "Formating done...";

// The run of the start button, between SetBusy(true) and SetBusy(false): store the controls into
// `settings` and the settings file at `settings_path` (written before the dialog opens, so a
// cancelled dialog saves them too), pick files, format each in the dialog's order with
// `settings`, then "Formating done...". The settings file and the engine report to `sink`.
// SetBusy(false) runs however the steps end; a failure that is not a file's own (exhausted
// memory) ends the run and goes on to the caller after it.
void RunStartClick(TRunWindow& window, const std::string& settings_path, TSettings& settings,
                   ReportSink& sink);

// The top-level handler: runs `handler`; a failure that escapes it is shown in a failure box
// (its message text; "Out of memory." for exhausted memory) and goes no further, so the window
// stays usable.
void RunProtected(TWindowBoxes& boxes, const std::function<void()>& handler);

// The text the top-level handler shows for the failure being handled (call inside a catch).
std::string EscapedFailureText();

// Btn_StartClick as a whole: RunStartClick under the top-level handler.
void StartButtonClick(TRunWindow& window, const std::string& settings_path, TSettings& settings,
                      ReportSink& sink);

// The window's report sink, for the engine and the settings alike: trace lines are dropped,
// every error notice is an error box. The box only informs: the handler that caused the report
// goes on when it is closed.
class TWindowReportSink : public ReportSink {
 public:
  explicit TWindowReportSink(TWindowBoxes& boxes) : boxes_(boxes) {}
  void DebugLine(const std::string& text) override;
  void ErrorNotice(const std::string& text) override;

 private:
  TWindowBoxes& boxes_;
};

}  // namespace brenvik
