// The line pipeline in one pass over a line: operator spacing and the eight keyword tables, as
// RewriteLine, SpaceOperators and CapitalizeKeywords give them.
//
// The rules read as a chain of guarded replacements, each a pass over the whole line that
// rewrites an occurrence only when it stands in code (tests/reference makes exactly these calls,
// one after the other). Operator spacing is 22 of them, with whole-word matching off. The
// two-character operators are first parked on single placeholder bytes, so that spacing "=",
// ">" and "<" cannot split them, and are put back with their spaces afterwards; a placeholder
// byte that already stands in code is put back the same way (the bytes are not reserved):
//
//    1 ">=" -> F2     5 "=" -> " = "    9 "<" -> " < "    12 F2 -> " >= "
//    2 "<=" -> F3     6 "*" -> " * "   10 "," -> ", "     13 F3 -> " <= "
//    3 "<>" -> F7     7 "/" -> " / "   11 ";" -> " ;"     14 F7 -> " <> "
//    4 "==" -> F0     8 ">" -> " > "                      15 F0 -> " == "
//   16-18 ")OR(" ") OR(" ")OR ("      -> ") OR ("
//   19-21 ")AND(" ") AND(" ")AND ("   -> ") AND ("
//
// Passes 1 to 15 match letter case exactly, 16 to 21 ignore it. Pass 22 collapses runs of blanks
// in code: each round replaces pairs of blanks, left to right, by one blank, until a round
// changes nothing. Keyword capitalization is one pass per table entry, ignoring letter case,
// whole words only.
//
// Why a single pass is enough. Every pass guards an occurrence by its first byte alone: behind
// the line's first ";" (comment), after an odd number of either quote character (literal), or,
// for keywords, not delimited by separators. No pattern contains a quote, and only the comment's
// own ";" is ever rewritten (" ;"), so no pass moves a quote or the first ";" across any other
// byte: which bytes count as code is the same for the line as given and for every intermediate
// line, and text inserted in code is code again. The code bytes therefore fall into runs
// between quotes and the comment, each rewritten on its own:
//  - Passes 1-4 only see runs of "<", ">" and "=": a run of one byte is left alone, a longer one
//    is put through the four passes as written.
//  - Passes 5-15 each turn one byte into a fixed text that none of the later ones searches for,
//    so together they map every byte to its text independently: "=" to " = ", "," to ", ", the
//    first ";" to " ;", a placeholder byte to its spaced operator, and so on.
//  - Passes 16-21 can only match text that stood in the line as given (the texts inserted before
//    them never hold a letter, and a blank they insert is always followed by an operator); the
//    six texts never overlap and none can match across the text another writes, so each such
//    text in code is replaced where it stands.
//  - Pass 22 halves every run of blanks in code until none is longer than one: each run ends as
//    one blank. Runs in the comment or in literals are left as they are.
//  - Keyword capitalization changes only the letter case of whole words that one entry of one
//    table matches, provided the tables keep the rules KeywordTablesProblem checks (every entry
//    a possible whole word, no word in two entries): then it is one lookup per word of the code
//    part, made as the spacing scan writes the word. The engine does not compile when the
//    tables break them.
// tests/pipeline_differential_test.cpp and fuzz/fuzz_pipeline.cpp hold this against the
// reference pipeline.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "engine/KeywordTables.h"
#include "engine/WordTables.h"

namespace brenvik {

// Keywords are looked up in a fixed-size key: every entry is shorter than this.
inline constexpr std::size_t kMaxKeyword = 16;

// What breaks the rules the one-pass recasing relies on, or nullptr when the tables keep them:
// the blank, the comma, ")" and both quotes are separators (the spacing scan ends a word at
// them); every keyword is a possible whole word (not empty, shorter than kMaxKeyword, no
// separator in it) in plain ASCII (so that its letter case is the same on every code page); and
// no word stands in two entries of the eight tables, letter case ignored (else the order of the
// tables and entries would decide). Checked at compile time (engine/LineRewriter.cpp) and by
// tests/pipeline_keywords_test.cpp.
constexpr const char* KeywordTablesProblem() {
  const auto is_separator = [](char c) {
    for (std::string_view s : Separators) {
      if (s.size() == 1 && s[0] == c) return true;
    }
    return false;
  };
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const auto equal = [&upper](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
  };
  for (char c : {' ', ',', ')', '"', '\''}) {
    if (!is_separator(c)) return "the blank, the comma, \")\" or a quote is no separator";
  }
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    for (std::size_t e = 0; e < kKeywordTables[t].size(); ++e) {
      const std::string_view entry = kKeywordTables[t][e];
      if (entry.empty() || entry.size() >= kMaxKeyword) return "a keyword is empty or too long";
      for (char c : entry) {
        if (c <= 32 || c >= 127) return "a keyword holds a byte other than printable ASCII";
        if (is_separator(c)) return "a keyword holds a separator";
      }
      for (std::size_t u = 0; u <= t; ++u) {
        const std::size_t before = u < t ? kKeywordTables[u].size() : e;
        for (std::size_t f = 0; f < before; ++f) {
          if (equal(kKeywordTables[u][f], entry)) return "a keyword stands twice";
        }
      }
    }
  }
  return nullptr;
}

// Takes the rewritten text of a long line in pieces, in order (LineRewriter::Rewrite with a
// piece size). A piece is valid during the call only.
class PieceSink {
 public:
  virtual void Piece(std::string_view text) = 0;

 protected:
  ~PieceSink() = default;
};

// The buffer a rewritten line is made in, reused from line to line; it grows to the longest
// line's need and never shrinks.
class RewriteScratch {
 public:
  RewriteScratch() = default;
  RewriteScratch(const RewriteScratch&) = delete;
  RewriteScratch& operator=(const RewriteScratch&) = delete;
  // Room for at least `n` bytes; what was there before is gone.
  char* Ensure(std::size_t n);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// RewriteLine for the lines of a file, all with the same settings. Header lines (the first byte
// above 32 is "&") come back unchanged.
//
// Each rewriter has its scratch space of its own, so that any number of them may be at work at
// once, on one thread or many: a formatting run started from inside another one's output (a sink
// that formats the text once more to count it) cannot write over the line the outer run hands on.
// One rewriter is for one thread at a time.
class LineRewriter {
 public:
  explicit LineRewriter(const TSettings& settings);
  // RewriteLine of `line`, in this rewriter's scratch space: valid until the next call on this
  // rewriter. `line` must not lie in that space. The scratch space grows to four times the line.
  std::string_view Rewrite(std::string_view line) const;
  // RewriteLine of `line` with bounded scratch space: once the text written reaches `piece_size`
  // bytes it goes to `sink` (only at a point where what was written is final), and what is left
  // at the end is returned. The result is the pieces followed by the returned text, which lies
  // in scratch space or in `line` and is valid until the next call on this rewriter.
  // Lines whose result fits in `piece_size` bytes (and some) give no piece at all.
  std::string_view Rewrite(std::string_view line, std::size_t piece_size, PieceSink& sink) const;

 private:
  std::string_view Rewrite(std::string_view line, std::size_t piece_size, PieceSink* sink) const;

  std::array<CapitalizationMode, kCapCategories.size()> modes_;
  bool spacing_;
  bool capitalize_;
  mutable RewriteScratch scratch_;
};

}  // namespace brenvik
