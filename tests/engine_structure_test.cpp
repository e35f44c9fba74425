// The structure of a program, checked where its block lines are paired: each broken shape gives
// its diagnostics (code, lines, message) and is formatted by the two rules that keep the damage
// small: a routine starts at the left, and no line is indented deeper than 100 levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

// Feeds small broken programs to the engine and compares the formatted lines and the diagnostics,
// flattened to strings, with literal expectations. In the table test each program takes three
// ways: FormatLines on a vector, FormatText on bytes with two sinks, and CheckStructure for the
// diagnostics alone, and the results have to agree. The sinks only append, so each run needs its
// own. The tests after the table build deep nestings in loops and check where the ceiling is
// reported and by which diagnostic.
struct Collected final : DiagnosticSink {
  std::vector<std::string> lines;
  void Report(const Diagnostic& d) override {
    // The form is "6:4 block-mismatch: ...": the line reported, then the line it relates to, which
    // is 0 where there is none, as for a stray closer. Only notes show their severity.
    lines.push_back(std::to_string(d.line) + ":" + std::to_string(d.other_line) + " " +
                    (d.severity == Diagnostic::Severity::kNote ? "note " : "") +
                    std::string(d.code) + ": " + d.message);
  }
};

// Appends, so the result is the same however many pieces the formatter writes.
struct Text final : ByteSink {
  std::string text;
  void Write(std::string_view bytes) override { text.append(bytes); }
};

