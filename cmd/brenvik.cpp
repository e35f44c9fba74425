// brenvik: the formatter for editors, git and CI. See cmd/BrenvikRun.h.
#include "cmd/BrenvikRun.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  // A file-size limit or a reader of standard output that has gone must not end the run: the
  // write fails and is reported.
  platform::IgnoreWriteSignals();
  TProcessConsole console;
  return RunBrenvik(platform::CommandLineArguments(argc, argv), console);
}
