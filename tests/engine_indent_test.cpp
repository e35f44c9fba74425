// The line loop of FormatLines: left trim and indentation by block level and case level.
// Operator spacing and keyword capitalization are switched off here, so every result below is
// the work of the trim and the indentation alone; where a rule must hold whatever the other
// stages do (GLOBAL routines, block words glued to a comment), the blanks in front are checked
// under several settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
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
  const std::string kBom(ByteOrderMark);  // UTF-8 byte-order mark
  const std::string kCutBom = "\xEF\xBB";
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
      {"a closer without opener makes the block level negative",
       2,
       {"ENDIF", "IF a", "IF b", "x", "ENDIF", "ENDIF", "y"},
       {"ENDIF", "IF a", "IF b", "  x", "ENDIF", "ENDIF", "y"}},
      {"CASE and DEFAULT outside SWITCH never make the case level negative",
       2,
       {"CASE 1", "x", "CASE 2", "DEFAULT", "y", "DEF f()", "z", "END"},
       {"CASE 1", "  x", "CASE 2", "DEFAULT", "  y", "  DEF f()", "    z", "  END"}},
      {"a byte-order mark in front of the first line is not part of it",
       2,
       {kBom + " \tDEF demo()", "x", "END", "y"},
       {kBom + "DEF demo()", "  x", "END", "y"}},
      {"a byte-order mark stays in front of the indentation",
       -2,
       {kBom + "END", "x"},
       {kBom + "  END", "  x"}},
      {"a byte-order mark elsewhere is part of its line",
       2,
       {kBom + kBom + "DEF a()", "x", kBom + "DEF b()", "y", kCutBom + "DEF c()", "z"},
       {kBom + kBom + "DEF a()", "x", kBom + "DEF b()", "y", kCutBom + "DEF c()", "z"}},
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

// Settings under which the rules of the indentation step must give the same blanks: the other
// stages may change blanks and letter case, never which block a line opens or closes.
std::vector<std::pair<const char*, TSettings>> SettingsThatKeepBlockWords() {
  const auto all = [](bool spacing, CapitalizationMode mode) {
    TSettings s = test::AllModes(mode);
    s.SpacingOperators = spacing;
    return s;
  };
  return {{"spacing off, every category None", IndentOnly(2)},
          {"spacing on, every category None", all(true, CapitalizationMode::None)},
          {"start-up settings", TSettings{}},
          {"spacing off, every category Lowercase", all(false, CapitalizationMode::Lowercase)},
          {"spacing on, every category Lowercase", all(true, CapitalizationMode::Lowercase)},
          {"spacing off, every category Uppercase", all(false, CapitalizationMode::Uppercase)}};
}

struct BlanksCase {
  const char* name;
  std::vector<std::string> input;
  std::vector<std::size_t> blanks;  // in front of each formatted line, IndentWidth 2
};

void ExpectBlanksUnderEverySetting(const BlanksCase& c) {
  for (const auto& [settings_name, settings] : SettingsThatKeepBlockWords()) {
    std::vector<std::string> lines = c.input;
    FormatLines(lines, settings);
    std::vector<std::size_t> blanks;
    for (const std::string& line : lines)
      blanks.push_back(std::min(line.find_first_not_of(' '), line.size()));
    EXPECT_EQ(c.blanks, blanks) << c.name << "; " << settings_name;
  }
}

TEST(Indentation, GlobalRoutineHeadsOpenABlock) {
  const BlanksCase cases[] = {
      {"a library of global routines: every body one level in",
       {"DEF main()", "x = 1", "END", "GLOBAL DEF f(a:IN)", "IF a THEN", "y = 2", "ENDIF", "END",
        "GLOBAL DEFFCT INT g()", "FOR i = 1 TO 3", "z = i", "ENDFOR", "RETURN 1", "ENDFCT", "w"},
       {0, 2, 0, 0, 2, 4, 2, 0, 0, 2, 4, 2, 2, 0, 0}},
      {"lower-case words, a tab, several blanks",
       {"global\tdef f()", "x", "end", "Global  \t deffct bool g()", "y", "endfct", "z"},
       {0, 2, 0, 0, 2, 0, 0}},
      {"the routine head ends at a separator or a glued comment",
       {"GLOBAL DEF(x)", "a", "END", "GLOBAL DEF;head", "b", "END", "c"},
       {0, 2, 0, 0, 2, 0, 0}},
      {"GLOBAL INTERRUPT and the other GLOBAL declarations open nothing",
       {"DEF m()", "GLOBAL INTERRUPT DECL 3 WHEN $IN[1] DO r()", "GLOBAL ENUM e a, b",
        "GLOBAL DEFDAT d", "x", "END"},
       {0, 2, 2, 2, 2, 0}},
      {"GLOBALDEF, GLOBAL alone, another word behind, nothing but DEF between them",
       {"DEF m()", "GLOBALDEF f()", "GLOBAL", "GLOBAL DEFX f()", "GLOBAL;DEF f()", "GLOBAL(DEF f()",
        "GLOBALS DEF f()", "x GLOBAL DEF f()", "y", "END"},
       {0, 2, 2, 2, 2, 2, 2, 2, 2, 0}},
      {"GLOBAL behind the routine head opens nothing more",
       {"DEF GLOBAL()", "x", "END"},
       {0, 2, 0}},
  };
  for (const BlanksCase& c : cases) ExpectBlanksUnderEverySetting(c);
}

TEST(Indentation, BlockWordsGluedToACommentCount) {
  const BlanksCase cases[] = {
      {"END;(main) and ENDFCT; close their routines",
       {"DEF main()", "x", "END;(main)", "DEFFCT INT f()", "RETURN 1", "ENDFCT;", "y"},
       {0, 2, 0, 0, 2, 0, 0}},
      {"ELSE;, ENDIF;done, ENDFOR;",
       {"IF a THEN", "x", "ELSE;otherwise", "y", "ENDIF;done", "FOR i=1 TO 2", "z", "ENDFOR;", "w"},
       {0, 2, 0, 2, 0, 0, 2, 0, 0}},
      {"fold lines glued to their text: ;FOLD;x and ;ENDFOLD;(x)",
       {";FOLD;x", "a", ";ENDFOLD;(x)", "b"},
       {0, 2, 0, 0}},
      {"SWITCH words: DEFAULT;, ENDSWITCH;",
       {"SWITCH s", "CASE 1", "x", "DEFAULT;other", "y", "ENDSWITCH;", "z"},
       {0, 2, 4, 2, 4, 0, 0}},
      {"the line's own first ; is no end: comment lines open and close nothing",
       {"IF a THEN", ";", ";;FOLD", ";END", "; ENDIF", ";x;ENDIF", "x", "ENDIF"},
       {0, 2, 2, 2, 2, 2, 2, 0}},
      {"a ; inside a longer word still ends it only for the word tables",
       {"IF a THEN", "ENDIFS;x", "ENDIF;x;y", "z"},
       {0, 2, 0, 0}},
  };
  for (const BlanksCase& c : cases) ExpectBlanksUnderEverySetting(c);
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
