// Operator spacing: SpaceOperators.
//
// A fixed sequence of guarded replacements, so the comment and literals are never touched. The
// two-character operators are first parked on single placeholder bytes, so that spacing "=", ">"
// and "<" cannot split them, and are put back with their spaces afterwards. A placeholder byte
// that already stands in the code part is put back the same way: the bytes are not reserved.
#include <iterator>
#include <utility>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

namespace {

struct SpacingPass {
  std::string_view pattern;
  std::string_view replacement;
  ReplaceFlags flags;
};

// Placeholders of the two-character operators (Windows-1252: o grave, o acute, division sign,
// eth).
constexpr std::string_view kGreaterEqual = "\xF2";
constexpr std::string_view kLessEqual = "\xF3";
constexpr std::string_view kNotEqual = "\xF7";
constexpr std::string_view kEqualEqual = "\xF0";

// Applied in this order, each to the result of the one before, whole-word switch off.
constexpr SpacingPass kSpacingPasses[] = {
    {">=", kGreaterEqual, ReplaceAll},            // 1
    {"<=", kLessEqual, ReplaceAll},               // 2
    {"<>", kNotEqual, ReplaceAll},                // 3
    {"==", kEqualEqual, ReplaceAll},              // 4
    {"=", " = ", ReplaceAll},                     // 5
    {"*", " * ", ReplaceAll},                     // 6
    {"/", " / ", ReplaceAll},                     // 7
    {">", " > ", ReplaceAll},                     // 8
    {"<", " < ", ReplaceAll},                     // 9
    {",", ", ", ReplaceAll},                      // 10
    {";", " ;", ReplaceAll},                      // 11: only the comment's own ";" is code
    {kGreaterEqual, " >= ", ReplaceAll},          // 12
    {kLessEqual, " <= ", ReplaceAll},             // 13
    {kNotEqual, " <> ", ReplaceAll},              // 14
    {kEqualEqual, " == ", ReplaceAll},            // 15
    {")OR(", ") OR (", ReplaceAll | IgnoreCase},  // 16
    {") OR(", ") OR (", ReplaceAll | IgnoreCase},
    {")OR (", ") OR (", ReplaceAll | IgnoreCase},
    {")AND(", ") AND (", ReplaceAll | IgnoreCase},
    {") AND(", ") AND (", ReplaceAll | IgnoreCase},
    {")AND (", ") AND (", ReplaceAll | IgnoreCase},  // 21
};
static_assert(std::size(kSpacingPasses) == 21);

}  // namespace

std::string SpaceOperators(std::string_view line) {
  std::string text(line);
  for (const SpacingPass& pass : kSpacingPasses) {
    text = GuardedReplace(text, pass.pattern, pass.replacement, pass.flags, false);
  }
  // Collapse runs of blanks in the code part. Each round halves every such run (pairs taken
  // left to right); a round that changes nothing means the remaining pairs are in the comment
  // or in literals.
  while (text.find("  ") != std::string::npos) {
    std::string collapsed = GuardedReplace(text, "  ", " ", ReplaceAll, false);
    if (collapsed == text) break;
    text = std::move(collapsed);
  }
  return text;
}

}  // namespace brenvik
