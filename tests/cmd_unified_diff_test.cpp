// The diffs of brenvik --diff: exact hunks for the shapes that matter (context, hunks merged and
// apart, a last line without LF, a file with lone CRs), and every diff applied by the real
// `git apply` to the file, which must then hold the formatted text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/UnifiedDiff.h"
#include "engine/FormatIfChanged.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

// Lines "L1\n" .. "Ln\n", with the lines in `changed` (1-based) written in lower case.
std::string Numbered(int n, const std::vector<int>& changed = {}) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    const bool lower = std::find(changed.begin(), changed.end(), i) != changed.end();
    text += lower ? 'l' : 'L';
    text += std::to_string(i);
    text += '\n';
  }
  return text;
}

TEST(UnifiedDiff, Hunks) {
  struct Case {
    const char* name;
    std::string before, after;
    std::string diff;  // without the two header lines
  };
  const Case cases[] = {
      {"equal texts: no diff", "a\n", "a\n", ""},
      {"three lines of context each side", Numbered(10, {5}), Numbered(10),
       "@@ -2,7 +2,7 @@\n L2\n L3\n L4\n-l5\n+L5\n L6\n L7\n L8\n"},
      {"context cut at the start", Numbered(5, {1}), Numbered(5),
       "@@ -1,4 +1,4 @@\n-l1\n+L1\n L2\n L3\n L4\n"},
      {"changes six lines apart share a hunk", Numbered(12, {2, 8}), Numbered(12),
       "@@ -1,11 +1,11 @@\n L1\n-l2\n+L2\n L3\n L4\n L5\n L6\n L7\n-l8\n+L8\n L9\n L10\n L11\n"},
      {"changes seven lines apart do not", Numbered(16, {2, 10}), Numbered(16),
       "@@ -1,5 +1,5 @@\n L1\n-l2\n+L2\n L3\n L4\n L5\n@@ -7,7 +7,7 @@\n L7\n L8\n L9\n-l10\n+L10\n"
       " L11\n L12\n L13\n"},
      {"adjacent changed lines: the old ones, then the new ones", "a\nb\nc\n", "A\nB\nc\n",
       "@@ -1,3 +1,3 @@\n-a\n-b\n+A\n+B\n c\n"},
      {"a last line without LF", "a\nb", "a\nB\r\n",
       "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+B\r\n"},
      {"LF to CR LF", "a\nb\n", "a\r\nb\r\n", "@@ -1,2 +1,2 @@\n-a\n-b\n+a\r\n+b\r\n"},
      // diff sees no LF in a file of lone CRs: one line without LF, against lines with CR LF.
      {"lone CRs", "a\rb\r", "A\r\nb\r\n",
       "@@ -1 +1,2 @@\n-a\rb\r\n\\ No newline at end of file\n+A\r\n+b\r\n"},
      {"an empty file gets a line", "", "\r\n", "@@ -0,0 +1 @@\n+\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = c.diff.empty() ? "" : "--- a/p.src\n+++ b/p.src\n" + c.diff;
    EXPECT_EQ(expected, UnifiedDiff(c.before, c.after, "p.src"));
  }
}

// A writer that throws (the reader of --diff has gone) ends the diff with that exception, and is
// not called again: the last piece used to go out from a destructor, where the throw ended the
// program (std::terminate).
TEST(UnifiedDiff, WriterThatThrowsEndsTheDiff) {
  struct Gone {};
  std::vector<int> every_line(100000);
  for (int i = 0; i < 100000; ++i) every_line[static_cast<std::size_t>(i)] = i + 1;
  const std::string small = Numbered(10, {4});
  const std::string large = Numbered(100000, every_line);  // a diff of several pieces
  struct Case {
    const char* name;
    const std::string& before;
    int fails_at;  // the call of the writer that throws
  } const cases[] = {
      {"the only piece", small, 1},
      {"the first of many pieces", large, 1},
      {"a later piece", large, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = Numbered(c.before == small ? 10 : 100000);
    int calls = 0;
    EXPECT_THROW(WriteUnifiedDiff(c.before, after, "p.src",
                                  [&](std::string_view) {
                                    if (++calls == c.fails_at) throw Gone{};
                                  }),
                 Gone);
    EXPECT_EQ(c.fails_at, calls);
  }
}

// What git applies from the diff is the formatted file, byte for byte, for files of every line
// end and for the real programs.
TEST(UnifiedDiff, GitAppliesItToTheFormattedText) {
  std::vector<std::string> files = {
      "def a()\nif x==1 then\ny=2\nendif\nend",
      "DEF a()\r\n  X = 1\r\n\r\n\r\nend\r\n" + Numbered(20) + "halt\r\n",
      "def a()\rif x then\rendif\rend\r",
      "\xEF\xBB\xBF"
      "def a()\r\nend\r\n",
      "a\r\n\n\r\rb",
  };
  std::error_code ec;  // without the corpus beside the checkout, the files above alone
  for (auto it = std::filesystem::recursive_directory_iterator(BRENVIK_CORPUS_DIR, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".src" && files.size() < 12) {
      files.push_back(test::ReadBytes(it->path().string()));
    }
  }
  const std::string git = test::InstalledProgram("git");
  for (const TLineEnd mode : {TLineEnd::CRLF, TLineEnd::LF, TLineEnd::Keep}) {
    TSettings settings;
    settings.LineEnd = mode;
    for (const std::string& before : files) {
      SCOPED_TRACE(testing::PrintToString(before.substr(0, 30)) + " " +
                   std::string(LineEndText(mode)));
      const std::string after = FormattedText(before, settings);
      test::ScopedTempDir dir;
      test::WriteBytes(dir / "p.src", before);
      test::WriteBytes(dir / "change.diff", UnifiedDiff(before, after, "p.src"));
      const test::ProgramResult applied = test::RunProgram(
          git, {"apply", "--whitespace=nowarn", "change.diff"}, dir.path().string());
      ASSERT_EQ(0, applied.exit_status) << applied.errors;
      EXPECT_EQ(after, test::ReadBytes(dir / "p.src"));
    }
  }
}

}  // namespace
}  // namespace brenvik
