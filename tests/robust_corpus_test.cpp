// Real KRL programs (copies of every file in the shared corpus) formatted under several
// settings, with the invariants that hold for every line whatever the rules do to it: the
// number of lines, the backup, the comment, the literals, what each stage may change, header
// lines ("&ACCESS RVP") that keep their text, a byte-order mark that stays in front, a second
// run that changes nothing, no line at a level below 0, and the head and the end of every
// routine in one column. (Some hand-made lines are not stable: a run of blanks
// before "(" after ")OR" is collapsed only after the OR/AND passes have looked, for instance;
// real programs do not hold them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/WordTables.h"
#include "platform/Platform.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

struct Variant {
  const char* name;
  bool spacing;
  CapitalizationMode mode;  // for every category, unless startup_modes
  std::int32_t indent_width;
  bool startup_modes;
};

const Variant kVariants[] = {
    {"StartUpDefaults", true, CapitalizationMode::None, 2, true},
    {"SpacingOffAllNone", false, CapitalizationMode::None, 2, false},
    {"AllLowercase", false, CapitalizationMode::Lowercase, 2, false},
    {"AllLowercaseWithSpacing", true, CapitalizationMode::Lowercase, 2, false},
    {"IndentWidth0", true, CapitalizationMode::None, 0, true},
    {"IndentWidth8", true, CapitalizationMode::None, 8, true},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

TSettings SettingsOf(const Variant& v) {
  TSettings s = v.startup_modes ? TSettings{} : test::AllModes(v.mode);
  s.SpacingOperators = v.spacing;
  s.IndentWidth = v.indent_width;
  return s;
}

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(BRENVIK_CORPUS_DIR, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  platform::UpperBuff(out);
  return out;
}

// The line without the bytes 0..32 in front, as the pipeline trims it.
std::string_view Trimmed(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
  return line.substr(start);
}

// The formatted line without the indentation blanks in front.
std::string_view AfterBlanks(std::string_view line) {
  return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

// A header line of a controller's file ("&ACCESS RVP", "&PARAM ..."): the first byte above 32
// is "&".
bool IsHeaderLine(std::string_view line) { return Trimmed(line).starts_with('&'); }

// Without blanks, in upper case, with the placeholder bytes of operator spacing written as the
// operators they stand for in code.
std::string Squeezed(std::string_view line) {
  std::string out;
  for (char c : Upper(line)) {
    switch (static_cast<unsigned char>(c)) {
      case ' ':
        break;
      case 0xF2:
        out += ">=";
        break;
      case 0xF3:
        out += "<=";
        break;
      case 0xF7:
        out += "<>";
        break;
      case 0xF0:
        out += "==";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The bytes of the code part (before the line's first ";") that stand inside a literal: after
// an odd number of double quotes or of single quotes. The quotes themselves count too.
std::string LiteralBytes(std::string_view line) {
  const std::string_view code = line.substr(0, line.find(';'));
  std::string out;
  int doubles = 0, singles = 0;
  for (char c : code) {
    if (c == '"' || c == '\'' || doubles % 2 == 1 || singles % 2 == 1) out += c;
    if (c == '"') ++doubles;
    if (c == '\'') ++singles;
  }
  return out;
}

// The comment: from the line's first ";" to its end; empty without one. A comment that opens
// with the fold keywords ";FOLD" or ";ENDFOLD" as a whole word has them in upper case here:
// capitalization sets their case like any other keyword's.
std::string Comment(std::string_view line) {
  const std::size_t at = line.find(';');
  if (at == std::string_view::npos) return std::string();
  std::string comment(line.substr(at));
  const std::string word = FirstWord(comment);
  if (platform::IsEqualText(word, ";fold") || platform::IsEqualText(word, ";endfold")) {
    comment.replace(0, word.size(), Upper(word));
  }
  return comment;
}

// The routine words of a formatted line: its first word in upper case, or for "GLOBAL DEF ..."
// the word behind GLOBAL.
std::string RoutineWord(std::string_view line) {
  const auto word_at = [&line](std::size_t from) {
    std::size_t end = from;
    while (end < line.size() && line[end] != ';' && !IsInList(line.substr(end, 1), Separators))
      ++end;
    return Upper(line.substr(from, end - from));
  };
  const std::size_t start = line.size() - Trimmed(line).size();
  std::string word = word_at(start);
  if (word == "GLOBAL") {
    std::size_t next = start + word.size();
    while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
    word = word_at(next);
  }
  return word;
}

// Checks that every routine head of the formatted lines (DEF, DEFFCT, DEFDAT, also behind
// GLOBAL) stands in the column of the end that closes it (END, ENDFCT, ENDDAT); returns the
// number of pairs.
std::size_t ExpectRoutinesInOneColumn(const std::vector<std::string>& lines) {
  static const std::pair<std::string_view, std::string_view> kRoutines[] = {
      {"DEF", "END"}, {"DEFFCT", "ENDFCT"}, {"DEFDAT", "ENDDAT"}};
  std::vector<std::pair<std::size_t, std::string_view>> open;  // line, the end it waits for
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string word = RoutineWord(lines[i]);
    for (const auto& [head, end] : kRoutines) {
      if (word == head) open.emplace_back(i, end);
      if (word == end && !open.empty() && open.back().second == end) {
        const std::size_t at = open.back().first;
        open.pop_back();
        ++pairs;
        EXPECT_EQ(lines[at].size() - AfterBlanks(lines[at]).size(),
                  lines[i].size() - AfterBlanks(lines[i]).size())
            << "line " << at + 1 << " «" << lines[at] << "» and line " << i + 1 << " «" << lines[i]
            << "» are not in one column";
      }
    }
  }
  return pairs;
}

class RobustCorpus : public ::testing::TestWithParam<Variant> {};

TEST_P(RobustCorpus, FormattingKeepsEveryInvariant) {
  const std::vector<fs::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << BRENVIK_CORPUS_DIR;
  const Variant& v = GetParam();
  test::SettingsGuard guard;
  Settings = SettingsOf(v);

  test::ScopedTempDir dir;
  std::size_t lines_total = 0, header_lines = 0, files_changed_again = 0, lines_changed_again = 0,
              routines = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const std::string input = test::ReadBytes(files[n].string());
    const std::string copy = dir / (std::to_string(n) + "_" + files[n].filename().string());
    test::WriteBytes(copy, input);
    SCOPED_TRACE(files[n].string());

    {
      test::CollectingSink sink;
      FormatSourceFile(copy);
      ASSERT_EQ(5u, sink.reports.size())
          << "not a success: " << ::testing::PrintToString(sink.reports);
    }
    std::vector<std::string> in = SplitLines(input);
    EXPECT_TRUE(input == test::ReadBytes(copy + "~")) << "backup: not the bytes as read";
    const std::string output = test::ReadBytes(copy);
    std::vector<std::string> out = SplitLines(output);
    ASSERT_EQ(in.size(), out.size()) << "number of lines";
    EXPECT_EQ(JoinLines(out), output) << "CR LF after every line";
    lines_total += in.size();
    // A byte-order mark in front of the file stays there; the lines are checked without it.
    ASSERT_EQ(input.starts_with(ByteOrderMark), output.starts_with(ByteOrderMark))
        << "byte-order mark";
    if (input.starts_with(ByteOrderMark)) {
      in[0].erase(0, ByteOrderMark.size());
      out[0].erase(0, ByteOrderMark.size());
    }

    for (std::size_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + in[i]);
      const std::string_view before = Trimmed(in[i]);
      const std::string_view after = Trimmed(out[i]);
      // The front is indentation blanks only.
      ASSERT_EQ(
          std::string::npos,
          std::string_view(out[i]).substr(0, out[i].size() - after.size()).find_first_not_of(' '));
      if (!v.spacing) {
        if (v.mode == CapitalizationMode::None) {
          EXPECT_EQ(before, after) << "only leading blanks may change";
        } else {
          EXPECT_EQ(Upper(before), Upper(after)) << "only letter case may change";
        }
      } else {
        EXPECT_EQ(Squeezed(before), Squeezed(after))
            << "beyond blanks, letter case and placeholders";
      }
      EXPECT_EQ(Comment(before), Comment(after)) << "comment";
      EXPECT_EQ(LiteralBytes(before), LiteralBytes(after)) << "literals";
      if (IsHeaderLine(in[i])) {
        ++header_lines;
        EXPECT_EQ(before, AfterBlanks(out[i])) << "a header line changes only in front";
      }
    }

    routines += ExpectRoutinesInOneColumn(out);

    // No line stands at a level below 0: a negative width turns such a level into blanks, which
    // only a line of a protected region (written as read) may have in front.
    {
      TSettings negative = Settings;
      negative.IndentWidth = -1;
      std::vector<std::string> lines = SplitLines(input);
      const std::vector<std::string> as_read = lines;
      FormatLines(lines, negative);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i] == as_read[i] || !lines[i].starts_with(' '))
            << "line " << i + 1 << " stands at a level below 0: «" << lines[i] << "»";
      }
    }

    // Formatting the result again changes nothing.
    {
      test::CollectingSink sink;
      FormatSourceFile(copy);
    }
    const std::vector<std::string> first = SplitLines(output);
    const std::vector<std::string> again = SplitLines(test::ReadBytes(copy));
    ASSERT_EQ(first.size(), again.size()) << "number of lines, second run";
    std::size_t changed = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (first[i] == again[i]) continue;
      ++changed;
      ADD_FAILURE() << "line " << i + 1 << " changes in a second run:\n  first run:  «" << first[i]
                    << "»\n  second run: «" << again[i] << "»";
    }
    lines_changed_again += changed;
    files_changed_again += changed > 0;
  }
  std::printf(
      "[ figures  ] %s: %zu files, %zu lines, %zu header lines, %zu routines; a second run "
      "changes %zu files, %zu lines\n",
      v.name, files.size(), lines_total, header_lines, routines, files_changed_again,
      lines_changed_again);
}

INSTANTIATE_TEST_SUITE_P(Settings, RobustCorpus, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brenvik
