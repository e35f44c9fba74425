// brenvik_echo_args: writes each file argument the platform layer finds on its command line,
// each followed by a NUL byte, to standard output.
#include <cstdio>
#include <string>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  std::string out;
  for (const std::string& a : brenvik::platform::CommandLineArguments(argc, argv)) {
    out += a;
    out += '\0';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
