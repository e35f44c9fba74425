// Brenvik_CMD: formats every file named on the command line with the settings the windowed
// program stored, tracing its work on standard output. Exit status: see cmd/ConsoleRun.h.
#include <string>
#include <vector>

#include "cmd/ConsoleRun.h"
#include "config/Report.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  // Before anything is opened: closed standard streams on the null device, so that no file of
  // the run takes their place; a file-size limit or a reader of standard output that has gone
  // must not end the run (the write fails and is reported, or the line is dropped); and an
  // interruption leaves no file half written.
  platform::StartProgram();
  SetDefaultSettings();
  // Trace lines, of the settings and of the engine, go to standard output; every error also
  // arrives as a DebugLine "Error: ...", so ErrorNotice has nothing to add on a console.
  LineReportSink sink(platform::WriteStdoutLine, platform::kStdoutLineEnd);
  BindReportSink(&sink);
  return RunToExitStatus(
      [argc, argv] {
        platform::WriteStdoutLine(std::string(kProductName) + " " + std::string(kVersionText) +
                                  " " + std::string(kAuthorCredit));
        const std::vector<std::string> paths = platform::CommandLineArguments(argc, argv);
        if (!LoadConfig()) {
          if (paths.empty()) return kAllFormatted;
          // LoadConfig has said nothing when there is no file at all, and reported why otherwise.
          const std::string config = ConfigFilePath();
          std::string line = "Error: No file formatted: ";
          line += platform::NameExists(config) ? "the settings file \""
                                               : "there is no settings file \"";
          line += platform::EscapeForDisplay(config);
          line += platform::NameExists(config) ? "\" could not be read." : "\".";
          platform::WriteStderrLine(line);
          return kNotAllFormatted;
        }
        return FormatSourceFiles(paths) ? kAllFormatted : kNotAllFormatted;
      },
      platform::WriteStdoutLine);
}
