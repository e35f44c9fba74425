// Reading and writing the source file format: line ends, the last line, empty files.
#include <gtest/gtest.h>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik {
namespace {

// Drives both directions of the line format from small literal inputs: in splitting, a CR LF pair
// is one end and a lone CR or LF is one too, and an end after the last line opens no further line;
// in joining, each line gets CR LF, the last included.
TEST(SourceFileFormat, SplitsOnCrLfCrAndLf) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only CR LF", "\r\n", {""}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"LF CR gives an empty line", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF gives an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"NUL is an ordinary byte", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lines, SplitLines(c.bytes)) << c.name;
  }
}

TEST(SourceFileFormat, JoinsWithCrLfAfterEveryLine) {
  // No lines give no bytes, while one empty line gives a bare CR LF.
  EXPECT_EQ("", JoinLines({}));
  EXPECT_EQ("\r\n", JoinLines({""}));
  EXPECT_EQ("a\r\nb\r\n", JoinLines({"a", "b"}));
}

}  // namespace
}  // namespace brenvik
