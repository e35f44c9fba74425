#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "tests/CommandLineCases.h"

namespace brenvik::platform {
namespace {

TEST(SplitCommandLineTest, Cases) {
  for (const test::CommandLineCase& c : test::CommandLineCases()) {
    const std::vector<std::string> expected(c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(SplitCommandLine(c.command_line), expected) << c.what;
  }
}

// Arguments beyond any path length the system accepts are passed on whole; opening them then
// fails with the system's own message.
TEST(SplitCommandLineTest, LongArgumentsStayWhole) {
  const std::string long_path(5000, 'x');
  const std::string quoted_with_blanks = std::string(3000, 'a') + " " + std::string(3000, 'b');
  const auto args = SplitCommandLine("prog " + long_path + " \"" + quoted_with_blanks + "\" z");
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], long_path);
  EXPECT_EQ(args[1], quoted_with_blanks);
  EXPECT_EQ(args[2], "z");
}

}  // namespace
}  // namespace brenvik::platform
