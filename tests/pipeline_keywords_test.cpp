// Keyword capitalization: the eight keyword tables and the case they give keywords in a line.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "engine/LineRewriter.h"
#include "engine/U_Brenvik_KRL.h"
#include "engine/WordTables.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using Mode = CapitalizationMode;
using ModeField = CapitalizationMode TSettings::*;

// Spacing off and every category None, except the ones given.
TSettings Modes(std::initializer_list<std::pair<ModeField, Mode>> modes) {
  TSettings s = test::IndentOnly(2);
  // Each pair names a category by its TSettings member, so s.*field sets just that one; if a field
  // is given twice, the last mode wins.
  for (const auto& [field, mode] : modes) s.*field = mode;
  return s;
}

// Spacing off and every category `mode`.
TSettings AllModes(Mode mode) {
  TSettings s = test::AllModes(mode);
  // With spacing on, the == in "IF $MODE_OP==#T1 THEN" would gain blanks, and the result would no
  // longer differ from the input in letter case alone.
  s.SpacingOperators = false;
  return s;
}

// The one-pass recasing relies on these rules (engine/LineRewriter.h). The engine's compilation
// checks them with the ASCII letter case; this test checks them with the platform's case
// mapping and separator lookup, as the rules are stated.
TEST(KeywordTables, EveryEntryIsAWholeWordOfItsOwn) {
  EXPECT_EQ(nullptr, KeywordTablesProblem());
  // Holds the entries of all tables visited so far, so a word shared by two tables fails just as
  // one listed twice in the same table does. The comparison ignores letter case: "Pos" and "POS"
  // would count as duplicates.
  std::vector<std::string_view> seen;
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    for (std::string_view entry : kKeywordTables[t]) {
      SCOPED_TRACE(std::string(kCapCategories[t].key) + ": " + std::string(entry));
      EXPECT_FALSE(entry.empty());
      // The bound is exclusive: an entry of exactly kMaxKeyword bytes fails.
      EXPECT_LT(entry.size(), kMaxKeyword);
      // Words end at separators, so an entry containing one could never match as a single word.
      // IsInList takes text, hence the one-byte view of each character.
      for (char c : entry) EXPECT_FALSE(IsInList(std::string_view(&c, 1), Separators));
      for (std::string_view other : seen)
        EXPECT_FALSE(platform::IsEqualText(entry, other)) << other;
      seen.push_back(entry);
    }
  }
  // The total over all tables; adding or removing a keyword means changing this number too.
  EXPECT_EQ(137u, seen.size());
}

// CapitalizeKeywords takes a category: it recases that category's keywords and no other's, and
// refuses a category past the last.
TEST(KeywordTables, CapitalizeKeywordsRecasesTheCategoryItIsGiven) {
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    std::string own(kKeywordTables[t].front());
    std::string lower = own;
    platform::UpperBuff(own);
    platform::LowerBuff(lower);
    // The neighbour comes from the next table, and the modulo pairs the last category with the
    // first. It must come back in its table's spelling while own goes from capitals to lower case.
    const std::string other(kKeywordTables[(t + 1) % kKeywordTables.size()].front());
    EXPECT_EQ(lower + " " + other, CapitalizeKeywords(own + " " + other, t, Mode::Lowercase))
        << kCapCategories[t].key;
  }
  // The size is the smallest index past the end, so this checks the boundary itself.
  EXPECT_THROW(CapitalizeKeywords("if x", kCapCategories.size(), Mode::Uppercase),
               std::out_of_range);
}

