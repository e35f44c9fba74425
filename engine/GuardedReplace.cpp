// Guarded replacement: the engine's one text-rewriting primitive, and its guard tests.
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

const std::array<std::string_view, 2> QuoteChars = {"\"", "'"};

// TODO(pipeline): not written yet.
std::string GuardedReplace(std::string_view line, std::string_view, std::string_view,
                           ReplaceFlags, bool) {
  return std::string(line);
}
bool IsAfterComment(std::int32_t, std::string_view) { return false; }
bool IsOddQuoteCount(std::int32_t, std::string_view, std::string_view) { return false; }
bool IsInsideString(std::int32_t, std::string_view) { return false; }
bool IsWordBoundary(std::int32_t, std::int32_t, std::string_view) { return false; }

}  // namespace brenvik
