// The line pipeline written the plain way, kept beside the tests as the yardstick for the
// engine's fast one: every keyword entry and every spacing pass is its own GuardedReplace call,
// and every guard is evaluated from scratch for each occurrence, exactly as the rules read.
// Slow on purpose; nothing here may be optimised. The differential test, the fuzz target and
// the benchmarks compare the engine against these functions byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik::reference {

bool IsAfterComment(std::int32_t pos, std::string_view line);
bool IsOddQuoteCount(std::int32_t pos, std::string_view line, std::string_view quote);
bool IsInsideString(std::int32_t pos, std::string_view line);
bool IsWordBoundary(std::int32_t pos, std::int32_t pattern_length, std::string_view line);
std::string GuardedReplace(std::string_view line, std::string_view pattern,
                           std::string_view replacement, ReplaceFlags flags, bool whole_word);

std::string CapitalizeKeywords(std::string_view line, WordTable table, CapitalizationMode mode);
std::string SpaceOperators(std::string_view line);
std::string RewriteLine(std::string_view line, const TSettings& settings);

std::string FirstWord(std::string_view line);
void FormatLines(std::vector<std::string>& lines, const TSettings& settings);

std::vector<std::string> SplitLines(std::string_view bytes);
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace brenvik::reference
