// The plain-reading line pipeline. See ReferencePipeline.h.
#include "tests/reference/ReferencePipeline.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <utility>

#include "engine/WordTables.h"
#include "platform/Platform.h"

namespace brenvik::reference {

// The rules' comparison of texts, ignoring letter case.
using platform::IsEqualText;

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
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    text =
        reference::CapitalizeKeywords(text, kKeywordTables[t], settings.*kCapCategories[t].field);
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

namespace {

std::string LeftTrimmed(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  return std::string(text.substr(start));
}

// True when the line is a marker of a protected region: behind the blanks and other bytes up
// to 32 in front, ";", RegionWord, ":" and `which` (RegionOff or RegionOn), with blanks and
// tabs allowed behind the ";", around the ":" and at the end.
bool IsRegionMarker(std::string_view line, std::string_view which) {
  std::string text = LeftTrimmed(line);
  const auto drop_blanks_in_front = [&text] {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.erase(0, 1);
  };
  if (text.empty() || text[0] != ';') return false;
  text.erase(0, 1);
  drop_blanks_in_front();
  if (!IsEqualText(text.substr(0, RegionWord.size()), RegionWord)) return false;
  text.erase(0, RegionWord.size());
  drop_blanks_in_front();
  if (text.empty() || text[0] != ':') return false;
  text.erase(0, 1);
  drop_blanks_in_front();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return IsEqualText(text, which);
}

// What a line is to the block structure.
enum class Block { kNone, kCodeOpener, kCodeCloser, kCodeMiddle, kFoldOpener, kFoldCloser };

// The block word of a line as the indentation step sees it (rewritten and left-trimmed).
Block BlockOf(const std::string& text) {
  const std::string first = IndentWord(text, 0);
  if (IsEqualText(first, FoldOpener)) return Block::kFoldOpener;
  if (IsEqualText(first, FoldCloser)) return Block::kFoldCloser;
  const auto second = [&] {
    std::size_t next = first.size();
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    return IndentWord(text, next);
  };
  // "GLOBAL DEF f()": the routine head behind GLOBAL opens.
  if (IsEqualText(first, GlobalWord)) {
    return InList(second(), GlobalRoutineHeads) ? Block::kCodeOpener : Block::kNone;
  }
  bool opens = InList(first, BlockOpeners) || InList(first, SplineOpeners);
  bool closes = InList(first, BlockClosers) || InList(first, SplineClosers);
  for (const TimingBlockWord& timing : TimingBlockWords) {
    if (IsEqualText(first, timing.head) && IsEqualText(second(), timing.second)) {
      opens = timing.opens;
      closes = timing.closes;
    }
  }
  if (opens && closes) return Block::kCodeMiddle;
  if (opens) return Block::kCodeOpener;
  if (closes) return Block::kCodeCloser;
  return Block::kNone;
}

// True when the line starts a routine (or a data file's declarations): its first word DEF,
// DEFFCT or DEFDAT, or GLOBAL and behind it DEF or DEFFCT.
bool StartsRoutine(const std::string& text) {
  const std::string first = IndentWord(text, 0);
  if (InList(first, GlobalRoutineHeads) || IsEqualText(first, DataOpener)) return true;
  if (!IsEqualText(first, GlobalWord)) return false;
  std::size_t next = first.size();
  while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
  return InList(IndentWord(text, next), GlobalRoutineHeads);
}

}  // namespace

void FormatLines(std::vector<std::string>& lines, const TSettings& settings, SourceKind kind) {
  const std::size_t n = lines.size();
  // A byte-order mark at the very start of the file is not part of the first line.
  std::string byte_order_mark;
  std::vector<std::string> source = lines;
  if (n > 0 && source[0].substr(0, ByteOrderMark.size()) == ByteOrderMark) {
    byte_order_mark = ByteOrderMark;
    source[0].erase(0, ByteOrderMark.size());
  }

  // Protected regions: from a line ";brenvik: off" to the next ";brenvik: on", or to the end.
  std::vector<bool> protect(n, false);
  bool in_region = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!in_region) {
      in_region = protect[i] = IsRegionMarker(source[i], RegionOff);
    } else {
      protect[i] = true;
      in_region = !IsRegionMarker(source[i], RegionOn);
    }
  }

  // Each line as the indentation step sees it: through stages 1 and 2 and left-trimmed; a
  // protected line as it stands.
  std::vector<std::string> text(n);
  std::vector<Block> block(n);
  std::vector<bool> routine(n);  // the line starts a routine: every open code block ends there
  for (std::size_t i = 0; i < n; ++i) {
    text[i] = LeftTrimmed(protect[i] ? source[i] : reference::RewriteLine(source[i], settings));
    block[i] = BlockOf(text[i]);
    routine[i] = StartsRoutine(text[i]);
  }

  // Pairing: fold markers among themselves, code block words among themselves (fold lines
  // ignored), each closer with the nearest earlier opener that has no partner yet.
  std::vector<std::ptrdiff_t> fold_partner(n, -1);
  std::vector<std::ptrdiff_t> code_partner(n, -1);
  // The code blocks open just after each line, as the lines of their openers.
  std::vector<std::vector<std::size_t>> open_after(n);
  {
    std::vector<std::size_t> folds;
    std::vector<std::size_t> code;
    for (std::size_t i = 0; i < n; ++i) {
      if (routine[i]) code.clear();
      if (block[i] == Block::kFoldOpener) folds.push_back(i);
      if (block[i] == Block::kFoldCloser && !folds.empty()) {
        fold_partner[i] = static_cast<std::ptrdiff_t>(folds.back());
        fold_partner[folds.back()] = static_cast<std::ptrdiff_t>(i);
        folds.pop_back();
      }
      if (block[i] == Block::kCodeOpener) code.push_back(i);
      if (block[i] == Block::kCodeCloser && !code.empty()) {
        code_partner[i] = static_cast<std::ptrdiff_t>(code.back());
        code_partner[code.back()] = static_cast<std::ptrdiff_t>(i);
        code.pop_back();
      }
      open_after[i] = code;
    }
  }

  // A fold pair crosses when the code blocks open just after its opener are not those open just
  // before its closer. A crossing pair adds no level; a fold without a partner adds one.
  std::vector<bool> adds_level(n, false);
  // An inline form: a fold opener that holds "%{", and its partner.
  std::vector<bool> inline_form(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (block[i] != Block::kFoldOpener) continue;
    const std::ptrdiff_t partner = fold_partner[i];
    adds_level[i] = partner < 0 || open_after[i] == open_after[partner - 1];
    if (source[i].find(InlineFormMark) != std::string::npos) {
      inline_form[i] = true;
      if (partner >= 0) inline_form[partner] = true;
    }
  }

  // The lines the controller writes, kept as read: every inline form from its opener to its
  // partner (or to the end), and in a data file each stretch from a line whose first word is
  // DataOpener to the next whose first word is DataCloser (or to the end).
  std::vector<bool> controller(n, false);
  if (settings.ControllerLines == TControllerLines::Keep) {
    for (std::size_t i = 0; i < n; ++i) {
      if (block[i] != Block::kFoldOpener || !inline_form[i]) continue;
      const std::size_t last =
          fold_partner[i] >= 0 ? static_cast<std::size_t>(fold_partner[i]) : n - 1;
      for (std::size_t k = i; k <= last; ++k) controller[k] = true;
    }
    bool in_data = false;
    for (std::size_t i = 0; kind == SourceKind::kData && i < n; ++i) {
      const std::string first = IndentWord(text[i], 0);
      if (!in_data && IsEqualText(first, DataOpener)) in_data = true;
      if (in_data) controller[i] = true;
      if (in_data && IsEqualText(first, DataCloser)) in_data = false;
    }
  }

  const std::int32_t width = std::clamp<std::int32_t>(settings.IndentWidth, -100, 100);
  const auto indent = [width](std::size_t level) {
    const std::int64_t product = std::int64_t{width} * static_cast<std::int64_t>(level);
    return Spaces(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(product, INT32_MIN, INT32_MAX)));
  };
  std::vector<std::size_t> open_code;   // the lines of the open code openers
  std::vector<std::size_t> open_folds;  // and of the open fold openers
  std::size_t case_level = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (routine[i]) {
      open_code.clear();
      case_level = 0;
    }
    // Closers before the line, if they have a partner; ELSE and TIME_BLOCK PART stand one level
    // out when a code block is open, which they belong to.
    if (block[i] == Block::kCodeCloser && code_partner[i] >= 0) open_code.pop_back();
    if (block[i] == Block::kFoldCloser && fold_partner[i] >= 0) open_folds.pop_back();
    const std::string first_word = IndentWord(text[i], 0);
    if (InList(first_word, CaseClosers) && case_level > 0) --case_level;

    std::size_t level = open_code.size();
    if (block[i] == Block::kCodeMiddle && !open_code.empty()) --level;
    for (std::size_t fold : open_folds) level += adds_level[fold] ? 1 : 0;

    const std::string bom = i == 0 ? byte_order_mark : std::string();
    if (protect[i] || controller[i]) {
      lines[i] = bom + source[i];
    } else {
      std::string line = text[i];
      if (inline_form[i]) {  // the fold marker's letter case as read
        const std::string marker = IndentWord(line, 0);
        line.replace(0, marker.size(), LeftTrimmed(source[i]).substr(0, marker.size()));
      }
      const bool trim_end = settings.TrailingBlanks == TTrailingBlanks::Remove;
      while (trim_end && !line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        line.pop_back();
      }
      // An empty line's blanks would be blanks at its end.
      const bool blanks =
          !line.empty() || (settings.EmptyLines == TEmptyLines::Indent && !trim_end);
      // No line deeper than 100 levels.
      const std::size_t depth = std::min<std::size_t>(level + case_level, 100);
      lines[i] = bom + (blanks ? indent(depth) : std::string()) + line;
    }

    if (block[i] == Block::kCodeOpener) open_code.push_back(i);
    if (block[i] == Block::kFoldOpener) open_folds.push_back(i);
    if (InList(first_word, CaseOpeners)) ++case_level;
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

