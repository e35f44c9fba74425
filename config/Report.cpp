#include "config/Report.h"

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
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace brenvik
