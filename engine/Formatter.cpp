// The formatter: a file's bytes in, its formatted text out, with the source file format (lines,
// line ends, the byte-order mark), FormatLines and FormatText over the line loop of
// engine/LineFormatter.h. Opens no file and writes nowhere but to the sink it is given.
#include "engine/Formatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/LineCursor.h"
#include "engine/LineFormatter.h"
#include "engine/Pairing.h"
#include "platform/casemap.h"

namespace brenvik {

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

std::size_t CountLines(std::string_view bytes) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
      ++lines;
  }
  const bool open_end = !bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r';
  return lines + (open_end ? 1 : 0);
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

namespace {

// The lines of a list from an index on, for a look ahead.
struct ListLines {
  const std::vector<std::string>* lines;
  std::size_t next;
  bool Next(std::string_view& line) {
    if (next >= lines->size()) return false;
    line = (*lines)[next++];
    return true;
  }
};

// The result of FormatLines for one line, written over it after its first `keep` bytes. The
// formatter asks for the blanks first, once, and by then has the text in scratch space.
struct LineOut {
  std::string* line;
  std::size_t keep;
  void Blanks(std::size_t n) {
    line->resize(keep);
    line->append(n, ' ');
  }
  void Text(std::string_view bytes) { line->append(bytes); }
};

// The result of FormatText: a buffer handed to the sink whenever it is full.
class BufferOut {
 public:
  BufferOut(ByteSink& sink, std::size_t capacity)
      : sink_(sink), capacity_(std::max<std::size_t>(capacity, 1)), data_(new char[capacity_]) {}

  void Blanks(std::size_t n) {
    while (n > 0) {
      if (size_ == capacity_) Flush();
      const std::size_t take = std::min(n, capacity_ - size_);
      std::memset(data_.get() + size_, ' ', take);
      size_ += take;
      n -= take;
    }
  }
  void Text(std::string_view bytes) {
    if (bytes.size() <= capacity_ - size_) {
      if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
      size_ += bytes.size();
      return;
    }
    Flush();
    if (bytes.size() >= capacity_) {  // a long stretch goes on as it is
      sink_.Write(bytes);
      return;
    }
    std::memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  void Flush() {
    if (size_ == 0) return;
    sink_.Write(std::string_view(data_.get(), size_));
    size_ = 0;
  }

 private:
  ByteSink& sink_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace

SourceKind SourceKindOf(std::string_view path) {
  constexpr std::string_view kDataExtension = ".dat";
  return path.size() >= kDataExtension.size() &&
                 platform::IsEqualText(path.substr(path.size() - kDataExtension.size()),
                                       kDataExtension)
             ? SourceKind::kData
             : SourceKind::kProgram;
}

void FormatLines(std::vector<std::string>& lines, const TSettings& settings, SourceKind kind) {
  LineFormatter<LineOut> formatter(settings, 0, kind == SourceKind::kData);
  // The file's byte-order mark stays in front of the first line and is not formatted.
  const std::size_t mark =
      !lines.empty() && lines[0].starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t keep = i == 0 ? mark : 0;
    LineOut out{&lines[i], keep};
    formatter.Format(std::string_view(lines[i]).substr(keep), out, [&lines, i] {
      return ListLines{&lines, i + 1};
    });
  }
}

void FormatText(std::string_view bytes, const TSettings& settings, ByteSink& sink,
                const FormatBufferSizes& sizes, const FormatOptions& options) {
  // A small file needs no buffer larger than its result is likely to be.
  BufferOut out(sink, std::min(sizes.output, bytes.size() + bytes.size() / 4 + 4096));
  LineFormatter<BufferOut> formatter(settings, std::max<std::size_t>(sizes.piece, 1),
                                     options.kind == SourceKind::kData, options.diagnostics,
                                     options.lines);
  const bool only_mark = bytes == ByteOrderMark;
  if (bytes.starts_with(ByteOrderMark)) {  // the file's, not the first line's
    out.Text(ByteOrderMark);
    bytes.remove_prefix(ByteOrderMark.size());
  }
  LineCursor cursor(bytes);
  const auto format_all = [&]<bool kChecked>() {
    const auto format = [&](std::string_view line) {
      formatter.template Format<kChecked>(line, out, [&cursor] { return cursor; });
      out.Text("\r\n");
    };
    if (only_mark) format(bytes);  // the mark alone is a line of its own
    std::string_view line;
    while (cursor.Next(line)) format(line);
  };
  if (options.diagnostics != nullptr) {
    format_all.template operator()<true>();
  } else {
    format_all.template operator()<false>();
  }
  formatter.Finish();
  out.Flush();
}

void CheckStructure(std::string_view bytes, const TSettings& settings, SourceKind kind,
                    DiagnosticSink& diagnostics) {
  // The pairing alone: no line is rewritten, and no state is kept but the first line's.
  PairLines(bytes, settings, kind, &diagnostics, SIZE_MAX);
}

std::string_view LineEndOf(std::string_view bytes, TLineEnd line_end) {
  static constexpr std::string_view kCRLF = "\r\n", kLF = "\n", kCR = "\r";
  switch (line_end) {
    case TLineEnd::LF:
      return kLF;
    case TLineEnd::Keep: {
      const std::size_t end = bytes.find_first_of("\r\n");
      if (end == std::string_view::npos) return kCRLF;
      if (bytes[end] == '\n') return kLF;
      return end + 1 < bytes.size() && bytes[end + 1] == '\n' ? kCRLF : kCR;
    }
    default:
      return kCRLF;
  }
}

namespace {

// Hands a text of FormatText on with another line end. Its lines hold no CR and no LF (they were
// cut at both), so every CR LF in it is a line end: for LF each CR is dropped, for a lone CR each
// LF. The text goes on in pieces of up to `capacity` bytes; a long line between two line ends
// goes on as it is.
class LineEndSink final : public ByteSink {
 public:
  LineEndSink(ByteSink& sink, char drop, std::size_t capacity)
      : sink_(sink), drop_(drop), capacity_(std::max<std::size_t>(capacity, 1)) {
    buffer_.reserve(capacity_);
  }
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const void* found = std::memchr(bytes.data(), drop_, bytes.size());
      const std::size_t keep =
          found == nullptr ? bytes.size() : static_cast<const char*>(found) - bytes.data();
      Put(bytes.substr(0, keep));
      bytes.remove_prefix(found == nullptr ? keep : keep + 1);
    }
  }
  void Flush() {
    if (buffer_.empty()) return;
    sink_.Write(buffer_);
    buffer_.clear();
  }

 private:
  void Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > capacity_) {
      Flush();
      if (bytes.size() >= capacity_) {
        sink_.Write(bytes);
        return;
      }
    }
    buffer_.append(bytes);
  }

  ByteSink& sink_;
  const char drop_;
  const std::size_t capacity_;
  std::string buffer_;
};

}  // namespace

void FormatSourceText(std::string_view bytes, const TSettings& settings, ByteSink& sink,
                      const FormatBufferSizes& sizes, const FormatOptions& options) {
  const std::string_view line_end = LineEndOf(bytes, settings.LineEnd);
  if (line_end == "\r\n") {
    FormatText(bytes, settings, sink, sizes, options);
    return;
  }
  LineEndSink converted(sink, line_end == "\n" ? '\r' : '\n',
                        std::min(sizes.output, bytes.size() + bytes.size() / 4 + 4096));
  FormatText(bytes, settings, converted, sizes, options);
  converted.Flush();
}

}  // namespace brenvik