constexpr ModeField kFlow = &TSettings::CAP_ProgramFlowStrings;
constexpr std::size_t kFlowCategory = 0;
// CapitalizeKeywords takes an index while the settings take a member. This ties the two together,
// so reordering kCapCategories stops the build instead of letting the tests below use another
// table.
static_assert(kCapCategories[kFlowCategory].field == kFlow);
constexpr ModeField kSetup = &TSettings::CAP_SetupCommandStrings;
constexpr ModeField kMotion = &TSettings::CAP_MotionCommandStrings;
constexpr ModeField kMath = &TSettings::CAP_MathAndFunctionStrings;
constexpr ModeField kIO = &TSettings::CAP_IOCommandStrings;
constexpr ModeField kType = &TSettings::CAP_TypeDefinitionStrings;
constexpr ModeField kSysVar = &TSettings::CAP_SystemVariableStrings;
constexpr Mode kUpper = Mode::Uppercase;
constexpr Mode kLower = Mode::Lowercase;

struct LineCase {
  const char* name;
  std::string line;
  // The complete settings for the line; categories not passed to Modes stay None.
  TSettings settings;
  std::string expected;
};

TEST(KeywordCapitalization, EdgeCases) {
  // Several cases turn on what counts as one word. "pos.x" and "endif;note" hold no separator, so
  // neither part is recased, whereas the blank in "endif ;note" frees "endif" to become "ENDIF".
  // "#path" is a word apart from "path", which is why Motion in lower case and IO in upper case
  // give "#path PATH". In ";fold ptp p1" the semicolon belongs to the keyword, and "ptp" behind it
  // is already comment.
  const LineCase cases[] = {
      {"flow upper", "if x then", Modes({{kFlow, kUpper}}), "IF x THEN"},
      {"flow lower", "IF X THEN", Modes({{kFlow, kLower}}), "if X then"},
      {"all None", "if x then", Modes({}), "if x then"},
      {"mixed case", "EndFor", Modes({{kFlow, kUpper}}), "ENDFOR"},
      {"keyword inside a word", "myif=1 if_flag=1", Modes({{kFlow, kUpper}}), "myif=1 if_flag=1"},
      {"keyword in the comment", "wait sec 1;wait here", Modes({{kSetup, kUpper}, {kIO, kUpper}}),
       "WAIT SEC 1;wait here"},
      {"keywords in a literal", "MSG='if then'", Modes({{kFlow, kUpper}}), "MSG='if then'"},
      {"fold line", ";fold ptp p1", Modes({{kFlow, kUpper}, {kMotion, kUpper}}), ";FOLD ptp p1"},
      {"system variable and TRUE", "$out[1]=true", Modes({{kMath, kUpper}, {kSysVar, kUpper}}),
       "$OUT[1]=TRUE"},
      {"position aggregate", "{x 10,y 20,z 30,a 0,b 0,c 0}", Modes({{kSetup, kUpper}}),
       "{X 10,Y 20,Z 30,A 0,B 0,C 0}"},
      {"one-letter variables", "x=a+b", Modes({{kSetup, kUpper}}), "X=A+B"},
      {"full stop is no separator", "pos.x=1", Modes({{kSetup, kUpper}, {kType, kUpper}}),
       "pos.x=1"},
      {"#path and path", "#path path", Modes({{kMotion, kLower}, {kIO, kUpper}}), "#path PATH"},
      {"frames and frame", "frames frame", Modes({{kSetup, kLower}, {kType, kUpper}}),
       "frames FRAME"},
      {"lin_rel and c_dis", "lin_rel {x 10} c_dis", Modes({{kSetup, kUpper}, {kMotion, kUpper}}),
       "LIN_REL {X 10} C_DIS"},
      {"; is no separator", "endif;note", Modes({{kFlow, kUpper}}), "endif;note"},
      {"blank before the comment", "endif ;note", Modes({{kFlow, kUpper}}), "ENDIF ;note"},
      {"all lower", "IF $MODE_OP==#T1 THEN", AllModes(kLower), "if $mode_op==#T1 then"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(c.expected, RewriteLine(c.line, c.settings)) << c.name << ": «" << c.line << "»";
  }
}

// The names only label failures. The loop below covers just the tables listed here, so a new table
// needs a row of its own.
const std::pair<const char*, WordTable> kTables[] = {
    {"ProgramFlowStrings", ProgramFlowStrings},
    {"SetupCommandStrings", SetupCommandStrings},
    {"MotionCommandStrings", MotionCommandStrings},
    {"MathAndFunctionStrings", MathAndFunctionStrings},
    {"IOCommandStrings", IOCommandStrings},
    {"TypeDefinitionStrings", TypeDefinitionStrings},
    {"SystemVariableStrings", SystemVariableStrings},
    {"CorvaneFunctionStrings", CorvaneFunctionStrings},
};

TEST(KeywordCapitalization, EveryEntryAsAWordInAnyCase) {
  // Each keyword standing alone between non-keywords, with every table active: exactly that
  // word changes case, whatever shorter or longer entries the tables hold ("end" and "endfor",
  // "pos" and "e6pos", "to" and "ERR_TO_PLC", "$timer" and "$timer_stop").
  for (Mode mode : {kUpper, kLower}) {
    const TSettings settings = AllModes(mode);
    for (const auto& [name, table] : kTables) {
      for (std::string_view entry : table) {
        std::string mixed(entry);
        for (std::size_t i = 0; i < mixed.size(); ++i) {
          const auto c = static_cast<unsigned char>(mixed[i]);
          // Even positions become lower case and odd ones upper case: "endfor" turns into "eNdFoR"
          // and ";fold" into ";FoLd". Keywords of two or more letters in a row thus need a change
          // in either mode.
          mixed[i] = static_cast<char>(i % 2 ? platform::UpperChar(c) : platform::LowerChar(c));
        }
        // The expected text comes from the platform's case mapping, not from the engine's
        // recasing, so the two are checked against each other.
        std::string expected(entry);
        if (mode == kUpper) {
          platform::UpperBuff(expected);
        } else {
          platform::LowerBuff(expected);
        }
        // The second copy of ";fold" stands behind the first ";" and so in the comment.
        const std::string second = entry.front() == ';' ? mixed : expected;
        // For "if" in upper case, "iF qq(iF)" must become "IF qq(IF)": one copy starts the line,
        // the other stands between parentheses, and "qq" keeps its case. For ";fold" the result is
        // ";FOLD qq(;FoLd)".
        EXPECT_EQ(expected + " qq(" + second + ")",
                  RewriteLine(mixed + " qq(" + mixed + ")", settings))
            << name << ": «" << entry << "»";
      }
    }
  }
}

TEST(KeywordCapitalization, NoneAndUnknownModesLeaveTheLine) {
  const std::string line = "if x then";
  EXPECT_EQ(line, CapitalizeKeywords(line, kFlowCategory, Mode::None));
  // The cast makes a mode outside the known ones; it must act like None rather than fall into one
  // of the two recasing branches.
  EXPECT_EQ(line, CapitalizeKeywords(line, kFlowCategory, static_cast<Mode>(3)));
  // The same line and category do change under Uppercase, so the two checks above cannot pass
  // merely for want of a keyword.
  EXPECT_EQ("IF x THEN", CapitalizeKeywords(line, kFlowCategory, kUpper));
}

TEST(KeywordCapitalization, FoldEntriesMatchOnlyAtTheFirstSemicolon) {
  const TSettings settings = Modes({{kFlow, kUpper}});
  // Being the first semicolon is not enough: in "x;fold" it is, but the word there is "x;fold" as
  // a whole. In ";endfold if" the entry is recased and the "if" behind it is left as comment text.
  const LineCase cases[] = {
      {"fold after code", "x ;fold", settings, "x ;FOLD"},
      {"second ; is comment", "x ;c ;fold", settings, "x ;c ;fold"},
      {"; glued to a word", "x;fold", settings, "x;fold"},
      {"endfold with a remark", ";endfold if", settings, ";ENDFOLD if"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(c.expected, RewriteLine(c.line, c.settings)) << c.name << ": «" << c.line << "»";
  }
}

}  // namespace
}  // namespace brenvik
