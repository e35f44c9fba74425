// How the settings and the engine report to the program that hosts them: the report sink and the
// sink bound for the process. The settings and the engine never decide how a report is shown;
// each program binds a sink that does. Paths in report lines are escaped with
// platform::EscapeForDisplay.
#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// Receives the reports of the settings operations and of the engine. Every ErrorNotice is
// followed at once by a DebugLine with "Error: " and the same message (ReportError does both).
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void DebugLine(const std::string& text) = 0;    // a trace line
  virtual void ErrorNotice(const std::string& text) = 0;  // an error the user has to see
  // The lines between these two calls come at once (lines held back and released together): a
  // sink may gather them and show them all at EndBatch. By default each is shown as it comes.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
};

// A sink for a program that shows reports as lines of text (a console): every DebugLine goes to
// `write_line`; ErrorNotice has nothing to add, since its DebugLine follows. The lines of a batch
// go to `write_line` a few at a time, joined by `line_end` (the one `write_line` puts after each
// line), so that a console gets them in a few writes instead of one each.
class LineReportSink final : public ReportSink {
 public:
  explicit LineReportSink(void (*write_line)(std::string_view line),
                          std::string_view line_end = "\n")
      : write_line_(write_line), line_end_(line_end) {}
  void DebugLine(const std::string& text) override;
  void ErrorNotice(const std::string&) override {}
  void BeginBatch() override { ++batches_; }
  void EndBatch() override;

 private:
  void WriteBatch();

  void (*write_line_)(std::string_view line);
  std::string_view line_end_;
  int batches_ = 0;    // batches begun and not yet ended (they may nest)
  std::string batch_;  // the lines gathered so far, joined
  bool gathered_ = false;
};

// Reports an error the user has to see: ErrorNotice(message), then DebugLine("Error: " +
// message).
void ReportError(ReportSink& sink, const std::string& message);

// The process's sink, for the thin layer the two programs use (FormatSourceFile(path),
// LoadConfig, SaveConfig). nullptr drops every report. The sink must outlive every later call
// that reports through it.
void BindReportSink(ReportSink* sink);
// The sink bound last, or one that drops every report.
ReportSink& BoundReportSink();

}  // namespace brenvik
