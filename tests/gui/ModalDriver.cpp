#include "tests/gui/ModalDriver.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace brenvik::test {

ModalDriver::ModalDriver(int timeout_ms) : timeout_ms_(timeout_ms) {
  connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
  timer_.start(20);
  clock_.start();
}

ModalDriver::~ModalDriver() { timer_.stop(); }

void ModalDriver::Check(bool ok, const QString& what) {
  if (!ok) problems_ << what;
}

QStringList ModalDriver::Problems() const {
  QStringList all = problems_;
  if (!steps_.empty()) all << QStringLiteral("%1 step(s) never ran").arg(steps_.size());
  return all;
}

void ModalDriver::Poll() {
  if (clock_.elapsed() > timeout_ms_) {
    if (!timed_out_) problems_ << QStringLiteral("watchdog: modal dialog left unanswered");
    timed_out_ = true;
    steps_.clear();
    // Close whatever is modal so the handler under test can return; each close uncovers the
    // next one, if any.
    for (int i = 0; i < 10; ++i) {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) break;
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->done(QDialog::Rejected);
      } else {
        modal->close();
      }
    }
    return;
  }
  if (steps_.empty()) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return;
  // Off the queue while it runs: a step that opens a dialog of its own (a nested modal loop)
  // lets the next step answer that one.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (!step(modal)) steps_.push_front(std::move(step));
}

}  // namespace brenvik::test
