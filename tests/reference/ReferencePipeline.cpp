// The plain-reading line pipeline. See ReferencePipeline.h.
#include "tests/reference/ReferencePipeline.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/U_Basic.h"
#include "platform/Platform.h"

namespace brenvik::reference {
namespace {

bool InList(std::string_view word, WordTable table) {
  for (std::string_view entry : table) {
    if (IsEqualText(entry, word)) return true;
  }
  return false;
}

// The length of a text as the 32-bit positions of the guards count it.
std::int32_t Length(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

// The characters from position `from` (counting from 1) to the end.
std::string_view From(std::string_view text, std::int32_t from) {
  return from > Length(text) ? std::string_view() : text.substr(from - 1);
}

}  // namespace

// ---- Guarded replacement -------------------------------------------------------------------

bool IsAfterComment(std::int32_t pos, std::string_view line) {
  const std::size_t found = line.find(';');
  const std::int32_t first =
      found == std::string_view::npos ? 0 : static_cast<std::int32_t>(found) + 1;
  return first > 0 && pos > first;
}

bool IsOddQuoteCount(std::int32_t pos, std::string_view line, std::string_view quote) {
  if (pos < 1 || pos > Length(line)) return false;
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= pos; ++i) {
    if (IsEqualText(line.substr(i - 1, 1), quote)) ++count;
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
  // A neighbour position outside the line holds no separator; 64 bits keep every sum exact.
  const auto separator_at = [line](std::int64_t i) {
    return i >= 1 && i <= Length(line) && InList(line.substr(i - 1, 1), Separators);
  };
  const std::int64_t after = std::int64_t{pos} + pattern_length;
  const bool left = pos <= 1 || separator_at(std::int64_t{pos} - 1);
  const bool right = after > Length(line) || separator_at(after);
  return left && right;
}

std::string GuardedReplace(std::string_view line, std::string_view pattern,
                           std::string_view replacement, ReplaceFlags flags, bool whole_word) {
  std::string search_text(line);
  std::string search_pattern(pattern);
  if (flags & IgnoreCase) {
    platform::UpperBuff(search_text);
    platform::UpperBuff(search_pattern);
  }
  std::string result;
  std::int32_t k = 1;
  while (k <= Length(line)) {
    const std::size_t offset =
        search_pattern.empty() ? std::string::npos : search_text.find(search_pattern, k - 1);
    if (offset == std::string::npos) {
      result += From(line, k);
      break;
    }
    const std::int32_t p = static_cast<std::int32_t>(offset) + 1;
    bool guarded = false;
    if (IsAfterComment(p, line)) {
      guarded = true;
    } else if (IsInsideString(p, line)) {
      guarded = true;
    } else if (whole_word && !IsWordBoundary(p, Length(pattern), line)) {
      guarded = true;
    }
    result += line.substr(k - 1, p - k);
    if (guarded) {
      result += line.substr(p - 1, pattern.size());
    } else {
      result += replacement;
    }
    k = p + Length(pattern);
    if (!(flags & ReplaceAll)) {
      result += From(line, k);
      break;
    }
  }
  return result;
}

// ---- Keyword capitalization ----------------------------------------------------------------

std::string CapitalizeKeywords(std::string_view line, WordTable table, CapitalizationMode mode) {
  std::string result(line);
  // None, and a mode byte outside the three known values, which counts as None.
  if (mode != CapitalizationMode::Uppercase && mode != CapitalizationMode::Lowercase) return result;
  for (std::string_view entry : table) {
    std::string replacement(entry);
    if (mode == CapitalizationMode::Uppercase) {
      platform::UpperBuff(replacement);
    } else {
      platform::LowerBuff(replacement);
    }
    result = reference::GuardedReplace(result, entry, replacement, ReplaceAll | IgnoreCase, true);
  }
  return result;
}

// ---- Operator spacing ----------------------------------------------------------------------

std::string SpaceOperators(std::string_view line) {
  struct Pass {
    std::string_view pattern;
    std::string_view replacement;
    ReplaceFlags flags;
  };
  static const std::array<Pass, 21> passes = {{
      {">=", "\xF2", ReplaceAll},
      {"<=", "\xF3", ReplaceAll},
      {"<>", "\xF7", ReplaceAll},
      {"==", "\xF0", ReplaceAll},
      {"=", " = ", ReplaceAll},
      {"*", " * ", ReplaceAll},
      {"/", " / ", ReplaceAll},
      {">", " > ", ReplaceAll},
      {"<", " < ", ReplaceAll},
      {",", ", ", ReplaceAll},
      {";", " ;", ReplaceAll},
      {"\xF2", " >= ", ReplaceAll},
      {"\xF3", " <= ", ReplaceAll},
      {"\xF7", " <> ", ReplaceAll},
      {"\xF0", " == ", ReplaceAll},
      {")OR(", ") OR (", ReplaceAll | IgnoreCase},
      {") OR(", ") OR (", ReplaceAll | IgnoreCase},
      {")OR (", ") OR (", ReplaceAll | IgnoreCase},
      {")AND(", ") AND (", ReplaceAll | IgnoreCase},
      {") AND(", ") AND (", ReplaceAll | IgnoreCase},
      {")AND (", ") AND (", ReplaceAll | IgnoreCase},
  }};
  std::string result(line);
  for (const Pass& pass : passes) {
    result = reference::GuardedReplace(result, pass.pattern, pass.replacement, pass.flags, false);
  }
  for (;;) {
    if (result.find("  ") == std::string::npos) break;
    const std::string remembered = result;
    result = reference::GuardedReplace(result, "  ", " ", ReplaceAll, false);
    if (result == remembered) break;
  }
  return result;
}

// A header line ("&ACCESS RVP", "&PARAM ..."): its first byte that is not a blank, a tab or
// another control character is "&".
bool IsHeaderLine(std::string_view line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) > 32) return c == '&';
  }
  return false;
}

