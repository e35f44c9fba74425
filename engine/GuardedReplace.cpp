// Guarded replacement: the engine's one text-rewriting primitive, and its guard tests.
//
// The guard tests are the reference for what counts as comment, literal and word boundary.
// GuardedReplace answers the same questions without calling them per occurrence: it finds the
// first ";" once and keeps running quote counts as its cursor moves right, so one call costs time
// linear in the line (a line full of "=" would otherwise cost the square of its length).
#include "engine/U_Brenvik_KRL.h"

#include <cstdint>

#include "engine/U_Basic.h"
#include "platform/Platform.h"

namespace brenvik {

const std::array<std::string_view, 2> QuoteChars = {"\"", "'"};

namespace {

// Per byte value: does IsInList find the one-character text in Separators, and is it equal
// (by IsEqualText) to each entry of QuoteChars. Built from the tables themselves, so the fast
// path and the guard tests cannot disagree.
struct ByteClasses {
  std::array<bool, 256> separator{};
  std::array<std::array<bool, 256>, QuoteChars.size()> quote{};
};

const ByteClasses& Classes() {
  static const ByteClasses classes = [] {
    ByteClasses c;
    for (int b = 0; b < 256; ++b) {
      const char ch = static_cast<char>(b);
      const std::string_view text(&ch, 1);
      c.separator[b] = IsInList(text, Separators);
      for (std::size_t q = 0; q < QuoteChars.size(); ++q) c.quote[q][b] = IsEqualText(text, QuoteChars[q]);
    }
    return c;
  }();
  return classes;
}

bool IsSeparatorByte(char c) { return Classes().separator[static_cast<unsigned char>(c)]; }

// IsWordBoundary with a 64-bit position and length, so no sum can overflow. Positions count
// from 1; a neighbour position outside the line holds no separator.
bool WordBoundary(std::int64_t p, std::int64_t n, std::string_view line) {
  const auto length = static_cast<std::int64_t>(line.size());
  const auto separator_at = [&](std::int64_t i) {
    return i >= 1 && i <= length && IsSeparatorByte(line[static_cast<std::size_t>(i - 1)]);
  };
  const bool left = p <= 1 || separator_at(p - 1);
  const bool right = p + n > length || separator_at(p + n);
  return left && right;
}

}  // namespace

bool IsAfterComment(std::int32_t pos, std::string_view line) {
  const std::size_t first = line.find(';');
  if (first == std::string_view::npos) return false;
  return static_cast<std::int64_t>(pos) > static_cast<std::int64_t>(first) + 1;
}

bool IsOddQuoteCount(std::int32_t pos, std::string_view line, std::string_view quote) {
  if (pos < 1 || static_cast<std::size_t>(pos) > line.size()) return false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(pos); ++i) {
    if (IsEqualText(line.substr(i, 1), quote)) ++count;
  }
  return count % 2 == 1;
}

bool IsInsideString(std::int32_t pos, std::string_view line) {
  for (std::string_view quote : QuoteChars) {
    if (IsOddQuoteCount(pos, line, quote)) return true;
  }
  return false;
}

bool IsWordBoundary(std::int32_t pos, std::int32_t pattern_length, std::string_view line) {
  return WordBoundary(pos, pattern_length, line);
}

std::string GuardedReplace(std::string_view line, std::string_view pattern,
                           std::string_view replacement, ReplaceFlags flags, bool whole_word) {
  // An empty pattern has no occurrence (and would never move the cursor).
  if (pattern.empty() || pattern.size() > line.size()) return std::string(line);

  // Search copies: upper-casing maps one byte to one byte, so positions stay those of `line`.
  std::string upper_line;
  std::string upper_pattern;
  std::string_view text = line;
  std::string_view wanted = pattern;
  if (flags & IgnoreCase) {
    upper_line.assign(line);
    upper_pattern.assign(pattern);
    platform::UpperBuff(upper_line);
    platform::UpperBuff(upper_pattern);
    text = upper_line;
    wanted = upper_pattern;
  }

  const ByteClasses& classes = Classes();
  const std::size_t comment = line.find(';');  // 0-based; everything behind it is comment
  // Quote counts over line[0, counted): the running form of IsOddQuoteCount.
  std::size_t counted = 0;
  std::array<std::size_t, QuoteChars.size()> quotes{};

  std::string result;
  result.reserve(line.size());
  std::size_t k = 0;  // first byte of `line` not handled yet
  while (k < line.size()) {
    const std::size_t p = text.find(wanted, k);
    if (p == std::string_view::npos) {
      result.append(line.substr(k));
      break;
    }

    // The guards, on the 1-based position p + 1, in their fixed order.
    bool guarded = comment != std::string_view::npos && p > comment;  // IsAfterComment
    if (!guarded) {                                                     // IsInsideString
      for (; counted <= p; ++counted) {
        const auto byte = static_cast<unsigned char>(line[counted]);
        for (std::size_t q = 0; q < quotes.size(); ++q) quotes[q] += classes.quote[q][byte];
      }
      for (std::size_t count : quotes) guarded = guarded || count % 2 == 1;
    }
    if (!guarded && whole_word) {  // IsWordBoundary
      guarded = !WordBoundary(static_cast<std::int64_t>(p) + 1,
                              static_cast<std::int64_t>(pattern.size()), line);
    }

    result.append(line.substr(k, p - k));
    if (guarded) {
      result.append(line.substr(p, pattern.size()));  // in its own letter case
    } else {
      result.append(replacement);
    }
    k = p + pattern.size();
    if (!(flags & ReplaceAll)) {
      result.append(line.substr(k));
      break;
    }
  }
  return result;
}

}  // namespace brenvik
