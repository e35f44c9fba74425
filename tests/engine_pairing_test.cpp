// A text paired once, then formatted a few lines at a time from the loop's kept state: every
// line, and every run of lines, equals the same lines of the whole text formatted, whatever line
// the kept state stands at (inside a fold plan's read ahead, a protected region, an inline form,
// a data file's declarations); and the pairing's diagnostics are those of the whole formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Pairing.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

struct Collected final : DiagnosticSink {
  std::vector<std::string> lines;
  void Report(const Diagnostic& d) override {
    lines.push_back(std::to_string(d.line) + ":" + std::to_string(d.other_line) + " " +
                    std::string(d.code) + ": " + d.message);
  }
};

struct Text final : ByteSink {
  std::string text;
  void Write(std::string_view bytes) override { text.append(bytes); }
};

// Every line, and runs of three, formatted from the kept state at several spacings, against the
// lines of the whole text formatted; and the diagnostics of the pairing against the formatting's.
void ExpectSameAsWhole(std::string_view bytes, const TSettings& settings, SourceKind kind) {
  Text whole;
  Collected formatting;
  FormatText(bytes, settings, whole, {}, {.kind = kind, .diagnostics = &formatting});
  const std::vector<std::string> expected = SplitLines(whole.text);
  for (const std::size_t every : {1, 2, 3, 5, 128}) {
    SCOPED_TRACE("every " + std::to_string(every));
    Collected pairing_found;
    const Pairing pairing = PairLines(bytes, settings, kind, &pairing_found, every);
    EXPECT_EQ(formatting.lines, pairing_found.lines);
    ASSERT_EQ(expected.size(), pairing.lines);
    for (std::size_t line = 0; line < expected.size(); ++line) {
      const std::vector<std::string> one =
          FormatPairedLines(bytes, settings, kind, pairing, line, line);
      ASSERT_EQ(std::vector<std::string>{expected[line]}, one) << "line " << line;
      const std::vector<std::string> three =
          FormatPairedLines(bytes, settings, kind, pairing, line, line + 2);
      const std::vector<std::string> wanted(
          expected.begin() + static_cast<std::ptrdiff_t>(line),
          expected.begin() + static_cast<std::ptrdiff_t>(std::min(line + 3, expected.size())));
      ASSERT_EQ(wanted, three) << "lines " << line << " to " << line + 2;
    }
    // Past the last line: nothing.
    EXPECT_TRUE(
        FormatPairedLines(bytes, settings, kind, pairing, expected.size(), expected.size() + 4)
            .empty());
  }
}

TSettings Variant(int which) {
  TSettings settings;
  switch (which) {
    case 1:
      settings.IndentWidth = 4;
      settings.SpacingOperators = false;
      settings.TrailingBlanks = TTrailingBlanks::Remove;
      break;
    case 2:
      settings.ControllerLines = TControllerLines::Keep;
      settings.EmptyLines = TEmptyLines::Empty;
      break;
    default:
      break;
  }
  return settings;
}

TEST(Pairing, LinesFormattedFromTheKeptStateAreThoseOfTheWholeText) {
  struct Case {
    const char* name;
    std::string text;
    SourceKind kind = SourceKind::kProgram;
  };
  std::string deep;  // deeper than the ceiling, so that the depth note comes once
  for (int i = 0; i < 104; ++i) deep += "IF a THEN\n";
  deep += "x=1\nENDIF\n";
  const Case cases[] = {
      {"blocks, ELSE, SWITCH with its cases",
       "DEF t()\nIF ok THEN\nFOR i=1 TO 3\n  x=i  \nENDFOR\nELSE\nSWITCH n\nCASE 1\ny=1\n"
       "DEFAULT\ny=2\nENDSWITCH\nENDIF\n\nEND\n"},
      {"folds that add a level, one crossing a block, nested, and one without a partner",
       "DEF t()\n;FOLD init\nx=1\n;FOLD inner\ny=2\n;ENDFOLD\n;ENDFOLD\n;FOLD cross\nIF a THEN\n"
       ";ENDFOLD\nz=3\nENDIF\n;FOLD one;%{PE}\nPTP P1\n;ENDFOLD\n;fold open\nw=4\nEND\nv=5"},
      {"a long fold plan: decisions read ahead over many lines",
       ";FOLD a\n;FOLD b\nIF x THEN\n;FOLD c\n;ENDFOLD\nq=1\n;ENDFOLD\n;FOLD d\nENDIF\n;ENDFOLD\n"
       ";FOLD e\n;ENDFOLD\n;ENDFOLD\nr=2\n;FOLD f\nLOOP\n;ENDFOLD\nENDLOOP\n"},
      {"a protected region and stray closers",
       "ENDIF\nIF a THEN\n;brenvik: off\n  ENDIF   x=1\nFOR\n; BRENVIK : ON\nb=2\nENDIF\nENDFOR\n"},
      {"an inline form kept as read, and a routine inside a block",
       "IF a THEN\n;FOLD PTP P1 Vel=100 %;%{PE}%MKUKATPBASIS\n  $BWDSTART=FALSE\n"
       "    PDAT_ACT=PPDAT1\n;ENDFOLD\nDEF u()\nx=1\nEND\n"},
      {"a data file's declarations", "DEFDAT d\n  DECL INT a=1\nIF b THEN\nENDDAT\nc=1\n",
       SourceKind::kData},
      {"a byte-order mark and the mixed line ends",
       "\xEF\xBB\xBF  IF a THEN\r\nb=1\rc=2\n\r\nENDIF"},
      {"the byte-order mark alone", "\xEF\xBB\xBF"},
      {"an empty text", ""},
      {"one line end", "\n"},
      {"blanks only and tabs", " \t \n\t\n   x=1\t\n"},
      {"nested beyond the ceiling", deep},
  };
  for (const Case& c : cases) {
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(std::string(c.name) + ", settings " + std::to_string(variant));
      ExpectSameAsWhole(c.text, Variant(variant), c.kind);
    }
  }
}

TEST(Pairing, CorpusLinesFormattedFromTheKeptState) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(BRENVIK_CORPUS_DIR, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".src" || ext == ".dat" || ext == ".sub"))
      files.push_back(it->path());
  }
  if (files.empty()) GTEST_SKIP() << "no corpus at " << BRENVIK_CORPUS_DIR;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string bytes;
    ASSERT_TRUE(platform::ReadFileBytes(file.string(), bytes));
    ExpectSameAsWhole(bytes, Variant(2), SourceKindOf(file.string()));
  }
}

}  // namespace
}  // namespace brenvik
