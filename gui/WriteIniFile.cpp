// Build helper: writes the start-up defaults through SaveConfig to the settings file named on
// the command line. The result is the Brenvik.ini that installation puts beside the programs.
#include <cstdio>
#include <string>

#include "config/U_Config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  brenvik::SetDefaultSettings();
  return brenvik::SaveConfigFile(argv[1]) ? 0 : 1;
}
