// The line loop of FormatLines: left trim and indentation by block level and case level.
// Operator spacing and keyword capitalization are switched off in the first tests, so their
// results are the work of the trim and the indentation alone; where a rule must hold whatever
// the other stages do (GLOBAL routines, block words glued to a comment, the pairing of block
// lines: folds that cross code blocks, closers without a partner, spline and timing blocks), the
// blanks in front are checked under several settings. Inline forms and protected regions, which
// decide what the other stages may change, are checked line by line.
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

// FormatLines changes the vector in place; taking it by value leaves the caller's input intact and
// lets a case compare the result in one expression.
std::vector<std::string> Formatted(std::vector<std::string> lines, const TSettings& settings) {
  FormatLines(lines, settings);
  return lines;
}

// For tests of the indentation alone: IndentOnly supplies settings in which the given width is
// what matters.
std::vector<std::string> Formatted(std::vector<std::string> lines, std::int32_t indent_width) {
  return Formatted(std::move(lines), IndentOnly(indent_width));
}

TEST(Indentation, WorkedExampleWithWidthTwo) {
  // The rows trace both levels at width 2. Inside DEF and SWITCH the block level is 2, so CASE 1
  // stands at 4 blanks; the case level then adds one, which puts y = 3 at 6. CASE 2, 3 first takes
  // that step back and stands at 4 again. ENDSWITCH drops the case level together with its block
  // and goes from 6 to 2. The empty row 10 gets the indentation too.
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
  // An assertion that ends the test, because the loop below uses the index of a result line for
  // rows as well and would run past its end.
  ASSERT_EQ(std::size(rows), result.size());
  for (std::size_t i = 0; i < result.size(); ++i) {
    EXPECT_EQ(std::string(rows[i].blanks, ' ') + rows[i].line, result[i]) << "line " << i + 1;
  }
}

