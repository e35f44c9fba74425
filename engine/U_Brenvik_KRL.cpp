// FormatSourceFile and what it is made of: the word tables of the indentation step, the source
// file format, the line loop with block level and case level, and the two stages of the line
// pipeline on their own (engine/FastPipeline.cpp carries them out).
#include "engine/U_Brenvik_KRL.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/FastPipeline.h"
#include "engine/U_Basic.h"
#include "platform/Platform.h"

namespace brenvik {

const std::array<std::string_view, 11> BlockOpeners = {
    "def", "deffct", "DEFDAT", "if", "loop", "repeat", "for", ";fold", "switch", "while", "else"};
const std::array<std::string_view, 11> BlockClosers = {"endfor",    "endif",  "endwhile", "endloop",
                                                       "end",       "ENDDAT", ";endfold", "endfct",
                                                       "endswitch", "else",   "until"};
const std::array<std::string_view, 3> CaseOpeners = {"SWITCH", "case", "default"};
const std::array<std::string_view, 3> CaseClosers = {"case", "default", "endswitch"};
const std::string_view GlobalWord = "GLOBAL";
const std::array<std::string_view, 2> GlobalRoutineHeads = {"def", "deffct"};

bool IsInList(std::string_view word, WordTable table) {
  return std::any_of(table.begin(), table.end(),
                     [word](std::string_view entry) { return IsEqualText(entry, word); });
}

std::string FirstWord(std::string_view line) {
  // IsInList of each one-character text in Separators, read from a table built from it.
  std::size_t end = 0;
  while (end < line.size() && !fast::IsSeparatorByte(static_cast<unsigned char>(line[end]))) ++end;
  return std::string(line.substr(0, end));
}

std::string Spaces(std::int32_t n) { return n > 0 ? std::string(n, ' ') : std::string(); }

namespace {

// Replaces each "%s" of `format`, in order, by the next argument.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

// ---- Source files --------------------------------------------------------------------------

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(pos));
      break;
    }
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

namespace {

// A path as it stands in a report: control characters escaped.
std::string Shown(const std::string& path) { return EscapeControlCharacters(path); }

// The reading half of LoadSourceFile and FormatSourceFile: reports, existence test, and the file
// opened, locked and read whole (`file` holds it afterwards). `consume` takes the bytes read;
// whatever fails in it is reported as a read failure too.
template <typename Consume>
bool ReadSource(const std::string& path, platform::SourceFile& file, ReportSink& sink,
                Consume&& consume) {
  sink.DebugLine(Format("Debug: Open file \"%s\".", {Shown(path)}));
  if (!platform::FileExists(path)) {
    ReportError(sink, Format("File \"%s\" do not exist!", {Shown(path)}));
    return false;
  }
  // Everything that goes wrong while the file is read is reported here, whatever its cause.
  std::string error;
  try {
    std::string bytes;
    if (file.Open(path, bytes, error)) {
      consume(bytes);
      return true;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  ReportError(sink, Format("Can not open file \"%s\". Message: %s", {Shown(path), error}));
  return false;
}

// Reports "Debug: Save file ..." for `path`, then runs `save`, which returns true when done and
// otherwise sets its error text; a failure, whatever its cause, is reported as one to save.
template <typename Save>
bool SaveReported(const std::string& path, ReportSink& sink, Save&& save) {
  sink.DebugLine(Format("Debug: Save file \"%s\".", {Shown(path)}));
  std::string error;
  try {
    if (save(error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  ReportError(sink, Format("Can not save file \"%s\". Message: %s", {Shown(path), error}));
  return false;
}

// True when `bytes` is already JoinLines(SplitLines(bytes)): every CR followed by LF, every LF
// preceded by CR, and a line end at the end unless empty.
bool IsInWrittenForm(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n == 0) return true;
  if (n < 2 || bytes[n - 2] != '\r' || bytes[n - 1] != '\n') return false;
  // Many bytes at a time: the LF bytes of a block must be exactly the bytes after CR bytes.
  std::size_t i = 0;
  bool mismatch = false;
  bool carry = false;  // the byte before the block is a CR
#if defined(__SSE2__)
  const __m128i cr_bytes = _mm_set1_epi8('\r');
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  unsigned block_mismatch = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr_bytes)));
    const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf_bytes)));
    block_mismatch |= lf ^ (((cr << 1) | (carry ? 1u : 0u)) & 0xFFFFu);
    carry = (cr >> 15) != 0;
  }
  mismatch = block_mismatch != 0;
