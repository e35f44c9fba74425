// Build helper: writes the start-up defaults through SaveConfigFile to the settings file named on
// the command line. The result is the Brenvik.ini that installation puts beside the programs.
#include <cstdio>
#include <string>

#include "config/Report.h"
#include "config/U_Config.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  platform::StartProgram();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  LineReportSink sink(platform::WriteStderrLine);
  return SaveConfigFile(argv[1], TSettings{}, sink) ? 0 : 1;
}