// Each case is a file of its own, so it starts at level 0 and may leave blocks open at its end.
TEST(Indentation, EdgeCases) {
  const std::string kBom(ByteOrderMark);  // UTF-8 byte-order mark
  const std::string kCutBom = "\xEF\xBB";
  struct Case {
    const char* name;
    // Blanks per level; zero and negative values are valid input and give no blanks at level 0 or
    // above.
    std::int32_t width;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  // The trim removes codes up to 32 and must compare them as unsigned: \xA0 is negative in a
  // signed char and would be lost. In the nested SWITCH, x stands at 8 blanks, two block levels
  // plus two case levels, and the inner ENDSWITCH returns to 4, since the case level of the outer
  // CASE still counts. A CASE outside SWITCH indents what follows, but DEF starts again at the
  // left. A byte-order mark is skipped at the very start of the text and nowhere else, so a DEF
  // glued to a later mark is not a block word.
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
       {"DEFDAT d", "x", "ENDDAT", "DEFFCT INT f()", "REPEAT", "FOR i=1 TO 3", "WHILE b", "x",
        "ENDWHILE", "ENDFOR", "UNTIL done", "ENDFCT"},
       {"DEFDAT d", "  x", "ENDDAT", "DEFFCT INT f()", "  REPEAT", "    FOR i=1 TO 3",
        "      WHILE b", "        x", "      ENDWHILE", "    ENDFOR", "  UNTIL done", "ENDFCT"}},
      {"nested SWITCH blocks",
       2,
       {"SWITCH a", "CASE 1", "SWITCH b", "CASE 2", "x", "ENDSWITCH", "ENDSWITCH", "y"},
       {"SWITCH a", "  CASE 1", "    SWITCH b", "      CASE 2", "        x", "    ENDSWITCH",
        "ENDSWITCH", "y"}},
      {"a closer without an opener changes no level",
       2,
       {"ENDIF", "IF a", "IF b", "x", "ENDIF", "ENDIF", "y"},
       {"ENDIF", "IF a", "  IF b", "    x", "  ENDIF", "ENDIF", "y"}},
      {"CASE and DEFAULT outside SWITCH never make the case level negative; a routine starts at "
       "the left",
       2,
       {"CASE 1", "x", "CASE 2", "DEFAULT", "y", "DEF f()", "z", "END"},
       {"CASE 1", "  x", "CASE 2", "DEFAULT", "  y", "DEF f()", "  z", "END"}},
      {"a byte-order mark in front of the first line is not part of it",
       2,
       {kBom + " \tDEF demo()", "x", "END", "y"},
       {kBom + "DEF demo()", "  x", "END", "y"}},
      {"a byte-order mark stays in front of a first line that stands at level 0",
       2,
       {kBom + "\t END", "x"},
       {kBom + "END", "x"}},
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
      {"negative IndentWidth: the level never goes below 0, so no blanks after stray closers",
       -3,
       {"ENDIF", "x", "ENDIF", "y", "IF a", "z"},
       {"ENDIF", "x", "ENDIF", "y", "IF a", "z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Formatted(c.input, c.width)) << c.name;
  }
}

// Settings under which the rules of the indentation step must give the same blanks: the other
// stages may change blanks and letter case, never which block a line opens or closes.
std::vector<std::pair<const char*, TSettings>> SettingsThatKeepBlockWords() {
  // Gives every category the same mode, then sets spacing on its own, so that the two stages can
  // be combined freely.
  const auto all = [](bool spacing, CapitalizationMode mode) {
    TSettings s = test::AllModes(mode);
    s.SpacingOperators = spacing;
    return s;
  };
  // The start-up settings stand among the uniform ones as the mixed case that users get without a
  // settings file of their own. The names appear in the failure message, since one case runs under
  // all the entries.
  return {{"spacing off, every category None", IndentOnly(2)},
          {"spacing on, every category None", all(true, CapitalizationMode::None)},
          {"start-up settings", TSettings{}},
          {"spacing off, every category Lowercase", all(false, CapitalizationMode::Lowercase)},
          {"spacing on, every category Lowercase", all(true, CapitalizationMode::Lowercase)},
          {"spacing off, every category Uppercase", all(false, CapitalizationMode::Uppercase)}};
}

// Holds the number of blanks instead of the whole text, because letter case and spacing differ
// between the settings while the indentation must not.
struct BlanksCase {
  const char* name;
  std::vector<std::string> input;
  // One entry for each input line, in the same order; a wrong number of entries fails the
  // comparison too.
  std::vector<std::size_t> blanks;  // in front of each formatted line, IndentWidth 2
};

void ExpectBlanksUnderEverySetting(const BlanksCase& c) {
  for (const auto& [settings_name, settings] : SettingsThatKeepBlockWords()) {
    // A fresh copy for each setting: FormatLines works in place, and the next setting must start
    // from the text as given.
    std::vector<std::string> lines = c.input;
    FormatLines(lines, settings);
    std::vector<std::size_t> blanks;
    // For a line made of blanks alone, or an empty one, find_first_not_of returns npos; the
    // minimum with the size turns that into the line's length, so an indented empty line counts
    // its blanks.
    for (const std::string& line : lines)
      blanks.push_back(std::min(line.find_first_not_of(' '), line.size()));
    EXPECT_EQ(c.blanks, blanks) << c.name << "; " << settings_name;
  }
}

TEST(Indentation, GlobalRoutineHeadsOpenABlock) {
  // GLOBAL opens a block when blanks or tabs and then the whole word DEF or DEFFCT follow. In the
  // near misses a single wrong step would show at once: the lines behind it would move from 2 to 4
  // blanks, and the final END would no longer stand at 0. GLOBAL DEFDAT is among the declarations
  // that open nothing, although DEFDAT alone does.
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
  // Spacing may separate a word from what is glued to it and capitalization may rewrite it, so
  // running under each setting shows that the blocks do not depend on either.
  for (const BlanksCase& c : cases) ExpectBlanksUnderEverySetting(c);
}

TEST(Indentation, BlockWordsGluedToACommentCount) {
  // A ; behind the first character ends the block word, so END;(main) reads as END. The ; that
  // begins a line belongs to the word instead: ;FOLD;x reads as ;FOLD, whereas ;END and ;;FOLD
  // match no block word. ENDIFS;x is cut to ENDIFS, which is not a closer, and stays inside its
  // IF.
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
// gigabytes of blanks, and a product of the width and a level could overflow.
TEST(Indentation, WidthIsLimitedToPlusMinusHundred) {
  // The widest step a single level may produce; the cases below build their expected lines from
  // it.
  const std::string hundred(100, ' ');
  struct Case {
    std::int32_t width;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  // The values 100 and 101 show the edge: both give 100 blanks. The limit applies to the width and
  // not to the line, so with INT32_MAX the x under CASE 1 gets 2 * 100 blanks. INT32_MIN is there
  // because it has no positive counterpart in 32 bits, so a limit made by negating it would
  // overflow.
  const Case cases[] = {
      {1000000, {"IF a", "x", "ENDIF"}, {"IF a", hundred + "x", "ENDIF"}},
      {INT32_MAX,
       {"SWITCH s", "CASE 1", "x"},
       {"SWITCH s", hundred + "CASE 1", hundred + hundred + "x"}},
      {-1000000, {"ENDIF", "IF a", "x"}, {"ENDIF", "IF a", "x"}},
      {INT32_MIN, {"SWITCH s", "CASE 1", "x"}, {"SWITCH s", "CASE 1", "x"}},
      {101, {"IF a", "x"}, {"IF a", hundred + "x"}},
      {100, {"IF a", "x"}, {"IF a", hundred + "x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Formatted(c.input, c.width)) << "IndentWidth " << c.width;
  }
}

// ---- Folds that cross code blocks ----------------------------------------------------------

TEST(Indentation, FoldsThatCrossCodeBlocksAddNoLevel) {
  // A fold counts as a level when every block opened between its two lines is closed there as
  // well, and no block from before it is closed. Otherwise it crosses and its contents stay at the
  // level of the code. Whether a fold opener adds a level thus depends on lines that come later.
  // Comparing the depth at both ends is not enough: in IF a, ;FOLD f, ENDIF, IF b, ;ENDFOLD the
  // depth is 1 at either end, yet one block was closed and another opened.
  const BlanksCase cases[] = {
      {"a routine inside a fold that it outlives, as the controller's bas.src has it",
       {"DEF BAS (COMMAND :IN, REAL_PAR :IN )", ";FOLD BAS ()", "DECL INT I", "SWITCH COMMAND",
        "CASE #INITMOV", "INI_MOV()", "ENDSWITCH", "END", ";ENDFOLD BAS ()", "DEF INI_MOV()",
        "x = 1", "END"},
       {0, 2, 2, 2, 4, 6, 2, 0, 0, 0, 2, 0}},
      {"a fold opened before the routine and closed inside it",
       {";FOLD", "DEF f()", "x", ";ENDFOLD", "END", "y"},
       {0, 0, 2, 2, 0, 0}},
      {"a fold that opens LOOP, as in cell.src: the loop body one level inside LOOP",
       {"DEF CELL ( )", ";FOLD INIT", "DECL CHAR DMY[3]", ";ENDFOLD (INIT)", ";FOLD AUTOEXT INI",
        "INTERRUPT ON 3", "LOOP", ";ENDFOLD", "P00 (#EXT_PGNO)", "SWITCH PGNO", "CASE 1",
        "EXAMPLE1()", "ENDSWITCH", "ENDLOOP", "END"},
       {0, 2, 4, 2, 2, 2, 2, 4, 4, 4, 6, 8, 4, 2, 0}},
      {"a fold opened inside an IF and closed after its ENDIF",
       {"IF a THEN", "x", ";FOLD f", "ENDIF", "y", ";ENDFOLD", "z"},
       {0, 2, 2, 0, 0, 0, 0}},
      {"a fold opened before an IF and closed inside it",
       {";FOLD f", "IF a THEN", "x", ";ENDFOLD", "y", "ENDIF", "z"},
       {0, 0, 2, 2, 2, 0, 0}},
      {"a fold that closes one block and opens another at the same depth crosses",
       {"IF a", ";FOLD f", "ENDIF", "IF b", ";ENDFOLD", "x", "ENDIF"},
       {0, 2, 0, 0, 2, 2, 0}},
      {"nested folds where only the outer one crosses",
       {"DEF f()", ";FOLD outer", ";FOLD inner", "x", ";ENDFOLD inner", "END", ";ENDFOLD outer",
        "y"},
       {0, 2, 2, 4, 2, 0, 0, 0}},
      {"nested folds inside a routine that ends in the inner one: both cross",
       {"DEF f()", ";FOLD outer", ";FOLD inner", "END", ";ENDFOLD inner", "DEF g()",
        ";ENDFOLD outer", "END"},
       {0, 2, 2, 0, 0, 0, 2, 0}},
      {"nested folds where only the inner one crosses",
       {";FOLD outer", "IF a", ";FOLD inner", "ENDIF", ";ENDFOLD inner", ";ENDFOLD outer", "y"},
       {0, 2, 4, 2, 2, 0, 0}},
      {"folds around whole blocks and around the two halves of an IF cross nothing",
       {";FOLD", "IF a THEN", ";FOLD then", "x", ";ENDFOLD", "ELSE", ";FOLD else", "y", ";ENDFOLD",
        "ENDIF", ";ENDFOLD", "z"},
       {0, 2, 4, 6, 4, 2, 4, 6, 4, 2, 0, 0}},
      {"a fold without a partner opens a level as before",
       {"DEF f()", ";FOLD f", "x", "END", "y"},
       {0, 2, 4, 2, 2}},
      {"the partner of a fold closer is the nearest open fold, whatever the code between",
       {";FOLD a", "LOOP", ";FOLD b", "ENDLOOP", ";ENDFOLD b", ";FOLD c", "x", ";ENDFOLD c",
        ";ENDFOLD a"},
       {0, 2, 4, 2, 2, 2, 4, 2, 0}},
  };
  // For a crossing fold, each of its two lines stands at the level the code has there: in the
  // cell.src case the opener is at 2 blanks and its closer, now inside LOOP, at 4.
  for (const BlanksCase& c : cases) ExpectBlanksUnderEverySetting(c);
}

// ---- Closers without a partner -------------------------------------------------------------

TEST(Indentation, ClosersWithoutPartnerChangeNoLevel) {
  // A closer takes back a level when an opener of its own kind is waiting. In ;FOLD f, ENDIF,
  // ELSE, x the ENDIF must not use up the level of the fold: all three lines stay at 2 blanks and
  // ;ENDFOLD still returns to 0. ELSE counts as a closer here; without an IF it must not open a
  // block either, or the lines behind it would be indented.
  const BlanksCase cases[] = {
      {"at the start of a file",
       {";ENDFOLD", "ENDIF", "ELSE", "END", "x", "IF a", "y", "ENDIF"},
       {0, 0, 0, 0, 0, 0, 2, 0}},
      {"in the middle, between routines",
       {"DEF f()", "x", "END", "END", ";ENDFOLD", "ELSE", "ENDIF", "DEF g()", "y", "END"},
       {0, 2, 0, 0, 0, 0, 0, 0, 2, 0}},
      {"a stray fold closer inside a code block", {"IF a", ";ENDFOLD", "x", "ENDIF"}, {0, 2, 2, 0}},
      {"stray code closers inside a fold: the fold crosses nothing",
       {";FOLD f", "ENDIF", "ELSE", "x", ";ENDFOLD", "y"},
       {0, 2, 2, 2, 0, 0}},
      {"at the end of a file",
       {"IF a", "x", "ENDIF", "ENDIF", ";ENDFOLD", "ELSE", "END"},
       {0, 2, 0, 0, 0, 0, 0}},
      {"a stray ENDSWITCH: the case level keeps its rules",
       {"ENDSWITCH", "SWITCH s", "CASE 1", "x", "ENDSWITCH", "ENDSWITCH", "y"},
       {0, 0, 2, 4, 0, 0, 0}},
  };
  // An error in one stray closer would shift the rest of its case, which is why ordinary lines or
  // a complete block follow most of them.
  for (const BlanksCase& c : cases) ExpectBlanksUnderEverySetting(c);
}

// ---- Spline and timing blocks --------------------------------------------------------------

TEST(Indentation, SplineAndTimingBlocks) {
  // TIME_BLOCK and CONST_VEL are block words through their second word, which ends at a blank or
  // at =. PART acts like ELSE: it closes one section and opens the next, so it lines up with START
  // and the motions around it stay at 2 blanks. CONST_VEL knows no PART, and a ; between the two
  // words prevents the match. END START is a plain END by its first word; it closes the DEF, which
  // leaves the last END without a partner at 0.
  const BlanksCase cases[] = {
      {"SPLINE ... ENDSPLINE",
       {"SPLINE WITH $VEL.CP=0.2", "SLIN P1", "SPL P2", "ENDSPLINE", "x"},
       {0, 2, 2, 0, 0}},
      {"PTP_SPLINE, lower case, a tab",
       {"ptp_spline\twith $acc = 1", "sptp p1", "EndSpline", "x"},
       {0, 2, 0, 0}},
      {"TIME_BLOCK START, PART and END, with and without blanks before =",
       {"TIME_BLOCK START", "PTP P1", "TIME_BLOCK PART = 12.3", "LIN P2", "TIME_BLOCK PART=22.9",
        "LIN P3", "TIME_BLOCK END = 50", "x"},
       {0, 2, 0, 2, 0, 2, 0, 0}},
      {"the second word behind blanks and tabs, in any letter case, START= as START",
       {"Time_Block\t Start=", "a", "time_block  \tend=0.3", "b"},
       {0, 2, 0, 0}},
      {"CONST_VEL START and END, with and without blanks before =",
       {"CONST_VEL START = +50 ONSTART", "LIN P1", "CONST_VEL END = -50", "CONST_VEL START=+50",
        "LIN P2", "const_vel end=-50", "x"},
       {0, 2, 0, 0, 2, 0, 0}},
      {"timing blocks inside a spline block",
       {"SPLINE", "TIME_BLOCK START", "SLIN P1", "TIME_BLOCK END", "ENDSPLINE"},
       {0, 2, 4, 2, 0}},
      {"near misses open and close nothing",
       {"DEF m()", "TIME_BLOCK", "TIME_BLOCK STARTX", "CONST_VEL PART = 1", "TIME_BLOCK;START",
        "SPLINES", "x SPLINE", "TIME_BLOCKS START", "END START", "END"},
       {0, 2, 2, 2, 2, 2, 2, 2, 0, 0}},
      {"a timing closer or PART outside every block is a stray closer",
       {"TIME_BLOCK END", "TIME_BLOCK PART=1", "CONST_VEL END", "x"},
       {0, 0, 0, 0}},
  };
  for (const BlanksCase& c : cases) ExpectBlanksUnderEverySetting(c);
}

TEST(Indentation, SplineAndTimingWordsKeepTheirLetterCase) {
  // The spline and timing words are written in mixed and lower case, so any change by the
  // uppercase setting would show. The outer spline block stays open on purpose of the levels: the
  // last two lines are still at 2 blanks.
  const std::vector<std::string> input = {
      "spline with $vel.cp=0.2", "Time_Block Start",    "slin p1",
      "time_block part=1",       "Const_Vel Start=+50", "const_vel end",
      "time_block end",          "ptp_spline",          "endspline"};
  // Uppercase for every category is the strongest test here: a word that stays as written is in no
  // category. END behind const_vel and time_block does change, because it is a keyword in its own
  // right, while Start and part are not. The sign in +50 stays with its number although = gets its
  // blanks.
  TSettings upper = test::AllModes(CapitalizationMode::Uppercase);
  upper.SpacingOperators = true;
  EXPECT_EQ((std::vector<std::string>{"spline with $vel.cp = 0.2", "  Time_Block Start",
                                      "    slin p1", "  time_block part = 1",
                                      "    Const_Vel Start = +50", "    const_vel END",
                                      "  time_block END", "  ptp_spline", "  endspline"}),
            Formatted(input, upper));
}

// ---- Inline forms ----------------------------------------------------------------------------

// A fold line the controller writes for an inline form, and its partner, keep the letter case of
// their markers; other fold markers follow the program-flow category.
TEST(Indentation, InlineFormsKeepTheLetterCaseOfTheirMarkers) {
  // The part that makes this fold line an inline form is %{ in its text; the signs, commas and
  // colons around it must come through spacing unchanged.
  const std::string form =
      "PTP P1 Vel=100 % PDAT1 Tool[1] Base[0];%{PE}%R 8.3.31,%MKUKATPBASIS,%CMOVE,%VPTP,%P 1:PTP, "
      "2:P1, 3:, 5:100, 7:PDAT1";
  // The first ;EndFold closes ;Fold mixed %{, and the second has no partner. Both are spelled
  // alike, so the result shows that the partner decides and not the text: the first keeps its
  // letters, the second follows the category. The ordinary inner fold shows that being inside an
  // inline form does not protect a marker.
  const std::vector<std::string> input = {
      "DEF p()",        ";FOLD " + form, "x", ";ENDFOLD", ";fold Init", "y",        ";endfold",
      ";Fold mixed %{", ";FOLD inner",   "z", ";ENDFOLD", ";EndFold",   ";EndFold", "END"};
  struct Case {
    CapitalizationMode mode;
    bool spacing;
    std::vector<std::string> expected;
  };
  // The arguments are the spelling of the ordinary markers. Those of the inline forms, and of
  // ;Fold mixed %{ with its closer, are written out, as they must be the same under every setting.
  const auto expected = [&form](const char* fold, const char* endfold) {
    return std::vector<std::string>{"DEF p()",
                                    "  ;FOLD " + form,
                                    "    x",
                                    "  ;ENDFOLD",
                                    std::string("  ") + fold + " Init",
                                    "    y",
                                    std::string("  ") + endfold,
                                    "  ;Fold mixed %{",
                                    std::string("    ") + fold + " inner",
                                    "      z",
                                    std::string("    ") + endfold,
                                    "  ;EndFold",
                                    std::string("  ") + endfold,
                                    "END"};
  };
  const Case cases[] = {
      {CapitalizationMode::None, false, expected(";fold", ";endfold")},
      {CapitalizationMode::None, true, expected(";fold", ";endfold")},
      {CapitalizationMode::Uppercase, false, expected(";FOLD", ";ENDFOLD")},
      {CapitalizationMode::Uppercase, true, expected(";FOLD", ";ENDFOLD")},
      {CapitalizationMode::Lowercase, false, expected(";fold", ";endfold")},
      {CapitalizationMode::Lowercase, true, expected(";fold", ";endfold")},
  };
  for (const Case& c : cases) {
    // Every other category stays at None, so a changed letter can come from the program-flow
    // category alone.
    TSettings settings = test::AllModes(CapitalizationMode::None);
    settings.CAP_ProgramFlowStrings = c.mode;
    settings.SpacingOperators = c.spacing;
    std::vector<std::string> want = c.expected;
    // With None the ordinary markers differ among themselves in the input, which one pair of
    // arguments cannot express. The indexes are positions in input: 4 and 6 are the Init fold, 8
    // and 10 the inner one, 12 the closer without a partner.
    if (c.mode == CapitalizationMode::None) {  // every marker as written
      want[4] = "  ;fold Init";
      want[6] = "  ;endfold";
      want[8] = "    ;FOLD inner";
      want[10] = "    ;ENDFOLD";
      want[12] = "  ;EndFold";
    }
    // DEF and END belong to the same category as the fold markers, so they turn to lower case as
    // well; under the other two modes they already stand as expected.
    if (c.mode == CapitalizationMode::Lowercase) want[0] = "def p()", want[13] = "end";
    EXPECT_EQ(want, Formatted(input, settings))
        << "program flow " << static_cast<int>(c.mode) << ", spacing " << c.spacing;
  }
  // On its own a line cannot know its partner: RewriteLine sets the marker's case as any.
  TSettings lower = test::AllModes(CapitalizationMode::Lowercase);
  lower.SpacingOperators = false;
  // The marker becomes ;fold while the text of the form behind it stays byte for byte the same.
  EXPECT_EQ(";fold " + form, RewriteLine(";FOLD " + form, lower));
}

// ---- Protected regions ---------------------------------------------------------------------

TEST(Indentation, ProtectedRegionsAreWrittenAsRead) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> expected;  // start-up settings
  };
  // Lines between the markers are not changed, but they are still read for block words. In the
  // first case the IF inside raises the level, so m = 2 stands at 4 blanks after the region.
  // ENDIF/2 shows which text is read: inside a region it is one word and closes nothing, so n = 1
  // stays at 2 blanks; outside, spacing first makes it ENDIF / 2, which closes the IF. An on
  // marker without an open region is an ordinary comment and gets indented.
  const Case cases[] = {
      {"every line as read, markers included; its IF still counts after it",
       {"DEF p()", "n=1", ";brenvik: off", "  a  =  1   ;  aligned", "\tIF b THEN ", "  c=2",
        ";brenvik: on", "m=2", "ENDIF", "END"},
       {"DEF p()", "  n = 1", ";brenvik: off", "  a  =  1   ;  aligned", "\tIF b THEN ", "  c=2",
        ";brenvik: on", "    m = 2", "  ENDIF", "END"}},
      {"a region that is not closed goes to the end of the file",
       {"def p()", "  ;BRENVIK : OFF ", "n=1", "if ok", "end"},
       {"DEF p()", "  ;BRENVIK : OFF ", "n=1", "if ok", "end"}},
      {"blanks and tabs after ;, around : and at the end; any letter case",
       {"if ok", "; brenvik:off", "n=1", "\t;Brenvik\t:\tOn\t", "m=1", ";brenvik :OFF  ", "k=1",
        ";BRENVIK:on", "endif"},
       {"IF ok", "; brenvik:off", "n=1", "\t;Brenvik\t:\tOn\t", "  m = 1", ";brenvik :OFF  ", "k=1",
        ";BRENVIK:on", "ENDIF"}},
      {"near misses are comments like any other",
       {"if ok", ";brenvik: off now", ";brenvik off", ";;brenvik: off", "n=1 ;brenvik: off",
        ";brenvikx: off", ";brenvik: of", ";brenvik: on", "endif"},
       {"IF ok", "  ;brenvik: off now", "  ;brenvik off", "  ;;brenvik: off",
        "  n = 1 ;brenvik: off", "  ;brenvikx: off", "  ;brenvik: of", "  ;brenvik: on", "ENDIF"}},
      {"an off marker inside a region is a line of it",
       {";brenvik: off", "n=1", ";brenvik: off", "m=1", ";brenvik: on", "k=1"},
       {";brenvik: off", "n=1", ";brenvik: off", "m=1", ";brenvik: on", "k = 1"}},
      {"a closer inside closes a block opened before the region",
       {"IF ok", "n=1", ";brenvik: off", "  ENDIF", ";brenvik: on", "k=1"},
       {"IF ok", "  n = 1", ";brenvik: off", "  ENDIF", ";brenvik: on", "k = 1"}},
      {"the block words of a region are read as they stand, not as spacing would make them",
       {"IF ok", ";brenvik: off", "ENDIF/2", ";brenvik: on", "n=1", "ENDIF/2", "m=1"},
       {"IF ok", ";brenvik: off", "ENDIF/2", ";brenvik: on", "  n = 1", "ENDIF / 2", "m = 1"}},
      {"an inline form opened inside a region and closed after it",
       {"DEF p()", ";brenvik: off", ";fold x %{PE}", "IF ok", ";brenvik: on", "n=1", "ENDIF",
        ";endfold", "END"},
       {"DEF p()", ";brenvik: off", ";fold x %{PE}", "IF ok", ";brenvik: on", "      n = 1",
        "    ENDIF", "  ;endfold", "END"}},
  };
  // The start-up settings change both spacing and letter case, so text like n=1 or endif that
  // comes out as it went in must have been protected.
  for (const Case& c : cases) EXPECT_EQ(c.expected, Formatted(c.input, TSettings{})) << c.name;
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// The keys set by hand on the shapes real archives hold: an inline form inside a LOOP, a data
// file with DEFDAT ... PUBLIC, GLOBAL declarations and point values as the controller writes
// them, lines that end in blanks, and empty lines inside blocks.
TEST(Indentation, KeysSetByHand) {
  // Sets the three keys by name and leaves the rest at the start-up values, so spacing and
  // capitalization stay active for lines that are not kept.
  const auto with = [](TControllerLines controller, TEmptyLines empty, TTrailingBlanks trailing) {
    TSettings s;
    s.ControllerLines = controller;
    s.EmptyLines = empty;
    s.TrailingBlanks = trailing;
    return s;
  };
  // Each of these differs from the start-up behaviour in one key, so a changed line in the result
  // can be traced to that key.
  const TSettings keep = with(TControllerLines::Keep, TEmptyLines::Indent, TTrailingBlanks::Keep);
  const TSettings today = TSettings{};
  const TSettings tidy = with(TControllerLines::Format, TEmptyLines::Empty, TTrailingBlanks::Keep);
  const TSettings trim =
      with(TControllerLines::Format, TEmptyLines::Indent, TTrailingBlanks::Remove);
  // The lower-case loop and the unspaced assignments would all change when formatted, which makes
  // it visible where keeping starts and ends. Entry 2, the fold line, is used by index in the
  // expected lines below.
  const std::vector<std::string> kInlineForm = {
      "DEF main()",
      "loop",
      ";FOLD PTP P1 Vel=100 % PDAT1;%{PE}%R 8.3.48,%MKUKATPBASIS,%CMOVE,%VPTP,%P 1:PTP, 2:P1",
      "$BWDSTART=FALSE",
      "PDAT_ACT=PPDAT1",
      "PTP XP1 ",
      ";ENDFOLD",
      "cnt=1",
      "endloop",
      "END"};
  // The two blanks behind DEFDAT and the unspaced point value show whether the block was kept.
  // Entries 2 and 3, the inline form's fold lines, are used by index below.
  const std::vector<std::string> kDataFile = {
      "&ACCESS RVO",
      "DEFDAT  P1 PUBLIC",
      ";FOLD EXTERNAL DECLARATIONS;%{PE}%MKUKATPBASIS,%CEXT,%VCOMMON,%P",
      ";ENDFOLD (EXTERNAL DECLARATIONS)",
      "DECL GLOBAL INT counter=0",
      "DECL E6POS XP1={X 1083.74,Y 0.0,Z 1610.5,A 0.0,B 90.0,C 0.0,S 2,T 35}",
      "ENDDAT"};
  struct Case {
    const char* name;
    std::vector<std::string> input;
    TSettings settings;
    // Decides, together with ControllerLines::Keep, whether the lines from DEFDAT to ENDDAT are
    // left as read; in a program the same lines are formatted, apart from the inline form.
    SourceKind kind;
    std::vector<std::string> expected;
  };
  // Kept lines still count for the levels around them: after the kept inline form cnt = 1 stands
  // at 4 blanks, inside DEF and LOOP. Removing blanks at the end comes after the other steps,
  // since val= becomes "val = " by spacing and must lose that blank again, and an empty line loses
  // its indentation even though EmptyLines is Indent. With blanks kept, spacing still reduces the
  // two behind THEN to one, while those inside a comment stay.
  const Case cases[] = {
      {"an inline form in a LOOP, formatted (today)",
       kInlineForm,
       today,
       SourceKind::kProgram,
       {"DEF main()", "  LOOP",
        "    ;FOLD PTP P1 Vel=100 % PDAT1;%{PE}%R 8.3.48,%MKUKATPBASIS,%CMOVE,%VPTP,%P 1:PTP, 2:P1",
        "      $BWDSTART = FALSE", "      PDAT_ACT = PPDAT1", "      PTP XP1 ", "    ;ENDFOLD",
        "    cnt = 1", "  ENDLOOP", "END"}},
      {"an inline form in a LOOP, kept: as read, the lines around at their levels",
       kInlineForm,
       keep,
       SourceKind::kProgram,
       {"DEF main()", "  LOOP", kInlineForm[2], "$BWDSTART=FALSE", "PDAT_ACT=PPDAT1", "PTP XP1 ",
        ";ENDFOLD", "    cnt = 1", "  ENDLOOP", "END"}},
      {"a data file, formatted (today)",
       kDataFile,
       today,
       SourceKind::kData,
       {"&ACCESS RVO", "DEFDAT P1 PUBLIC",
        "  ;FOLD EXTERNAL DECLARATIONS;%{PE}%MKUKATPBASIS,%CEXT,%VCOMMON,%P",
        "  ;ENDFOLD (EXTERNAL DECLARATIONS)", "  DECL GLOBAL INT counter = 0",
        "  DECL E6POS XP1 = {X 1083.74, Y 0.0, Z 1610.5, A 0.0, B 90.0, C 0.0, S 2, T 35}",
        "ENDDAT"}},
      {"a data file, kept: DEFDAT to ENDDAT as read", kDataFile, keep, SourceKind::kData,
       kDataFile},
      {"the same lines in a program: only the inline form is the controller's",
       kDataFile,
       keep,
       SourceKind::kProgram,
       {"&ACCESS RVO", "DEFDAT P1 PUBLIC", kDataFile[2], kDataFile[3],
        "  DECL GLOBAL INT counter = 0",
        "  DECL E6POS XP1 = {X 1083.74, Y 0.0, Z 1610.5, A 0.0, B 90.0, C 0.0, S 2, T 35}",
        "ENDDAT"}},
      {"lines after ENDDAT are formatted again",
       {"DEFDAT d", "cnt=1", "ENDDAT", "val=2"},
       keep,
       SourceKind::kData,
       {"DEFDAT d", "cnt=1", "ENDDAT", "val = 2"}},
      {"empty lines and lines of blanks in a block, indented (today)",
       {"IF ok THEN", "", "   ", "\t", "cnt=1", "ENDIF"},
       today,
       SourceKind::kProgram,
       {"IF ok THEN", "  ", "  ", "  ", "  cnt = 1", "ENDIF"}},
      {"empty lines and lines of blanks in a block, left empty",
       {"IF ok THEN", "", "   ", "\t", "cnt=1", "ENDIF"},
       tidy,
       SourceKind::kProgram,
       {"IF ok THEN", "", "", "", "  cnt = 1", "ENDIF"}},
      {"blanks at the end removed, behind a comment and a spaced operator too",
       {"IF ok THEN  ", "cnt=1  ;note \t", "val=", "", ";FOLD f  ", ";ENDFOLD\t", "ENDIF "},
       trim,
       SourceKind::kProgram,
       {"IF ok THEN", "  cnt = 1 ;note", "  val =", "", "  ;FOLD f", "  ;ENDFOLD", "ENDIF"}},
      {"blanks at the end kept (today)",
       {"IF ok THEN  ", "cnt=1  ;note \t", "val=", "ENDIF "},
       today,
       SourceKind::kProgram,
       {"IF ok THEN ", "  cnt = 1 ;note \t", "  val = ", "ENDIF "}},
  };
  for (const Case& c : cases) {
    // A copy, because the cases are const and FormatLines writes its result into the vector it is
    // given.
    std::vector<std::string> lines = c.input;
    FormatLines(lines, c.settings, c.kind);
    EXPECT_EQ(c.expected, lines) << c.name;
  }
}

// A long line goes on in pieces; blanks at its end are removed all the same, however the pieces
// fall, and blanks inside it stay.
TEST(Indentation, TrailingBlanksRemovedFromALineMadeInPieces) {
  // Joins the written parts into one string, so the comparison does not depend on how the output
  // was divided.
  struct Collect final : ByteSink {
    std::string text;
    void Write(std::string_view bytes) override { text.append(bytes); }
  };
  TSettings settings;
  settings.TrailingBlanks = TTrailingBlanks::Remove;
  // The 300 blanks lie inside the comment and must stay, while the 200 tabs at its end must go.
  // Both runs are longer than most of the pieces, so a piece can consist of blanks alone, and what
  // follows later decides whether they are written.
  const std::string comment = ";" + std::string(300, ' ') + "x" + std::string(200, '\t');
  // The same for code: spacing turns the start into "val = cnt," and the 500 blanks behind the
  // comma are dropped.
  const std::string code = "val=cnt," + std::string(500, ' ');
  // The lines have 502 and 508 bytes. A piece of 1 divides them at every byte, 3, 64 and 100 at
  // varying places within the runs, and 1000 takes each line whole; the result has to be the same
  // for each size.
  for (const std::size_t piece : {1, 3, 64, 100, 1000}) {
    Collect out;
    FormatText("IF ok THEN\r\n" + comment + "\r\n" + code + "\r\nENDIF\r\n", settings, out,
               {.piece = piece, .output = 7});
    // The first 302 characters are the ;, the 300 blanks and the x, which is the comment without
    // its tabs.
    EXPECT_EQ("IF ok THEN\r\n  " + comment.substr(0, 302) + "\r\n  val = cnt,\r\nENDIF\r\n",
              out.text)
        << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace brenvik
