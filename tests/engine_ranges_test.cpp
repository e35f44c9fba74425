// Formatting only some lines of a text (FormatOptions::lines): the lines in the ranges get what
// formatting the whole text gives them, the depth of their blocks included; every other line
// stays as read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FormatIfChanged.h"
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {
namespace {

const std::vector<std::string> kFixture = {"DEF main()", "loop",      "switch mode", "case 1",
                                           "cnt=1",      "case 2",    "if ok then",  "val=2",
                                           "endif",      "endswitch", "endloop",     "END"};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The fixture with the lines of `ranges` as formatting the whole text gives them.
std::string Expected(const std::vector<LineRange>& ranges) {
  std::vector<std::string> whole = kFixture;
  FormatLines(whole, TSettings{});
  std::vector<std::string> lines = kFixture;
  for (const LineRange& range : ranges) {
    for (std::size_t n = range.first; n <= range.last && n <= lines.size(); ++n) {
      lines[n - 1] = whole[n - 1];
    }
  }
  return Joined(lines);
}

TEST(Ranges, OnlyTheLinesInTheRangesChangeAtTheirDepth) {
  struct Case {
    const char* name;
    std::vector<LineRange> ranges;
  };
  const Case cases[] = {
      {"one line inside a LOOP and a SWITCH", {{4, 4}}},
      {"a stretch inside a block", {{5, 8}}},
      {"a stretch over a block's end", {{8, 11}}},
      {"two ranges", {{1, 2}, {9, 10}}},
      {"the first and the last line", {{1, 1}, {12, 12}}},
      {"past the end", {{11, 40}}},
      {"every line", {{1, 12}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expected(c.ranges), FormattedText(Joined(kFixture), TSettings{}, {.lines = c.ranges}))
        << c.name;
    EXPECT_EQ(Expected(c.ranges) != Joined(kFixture),
              FormattingChanges(Joined(kFixture), TSettings{}, {}, {.lines = c.ranges}))
        << c.name;
  }
  // What a selection in an editor shows: CASE keeps its six columns.
  const std::vector<LineRange> case_line = {{4, 4}};
  EXPECT_NE(std::string::npos, FormattedText(Joined(kFixture), TSettings{}, {.lines = case_line})
                                   .find("\r\n      CASE 1\r\n"));
}

// Formatting every line as a range of its own is formatting the text, on real shapes of text and
// with the line ends of the file kept.
TEST(Ranges, EveryLineAsItsOwnRangeIsTheWholeText) {
  const std::vector<std::string> texts = {
      Joined(kFixture),
      "&ACCESS RVP\n;FOLD INI;%{PE}\n  ;FOLD BASISTECH INI\nGLOBAL INTERRUPT DECL 3 WHEN "
      "$STOPMESS==TRUE DO IR_STOPM ( )\n  ;ENDFOLD (BASISTECH INI)\n;ENDFOLD (INI)\nDEF p()\n"
      "   IF $IN[1] THEN  \nPTP HOME\nENDIF\nEND\n",
      "\xEF\xBB\xBF"
      "DEF q()\rx=1\rEND",
  };
  TSettings settings;
  settings.LineEnd = TLineEnd::Keep;
  for (const std::string& text : texts) {
    std::vector<LineRange> each;
    for (std::size_t n = 1; n <= SplitLines(text).size(); ++n) each.push_back({n, n});
    EXPECT_EQ(FormattedText(text, settings), FormattedText(text, settings, {.lines = each}));
  }
}

// The lines written as read whatever the ranges (a protected region, an inline form kept as read)
// count like any other: the line after them is the one the range names.
TEST(Ranges, LinesKeptAsReadCountInTheNumbering) {
  TSettings keep;
  keep.ControllerLines = TControllerLines::Keep;
  struct Case {
    const char* name;
    std::string text;
    TSettings settings;
    std::string formatted;  // line 5 alone formatted
  };
  const Case cases[] = {
      {"a protected region",
       "IF a THEN\n;brenvik: off\nx\n;brenvik: on\ncnt=1\nENDIF\n",
       {},
       "IF a THEN\r\n;brenvik: off\r\nx\r\n;brenvik: on\r\n  cnt = 1\r\nENDIF\r\n"},
      {"an inline form", "IF a THEN\n;FOLD PTP P1;%{PE}\nPTP P1\n;ENDFOLD\ncnt=1\nENDIF\n", keep,
       "IF a THEN\r\n;FOLD PTP P1;%{PE}\r\nPTP P1\r\n;ENDFOLD\r\n  cnt = 1\r\nENDIF\r\n"},
  };
  const std::vector<LineRange> fifth = {{5, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.formatted, FormattedText(c.text, c.settings, {.lines = fifth})) << c.name;
  }
}

}  // namespace
}  // namespace brenvik
