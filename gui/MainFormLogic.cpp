#include "gui/MainFormLogic.h"

#include <exception>
#include <new>

namespace brenvik {

void RunStartClick(TRunWindow& window, const std::string& settings_path, TSettings& settings,
                   ReportSink& sink) {
  window.SetBusy(true);
  try {
    StoreSettings(window, settings_path, settings, sink);
    std::vector<std::string> files;
    if (window.PickFiles(files)) {
      // One after the other in the dialog's order, their flushes made together; each file's
      // error boxes come in the order of the files, once the files before it are finished.
      FormatSourceFiles(files, settings, sink);
      window.Boxes().ShowMessageBox(kFormatingDoneText);
    }
  } catch (...) {
    window.SetBusy(false);
    throw;
  }
  window.SetBusy(false);
}

std::string EscapedFailureText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Out of memory.";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure.";
  }
}

void RunProtected(TWindowBoxes& boxes, const std::function<void()>& handler) {
  std::string failure;
  try {
    handler();
    return;
  } catch (...) {
    failure = EscapedFailureText();
  }
  // Outside the catch block: the box runs a message loop of its own.
  boxes.ShowFailureBox(failure);
}

void StartButtonClick(TRunWindow& window, const std::string& settings_path, TSettings& settings,
                      ReportSink& sink) {
  RunProtected(window.Boxes(), [&] { RunStartClick(window, settings_path, settings, sink); });
}

void TWindowReportSink::DebugLine(const std::string&) {}

void TWindowReportSink::ErrorNotice(const std::string& text) { boxes_.ShowErrorBox(text); }

}  // namespace brenvik