// ---- Source files on disk ------------------------------------------------------------------

bool LoadSourceFile(const std::string& path, std::vector<std::string>& lines, ReportSink& sink) {
  lines.clear();
  const std::string shown = platform::EscapeForDisplay(path);
  sink.DebugLine("Debug: Open file \"" + shown + "\".");
  if (!platform::FileExists(path)) {
    ReportError(sink, "File \"" + shown + "\" do not exist!");
    return false;
  }
  // A failure to read the file is reported here; exhausted memory propagates.
  std::string bytes;
  std::string error;
  try {
    const platform::Status status = platform::ReadFileBytes(path, bytes);
    if (status.ok()) {
      lines = reference::SplitLines(bytes);
      return true;
    }
    error = status.message();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
  }
  ReportError(sink, "Can not open file \"" + shown + "\". Message: " + error);
  return false;
}

bool SaveSourceFile(const std::string& path, const std::vector<std::string>& lines,
                    ReportSink& sink) {
  const std::string shown = platform::EscapeForDisplay(path);
  sink.DebugLine("Debug: Save file \"" + shown + "\".");
  std::string error;
  try {
    const platform::Status status = platform::ReplaceFileBytes(path, reference::JoinLines(lines));
    if (status.ok()) return true;
    error = status.message();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
  }
  ReportError(sink, "Can not save file \"" + shown + "\". Message: " + error);
  return false;
}

}  // namespace brenvik::reference
