// The line loop of FormatLines: left trim and indentation by block level and case level.
// Operator spacing and keyword capitalization are switched off here, so every result below is
// the work of the trim and the indentation alone.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::IndentOnly;

std::vector<std::string> Formatted(std::vector<std::string> lines, std::int32_t indent_width) {
  FormatLines(lines, IndentOnly(indent_width));
  return lines;
}

TEST(Indentation, WorkedExampleWithWidthTwo) {
  struct Row {
    std::string line;
    int blanks;
  };
  // One row per line: the line as the trim leaves it, and the blanks put in front of it.
  // clang-format off
  const Row rows[] = {
      {"DEF demo()", 0},       // 1
      {";FOLD INI", 2},        // 2
      {"x = 1", 4},            // 3
      {";ENDFOLD", 2},         // 4
      {"IF x > 0 THEN", 2},    // 5
      {"y = 1", 4},            // 6
      {"ELSE", 2},             // 7
      {"y = 2", 4},            // 8
      {"ENDIF", 2},            // 9
      {"", 2},                 // 10
      {"SWITCH x", 2},         // 11
      {"CASE 1", 4},           // 12
      {"y = 3", 6},            // 13
      {"CASE 2, 3", 4},        // 14
      {"y = 4", 6},            // 15
      {"DEFAULT", 4},          // 16
      {"y = 5", 6},            // 17
      {"ENDSWITCH", 2},        // 18
      {"END", 0},              // 19
  };
  // clang-format on
  std::vector<std::string> lines;
  for (const Row& row : rows) lines.push_back(row.line);
  const std::vector<std::string> result = Formatted(lines, 2);
  ASSERT_EQ(std::size(rows), result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    EXPECT_EQ(std::string(rows[i].blanks, ' ') + rows[i].line, result[i]) << "line " << i + 1;
  }
}

TEST(Indentation, EdgeCases) {
  const std::string kBom = "\xEF\xBB\xBF";  // UTF-8 byte-order mark
  struct Case {
    const char* name;
    std::int32_t width;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"blank line in a block is the indentation alone; at level 0 it stays empty",
       2,
       {"IF a THEN", "", "ENDIF", ""},
       {"IF a THEN", "  ", "ENDIF", ""}},
      {"line of blanks and tabs only",
       2,
       {"LOOP", " \t \t ", "ENDLOOP", "\t "},
       {"LOOP", "  ", "ENDLOOP", ""}},
      {"leading tabs and blanks go, trailing ones stay",
       2,
       {"\t\t x = 1 \t", "WHILE b", " \t y \t ", "ENDWHILE"},
       {"x = 1 \t", "WHILE b", "  y \t ", "ENDWHILE"}},
      {"control characters and NUL in front go; codes above 32 stay",
       0,
       {std::string("\0\x01\x1F\r x", 6), "\x7F x", "\xA0x"},
       {"x", "\x7F x", "\xA0x"}},
      {"keywords count in any letter case",
       2,
       {"if a", "x", "endif", "If b", "x", "EndIf", "IF c", "x", "ENDIF", "y"},
       {"if a", "  x", "endif", "If b", "  x", "EndIf", "IF c", "  x", "ENDIF", "y"}},
      {"first word cut at a separator opens; ;FOLDER does not",
       2,
       {"IF(a>b) THEN", "x", "ENDIF", ";FOLDER", "y", "(z)"},
       {"IF(a>b) THEN", "  x", "ENDIF", ";FOLDER", "y", "(z)"}},
      {"every block pair of the tables",
       2,
       {"DEFDAT d", "DEFFCT INT f()", "REPEAT", "FOR i=1 TO 3", "WHILE b", "x", "ENDWHILE",
        "ENDFOR", "UNTIL done", "ENDFCT", "ENDDAT"},
       {"DEFDAT d", "  DEFFCT INT f()", "    REPEAT", "      FOR i=1 TO 3", "        WHILE b",
        "          x", "        ENDWHILE", "      ENDFOR", "    UNTIL done", "  ENDFCT", "ENDDAT"}},
      {"nested SWITCH blocks",
       2,
       {"SWITCH a", "CASE 1", "SWITCH b", "CASE 2", "x", "ENDSWITCH", "ENDSWITCH", "y"},
       {"SWITCH a", "  CASE 1", "    SWITCH b", "      CASE 2", "        x", "    ENDSWITCH",
        "ENDSWITCH", "y"}},
      {"a head behind another word opens nothing, its END still closes",
       2,
       {"GLOBAL DEF f()", "x = 1", "END", "DEF g()", "y", "IF c", "z", "ENDIF", "END"},
       {"GLOBAL DEF f()", "x = 1", "END", "DEF g()", "y", "IF c", "  z", "ENDIF", "END"}},
      {"ENDIF;done is no closer while spacing is off",
       2,
       {"IF a THEN", "ENDIF;done", "x"},
       {"IF a THEN", "  ENDIF;done", "  x"}},
      {"a closer without opener makes the block level negative",
       2,
       {"ENDIF", "IF a", "IF b", "x", "ENDIF", "ENDIF", "y"},
       {"ENDIF", "IF a", "IF b", "  x", "ENDIF", "ENDIF", "y"}},
      {"CASE and DEFAULT outside SWITCH never make the case level negative",
       2,
       {"CASE 1", "x", "CASE 2", "DEFAULT", "y", "DEF f()", "z", "END"},
       {"CASE 1", "  x", "CASE 2", "DEFAULT", "  y", "  DEF f()", "    z", "  END"}},
      {"a byte-order mark hides the DEF of the first line",
       2,
       {kBom + "DEF demo()", "x", "END", "y"},
       {kBom + "DEF demo()", "x", "END", "y"}},
      {"IndentWidth 0 gives no blanks but still trims",
       0,
       {"DEF a()", "  IF b", "\tx", "  ENDIF", "END"},
       {"DEF a()", "IF b", "x", "ENDIF", "END"}},
      {"negative IndentWidth: no blanks at level 0 or more",
       -3,
       {"IF a", "x", "SWITCH s", "CASE 1", "y", "ENDSWITCH", "ENDIF"},
       {"IF a", "x", "SWITCH s", "CASE 1", "y", "ENDSWITCH", "ENDIF"}},
      {"negative IndentWidth: blanks at a negative block level",
       -3,
       {"ENDIF", "x", "ENDIF", "y", "IF a", "z"},
       {"   ENDIF", "   x", "      ENDIF", "      y", "      IF a", "   z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Formatted(c.input, c.width)) << c.name;
  }
}

// A hand-edited settings file may hold any 32-bit width; without a limit one line could ask for
// gigabytes of blanks, and INT32_MIN times a block level of -1 overflows.
TEST(Indentation, WidthIsLimitedToPlusMinusHundred) {
  const std::string hundred(100, ' ');
  struct Case {
    std::int32_t width;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {1000000, {"IF a", "x", "ENDIF"}, {"IF a", hundred + "x", "ENDIF"}},
      {INT32_MAX,
       {"SWITCH s", "CASE 1", "x"},
       {"SWITCH s", hundred + "CASE 1", hundred + hundred + "x"}},
      {-1000000, {"ENDIF", "x"}, {hundred + "ENDIF", hundred + "x"}},
      {INT32_MIN, {"ENDIF", "x"}, {hundred + "ENDIF", hundred + "x"}},
      {101, {"IF a", "x"}, {"IF a", hundred + "x"}},
      {100, {"IF a", "x"}, {"IF a", hundred + "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Formatted(c.input, c.width)) << "IndentWidth " << c.width;
  }
}

}  // namespace
}  // namespace brenvik
