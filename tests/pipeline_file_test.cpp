// The line pipeline over whole files: operator spacing, keyword capitalization and indentation
// working together, with the start-up settings unless a case says otherwise.
#include <gtest/gtest.h>

#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

// The lines of a case go through FormatLines as one text, since the depth of a line depends on the
// block lines before it.
struct FileCase {
  const char* name;
  std::vector<std::string> lines;
  TSettings settings;
  std::vector<std::string> expected;
};

// Capitalization and indentation keep their start-up values, so y=1 inside an IF block still
// becomes "  Y=1".
TSettings SpacingOff() {
  TSettings s;
  s.SpacingOperators = false;
  return s;
}

// Spacing on and every category Lowercase.
TSettings AllLowercase() { return test::AllModes(CapitalizationMode::Lowercase); }

// The header lines of a controller's program file, with leading blanks and control characters,
// among lines that are code.
const std::vector<std::string> kHeaderLines = {
    "&ACCESS RVP",
    "  &REL 1",
    "\t&PARAM TEMPLATE = C:\\KRC\\Roboter\\Template\\vorgabe",
    "&PARAM EDITMASK = *",
    "&COMMENT path to test",
    "def p()",
    "   &PARAM DISKPATH = KRC:\\R1/Program",
    "\x01 &x=if a>=b ;c",
    "x=1 &y",
    ";&x=1",
    "end",
};

TEST(Pipeline, StagesTogether) {
  // A word is capitalized only where it stands alone: with spacing on, endif;note gets a blank
  // before the ; and becomes ENDIF ;note, while without that blank the word stays as typed.
  // Closing the block does not need the blank, so z=2 returns to the front either way. In the last
  // case two trailing blanks come out as one, and the blank added after the closing comma stays.
  const FileCase cases[] = {
      {"start-up defaults", {"if a>=b then"}, TSettings{}, {"IF A >= B THEN"}},
      {"spacing makes endif;note close the block",
       {"if x then", "y=1", "endif;note", "z=2"},
       TSettings{},
       {"IF X THEN", "  Y = 1", "ENDIF ;note", "Z = 2"}},
      {"without spacing endif;note keeps its letter case, yet closes the block",
       {"if x then", "y=1", "endif;note", "z=2"},
       SpacingOff(),
       {"IF X THEN", "  Y=1", "endif;note", "Z=2"}},
      {"header lines are left alone but for the front: every category Lowercase",
       kHeaderLines,
       AllLowercase(),
       {"&ACCESS RVP", "&REL 1", "&PARAM TEMPLATE = C:\\KRC\\Roboter\\Template\\vorgabe",
        "&PARAM EDITMASK = *", "&COMMENT path to test", "def p()",
        "  &PARAM DISKPATH = KRC:\\R1/Program", "  &x=if a>=b ;c", "  x = 1 &y", "  ;&x=1", "end"}},
      {"header lines are left alone but for the front: start-up settings",
       kHeaderLines,
       TSettings{},
       {"&ACCESS RVP", "&REL 1", "&PARAM TEMPLATE = C:\\KRC\\Roboter\\Template\\vorgabe",
        "&PARAM EDITMASK = *", "&COMMENT path to test", "DEF p()",
        "  &PARAM DISKPATH = KRC:\\R1/Program", "  &x=if a>=b ;c", "  X = 1 &y", "  ;&x=1", "END"}},
      {"spacing adds a blank in front of a fold comment; it is trimmed again",
       {"def p()", ";fold moves", "ptp home", ";endfold", "end"},
       TSettings{},
       {"DEF p()", "  ;FOLD moves", "    PTP home", "  ;ENDFOLD", "END"}},
      {"OR between two conditions",
       {"if (a==1)or(b==2) then", "halt", "endif"},
       TSettings{},
       {"IF (A == 1) OR (B == 2) THEN", "  HALT", "ENDIF"}},
      {"trailing blanks stay, leading blanks go",
       {"  x=1  ", "\ty=2,"},
       TSettings{},
       {"X = 1 ", "Y = 2, "}},
  };
  for (const FileCase& c : cases) {
    // FormatLines rewrites the vector in place, so each case works on a copy.
    std::vector<std::string> lines = c.lines;
    FormatLines(lines, c.settings);
    EXPECT_EQ(c.expected, lines) << c.name;
  }
}

