// Brenvik_CMD: formats every file named on the command line with the settings the windowed
// program stored, tracing its work on standard output. Exit status: 0 when every file named was
// formatted, 2 when one was not (or none could be, for want of a usable settings file), 1 when
// a failure nothing caught ended the run.
#include <exception>
#include <string>
#include <vector>

#include "config/Report.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace {

constexpr int kAllFormatted = 0;
constexpr int kAborted = 1;
constexpr int kNotAllFormatted = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace brenvik;
  // A file-size limit or a reader of standard output that has gone must not end the run: the
  // write fails and is reported (or the line is dropped), and the other files are formatted.
  platform::IgnoreWriteSignals();
  SetDefaultSettings();
  // Trace lines, of the settings and of the engine, go to standard output; every error also
  // arrives as a DebugLine "Error: ...", so ErrorNotice has nothing to add on a console.
  LineReportSink sink(platform::WriteStdoutLine);
  BindReportSink(&sink);
  try {
    platform::WriteStdoutLine(std::string(kProductName) + " " + std::string(kVersionText) + " " +
                              std::string(kAuthorCredit));
    const std::vector<std::string> paths = platform::CommandLineArguments(argc, argv);
    if (!LoadConfig()) {
      if (paths.empty()) return kAllFormatted;
      // LoadConfig has said nothing when there is no file at all, and reported why otherwise.
      const std::string config = ConfigFilePath();
      std::string line = "Error: No file formatted: ";
      line +=
          platform::NameExists(config) ? "the settings file \"" : "there is no settings file \"";
      line += EscapeControlCharacters(config);
      line += platform::NameExists(config) ? "\" could not be read." : "\".";
      platform::WriteStderrLine(line);
      return kNotAllFormatted;
    }
    bool all_formatted = true;
    for (const std::string& path : paths) {
      all_formatted = FormatSourceFile(path) && all_formatted;
    }
    return all_formatted ? kAllFormatted : kNotAllFormatted;
  } catch (const std::exception& e) {
    platform::WriteStdoutLine(std::string("Error: Aborted: ") + e.what());
    return kAborted;
  } catch (...) {
    platform::WriteStdoutLine("Error: Aborted by an unknown failure.");
    return kAborted;
  }
}
