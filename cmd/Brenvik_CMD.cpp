// Brenvik_CMD: formats every file named on the command line with the settings the windowed
// program stored, tracing its work on standard output.
#include <exception>
#include <string>

#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace {

// Trace lines go to standard output; every error also arrives as a DebugLine "Error: ...",
// so ErrorNotice has nothing to add on a console.
class ConsoleSink final : public brenvik::ReportSink {
 public:
  void DebugLine(const std::string& text) override { brenvik::platform::WriteStdoutLine(text); }
  void ErrorNotice(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace brenvik;
  SetDefaultSettings();
  ConsoleSink sink;
  BindReportSink(&sink);
  try {
    platform::WriteStdoutLine(std::string(kProductName) + " " + std::string(kVersionText) + " " +
                              std::string(kAuthorCredit));
    if (!LoadConfig()) return 0;
    for (const std::string& path : platform::CommandLineArguments(argc, argv)) {
      FormatSourceFile(path);
    }
  } catch (const std::exception& e) {
    platform::WriteStdoutLine(std::string("Error: Aborted: ") + e.what());
    return 1;
  } catch (...) {
    platform::WriteStdoutLine("Error: Aborted by an unknown failure.");
    return 1;
  }
  return 0;
}