// Puts CR LF after each line, the end that the default settings write, so joined expectations can
// be compared with the output byte for byte.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST(Structure, BrokenShapesAndTheirDiagnostics) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> formatted;
    std::vector<std::string> diagnostics;  // "LINE:OTHER code: message"
  };
  const Case cases[] = {
      {"a sound program: nothing to say",
       {"DEF t()", "IF ok THEN", "FOR i=1 TO 3", "ENDFOR", "ELSE", "LOOP", "ENDLOOP", "ENDIF",
        "END"},
       {"DEF t()", "  IF ok THEN", "    FOR i = 1 TO 3", "    ENDFOR", "  ELSE", "    LOOP",
        "    ENDLOOP", "  ENDIF", "END"},
       {}},
      {"a closer of another kind, and the routine after it starts at the left",
       {"DEF t()", "IF ok THEN", "cnt=1", "FOR i=1 TO 3", "cnt=2", "ENDIF", "END", "", "DEF u()",
        "cnt=1", "END"},
       {"DEF t()", "  IF ok THEN", "    cnt = 1", "    FOR i = 1 TO 3", "      cnt = 2",
        "    ENDIF", "  END", "  ", "DEF u()", "  cnt = 1", "END"},
       {"6:4 block-mismatch: ENDIF closes the FOR of line 4",
        "7:2 block-mismatch: END closes the IF of line 2",
        "9:1 unclosed-block: DEF starts a routine while the DEF of line 1 is not closed; they "
        "end here"}},
      {"closers and ELSE with nothing open",
       {"ENDIF", "ELSE", "TIME_BLOCK PART", "until done", "cnt=1"},
       {"ENDIF", "ELSE", "TIME_BLOCK PART", "UNTIL done", "cnt = 1"},
       {"1:0 stray-closer: ENDIF closes no block", "2:0 stray-else: ELSE stands outside any block",
        "3:0 stray-else: TIME_BLOCK PART stands outside any block",
        "4:0 stray-closer: UNTIL closes no block"}},
      {"ELSE inside a loop",
       {"LOOP", "ELSE", "ENDLOOP"},
       {"LOOP", "ELSE", "ENDLOOP"},
       {"2:1 block-mismatch: ELSE stands in the LOOP of line 1"}},
      {"blocks and folds open at the end of the file",
       {"DEF t()", ";FOLD a", ";FOLD b", "WHILE go", "IF ok THEN", "cnt=1"},
       {"DEF t()", "  ;FOLD a", "    ;FOLD b", "      WHILE go", "        IF ok THEN",
        "          cnt = 1"},
       {"5:0 unclosed-block: IF is not closed at the end of the file, nor are 2 more blocks "
        "around it",
        "3:0 unclosed-fold: ;FOLD is not closed at the end of the file, nor is 1 more fold around "
        "it"}},
      {"an ;ENDFOLD with no ;FOLD",
       {"cnt=1", ";ENDFOLD"},
       {"cnt = 1", ";ENDFOLD"},
       {"2:0 stray-endfold: ;ENDFOLD closes no fold"}},
      {"a fold that crosses a code block is only noted",
       {"DEF t()", ";FOLD f", "IF ok THEN", ";ENDFOLD", "ENDIF", "END"},
       {"DEF t()", "  ;FOLD f", "  IF ok THEN", "    ;ENDFOLD", "  ENDIF", "END"},
       {"4:2 note fold-crosses-block: the fold of line 2 and this ;ENDFOLD cross a code block"}},
      {"GLOBAL DEFFCT and DEFDAT start at the level of the folds around them",
       {";FOLD lib", "DEF main()", "SWITCH s", "CASE 1", "GLOBAL DEFFCT INT f()", "RETURN 1",
        "ENDFCT", "DEFDAT d", "ENDDAT", ";ENDFOLD"},
       {";FOLD lib", "  DEF main()", "    SWITCH s", "      CASE 1", "  GLOBAL DEFFCT INT f()",
        "    RETURN 1", "  ENDFCT", "  DEFDAT d", "  ENDDAT", ";ENDFOLD"},
       {"5:3 unclosed-block: DEFFCT starts a routine while the SWITCH of line 3 is not closed, "
        "nor is 1 more block around it; they end here"}},
      {"two archives glued without a line end between them",
       {"DEF main()", "IF ok THEN", "cnt=1", "ENDIF", "END&ACCESS RVP", "DEF next()", "cnt=2",
        "END"},
       {"DEF main()", "  IF ok THEN", "    cnt = 1", "  ENDIF", "  END&ACCESS RVP", "DEF next()",
        "  cnt = 2", "END"},
       {"6:1 unclosed-block: DEF starts a routine while the DEF of line 1 is not closed; they "
        "end here"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // FormatLines changes the vector in place; the copy leaves c.input as read for the runs below.
    std::vector<std::string> lines = c.input;
    FormatLines(lines, TSettings{});
    EXPECT_EQ(c.formatted, lines);
    Text text;
    Collected collected;
    FormatText(Joined(c.input), TSettings{}, text, {}, {.diagnostics = &collected});
    EXPECT_EQ(Joined(c.formatted), text.text);
    EXPECT_EQ(c.diagnostics, collected.lines);
    // A fresh sink, so that the check without formatting has to give the same diagnostics in the
    // same order by itself.
    Collected alone;
    CheckStructure(Joined(c.input), TSettings{}, SourceKind::kProgram, alone);
    EXPECT_EQ(collected.lines, alone.lines);
  }
}

// A file of openers alone would indent with the square of its length; it stops at 100 levels.
// The one fault is the blocks left open, and their report tells of the ceiling too.
TEST(Structure, NestingStopsAtTheCeiling) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "IF x THEN\n";
  Text text;
  Collected collected;
  TSettings settings;
  // With a one-byte line end the last line is 200 blanks, nine characters and LF, which makes the
  // 210 bytes compared below.
  settings.LineEnd = TLineEnd::LF;
  FormatSourceText(input, settings, text, {}, {.diagnostics = &collected});
  // At two blanks a level no line passes 210 bytes, so the bound leaves a little room. Without the
  // ceiling the blanks alone would come to about 400 million.
  EXPECT_LT(text.text.size(), 20000u * (200 + 12));
  EXPECT_EQ(std::string(200, ' ') + "IF X THEN\n", text.text.substr(text.text.size() - 210, 210));
  EXPECT_EQ((std::vector<std::string>{
                "20000:0 unclosed-block: IF is not closed at the end of the file, nor are 19999 "
                "more blocks around it; line 102 is nested 101 levels deep, and lines deeper than "
                "100 levels stand at 100"}),
            collected.lines);
}

// Where the deep blocks are closed, the depth is the program's own and is reported at its line,
// once; where a routine line ends them, that report tells of it.
TEST(Structure, CeilingOfBlocksThatCloseOrEndAtARoutine) {
  const auto nested = [](int depth, std::string_view inner, std::string_view after) {
    std::string text = "DEF t()\n";
    for (int i = 0; i < depth; ++i) text += "IF x THEN\n";
    text += inner;
    text += after;
    return text;
  };
  std::string closed = nested(102, "a=1\n", "");
  for (int i = 0; i < 102; ++i) closed += "ENDIF\n";
  closed += "END\n";
  const std::string ended = nested(101, "a=1\n", "DEF u()\nEND\n");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> diagnostics;
  } cases[] = {
      {"closed",
       closed,
       {"102:0 nesting-ceiling: nested 101 levels deep; lines deeper than 100 levels stand at "
        "100"}},
      {"ended by a routine",
       ended,
       {"104:102 unclosed-block: DEF starts a routine while the IF of line 102 is not closed, "
        "nor are 101 more blocks around it; they end here; line 102 is nested 101 levels deep, "
        "and lines deeper than 100 levels stand at 100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected collected;
    CheckStructure(c.input, TSettings{}, SourceKind::kProgram, collected);
    EXPECT_EQ(c.diagnostics, collected.lines);
  }
}

}  // namespace
}  // namespace brenvik
