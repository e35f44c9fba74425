// The KRL formatter: text in, text out. The source file format (lines, line ends, the byte-order
// mark), FormatText and FormatSourceText over a file's bytes, the diagnostics of a text, and the
// line pipeline they are made of (operator spacing, keyword capitalization, indentation). It opens
// no file and orders no output: the file job (engine/U_Brenvik_KRL.h, engine/FileJob.h) calls it.
// The word tables the pipeline reads are in engine/WordTables.h, the keyword tables in
// engine/KeywordTables.h.
//
// Text is bytes: one byte is one character of the ANSI code page (Windows-1252).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "engine/KeywordTables.h"

namespace brenvik {

// ---- Source files --------------------------------------------------------------------------

// The UTF-8 byte-order mark. At the very start of a file it belongs to no line: the first line
// is formatted without it, and the formatted file starts with it again.
inline constexpr std::string_view ByteOrderMark{"\xEF\xBB\xBF", 3};

// Cuts file bytes into lines: CR LF, a lone CR and a lone LF each end one line; a line end at
// the very end starts no further line; every other byte (NUL included) stays in its line.
std::vector<std::string> SplitLines(std::string_view bytes);
// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);
// The number of lines SplitLines cuts `bytes` into, without cutting them.
std::size_t CountLines(std::string_view bytes);

// What a text is besides its bytes. A data file (*.dat) holds the declarations the controller
// writes back itself, which TControllerLines::Keep leaves as read.
enum class SourceKind : std::uint8_t { kProgram, kData };
// kData for a path whose name ends in ".dat" in any letter case, else kProgram.
SourceKind SourceKindOf(std::string_view path);

// A fault in the structure of a text, found where its block lines are paired: a closer without
// an opener or of another kind, blocks left open, folds left open, a routine that starts inside
// a block, a line nested deeper than any line is indented. A fold that crosses a code block is
// only noted: the controller writes such folds in its own files.
struct Diagnostic {
  enum class Severity : std::uint8_t { kWarning, kNote };
  Severity severity = Severity::kWarning;
  std::size_t line = 0;        // 1-based: where it was found
  std::size_t other_line = 0;  // the line of the other end, 0 when there is none
  std::string_view code;       // short and stable: "block-mismatch", "unclosed-block", ...
  std::string message;         // plain words, without the line of the fault itself
};

// Takes the diagnostics of a text, in the order they are found (those of the end of the file
// last).
class DiagnosticSink {
 public:
  virtual void Report(const Diagnostic& diagnostic) = 0;

