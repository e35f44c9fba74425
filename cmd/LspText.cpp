// The document text of the language server: lines, UTF-16 columns, changes and line edits.
#include "cmd/LspText.h"

#include <algorithm>
#include <cstring>

namespace brenvik::lsp {
namespace {

// The length of the UTF-8 sequence that starts with `lead` and the UTF-16 units of its
// character; {1, 1} for a byte that starts no sequence.
struct Sequence {
  std::size_t bytes;
  std::size_t units;
};

Sequence SequenceAt(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 1;
  std::size_t units = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    units = 2;
  }
  if (at + length > bytes.size()) return {1, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, units};
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The edit of line `i` when `new_line` differs from `old_line` (see LineEdits).
void AddLineEdit(std::vector<TextEdit>& edits, std::size_t i, std::string_view old_line,
                 std::string_view new_line) {
  if (old_line == new_line) return;
  // What both share at the start and at the end, cut back to whole characters.
  std::size_t prefix = 0;
  const std::size_t shorter = std::min(old_line.size(), new_line.size());
  while (prefix < shorter && old_line[prefix] == new_line[prefix]) ++prefix;
  while (prefix > 0 && prefix < old_line.size() && IsContinuation(old_line[prefix])) --prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         old_line[old_line.size() - 1 - suffix] == new_line[new_line.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 && IsContinuation(old_line[old_line.size() - suffix])) --suffix;
  const std::size_t start = Utf16Length(old_line.substr(0, prefix));
  const std::size_t end = Utf16Length(old_line.substr(0, old_line.size() - suffix));
  edits.push_back({{{i, start}, {i, end}},
                   std::string(new_line.substr(prefix, new_line.size() - suffix - prefix))});
}

}  // namespace

std::size_t Utf16Length(std::string_view bytes) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {  // the common case, ASCII
      ++units;
      ++at;
      continue;
    }
    const Sequence sequence = SequenceAt(bytes, at);
    units += sequence.units;
    at += sequence.bytes;
  }
  return units;
}

std::size_t ByteOffsetOfColumn(std::string_view line, std::size_t character) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    const Sequence sequence = SequenceAt(line, at);
    if (units + sequence.units > character) break;
    units += sequence.units;
    at += sequence.bytes;
  }
  return at;
}

DocumentText::DocumentText(std::string text) : text_(std::move(text)) { FindLines(); }

void DocumentText::FindLines() {
  starts_.clear();
  starts_.push_back(0);
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  for (std::size_t at = 0; at < size;) {
    const char c = data[at];
    if (c == '\n') {
      starts_.push_back(++at);
    } else if (c == '\r') {
      at += (at + 1 < size && data[at + 1] == '\n') ? 2 : 1;
      starts_.push_back(at);
    } else {
      ++at;
    }
  }
}

std::string_view DocumentText::Line(std::size_t line) const {
  if (line >= starts_.size()) return {};
  const std::size_t start = starts_[line];
  std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
  if (end > start && text_[end - 1] == '\n') --end;
  if (end > start && text_[end - 1] == '\r') --end;
  return std::string_view(text_).substr(start, end - start);
}

Position DocumentText::LineEnd(std::size_t line) const { return {line, Utf16Length(Line(line))}; }

std::size_t DocumentText::Offset(Position position) const {
  if (position.line >= starts_.size()) return text_.size();
  const std::string_view line = Line(position.line);
  return starts_[position.line] + ByteOffsetOfColumn(line, position.character);
}

std::string_view DocumentText::LineEndText() const {
  const std::size_t at = text_.find_first_of("\r\n");
  if (at == std::string::npos) return "\n";
  if (text_[at] == '\n') return "\n";
  return at + 1 < text_.size() && text_[at + 1] == '\n' ? "\r\n" : "\r";
}

void DocumentText::Replace(Range range, std::string_view text) {
  std::size_t from = Offset(range.start);
  std::size_t to = Offset(range.end);
  if (to < from) std::swap(from, to);
  text_.replace(from, to - from, text);
  // Whether an offset starts a line depends on the byte before it and the byte at it. So the
  // starts before `from` stand, and those after the new text are the old ones after `to`,
  // moved; the lines between are found anew, from the start of the line before the change.
  const std::size_t end = from + text.size();  // of the new text
  // (The first line starts at 0 whatever the text.)
  const auto kept = std::lower_bound(starts_.begin() + 1, starts_.end(), from);
  std::size_t at = *(kept - 1);
  std::vector<std::size_t> between;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  while (at < size && at <= end) {
    std::size_t next;
    if (data[at] == '\n') {
      next = at + 1;
    } else if (data[at] == '\r') {
      next = at + (at + 1 < size && data[at + 1] == '\n' ? 2 : 1);
    } else {
      ++at;
      continue;
    }
    if (next > end) break;
    between.push_back(next);
    at = next;
  }
  const std::size_t keep = static_cast<std::size_t>(kept - starts_.begin());
  auto after = std::upper_bound(kept, starts_.end(), to);
  for (auto moved = after; moved != starts_.end(); ++moved) *moved = *moved - to + end;
  starts_.erase(kept, after);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(keep), between.begin(),
                 between.end());
}

void DocumentText::Assign(std::string text) {
  text_ = std::move(text);
  FindLines();
}

std::vector<TextEdit> LineEdits(const DocumentText& document,
                                const std::vector<std::string>& formatted) {
  std::vector<TextEdit> edits;
  std::size_t lines = document.LineCount();
  // A text that ends with a line end has an empty last line the formatter does not count.
  if (lines == formatted.size() + 1 && document.Line(lines - 1).empty()) --lines;
  if (lines != formatted.size()) {
    std::size_t first = 0;
    while (first < lines && first < formatted.size() && document.Line(first) == formatted[first]) {
      ++first;
    }
    std::size_t old_last = lines;
    std::size_t new_last = formatted.size();
    while (old_last > first && new_last > first &&
           document.Line(old_last - 1) == formatted[new_last - 1]) {
      --old_last;
      --new_last;
    }
    std::string text;
    for (std::size_t i = first; i < new_last; ++i) {
      if (i > first) text += document.LineEndText();
      text += formatted[i];
    }
    Range range{{first, 0}, {first, 0}};
    if (old_last > first) range.end = document.LineEnd(old_last - 1);
    if (old_last == first && new_last > first) text += document.LineEndText();
    edits.push_back({range, std::move(text)});
    return edits;
  }
  for (std::size_t i = 0; i < lines; ++i) AddLineEdit(edits, i, document.Line(i), formatted[i]);
  return edits;
}

LineEditCollector::LineEditCollector(const DocumentText& document) : document_(document) {}

void LineEditCollector::Line(std::string_view formatted) {
  if (next_ < document_.LineCount()) AddLineEdit(edits_, next_, document_.Line(next_), formatted);
  ++next_;
}

std::optional<std::vector<TextEdit>> LineEditCollector::Finish(bool rest_as_read) {
  std::size_t lines = document_.LineCount();
  // A text that ends with a line end has an empty last line the formatter does not count.
  if (lines == next_ + 1 && document_.Line(lines - 1).empty()) --lines;
  if (rest_as_read ? next_ > lines : next_ != lines) return std::nullopt;
  return std::move(edits_);
}

}  // namespace brenvik::lsp