#endif
  bool previous_cr = carry;
  for (; i < n; ++i) {
    mismatch = mismatch || (bytes[i] == '\n') != previous_cr;
    previous_cr = bytes[i] == '\r';
  }
  return !mismatch;
}

// Calls `line` with every line of `bytes` as SplitLines cuts them, without a list of lines.
template <typename Line>
void ForEachLine(std::string_view bytes, Line&& line) {
  if (IsInWrittenForm(bytes)) {  // one search for CR per line
    for (std::size_t pos = 0; pos < bytes.size();) {
      const std::size_t end = bytes.find('\r', pos);
      line(bytes.substr(pos, end - pos));
      pos = end + 2;
    }
    return;
  }
  // CR LF, a lone CR and a lone LF each end a line. The next CR and the next LF are each found
  // once and kept until the lines pass them, so the file is searched once for each.
  std::size_t next_cr = bytes.find('\r');
  std::size_t next_lf = bytes.find('\n');
  for (std::size_t pos = 0; pos < bytes.size();) {
    if (next_cr < pos) next_cr = bytes.find('\r', pos);
    if (next_lf < pos) next_lf = bytes.find('\n', pos);
    const std::size_t end = std::min({next_cr, next_lf, bytes.size()});
    line(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
}

}  // namespace

bool LoadSourceFile(const std::string& path, std::vector<std::string>& lines, ReportSink& sink) {
  platform::SourceFile file;
  if (ReadSource(path, file, sink,
                 [&lines](const std::string& bytes) { lines = SplitLines(bytes); })) {
    return true;
  }
  lines.clear();
  return false;
}

bool SaveSourceFile(const std::string& path, const std::vector<std::string>& lines,
                    ReportSink& sink) {
  return SaveReported(path, sink, [&](std::string& error) {
    return platform::ReplaceFileBytes(path, JoinLines(lines), error);
  });
}

// ---- The line pipeline ---------------------------------------------------------------------

std::string RewriteLine(std::string_view line, const TSettings& settings) {
  // Operator spacing and the eight keyword tables, fused (engine/FastPipeline.h).
  std::string text;
  fast::RewriteLineInto(line, settings, text);
  return text;
}

std::string CapitalizeKeywords(std::string_view line, WordTable table, CapitalizationMode mode) {
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    const WordTable keywords = kCapCategories[t].keywords;
    if (keywords.data() == table.data() && keywords.size() == table.size()) {
      std::string text(line);
      fast::CapitalizeKeywordsInPlace(text, t, mode);
      return text;
    }
  }
  throw std::invalid_argument("CapitalizeKeywords: not the keyword table of a category");
}

std::string SpaceOperators(std::string_view line) {
  std::string text;
  fast::SpaceOperatorsInto(line, text);
  return text;
}

namespace {

// The word tables of the indentation step as one lookup: which of them hold a word.
enum IndentRole : unsigned {
  kBlockCloser = 1,
  kCaseCloser = 2,
  kBlockOpener = 4,
  kCaseOpener = 8,
  kGlobal = 16,       // GlobalWord
  kRoutineHead = 32,  // an entry of GlobalRoutineHeads
};

class IndentWords {
 public:
  IndentWords() {
    const std::pair<WordTable, IndentRole> tables[] = {
        {BlockClosers, kBlockCloser},         {CaseClosers, kCaseCloser},
        {BlockOpeners, kBlockOpener},         {CaseOpeners, kCaseOpener},
        {WordTable(&GlobalWord, 1), kGlobal}, {GlobalRoutineHeads, kRoutineHead}};
    for (const auto& [table, role] : tables) {
      for (std::string_view entry : table) {
        std::string key(entry);
        platform::UpperBuff(key);
        if (key.size() >= by_length_.size()) {  // longer than any first word looked up here
          long_entries_.push_back({key, role});
          continue;
        }
        auto& bucket = by_length_[key.size()];
        auto found = std::find_if(bucket.begin(), bucket.end(),
                                  [&key](const auto& e) { return e.first == key; });
        if (found == bucket.end()) found = bucket.insert(bucket.end(), {key, 0u});
        found->second |= role;
      }
    }
  }

