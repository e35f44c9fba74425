// Every step of rewriting a file failed in turn, for each way a file is rewritten: the table of
// FileFaultTable.cpp, which the Windows build runs under Wine too (win32/file_faults.cpp).
#include <gtest/gtest.h>

#include "tests/FileFaultTable.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

TEST(RobustFileFaults, EveryStepFailedLeavesTheFileAsReadOrNewAndIsTold) {
  test::ScopedTempDir dir;
  const int runs = test::RunFileFaultTable(
      dir.path().string(), [](bool ok, const std::string& what) { EXPECT_TRUE(ok) << what; });
  // Each way takes a few dozen steps that can fail.
  EXPECT_GT(runs, 100);
}

}  // namespace
}  // namespace brenvik
