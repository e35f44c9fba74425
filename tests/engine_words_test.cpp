// The word tables of the indentation step and the small text helpers built on them: IsInList,
// FirstWord and Spaces.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "engine/WordTables.h"

namespace brenvik {
namespace {

// The indentation step reads a block word as a line's first word (behind GlobalWord or the head
// of a timing block, as the second): an entry that is empty or holds a separator is never found.
TEST(WordTables, EveryBlockWordCanStandAsAFirstWord) {
  std::vector<std::pair<const char*, std::string_view>> words = {
      {"GlobalWord", GlobalWord}, {"FoldOpener", FoldOpener}, {"FoldCloser", FoldCloser}};
  const auto add = [&words](const char* table, WordTable entries) {
    for (std::string_view entry : entries) words.emplace_back(table, entry);
  };
  add("BlockOpeners", BlockOpeners);
  add("BlockClosers", BlockClosers);
  add("CaseOpeners", CaseOpeners);
  add("CaseClosers", CaseClosers);
  add("GlobalRoutineHeads", GlobalRoutineHeads);
  add("SplineOpeners", SplineOpeners);
  add("SplineClosers", SplineClosers);
  for (const TimingBlockWord& timing : TimingBlockWords) {
    words.emplace_back("TimingBlockWords", timing.head);
    words.emplace_back("TimingBlockWords", timing.second);
  }
  for (const auto& [table, word] : words) {
    SCOPED_TRACE(std::string(table) + ": \"" + std::string(word) + "\"");
    EXPECT_FALSE(word.empty());
    EXPECT_EQ(word, FirstWord(std::string(word) + " x"));
    EXPECT_EQ(word, FirstWord(std::string(word) + "(x)"));
  }
}

TEST(WordTables, SeparatorsAreExactlyTheTwentyOneCharactersForFirstWordToo) {
  const std::string separators = "(,-~*)|{}\t[]<>=\"' ?:+";
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    const bool separator = separators.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(separator, IsInList(one, Separators)) << "character code " << c;
    EXPECT_EQ(separator ? "a" : "a" + one + "b", FirstWord("a" + one + "b"))
        << "character code " << c;
  }
}

TEST(IsInList, IgnoresLetterCaseAndNeedsTheWholeWord) {
  struct Case {
    std::string_view word;
    bool in_block_closers;
  };
  const Case cases[] = {
      {"endif", true},    {"EndIf", true},   {"ENDIF", true},   {"enddat", true},
      {";ENDFOLD", true}, {"Else", true},    {"", false},       {"endi", false},
      {"endiff", false},  {"ENDIF;", false}, {" endif", false}, {"\xC9NDIF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.in_block_closers, IsInList(c.word, BlockClosers)) << "\"" << c.word << "\"";
  }
  EXPECT_TRUE(IsInList("switch", CaseOpeners));
  EXPECT_FALSE(IsInList("endswitch", CaseOpeners));
}

TEST(FirstWord, EndsBeforeTheFirstSeparator) {
  const std::string kBom = "\xEF\xBB\xBF";
  struct Case {
    std::string line;
    std::string first_word;
  };
  const Case cases[] = {
      {"", ""},
      {"IF(a>b) THEN", "IF"},
      {"IF x > 0 THEN", "IF"},
      {"IF\tx", "IF"},
      {";FOLD INI", ";FOLD"},
      {";FOLDER", ";FOLDER"},  // the semicolon is no separator
      {"ENDIF;done", "ENDIF;done"},
      {"(x)", ""},  // begins with a separator
      {" DEF", ""},
      {"x=1", "x"},
      {"$OV_PRO=50", "$OV_PRO"},
      {"a.b_c#d&e/f", "a.b_c#d&e/f"},                      // no separators at all: the whole line
      {kBom + "DEF demo()", kBom + "DEF"},                 // a byte-order mark stays in the word
      {std::string("x\0y z", 5), std::string("x\0y", 3)},  // NUL is an ordinary character
      {"\xE9t\xE9 x", "\xE9t\xE9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.first_word, FirstWord(c.line)) << "line \"" << c.line << "\"";
  }
  for (std::string_view separator : Separators) {
    EXPECT_EQ("ab", FirstWord("ab" + std::string(separator) + "cd")) << "\"" << separator << "\"";
  }
}

TEST(Spaces, GivesNBlanksAndNothingForZeroOrLess) {
  EXPECT_EQ("", Spaces(INT32_MIN));
  EXPECT_EQ("", Spaces(-1));
  EXPECT_EQ("", Spaces(0));
  EXPECT_EQ(" ", Spaces(1));
  EXPECT_EQ(std::string(100, ' '), Spaces(100));
}

}  // namespace
}  // namespace brenvik