  // The roles of `word`: bit r set when IsInList finds it in the table of role r.
  unsigned Roles(std::string_view word) const {
    const std::array<unsigned char, 256>& upper = fast::UpperBytes();
    const auto equal = [&](const std::string& entry) {
      std::size_t i = 0;
      while (i < word.size() &&
             static_cast<unsigned char>(entry[i]) == upper[static_cast<unsigned char>(word[i])])
        ++i;
      return i == word.size();
    };
    unsigned roles = 0;
    if (word.size() < by_length_.size()) {
      for (const auto& [entry, entry_roles] : by_length_[word.size()]) {
        if (equal(entry)) return entry_roles;
      }
    } else {
      for (const auto& [entry, entry_roles] : long_entries_) {
        if (entry.size() == word.size() && equal(entry)) roles |= entry_roles;
      }
    }
    return roles;
  }

 private:
  // The upper-cased entries with their roles, by length.
  std::array<std::vector<std::pair<std::string, unsigned>>, 16> by_length_;
  std::vector<std::pair<std::string, unsigned>> long_entries_;
};

const IndentWords& GetIndentWords() {
  static const IndentWords words;
  return words;
}

// The pipeline of one file, a line at a time: RewriteLine, the left trim, and the indentation
// by block level and case level (both start at 0).
class LineFormatter {
 public:
  // Only a hand-edited settings file can hold a width outside the window's 0..100; limiting it
  // keeps the products of Indent exact and stops a line from asking for gigabytes of blanks.
  explicit LineFormatter(const TSettings& settings)
      : width_(std::clamp<std::int32_t>(settings.IndentWidth, -100, 100)),
        rewriter_(settings),
        word_end_(IndentWordEndBytes()),
        words_(GetIndentWords()) {}

  // Formats `line` and hands the result to `emit` as a number of leading blanks and the text
  // that follows them. The text lies in scratch space: valid until the next call.
  template <typename Emit>
  void Format(std::string_view line, Emit&& emit) {
    std::string_view text = rewriter_.Rewrite(line);
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
    text.remove_prefix(start);

    const std::size_t end = WordEnd(text, 0);
    unsigned roles = words_.Roles(text.substr(0, end));
    if (roles & kGlobal) roles = GlobalRoutineRoles(text, end);
    if (roles & kBlockCloser) --block_level_;
    if (roles & kCaseCloser) case_level_ = std::max<std::int64_t>(case_level_ - 1, 0);
    emit(Indent(block_level_) + Indent(case_level_), text);
    if (roles & kBlockOpener) ++block_level_;
    if (roles & kCaseOpener) ++case_level_;
  }

 private:
  // The length of Spaces(width x level), at most INT32_MAX. The levels move by one per line, so
  // 64 bits hold them for any number of lines; a level beyond the 32-bit range gives the longest
  // indent (or none) all the same, so the product of at most 100 and 2^31 is exact in 64 bits.
  std::size_t Indent(std::int64_t level) const {
    const std::int64_t product =
        std::int64_t{width_} * std::clamp<std::int64_t>(level, INT32_MIN, INT32_MAX);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(product, 0, INT32_MAX));
  }

  // Per byte value: true for the separators and ";".
  static const std::array<bool, 256>& IndentWordEndBytes() {
    static const std::array<bool, 256> bytes = [] {
      std::array<bool, 256> b = fast::SeparatorBytes();
      b[static_cast<unsigned char>(';')] = true;
      return b;
    }();
    return bytes;
  }

  // The end of the word that starts at text[from], as the word tables of the indentation step
  // see it: FirstWord, cut also at a ";" that is not the line's first byte, so that a block word
  // glued to its comment counts ("END;(main)" is END, ";ENDFOLD;(x)" is ;ENDFOLD).
  std::size_t WordEnd(std::string_view text, std::size_t from) const {
    std::size_t end = from;
    if (end == 0 && !text.empty() && text[0] == ';') ++end;
    while (end < text.size() && !word_end_[static_cast<unsigned char>(text[end])]) ++end;
    return end;
  }

  // The roles of a line whose first word, text[0, end), is GlobalWord: those of an opening
  // routine head ("DEF", "DEFFCT") behind the blanks and tabs that follow it, else none.
  unsigned GlobalRoutineRoles(std::string_view text, std::size_t end) const {
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    const unsigned roles = words_.Roles(text.substr(end, WordEnd(text, end) - end));
    return (roles & kRoutineHead) ? roles & (kBlockOpener | kCaseOpener) : 0;
  }