std::string RewriteLine(std::string_view line, const TSettings& settings) {
  std::string text(line);
  if (IsHeaderLine(line)) return text;  // left alone by spacing and capitalization
  if (settings.SpacingOperators) text = reference::SpaceOperators(text);
  for (const CapCategory& category : kCapCategories) {
    text = reference::CapitalizeKeywords(text, category.keywords, settings.*category.field);
  }
  return text;
}

// ---- Indentation ---------------------------------------------------------------------------

std::string FirstWord(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !InList(line.substr(end, 1), Separators)) ++end;
  return std::string(line.substr(0, end));
}

// The word of `text` from position `from` (counting from 0) that the word tables of the
// indentation step look at: FirstWord of the rest, ended also by a ";" that is not the line's
// first character.
std::string IndentWord(std::string_view text, std::size_t from) {
  std::string word = reference::FirstWord(text.substr(from));
  const std::size_t semicolon = word.find(';', from == 0 ? 1 : 0);
  if (semicolon != std::string::npos) word.erase(semicolon);
  return word;
}

void FormatLines(std::vector<std::string>& lines, const TSettings& settings) {
  const std::int32_t width = std::clamp<std::int32_t>(settings.IndentWidth, -100, 100);
  std::int32_t block_level = 0;
  std::int32_t case_level = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    // A byte-order mark at the very start of the file is not part of the first line.
    std::string byte_order_mark;
    std::string source = line;
    if (i == 0 && source.substr(0, ByteOrderMark.size()) == ByteOrderMark) {
      byte_order_mark = ByteOrderMark;
      source.erase(0, ByteOrderMark.size());
    }
    std::string text = reference::RewriteLine(source, settings);
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
    text.erase(0, start);

    const std::string first_word = IndentWord(text, 0);
    // "GLOBAL DEF f()": the openers are looked up with the routine head behind GLOBAL.
    std::string opener_word = first_word;
    if (IsEqualText(first_word, GlobalWord)) {
      std::size_t next = first_word.size();
      while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
      const std::string head = IndentWord(text, next);
      if (InList(head, GlobalRoutineHeads)) opener_word = head;
    }
    if (InList(first_word, BlockClosers)) --block_level;
    if (InList(first_word, CaseClosers)) case_level = std::max(case_level - 1, 0);
    const auto indent = [width](std::int32_t level) {
      const std::int64_t product = std::int64_t{width} * level;
      return Spaces(
          static_cast<std::int32_t>(std::clamp<std::int64_t>(product, INT32_MIN, INT32_MAX)));
    };
    line = byte_order_mark + indent(block_level) + indent(case_level) + text;
    if (InList(opener_word, BlockOpeners)) ++block_level;
    if (InList(opener_word, CaseOpeners)) ++case_level;
  }
}

// ---- Source file format --------------------------------------------------------------------

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace brenvik::reference