 protected:
  ~DiagnosticSink() = default;
};

// Lines `first` to `last` of a text, 1-based, both included.
struct LineRange {
  std::size_t first = 0;
  std::size_t last = 0;
};

// What a formatting run is told besides the bytes and the settings.
struct FormatOptions {
  SourceKind kind = SourceKind::kProgram;
  // The faults of the text's structure go here as they are found, when given.
  DiagnosticSink* diagnostics = nullptr;
  // When not empty, only the lines in these ranges may change; every other line is written as
  // read. Sorted by `first`, not overlapping. The levels come from the whole text all the same,
  // so a range inside a LOOP keeps its depth.
  std::span<const LineRange> lines = {};
};

// Takes a formatted text in pieces, in order. Write may end the formatting by throwing.
class ByteSink {
 public:
  virtual void Write(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

// What FormatText holds at once besides the bytes it formats: the rewritten text of a long line
// goes on in pieces of about `piece` bytes, and the result leaves in pieces of at most `output`
// bytes (apart from long stretches of a line that pass through unchanged). Tiny sizes are for
// tests that reach every boundary with small inputs.
struct FormatBufferSizes {
  std::size_t piece = std::size_t{256} << 10;
  std::size_t output = std::size_t{1} << 20;
};

// The formatted text of a file's bytes, JoinLines of FormatLines of SplitLines, made in one pass
// over `bytes` and handed to `sink` in pieces: memory beyond `bytes` stays within the buffers of
// `sizes`, whatever the length of the lines, and what a look ahead at a fold opener keeps (the
// first words of later lines are read once more there; see FormatLines).
void FormatText(std::string_view bytes, const TSettings& settings, ByteSink& sink,
                const FormatBufferSizes& sizes = {}, const FormatOptions& options = {});

// The diagnostics of a text alone, those FormatText reports, from the pairing of its lines
// without rewriting any (engine/Pairing.h).
void CheckStructure(std::string_view bytes, const TSettings& settings, SourceKind kind,
                    DiagnosticSink& diagnostics);

// The line end a file of `bytes` gets under `line_end`: CR LF or LF; for Keep the file's first
// line end (CR LF, a lone CR or a lone LF), and CR LF when it has none.
std::string_view LineEndOf(std::string_view bytes, TLineEnd line_end);

// The formatted file as it is written back: FormatText with LineEndOf(bytes, settings.LineEnd)
// after every line in place of CR LF.
void FormatSourceText(std::string_view bytes, const TSettings& settings, ByteSink& sink,
                      const FormatBufferSizes& sizes = {}, const FormatOptions& options = {});

// ---- The line pipeline (pure) --------------------------------------------------------------

// Stages 1 and 2 for one line: operator spacing when settings.SpacingOperators, then the eight
// keyword-capitalization passes in table order. A header line ("&ACCESS RVP", "&PARAM ...": its
// first byte above 32 is "&") is left as it is. A fold marker gets its letter case like any
// keyword here, an inline form's too: which markers keep theirs is known only from the pairing
// of a whole file (FormatLines).
std::string RewriteLine(std::string_view line, const TSettings& settings);
// The whole pipeline over a file's lines, in place: RewriteLine, left trim of bytes 0..32, and
// indentation by block level and case level. A ByteOrderMark at the start of the first line is
// the file's: that line is formatted without it and keeps it in front.
//
// The block words are read from each line's first word (and, behind GlobalWord or the head of a
// timing block, the second). Code closers pair with the nearest open code opener of any kind,
// fold closers with the nearest open fold opener; a closer without a partner changes no level,
// and neither does an ELSE or "TIME_BLOCK PART" outside every code block. The block level of a
// line is the number of code blocks open at it plus the number of open folds that add a level:
// a fold without a partner does, and so does a pair whose code blocks open just after the
// opener are the same as just before the closer; a pair that crosses a code block adds none.
// An inline form's fold markers keep their letter case, and the lines of a protected region are
// written as they stand (their block words still count for the lines after it).
//
// A routine starts at the left: a DEF, DEFFCT, DEFDAT, GLOBAL DEF or GLOBAL DEFFCT line first
// ends every code block still open (KRL nests no routine in another, so each is a fault of the
// file) and the case levels with them; the folds around it stay. So a broken block drifts no
// further than its routine. No line is indented by more than kMostLevels levels (code blocks,
// folds that add a level and case levels together).
//
// The keys set by hand: with settings.ControllerLines Keep, the lines of an inline form, from its
// fold opener to its partner (or to the end of the file), and in a data file (`kind`) the lines
// from one whose first word is DataOpener to the next whose first word is DataCloser, are written
// exactly as read; their block words still count for the levels. settings.EmptyLines Empty gives a
// line that is empty after the left trim no blanks; settings.TrailingBlanks Remove removes the
// blanks and tabs at the end of every line written (an empty line's indentation with them). A line
// of a protected region, or one kept as read, keeps its blanks.
void FormatLines(std::vector<std::string>& lines, const TSettings& settings,
                 SourceKind kind = SourceKind::kProgram);

// ---- Keyword capitalization and operator spacing --------------------------------------------
//
// The two stages of RewriteLine on their own. Both rewrite only the code part of the line: the
// comment (from the first ";") and literals (behind an odd number of double quotes, or of single
// quotes) stay as they are.

// Sets the letter case of every whole-word occurrence of the keywords of kKeywordTables[category]
// in the code part of the line (std::out_of_range for a category past the last). Mode None, and a
// mode byte outside the three known values, returns the line unchanged. Never changes the line's
// length.
std::string CapitalizeKeywords(std::string_view line, std::size_t category,
                               CapitalizationMode mode);

// Spaces operators, commas and the comment start of the line's code part, and collapses runs of
// blanks there (the passes are listed in engine/LineRewriter.h).
std::string SpaceOperators(std::string_view line);

}  // namespace brenvik