  const std::int32_t width_;
  const fast::LineRewriter rewriter_;
  const std::array<bool, 256>& word_end_;
  const IndentWords& words_;
  std::int64_t block_level_ = 0;
  std::int64_t case_level_ = 0;
};

// A growing byte buffer for a whole file's text. Grows by half its size (realloc, which moves
// large blocks without copying), so the text of a file needs little more than its own size.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t capacity) { Reserve(capacity); }
  ~TextBuffer() { std::free(data_); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void Append(std::string_view text) {
    char* at = Grow(text.size());
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
  }
  void AppendBlanks(std::size_t n) {
    char* at = Grow(n);
    if (n != 0) std::memset(at, ' ', n);
  }
  std::string_view View() const { return {data_, size_}; }

 private:
  char* Grow(std::size_t n) {
    if (n > capacity_ - size_) {
      if (n > SIZE_MAX / 2 - size_) throw std::bad_alloc();
      Reserve(std::max(size_ + n, capacity_ + capacity_ / 2));
    }
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  void Reserve(std::size_t capacity) {
    capacity = std::max<std::size_t>(capacity, 64);
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
    platform::AdviseLargeBuffer(data_, capacity_);  // the text is written through from start to end
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

void FormatLines(std::vector<std::string>& lines, const TSettings& settings) {
  LineFormatter formatter(settings);
  std::size_t from = 0;
  if (!lines.empty() && lines[0].starts_with(ByteOrderMark)) {
    // The file's byte-order mark stays in front of the first line and is not formatted.
    std::string& line = lines[0];
    formatter.Format(std::string_view(line).substr(ByteOrderMark.size()),
                     [&line](std::size_t blanks, std::string_view text) {
                       line.resize(ByteOrderMark.size());  // `text` lies in scratch space
                       line.append(blanks, ' ');
                       line.append(text);
                     });
    from = 1;
  }
  for (std::string& line : std::span(lines).subspan(from)) {
    formatter.Format(line, [&line](std::size_t blanks, std::string_view text) {
      line.assign(blanks, ' ');  // `text` lies in scratch space, not in `line`
      line.append(text);
    });
  }
}

// ---- FormatSourceFile ----------------------------------------------------------------------

bool FormatSourceFile(const std::string& path, const TSettings& settings, ReportSink& sink) {
  platform::SourceFile file;
  // The file as read: the backup's text, the lines to format, and the text that goes back into
  // the file if writing it in place fails.
  std::string bytes;
  if (!ReadSource(path, file, sink, [&bytes](std::string& read) { bytes = std::move(read); })) {
    return false;
  }
  const std::string backup = path + "~";
  const bool backed_up = SaveReported(
      backup, sink, [&](std::string& error) { return file.WriteBackup(backup, bytes, error); });
  if (!backed_up) return false;  // the file itself stays untouched

  sink.DebugLine(Format("Debug: Process file \"%s\".", {Shown(path)}));
  // No list of lines is built; the result goes into one buffer.
  TextBuffer formatted(bytes.size() + bytes.size() / 8 + 4096);
  LineFormatter formatter(settings);
  const auto emit = [&formatted](std::size_t blanks, std::string_view line) {
    formatted.AppendBlanks(blanks);
    formatted.Append(line);
    formatted.Append("\r\n");
  };
  std::string_view lines = bytes;
  if (lines.starts_with(ByteOrderMark)) {  // the file's, not the first line's
    formatted.Append(ByteOrderMark);
    lines.remove_prefix(ByteOrderMark.size());
    if (lines.empty()) formatter.Format(lines, emit);  // the mark alone is a line of its own
  }
  ForEachLine(lines, [&](std::string_view line) { formatter.Format(line, emit); });

  // Reported inside; on failure the file keeps its text as read, and the backup holds it too.
  const bool saved = SaveReported(path, sink, [&](std::string& error) {
    platform::FileRewrite rewrite;
    return file.BeginRewrite(bytes, formatted.View().size(), rewrite, error) &&
           rewrite.Write(formatted.View(), error) && rewrite.Finish(error);
  });
  sink.DebugLine(Format("Debug: Done file \"%s\".", {Shown(path)}));
  return saved;
}

bool FormatSourceFile(const std::string& path) {
  return FormatSourceFile(path, Settings, BoundReportSink());
}

}  // namespace brenvik
