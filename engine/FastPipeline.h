// The line pipeline in one pass over a line, equal byte for byte to the chain of
// GuardedReplace calls it stands for (operator spacing, then the eight keyword tables).
//
// Why a single pass is enough. Every GuardedReplace call of the pipeline guards an occurrence
// by its first byte alone: behind the line's first ";" (comment), after an odd number of either
// quote character (literal), or, for keywords, not delimited by separators. No pattern contains
// a quote, and only the comment's own ";" is ever rewritten (" ;"), so no pass moves a quote or
// the first ";" across any other byte: which bytes count as code is the same for the line as
// given and for every intermediate line, and text inserted in code is code again. The code
// bytes therefore fall into runs between quotes and the comment, each rewritten on its own:
//  - Passes 1-4 (">=" "<=" "<>" "==" to placeholders) only see runs of "<", ">" and "=": a run
//    of one byte is left alone, a longer one is put through the four passes as written.
//  - Passes 5-15 each turn one byte into a fixed text that none of the later ones searches for,
//    so together they map every byte to its text independently: "=" to " = ", "," to ", ", the
//    first ";" to " ;", a placeholder byte to its spaced operator, and so on.
//  - Passes 16-21 (")OR(" and the like) can only match text that stood in the line as given
//    (the texts inserted before them never hold a letter, and a blank they insert is always
//    followed by an operator); the six texts never overlap and none can match across the text
//    another writes, so each such text in code is replaced where it stands.
//  - Pass 22 halves every run of blanks in code until none is longer than one: each run ends as
//    one blank. Runs in the comment or in literals are left as they are.
//  - Keyword capitalization changes only the letter case of whole words that one entry of one
//    table matches (the entries are distinct and hold no separator), so it is one lookup per
//    word of the code part, made as the spacing scan writes the word.
// tests/pipeline_differential_test.cpp and fuzz/fuzz_pipeline.cpp hold this against the
// reference pipeline, which makes every call as written.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"

namespace brenvik::fast {

// SpaceOperators of `line`, written to `out` (replacing its content). `out` must not share
// storage with `line`.
void SpaceOperatorsInto(std::string_view line, std::string& out);

// CapitalizeKeywords with `table` and `mode`, in place. False (and the text untouched) when
// `table` is not one of the eight keyword tables.
bool CapitalizeKeywordsInPlace(std::string& text, WordTable table, CapitalizationMode mode);

// RewriteLine of `line`, written to `out` (replacing its content). `out` must not share storage
// with `line`.
void RewriteLineInto(std::string_view line, const TSettings& settings, std::string& out);

// Takes the rewritten text of a long line in pieces, in order (LineRewriter::Rewrite with a
// piece size). A piece is valid during the call only.
class PieceSink {
 public:
  virtual void Piece(std::string_view text) = 0;

 protected:
  ~PieceSink() = default;
};

// RewriteLine for the lines of a file, all with the same settings. Header lines (the first byte
// above 32 is "&") come back unchanged.
class LineRewriter {
 public:
  explicit LineRewriter(const TSettings& settings);
  // RewriteLine of `line`, in this thread's scratch space: valid until the next call of any
  // function here on the same thread. `line` must not lie in that space. The scratch space
  // grows to four times the line.
  std::string_view Rewrite(std::string_view line) const;
  // RewriteLine of `line` with bounded scratch space: once the text written reaches `piece_size`
  // bytes it goes to `sink` (only at a point where what was written is final), and what is left
  // at the end is returned. The result is the pieces followed by the returned text, which lies
  // in scratch space or in `line` and is valid until the next call here on the same thread.
  // Lines whose result fits in `piece_size` bytes (and some) give no piece at all.
  std::string_view Rewrite(std::string_view line, std::size_t piece_size, PieceSink& sink) const;

 private:
  std::string_view Rewrite(std::string_view line, std::size_t piece_size, PieceSink* sink) const;

  const TSettings& settings_;
  std::array<CapitalizationMode, 8> modes_;
  bool capitalize_;
};

// Per byte value: true when IsInList finds the one-character text in Separators.
const std::array<bool, 256>& SeparatorBytes();
inline bool IsSeparatorByte(unsigned char byte) { return SeparatorBytes()[byte]; }

// Per byte value: platform::UpperChar of it.
const std::array<unsigned char, 256>& UpperBytes();

}  // namespace brenvik::fast
