// The checks of the Windows test programs, which run under Wine without a test framework: every
// failed check prints a line "FAILED: " and what was checked at once (a program that hangs later
// still shows it), CheckEq with the expected and the actual bytes; the program ends with the
// count of checks and failures, and exit status 1 when one failed.
#pragma once

#include <cstdio>
#include <string>

#include "tests/OracleText.h"  // EscapeBytes

namespace brenvik::test {

namespace checks {
inline int count = 0;
inline int failed = 0;
}  // namespace checks

// Counts a check; prints `what` when it failed. Returns `ok`.
inline bool Check(bool ok, const std::string& what) {
  ++checks::count;
  if (!ok) {
    ++checks::failed;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
  }
  return ok;
}

// A check that `got` is `want`, byte for byte; a failure shows both, escaped.
inline bool CheckEq(const std::string& got, const std::string& want, const std::string& what) {
  if (Check(got == want, what)) return true;
  std::printf("  expected: %s\n  actual:   %s\n", EscapeBytes(want).c_str(),
              EscapeBytes(got).c_str());
  std::fflush(stdout);
  return false;
}

// How many checks have failed so far.
inline int FailedChecks() { return checks::failed; }

// Prints "N checks, M failed" and `detail` as the program's last line; returns its exit status.
inline int CheckSummary(const std::string& detail = "") {
  std::printf("%d checks, %d failed%s\n", checks::count, checks::failed, detail.c_str());
  std::fflush(stdout);
  return checks::failed == 0 ? 0 : 1;
}

}  // namespace brenvik::test
