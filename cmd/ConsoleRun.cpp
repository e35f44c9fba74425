/*
 * Runs a callable and maps any exception that escapes it to one line of text and the kAborted
 * status.
 */
#include "cmd/ConsoleRun.h"

#include <exception>
#include <string>

namespace brenvik {

int RunToExitStatus(const std::function<int()>& run, void (*write_line)(std::string_view line)) {
  try {
    return run();
  } catch (const std::exception& e) {
    write_line(std::string("Error: Aborted: ") + e.what());
  } catch (...) {
    write_line("Error: Aborted by an unknown failure.");
  }
  return kAborted;
}

}  // namespace brenvik
