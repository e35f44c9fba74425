// The line pipeline written the plain way, kept beside the tests as the yardstick for the
// engine's fast one: every keyword entry and every spacing pass is its own GuardedReplace call,
// and every guard is evaluated from scratch for each occurrence, exactly as the rules read.
// Slow on purpose; nothing here may be optimised. Built once as the library brenvik_reference,
// which the tests, the fuzz targets and the benchmarks link: they compare the engine against
// these functions byte for byte, and the tests take expected pipeline results from here.
//
// Also the reading and writing of a source file as a list of lines (LoadSourceFile,
// SaveSourceFile), for the fuzz target of the source file format and the plain whole run of the
// benchmarks (bench/reference_cmd.cpp); the engine reads and writes a file as bytes.
//
// GuardedReplace is the rules' one text-rewriting primitive. The engine has none: it carries
// out all of its calls in one scan of the line (engine/LineRewriter.h says why that gives the
// same bytes). Positions given to the guard tests count from 1, as in the rules they implement.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/Report.h"
#include "engine/U_Brenvik_KRL.h"

namespace brenvik::reference {

// ---- Guarded replacement -------------------------------------------------------------------

enum ReplaceFlag : unsigned { ReplaceAll = 1, IgnoreCase = 2 };
using ReplaceFlags = unsigned;  // a set of ReplaceFlag values

inline constexpr std::array<std::string_view, 2> QuoteChars = {"\"", "'"};

// True when position `pos` lies behind the line's first ";" (the comment).
bool IsAfterComment(std::int32_t pos, std::string_view line);
// True when positions 1 to `pos` hold an odd number of `quote` characters.
bool IsOddQuoteCount(std::int32_t pos, std::string_view line, std::string_view quote);
// IsOddQuoteCount for either entry of QuoteChars: `pos` is inside a literal.
bool IsInsideString(std::int32_t pos, std::string_view line);
// True when the text of `pattern_length` characters at `pos` has a separator or the line's end
// on both sides.
bool IsWordBoundary(std::int32_t pos, std::int32_t pattern_length, std::string_view line);
// Replaces occurrences of `pattern` in `line` by `replacement`, leaving alone every occurrence
// after the line's first ";", inside a literal, or (when whole_word) inside a longer word. All
// guards look at `line` as given; inserted text is never searched again.
std::string GuardedReplace(std::string_view line, std::string_view pattern,
                           std::string_view replacement, ReplaceFlags flags, bool whole_word);

// ---- The pipeline --------------------------------------------------------------------------

std::string CapitalizeKeywords(std::string_view line, WordTable table, CapitalizationMode mode);
std::string SpaceOperators(std::string_view line);
std::string RewriteLine(std::string_view line, const TSettings& settings);

std::string FirstWord(std::string_view line);
void FormatLines(std::vector<std::string>& lines, const TSettings& settings,
                 SourceKind kind = SourceKind::kProgram);

std::vector<std::string> SplitLines(std::string_view bytes);
std::string JoinLines(const std::vector<std::string>& lines);

// ---- Source files on disk ------------------------------------------------------------------

// Reports "Debug: Open file ..." to `sink` and reads the file into `lines` (SplitLines). On a
// missing file or a read failure reports the error and returns false with `lines` empty.
bool LoadSourceFile(const std::string& path, std::vector<std::string>& lines, ReportSink& sink);
// Reports "Debug: Save file ..." to `sink` and replaces the file's content by JoinLines of the
// lines, as platform::ReplaceFileBytes does. On failure reports the error and returns false; the
// file then keeps its old content.
bool SaveSourceFile(const std::string& path, const std::vector<std::string>& lines,
                    ReportSink& sink);

}  // namespace brenvik::reference
