// The line end a formatted file is written with (LineEnd: CRLF, LF, Keep), and the comparison of
// a formatted text with its input that tells whether a file would change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FormatIfChanged.h"
#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

TSettings WithLineEnd(TLineEnd line_end) {
  TSettings settings;
  settings.LineEnd = line_end;
  return settings;
}

// Collects what FormatSourceText hands on.
struct StringSink final : ByteSink {
  std::string text;
  void Write(std::string_view bytes) override { text.append(bytes); }
};

std::string Formatted(std::string_view bytes, const TSettings& settings,
                      const FormatBufferSizes& sizes = {}) {
  StringSink sink;
  FormatSourceText(bytes, settings, sink, sizes);
  return sink.text;
}

TEST(LineEnd, KeepTakesTheFirstLineEndOfTheFile) {
  struct Case {
    std::string bytes;
    TLineEnd mode;
    std::string line_end;
  };
  const Case cases[] = {
      {"a\r\nb\nc\r", TLineEnd::CRLF, "\r\n"},  {"a\r\nb\n", TLineEnd::LF, "\n"},
      {"a\nb\r\n", TLineEnd::Keep, "\n"},       {"a\r\nb\n", TLineEnd::Keep, "\r\n"},
      {"a\rb\r\n", TLineEnd::Keep, "\r"},       {"a\r", TLineEnd::Keep, "\r"},
      {"no line end", TLineEnd::Keep, "\r\n"},  {"", TLineEnd::Keep, "\r\n"},
      {"\xEF\xBB\xBF\n", TLineEnd::Keep, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.line_end, LineEndOf(c.bytes, c.mode));
  }
}

// Every line end of the result is the chosen one, whatever the input had, the byte-order mark and
// a last line without a line end included; the rest is what FormatText makes.
TEST(LineEnd, FormatSourceTextWritesTheChosenLineEndAfterEveryLine) {
  const std::vector<std::string> inputs = {
      "",
      "def a()\r\nif x then\ny=1\rendif\r\nend",
      "\xEF\xBB\xBF"
      "def a()\nend\n",
      "\xEF\xBB\xBF",
      "\r\r\n\n",
      std::string(3000, 'w') + "\n" + std::string(700, ' ') + "x=1\n",
  };
  for (const std::string& input : inputs) {
    for (const TLineEnd mode : {TLineEnd::CRLF, TLineEnd::LF, TLineEnd::Keep}) {
      const TSettings settings = WithLineEnd(mode);
      std::string expected = Formatted(input, TSettings{});  // CR LF
      const std::string_view line_end = LineEndOf(input, mode);
      for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;) {
        expected.replace(at, 2, line_end);
        at += line_end.size();
      }
      // Small pieces reach every boundary of the conversion.
      for (const std::size_t output : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
        SCOPED_TRACE(testing::PrintToString(input.substr(0, 40)) + " " +
                     std::string(LineEndText(mode)) + " pieces of " + std::to_string(output));
        EXPECT_EQ(expected, Formatted(input, settings, {.piece = 64, .output = output}));
        EXPECT_EQ(expected != input,
                  FormattingChanges(input, settings, {.piece = 64, .output = output}));
      }
    }
  }
}

// The comparison stops at the first difference, wherever it lies: in the first byte, inside a
// piece, at a piece boundary, in the line end alone, or only in the line end added at the end.
TEST(FormattingChanges, FindsADifferenceAnywhere) {
  struct Case {
    const char* name;
    std::string bytes;
    TLineEnd mode;
    bool changes;
  };
  const std::string kLong = "DEF p()\r\n  " + std::string(5000, 'w') + "\r\nEND\r\n";
  const Case cases[] = {
      {"formatted", "DEF p()\r\n  HALT\r\nEND\r\n", TLineEnd::CRLF, false},
      {"empty", "", TLineEnd::CRLF, false},
      {"first byte", "def p()\r\nEND\r\n", TLineEnd::CRLF, true},
      {"last line without a line end", "DEF p()\r\nEND", TLineEnd::CRLF, true},
      {"only a line end differs", "DEF p()\r\nEND\n", TLineEnd::CRLF, true},
      {"LF file under Keep", "DEF p()\n  HALT\nEND\n", TLineEnd::Keep, false},
      {"LF file under CRLF", "DEF p()\n  HALT\nEND\n", TLineEnd::CRLF, true},
      {"far behind a long formatted stretch", kLong + "halt\r\n", TLineEnd::CRLF, true},
      {"long and formatted", kLong, TLineEnd::CRLF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t output : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      EXPECT_EQ(c.changes,
                FormattingChanges(c.bytes, WithLineEnd(c.mode), {.piece = 64, .output = output}));
    }
    EXPECT_EQ(c.changes, FormattedText(c.bytes, WithLineEnd(c.mode)) != c.bytes);
  }
}

}  // namespace
}  // namespace brenvik
