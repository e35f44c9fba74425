// Build helper: writes Brenvik.ini with the start-up defaults beside itself (the build's program
// directory) through SaveConfigFile, unless a settings file is already there. A user's settings
// are never overwritten by a rebuild.
#include "config/Report.h"
#include "config/U_Config.h"
#include "platform/Platform.h"

int main() {
  using namespace brenvik;
  platform::StartProgram();
  if (ConfigFileExists()) return 0;
  LineReportSink sink(platform::WriteStderrLine);
  return SaveConfigFile(ConfigFilePath(), TSettings{}, sink) ? 0 : 1;
}
