// brenvik_file_faults SCRATCH_DIR: every step of rewriting a file failed in turn, on the Windows
// build's own steps (run under Wine): the table the Linux tests run too (tests/FileFaultTable.cpp).
// Prints one line per failed check and a summary; exits 1 when a check failed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/FileFaultTable.h"
#include "tests/win32/Checks.h"

int main(int argc, char** argv) {
  using brenvik::test::Check;
  if (argc != 2) {
    std::fputs("usage: brenvik_file_faults SCRATCH_DIR\n", stderr);
    return 2;
  }
  const std::string scratch = argv[1];
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  std::filesystem::create_directories(scratch);
  const int runs = brenvik::test::RunFileFaultTable(
      scratch, [](bool ok, const std::string& what) { Check(ok, what); });
  // Each way takes a few dozen steps that can fail.
  Check(runs > 100, "only " + std::to_string(runs) + " runs with a step failed");
  const int status =
      brenvik::test::CheckSummary(", " + std::to_string(runs) + " steps failed in turn");
  std::filesystem::remove_all(scratch, ec);
  return status;
}
