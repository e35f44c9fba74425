#include "config/Report.h"

#include "platform/Platform.h"

namespace brenvik {

void ReportError(ReportSink& sink, const std::string& message) {
  sink.ErrorNotice(message);
  sink.DebugLine("Error: " + message);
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

std::string EscapeControlCharacters(std::string_view text) {
  return platform::EscapeForDisplay(text);
}

}  // namespace brenvik
