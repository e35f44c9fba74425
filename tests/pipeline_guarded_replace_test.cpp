// GuardedReplace and its guard tests, the rules' text-rewriting primitive, as the reference
// pipeline (tests/reference) implements them: comment, literals, word boundaries, the search
// cursor. The engine has no GuardedReplace of its own; the differential test and the fuzz target
// hold the engine's one-pass pipeline against the reference's chain of calls.
#include <gtest/gtest.h>

#include "engine/U_Brenvik_KRL.h"
#include "engine/WordTables.h"
#include "tests/reference/ReferencePipeline.h"

namespace brenvik::reference {
namespace {

// With no bit set the search is case-sensitive and ends at the leftmost occurrence, replaced or
// not.
constexpr ReplaceFlags kNone = 0;
constexpr ReplaceFlags kAll = ReplaceAll;
constexpr ReplaceFlags kAllNoCase = ReplaceAll | IgnoreCase;

// The fields between name and expected are the arguments of GuardedReplace in call order.
// whole_word restricts matches to occurrences with a separator or a line end on both sides.
struct ReplaceCase {
  const char* name;
  std::string line;
  std::string pattern;
  std::string replacement;
  ReplaceFlags flags;
  bool whole_word;
  std::string expected;
};

// A failed case does not stop the ones after it; the «» make blanks at the ends of the line
// visible in the message.
void ExpectReplacements(const std::vector<ReplaceCase>& cases) {
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(c.expected, GuardedReplace(c.line, c.pattern, c.replacement, c.flags, c.whole_word))
        << c.name << ": «" << c.line << "»";
  }
}

// The search goes on behind the matched text and does not enter what was inserted: in a===b the
// first two = become #, and the single = left over is no match for ==. Were inserted text
// searched, replacing = by == would never end. In s='a;b' x=1 the last = stays because the ;
// inside the literal already starts the comment.
TEST(GuardedReplace, EdgeCases) {
  ExpectReplacements({
      {"empty line", "", "=", " = ", kAll, false, ""},
      {"occurrence after the first ;", "a=b;c=d", "=", " = ", kAll, false, "a = b;c=d"},
      {"only the first ; is outside the comment", "x;y;z", ";", " ;", kAll, false, "x ;y;z"},
      {"first ; inside a literal still starts the comment", "s='a;b' x=1", "=", " = ", kAll, false,
       "s = 'a;b' x=1"},
      {"inside a literal", "MSG='a=b'", "=", " = ", kAll, false, "MSG = 'a=b'"},
      {"unclosed literal", "x='abc=d", "=", " = ", kAll, false, "x = 'abc=d"},
      {"whole words only", "if ifx xif (if)", "if", "IF", kAllNoCase, true, "IF ifx xif (IF)"},
      {"occurrence ends the line", "x if", "if", "IF", kAllNoCase, true, "x IF"},
      {"last character behind the occurrence is examined", "ifx", "if", "IF", kAllNoCase, true,
       "ifx"},
      {". $ _ are no separators", "a.if $if if_a", "if", "IF", kAllNoCase, true, "a.if $if if_a"},
      {"guarded occurrence keeps its letter case", "'If' if", "if", "IF", kAllNoCase, true,
       "'If' IF"},
      {"no overlapping occurrences", "a===b", "==", "#", kAll, false, "a#=b"},
      {"inserted text is not searched again", "a=b", "=", "==", kAll, false, "a==b"},
      {"without ReplaceAll a guarded leftmost occurrence ends the call", "'=' x=1", "=", " = ",
       kNone, false, "'=' x=1"},
      {"without ReplaceAll only the leftmost occurrence", "x=1 '=' y=2", "=", " = ", kNone, false,
       "x = 1 '=' y=2"},
  });
}

// An occurrence is guarded when either quote character has an odd count up to and including it. In
// m="it's" x=1 y=2 the one ' keeps its count odd to the end of the line, so only the first = is
// replaced. In 'a'b the first quote has count 1 and stays, the second has count 2 and becomes Q.
TEST(GuardedReplace, FurtherBehaviour) {
  ExpectReplacements({
      {"double-quoted literal, then code", "m=\"its\" x=1", "=", " = ", kAll, false,
       "m = \"its\" x = 1"},
      {"double-quoted literal with one single quote guards what follows", "m=\"it's\" x=1 y=2", "=",
       " = ", kAll, false, "m = \"it's\" x=1 y=2"},
      {"double quotes guard like single quotes", "MSG=\"a=b\" c=d", "=", " = ", kAll, false,
       "MSG = \"a=b\" c = d"},
      {"case-sensitive search skips other letter cases", "If if IF", "if", "XX", kAll, true,
       "If XX IF"},
      {"IgnoreCase inserts the replacement as given", "If if IF", "if", "xX", kAllNoCase, true,
       "xX xX xX"},
      {"tab delimits like a space", "\tif\tx", "if", "IF", kAllNoCase, true, "\tIF\tx"},
      {"tab and ; around a word", "a\tif;if", "if", "IF", kAllNoCase, true, "a\tif;if"},
      {"empty pattern leaves the line alone", "a=b", "", "x", kAll, false, "a=b"},
      {"pattern longer than the line", "a", "abc", "x", kAll, false, "a"},
      {"; itself is not after the comment", ";a", ";", " ;", kAll, false, " ;a"},
      {"quote at the occurrence counts", "x'y", "'", "Q", kAll, false, "x'y"},
      {"a closing quote is outside the literal", "'a'b", "'", "Q", kAll, false, "'aQb"},
      {"without ReplaceAll the rest is copied", "a=b=c", "=", "#", kNone, false, "a#b=c"},
      {"occurrence at the very end", "ab=", "=", " = ", kAll, false, "ab = "},
      {"non-ASCII letters fold under IgnoreCase", "\xE9t\xC9T", "\xC9T", "#", kAllNoCase, false,
       "##"},
  });
}

// Positions count from 1, and the result is true beyond the first ;: in a;b it stands at 2, so 2
// gives false and 3 true. Positions outside the line are valid input.
TEST(GuardTests, IsAfterComment) {
  struct Case {
    std::int32_t pos;
    std::string line;
    bool expected;
  };
  const Case cases[] = {
      {1, "abc", false}, {4, "abc", false},  {2, "a;b", false},  {3, "a;b", true},
      {1, ";", false},   {2, ";", true},     {100, "a;b", true}, {0, "a;b", false},
      {-5, ";", false},  {5, "a;b;c", true}, {1, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, IsAfterComment(c.pos, c.line)) << c.pos << " in «" << c.line << "»";
  }
}

// Counts one quote character over positions 1 to pos. In the line "'" position 2 has seen one of
// each, so both counts are odd; at 3 the second " makes the double count even. A pos below 1
// counts nothing, one past the end counts the whole line.
TEST(GuardTests, IsOddQuoteCountAndIsInsideString) {
  struct Case {
    std::int32_t pos;
    std::string line;
    bool odd_double;
    bool odd_single;
  };
  const Case cases[] = {
      {1, "'a'", false, true},         {2, "'a'", false, true},         {3, "'a'", false, false},
      {0, "'a'", false, false},        {4, "'a'", false, false},        {-1, "'", false, false},
      {1, "", false, false},           {2, "\"'\"", true, true},        {3, "\"'\"", false, true},
      {INT32_MAX, "''", false, false}, {INT32_MIN, "\"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos << " in «" << c.line << "»");
    EXPECT_EQ(c.odd_double, IsOddQuoteCount(c.pos, c.line, "\""));
    EXPECT_EQ(c.odd_single, IsOddQuoteCount(c.pos, c.line, "'"));
    EXPECT_EQ(c.odd_double || c.odd_single, IsInsideString(c.pos, c.line));
  }
  // The indexing below needs both entries, so a wrong size has to end the test here.
  ASSERT_EQ(2u, QuoteChars.size());
  EXPECT_EQ("\"", QuoteChars[0]);
  EXPECT_EQ("'", QuoteChars[1]);
}

TEST(GuardTests, IsWordBoundary) {
  struct Case {
    std::int32_t pos;
    std::int32_t length;
    std::string line;
    bool expected;
  };
  // The characters just before pos and at pos + length decide, and a line end counts as a
  // separator. A ; does not, so if; fails. A start outside the line, such as 0 or 4 in "a b",
  // gives false. With a length of INT32_MAX the sum exceeds 32 bits, so the end must be found
  // without overflow.
  const Case cases[] = {
      {1, 2, "if", true},         {1, 2, "ifx", false},
      {2, 2, "xif", false},       {3, 2, "x if", true},
      {2, 2, "(if)", true},       {2, 2, "\tif\t", true},
      {2, 2, ".if", false},       {1, 2, "if;", false},
      {2, 2, "$if", false},       {2, 2, "_if", false},
      {2, 2, "#if", false},       {2, 2, "/if", false},
      {2, 2, "&if", false},       {0, 1, "a b", false},
      {-3, 1, "", false},         {5, 1, "a b", false},
      {4, 1, "a b", false},       {3, 1, "a b", true},
      {1, INT32_MAX, "ab", true}, {INT32_MAX, INT32_MAX, "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, IsWordBoundary(c.pos, c.length, c.line))
        << c.pos << "/" << c.length << " in «" << c.line << "»";
  }
  // Every separator delimits on either side; letters and digits never do.
  for (std::string_view sep : Separators) {
    // The word starts at position 2 only if the separator is one character long.
    const std::string line = std::string(sep) + "if" + std::string(sep);
    EXPECT_TRUE(IsWordBoundary(2, 2, line)) << "separator «" << sep << "»";
  }
}

}  // namespace
}  // namespace brenvik::reference