// Stages 1 and 2 skip a header line as a whole: RewriteLine gives it back as it came, its
// front included.
TEST(Pipeline, RewriteLineLeavesHeaderLinesAlone) {
  // Taken for code, the if a>=b of the second line would come out as IF A >= B under the start-up
  // settings. The lone & is the shortest header line.
  for (const std::string& line : {std::string("  &PARAM DISKPATH = KRC:\\R1/Program"),
                                  std::string("\t\x01&COMMENT if a>=b"), std::string("&")}) {
    EXPECT_EQ(line, RewriteLine(line, AllLowercase()));
    EXPECT_EQ(line, RewriteLine(line, TSettings{}));
  }
  // An & behind other text makes no header, so this line is spaced and capitalized.
  EXPECT_EQ("X = 1 &y", RewriteLine("x=1 &y", TSettings{}));
}

// Some lines come indented, others start at the front; both must end at the depth of their block.
// The 4 blanks before count=count+1 become 6: two each for DEF, FOR and IF.
constexpr std::string_view kProgram =
    "def pick_part()\r\n"
    ";fold ini\r\n"
    "decl int i,count\r\n"
    "decl e6pos home\r\n"
    ";endfold\r\n"
    "\r\n"
    "count=0\r\n"
    "ptp home vel=100 %\r\n"
    "for i=1 to 5\r\n"
    "  lin {x 100,y i*20,z 50} c_dis\r\n"
    "  if $in[3]==true then\r\n"
    "    count=count+1;parts seen so far\r\n"
    "  else\r\n"
    "    wait sec 0.5\r\n"
    "  endif\r\n"
    "endfor\r\n"
    "switch count\r\n"
    "case 0\r\n"
    "msg=\" count<>0 failed\"\r\n"
    "default\r\n"
    "$out[2]=false\r\n"
    "endswitch\r\n"
    "if (i>=5)or($in[4]<>false) then\r\n"
    "halt\r\n"
    "endif\r\n"
    "end\r\n";

// CASE stands one step inside SWITCH and its body two, so ENDSWITCH drops back two steps at once.
// The empty line gets the two blanks of its depth. The <> in the quoted text stays as it is, while
// the one in the IF condition gets blanks; the + in count+1 gets none.
constexpr std::string_view kFormatted =
    "DEF pick_part()\r\n"
    "  ;FOLD ini\r\n"
    "    DECL INT i, count\r\n"
    "    DECL E6POS home\r\n"
    "  ;ENDFOLD\r\n"
    "  \r\n"
    "  count = 0\r\n"
    "  PTP home vel = 100 %\r\n"
    "  FOR i = 1 TO 5\r\n"
    "    LIN {X 100, Y i * 20, Z 50} C_DIS\r\n"
    "    IF $IN[3] == TRUE THEN\r\n"
    "      count = count+1 ;parts seen so far\r\n"
    "    ELSE\r\n"
    "      WAIT SEC 0.5\r\n"
    "    ENDIF\r\n"
    "  ENDFOR\r\n"
    "  SWITCH count\r\n"
    "    CASE 0\r\n"
    "      msg = \" count<>0 failed\"\r\n"
    "    DEFAULT\r\n"
    "      $OUT[2] = FALSE\r\n"
    "  ENDSWITCH\r\n"
    "  IF (i >= 5) OR ($IN[4] <> FALSE) THEN\r\n"
    "    HALT\r\n"
    "  ENDIF\r\n"
    "END\r\n";

TEST(Pipeline, FormatsAProgramFileWithStartUpSettings) {
  test::SettingsGuard guard;
  test::CollectingSink sink;
  test::ScopedTempDir dir;
  // FormatSourceFile is given only the path, so the settings must be in the global Settings before
  // the call.
  Settings = TSettings{};
  const std::string path = dir / "pick_part.src";
  test::WriteBytes(path, kProgram);

  FormatSourceFile(path);

  EXPECT_EQ(kFormatted, test::ReadBytes(path));
  // The unformatted bytes are kept beside the result, here as pick_part.src~.
  EXPECT_EQ(kProgram, test::ReadBytes(path + "~"));
  EXPECT_EQ(test::Success(path), sink.reports);
}

TEST(Pipeline, NothingSetChangesOnlyIndentation) {
  test::SettingsGuard guard;
  test::CollectingSink sink;
  test::ScopedTempDir dir;
  Settings = test::IndentOnly(2);
  const std::string path = dir / "p.src";
  test::WriteBytes(path, "def p()\r\nx=1;a  b\r\nend\r\n");

  FormatSourceFile(path);

  // def and end still steer the indentation although their letter case is left alone; = and ; get
  // no blanks, and the two blanks in the comment survive.
  EXPECT_EQ("def p()\r\n  x=1;a  b\r\nend\r\n", test::ReadBytes(path));
}

}  // namespace
}  // namespace brenvik
