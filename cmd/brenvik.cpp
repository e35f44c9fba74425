// brenvik: the formatter for editors, git and CI. See cmd/BrenvikRun.h.
#include "cmd/BrenvikRun.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  // As Brenvik_CMD: closed standard streams on the null device, so that no file of the run takes
  // their place; a file-size limit or a reader of standard output that has gone does not end the
  // run (the write fails and is reported); an interruption leaves no file half written.
  platform::StartProgram();
  ProcessConsole console;
  return RunBrenvik(platform::CommandLineArguments(argc, argv), console);
}
