// Operator spacing: operators, commas, the comment start, OR/AND between parentheses, and the
// collapse of blank runs, all outside the comment and literals.
#include <gtest/gtest.h>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik {
namespace {

struct SpacingCase {
  const char* name;
  // Passed to SpaceOperators directly, so no indentation or keyword pass touches the result.
  std::string line;
  std::string expected;
};

void ExpectSpacing(const std::vector<SpacingCase>& cases) {
  // EXPECT_EQ does not stop the loop, so one run reports every failing case by name.
  for (const SpacingCase& c : cases) {
    EXPECT_EQ(c.expected, SpaceOperators(c.line)) << c.name << ": «" << c.line << "»";
  }
}

TEST(OperatorSpacing, EdgeCases) {
  // Two-character operators are taken first, from the left: "===" splits into "==" and "=", and
  // the doubled blank between them collapses. "=>" is no operator, so its two characters are
  // spaced singly. The comment starts at the first semicolon even inside a literal, which is why
  // "x=1" after 'a;b' stays as it is.
  ExpectSpacing({
      {"empty", "", ""},
      {">=", "IF a>=b THEN", "IF a >= b THEN"},
      {"already spaced", "IF a >= b THEN", "IF a >= b THEN"},
      {"<>", "IF a<>b THEN", "IF a <> b THEN"},
      {"+ is not spaced", "x=2*(a+b)/3", "x = 2 * (a+b) / 3"},
      {"- is not spaced", "x=-1", "x = -1"},
      {"comma", "DECL INT i,j", "DECL INT i, j"},
      {"comma in an aggregate", "PTP {X 10,Y 20}", "PTP {X 10, Y 20}"},
      {"comment start", "x=1;x=2", "x = 1 ;x=2"},
      {"spaced comment", "i=i+1 ; count", "i = i+1 ; count"},
      {"comment line", ";comment", " ;comment"},
      {"comment keeps its double spaces", "; x  =  y", " ; x  =  y"},
      {"operators in the comment", "x=1 ;a>=b", "x = 1 ;a>=b"},
      {"operators in a literal", "MSG='a>=b'", "MSG = 'a>=b'"},
      {"first ; inside a literal starts the comment", "s='a;b' x=1", "s = 'a;b' x=1"},
      {"no space in front of that comment", "s='a;b';c", "s = 'a;b';c"},
      {"OR between parentheses", "(a>b)OR(c<d)", "(a > b) OR (c < d)"},
      {"or in capitals", ")or(", ") OR ("},
      {"one blank missing", "(a)Or (b)", "(a) OR (b)"},
      {"fully spaced or keeps its case", "(a) or (b)", "(a) or (b)"},
      {"AND and ==", "IF ($IN[1]==TRUE)AND($IN[2]==FALSE) THEN",
       "IF ($IN[1] == TRUE) AND ($IN[2] == FALSE) THEN"},
      {"===", "a===b", "a == = b"},
      {"=>", "a=>b", "a = > b"},
      {"runs of blanks", "x    =   y", "x = y"},
      {"leading blanks collapse too", "  x  =  1", " x = 1"},
      {"trailing space", "x=", "x = "},
      {"a tab is not a blank", "x=1\t;c", "x = 1\t ;c"},
      {"four blanks", "    ", " "},
  });
}

TEST(OperatorSpacing, FurtherBehaviour) {
  // OR and AND are recognised with at most one blank on each side. ")OR  (" has two, so it is
  // passed over, and the collapse that follows leaves ")OR (".
  ExpectSpacing({
      {"double-quoted literal", "MSG=\"a>=b, c\"", "MSG = \"a>=b, c\""},
      {"blanks in a literal stay", "m='a  b'  x", "m = 'a  b' x"},
      {"OR before two blanks is missed, then collapsed", ")OR  (", ")OR ("},
      {"AND with one blank missing", ") and(", ") AND ("},
      {"no space behind ;", "x=1;", "x = 1 ;"},
      {"<= and <", "a<=b<c", "a <= b < c"},
      {"/ and *", "a/b*c", "a / b * c"},
      {"long run of blanks", "a" + std::string(1000, ' ') + "b", "a b"},
  });
}

TEST(OperatorSpacing, PlaceholderBytes) {
  // In code these bytes come out as operators: F2 as >=, F3 as <=, F7 as <> and F0 as ==. D2, D3
  // and D0 are the capitals of F2, F3 and F0 in Windows-1252, so a match ignoring letter case
  // would wrongly hit them. The literals are split because "b" is a hex digit and would extend the
  // escape.
  ExpectSpacing({
      {"F2 in code",
       "a\xF2"
       "b",
       "a >= b"},
      {"F3 F7 F0 in code",
       "a\xF3\xF7\xF0"
       "b",
       "a <= <> == b"},
      {"placeholders in the comment", "x=1;\xF2\xF3\xF7\xF0", "x = 1 ;\xF2\xF3\xF7\xF0"},
      {"placeholders in a literal", "m='\xF2\xF3\xF7\xF0'", "m = '\xF2\xF3\xF7\xF0'"},
      {"upper-case forms are no placeholders",
       "a\xD2\xD3\xD0"
       "b",
       "a\xD2\xD3\xD0"
       "b"},
  });
}

// One scan of the line: 100,000 bytes of "=" (every one an occurrence of a spacing pass) cost
// no more than a short line does, per byte.
TEST(OperatorSpacing, LongLineOfOperators) {
  const std::string line(100000, '=');
  std::string expected;
  // The 100,000 signs pair up into 50,000 "==". Each gets a blank on both sides, and neighbouring
  // blanks collapse into one, leaving a single blank at the end.
  for (int i = 0; i < 50000; ++i) expected += " ==";
  expected += ' ';
  EXPECT_EQ(expected, SpaceOperators(line));
  EXPECT_EQ(" ;" + line, SpaceOperators(";" + line));  // all of it comment
}

}  // namespace
}  // namespace brenvik
