// Build helper: writes Brenvik.ini with the start-up defaults beside itself (the build's program
// directory) through SaveConfig, unless a settings file is already there. A user's settings are
// never overwritten by a rebuild.
#include "config/U_Config.h"

int main() {
  using namespace brenvik;
  SetDefaultSettings();
  if (ConfigFileExists()) return 0;
  return SaveConfig() ? 0 : 1;
}
