// Answers the real modal dialogs of a test: while a handler sits in a dialog's own event loop,
// a timer looks at QApplication::activeModalWidget() and runs the next step on it. A watchdog
// closes every modal window after a time limit, so a test whose dialog never gets its answer
// fails instead of hanging.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

class QWidget;

namespace brenvik::test {

class ModalDriver : public QObject {
  Q_OBJECT
 public:
  // A step gets the active modal window; it returns false to be asked again at the next poll
  // (the right window is not up yet), true when it has done its work.
  using Step = std::function<bool(QWidget* modal)>;

  explicit ModalDriver(int timeout_ms = 15000);
  ~ModalDriver() override;

  void Then(Step step) { steps_.push_back(std::move(step)); }
  // Records a failed check made inside a step (QVERIFY cannot be used there).
  void Check(bool ok, const QString& what);

  bool Done() const { return steps_.empty(); }
  bool TimedOut() const { return timed_out_; }
  // Everything that went wrong: failed checks, the watchdog, steps never run.
  QStringList Problems() const;

 private:
  void Poll();

  std::deque<Step> steps_;
  QStringList problems_;
  QTimer timer_;
  QElapsedTimer clock_;
  int timeout_ms_;
  bool timed_out_ = false;
};

}  // namespace brenvik::test
