#include "config/Report.h"

namespace brenvik {

void ReportError(ReportSink& sink, const std::string& message) {
  sink.ErrorNotice(message);
  sink.DebugLine("Error: " + message);
}

void LineReportSink::DebugLine(const std::string& text) {
  if (batches_ == 0) {
    write_line_(text);
    return;
  }
  // The lines go out in pieces of whole lines of at most 4,096 bytes: a pipe takes so many
  // bytes in one piece, so its reader gets whole lines even when the program is killed between
  // two writes (a longer line goes out on its own).
  constexpr std::size_t kMostAtOnce = 4096;
  if (gathered_ && batch_.size() + text.size() + 2 * line_end_.size() > kMostAtOnce) WriteBatch();
  if (gathered_) batch_ += line_end_;
  batch_ += text;
  gathered_ = true;
}

void LineReportSink::EndBatch() {
  if (batches_ == 0 || --batches_ > 0) return;
  WriteBatch();
}

void LineReportSink::WriteBatch() {
  if (!gathered_) return;
  std::string lines = std::move(batch_);
  batch_.clear();
  gathered_ = false;
  write_line_(lines);
}

namespace {

class DroppingSink final : public ReportSink {
 public:
  void DebugLine(const std::string&) override {}
  void ErrorNotice(const std::string&) override {}
};

ReportSink* g_bound = nullptr;

}  // namespace

void BindReportSink(ReportSink* sink) { g_bound = sink; }

ReportSink& BoundReportSink() {
  static DroppingSink dropping;
  return g_bound != nullptr ? *g_bound : dropping;
}

}  // namespace brenvik
