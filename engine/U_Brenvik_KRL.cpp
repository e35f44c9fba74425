// FormatSourceFile and what it is made of: the source file format (lines, line ends, the
// byte-order mark), FormatLines and FormatText over the line loop of engine/LineFormatter.h, and
// the file read, backed up and written back.
#include "engine/U_Brenvik_KRL.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/FileJob.h"
#include "engine/FileSteps.h"
#include "engine/FormatIfChanged.h"
#include "engine/LineFormatter.h"
#include "engine/LineRewriter.h"
#include "engine/Pairing.h"
#include "platform/Platform.h"

namespace brenvik {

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

namespace {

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

// The lines of `bytes` as SplitLines cuts them, one at a time, without a list of lines. A copy
// goes on from where the original stands, so a look ahead is a copy.
class LineCursor {
 public:
  explicit LineCursor(std::string_view bytes)
      : bytes_(bytes), written_form_(IsInWrittenForm(bytes)) {
    if (!written_form_) {
      next_cr_ = bytes.find('\r');
      next_lf_ = bytes.find('\n');
    }
  }

  // The next line, or false after the last.
  bool Next(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    if (written_form_) {  // one search for CR per line
      const std::size_t end = bytes_.find('\r', pos_);
      line = bytes_.substr(pos_, end - pos_);
      pos_ = end + 2;
      return true;
    }
    // CR LF, a lone CR and a lone LF each end a line. The next CR and the next LF are each found
    // once and kept until the lines pass them, so the file is searched once for each.
    if (next_cr_ < pos_) next_cr_ = bytes_.find('\r', pos_);
    if (next_lf_ < pos_) next_lf_ = bytes_.find('\n', pos_);
    const std::size_t end = std::min({next_cr_, next_lf_, bytes_.size()});
    line = bytes_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  std::string_view bytes_;
  bool written_form_;
  std::size_t pos_ = 0;
  std::size_t next_cr_ = std::string_view::npos;
  std::size_t next_lf_ = std::string_view::npos;
};

}  // namespace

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

// ---- The file job ----------------------------------------------------------------------------

namespace {

// Where a file in hand stands: each step that an event announces is taken on the call after the
// one that gave the event.
enum class Phase { kBegin, kOpen, kBackupBegins, kBackup, kProcessBegins, kWrite };

// Ends the work on the file in hand early, its outcome told.
struct FileEnded {};

}  // namespace

struct FileJob::Work {
  // The events of a file not yet told whole.
  struct Told {
    std::deque<FileEvent> events;
    bool done = false;  // its kDone is among them (or was given)
  };
  // The file begun and not yet waiting in the group.
  struct Hand {
    std::size_t index = 0;
    Phase phase = Phase::kBegin;
    platform::SourceFile::Wait wait = platform::SourceFile::Wait::kASecond;
    platform::SourceFile file;
    // The file as read: the backup's text, the text formatted, compared with, and put back if
    // writing it in place fails.
    std::string bytes;
    platform::FileRewrite rewrite;
    TFileOutcome outcome;
  };

  Work(Mode m, const FormatBufferSizes& s) : mode(m), sizes(s) {}

  const Mode mode;
  const FormatBufferSizes sizes;
  std::vector<FileRequest> requests;
  bool closed = false;
  std::deque<Told> told;  // from the file numbered `first` on
  std::size_t first = 0;
  std::unique_ptr<Hand> hand;
  std::size_t next = 0;  // the number of the next file to begin
  platform::FlushGroup group;
  std::vector<std::size_t> waiting;  // the files waiting in the group, in order
  std::exception_ptr ended;          // kAlways: the failure that ended the job
  bool thrown = false;               // Next has thrown it

  void Push(std::size_t file, FileEvent event) {
    event.file = file;
    Told& t = told[file - first];
    if (event.kind == FileEvent::kDone) t.done = true;
    t.events.push_back(std::move(event));
  }
  void PushNotes(std::size_t file, std::vector<std::string> notes) {
    for (std::string& note : notes) Push(file, {.kind = FileEvent::kNote, .note = std::move(note)});
  }
  void TakeNotes() { PushNotes(hand->index, hand->file.TakeNotes()); }
  // The outcome of the file in hand: its last event; the hand is free for the next file.
  void Done() {
    TakeNotes();
    Push(hand->index, {.kind = FileEvent::kDone, .outcome = std::move(hand->outcome)});
    hand.reset();
  }
  [[noreturn]] void Fail(TFileOutcome::Step step, std::string error) {
    hand->outcome.status = TFileOutcome::kFailed;
    hand->outcome.step = step;
    hand->outcome.error = std::move(error);
    throw FileEnded{};
  }

  // Finishes the files waiting in the group; their outcomes are told.
  void Flush() {
    std::vector<platform::FlushGroup::Finished> finished = group.Flush();
    const std::vector<std::size_t> files = std::move(waiting);
    waiting.clear();
    for (std::size_t i = 0; i < finished.size(); ++i) {
      PushNotes(files[i], std::move(finished[i].notes));
      TFileOutcome outcome;
      const platform::Status& status = finished[i].status;
      if (status) {
        outcome.status = TFileOutcome::kFormatted;
      } else {
        outcome.step = status.after_change() ? TFileOutcome::kFlush : TFileOutcome::kWrite;
        outcome.error = status.message();
      }
      Push(files[i], {.kind = FileEvent::kDone, .outcome = std::move(outcome)});
    }
  }

  // Runs `step`, a platform call on the file in hand, as files::RunFileStep does; when the
  // process is out of descriptors and files wait in the group, which hold some, the group is
  // flushed and the step taken once more. False, with the reason in `error`, when it failed.
  template <typename Step>
  bool FileStep(std::string& error, Step&& step) {
    return files::RunFileStep(error, [&] {
      platform::Status done = step();
      if (done || !platform::IsOutOfFiles(done) || group.empty()) return done;
      Flush();
      return step();
    });
  }

  // One step of work: on the file in hand, or a new file begun, or the files waiting finished
  // once no file is left to begin. False when there is nothing to do.
  bool Step() {
    if (ended) return false;
    if (!hand && next < requests.size()) {
      hand = std::make_unique<Hand>();
      hand->index = next++;
      told.emplace_back();
    }
    try {
      if (hand) {
        try {
          Advance();
        } catch (const FileEnded&) {
          Done();
        }
      } else if (closed && !waiting.empty()) {
        Flush();
      } else {
        return false;
      }
    } catch (...) {
      Failed(std::current_exception());
    }
    return true;
  }

  // A failure that propagates (exhausted memory): the file in hand keeps its text as read (its
  // rewrite undone as it goes). With kAlways the job ends there, and the files waiting are
  // abandoned with it; otherwise it is the outcome of the file it hit (of the files waiting, when
  // it hit their flush).
  void Failed(std::exception_ptr failure) {
    std::vector<std::size_t> hit;
    if (hand) {
      hit.push_back(hand->index);
      hand.reset();
    } else {
      hit = std::move(waiting);
      waiting.clear();
    }
    if (mode == kAlways) {
      ended = failure;  // what waits in the group is abandoned with the job
      return;
    }
    for (const std::size_t file : hit) {
      TFileOutcome outcome;
      outcome.failure = failure;
      Push(file, {.kind = FileEvent::kDone, .outcome = std::move(outcome)});
    }
  }

  void Advance() {
    Hand& h = *hand;
    const FileRequest& request = requests[h.index];
    switch (h.phase) {
      case Phase::kBegin:
        Push(h.index, {.kind = FileEvent::kOpen});
        h.phase = Phase::kOpen;
        return;
      case Phase::kOpen:
        Open(request);
        return;
      case Phase::kBackupBegins:
        Push(h.index, {.kind = FileEvent::kBackup});
        h.phase = Phase::kBackup;
        return;
      case Phase::kBackup:
        h.outcome.step = TFileOutcome::kBackup;
        if (std::string error; !FileStep(
                error, [&] { return h.file.WriteBackup(request.file.path + "~", h.bytes); })) {
          Fail(TFileOutcome::kBackup, std::move(error));  // the file itself stays untouched
        }
        TakeNotes();
        h.phase = Phase::kProcessBegins;
        return;
      case Phase::kProcessBegins:
        Push(h.index, {.kind = FileEvent::kProcess});
        h.phase = Phase::kWrite;
        return;
      case Phase::kWrite:
        if (mode == kAlways) {
          WriteAlways(request);
        } else {
          WriteIfChanged(request);
        }
        Finish();
        return;
    }
  }

  void Open(const FileRequest& request) {
    Hand& h = *hand;
    using Wait = platform::SourceFile::Wait;
    // While files wait in the group, not at all: they go first (they may hold this file).
    const Wait wait = group.empty() ? h.wait : Wait::kNo;
    std::string error;
    platform::Status opened;
    const bool done = files::RunFileStep(error, [&] {
      opened = request.file.folder ? h.file.Open(request.file, h.bytes, wait)
                                   : h.file.Open(request.file.path, h.bytes, wait);
      return opened;
    });
    TakeNotes();
    if (!done) {
      const bool held = opened.message() == platform::kHeldElsewhere;
      if ((held || platform::IsOutOfFiles(opened)) && !group.empty()) {
        Flush();  // and the file is opened again, once their outcomes are out
        return;
      }
      if (held && wait == Wait::kASecond) {  // the note says so; now as long as it takes
        h.wait = Wait::kUntilFree;
        return;
      }
      // Opening a name that leads to nothing (or to a folder) fails before anything else: only
      // then is it asked whether the file exists.
      if (mode == kAlways) h.outcome.missing = !platform::FileExists(request.file.path);
      Fail(TFileOutcome::kRead, std::move(error));
    }
    if (mode == kAlways) {
      h.phase = request.settings->Backup ? Phase::kBackupBegins : Phase::kProcessBegins;
    } else {
      h.phase = Phase::kWrite;
    }
  }

  // The rewrite begun (only a file written in place needs the length of its result first, to
  // reserve the space: it is formatted once more to count it); false, the reason in `error`, when
  // it was refused.
  bool BeginRewrite(const FileRequest& request, const FormatOptions& options, std::string& error) {
    Hand& h = *hand;
    FormatOptions counting = options;
    counting.diagnostics = nullptr;
    const auto formatted_size = [&] {
      files::CountingSink counter;
      FormatSourceText(h.bytes, *request.settings, counter, sizes, counting);
      return counter.size;
    };
    const bool begun = FileStep(error, [&] {
      return h.file.BeginRewrite(h.bytes, formatted_size, h.rewrite,
                                 platform::SourceFile::InPlace::OnlyWithBackup);
    });
    TakeNotes();
    return begun;
  }

  // FormatSourceFile: the whole result into the file.
  void WriteAlways(const FileRequest& request) {
    Hand& h = *hand;
    h.outcome.step = TFileOutcome::kWrite;
    const FormatOptions options{.kind = SourceKindOf(request.file.path)};
    std::string error;
    if (!BeginRewrite(request, options, error)) Fail(TFileOutcome::kWrite, std::move(error));
    // A failure to write leaves the file with its text as read, and the backup holds it too.
    // Exhausted memory propagates (files::RunFileStep), and the FileRewrite, undone, leaves the
    // file as read all the same.
    files::RewriteSink writer(h.rewrite, error);
    try {
      FormatSourceText(h.bytes, *request.settings, writer, sizes, options);
    } catch (const files::Stopped&) {
      Fail(TFileOutcome::kWrite, std::move(error));
    }
  }

  // brenvik: the result compared with the bytes as it is made; from the first difference on, the
  // backup, then the rewrite, which takes the rest.
  void WriteIfChanged(const FileRequest& request) {
    Hand& h = *hand;
    const TSettings& settings = *request.settings;
    const std::string& path = request.file.path;
    if (!request.lines.empty()) {
      const std::size_t lines = CountLines(h.bytes);
      for (const LineRange& range : request.lines) {
        if (range.first > lines) {
          Fail(TFileOutcome::kRange, "lines " + std::to_string(range.first) + ":" +
                                         std::to_string(range.last) + " lie beyond its " +
                                         std::to_string(lines) + " lines");
        }
      }
    }
    // The diagnostics go out as events of the file.
    struct Diagnostics final : DiagnosticSink {
      Work& work;
      std::size_t file;
      bool warned = false;  // one was more than a note
      Diagnostics(Work& w, std::size_t f) : work(w), file(f) {}
      void Report(const Diagnostic& diagnostic) override {
        warned = warned || diagnostic.severity == Diagnostic::Severity::kWarning;
        work.Push(file, {.kind = FileEvent::kDiagnostic, .diagnostic = diagnostic});
      }
    } diagnostics(*this, h.index);
    FormatOptions options{.kind = SourceKindOf(path),
                          .diagnostics = request.diagnostics ? &diagnostics : nullptr,
                          .lines = request.lines};
    if (request.strict) {  // the diagnostics first: a file with a fault is not written
      struct Dropped final : DiagnosticSink {
        bool warned = false;
        void Report(const Diagnostic& diagnostic) override {
          warned = warned || diagnostic.severity == Diagnostic::Severity::kWarning;
        }
      } dropped;
      DiagnosticSink& sink = request.diagnostics ? static_cast<DiagnosticSink&>(diagnostics)
                                                 : static_cast<DiagnosticSink&>(dropped);
      CheckStructure(h.bytes, settings, options.kind, sink);
      if (diagnostics.warned || dropped.warned) {
        Fail(TFileOutcome::kStructure, "its structure has faults");
      }
      options.diagnostics = nullptr;  // told already
    }
    std::string error;
    files::RewriteSink writer(h.rewrite, error);
    ComparingSink compare(h.bytes, [&]() -> ByteSink& {
      if (settings.Backup) {
        h.outcome.step = TFileOutcome::kBackup;
        const bool backed_up =
            FileStep(error, [&] { return h.file.WriteBackup(path + "~", h.bytes); });
        TakeNotes();
        if (!backed_up) throw files::Stopped{};
      }
      h.outcome.step = TFileOutcome::kWrite;
      if (!BeginRewrite(request, options, error)) throw files::Stopped{};
      return writer;
    });
    try {
      FormatSourceText(h.bytes, settings, compare, sizes, options);
      if (compare.Finish()) {
        h.outcome.status = TFileOutcome::kUnchanged;
        throw FileEnded{};
      }
    } catch (const files::Stopped&) {
      Fail(h.outcome.step, std::move(error));  // the rewrite, undone as it goes, leaves the file
    }
  }

  // The text is all written: a file written in place is finished at once, after the files
  // waiting before it; one written through a new file waits in the group.
  void Finish() {
    Hand& h = *hand;
    h.outcome.step = TFileOutcome::kWrite;
    platform::Status finished;
    if (h.rewrite.in_place()) {
      // In place the file changes while it is written: the files before it go first.
      Flush();
      finished = h.rewrite.Finish();
    } else {
      if (group.full()) Flush();
      finished = group.Add(h.file, h.rewrite);
      if (finished) {
        waiting.push_back(h.index);
        hand.reset();
        return;
      }
    }
    if (!finished) {
      h.outcome.error = finished.message();
      if (finished.after_change()) h.outcome.step = TFileOutcome::kFlush;
    } else {
      h.outcome.status = TFileOutcome::kFormatted;
    }
    Done();
  }
};

FileJob::FileJob(Mode mode, const FormatBufferSizes& sizes)
    : work_(std::make_unique<Work>(mode, sizes)) {}
FileJob::~FileJob() = default;

void FileJob::Add(FileRequest request) { work_->requests.push_back(std::move(request)); }

void FileJob::Close() { work_->closed = true; }

bool FileJob::Ready() const { return !work_->told.empty() && !work_->told.front().events.empty(); }

std::vector<FileEvent> FileJob::TakeMade() {
  std::vector<FileEvent> made;
  for (Work::Told& told : work_->told) {
    for (FileEvent& event : told.events) made.push_back(std::move(event));
    told.events.clear();
  }
  return made;
}

bool FileJob::Next(FileEvent& event) {
  Work& w = *work_;
  for (;;) {
    if (!w.told.empty()) {
      Work::Told& head = w.told.front();
      if (!head.events.empty()) {
        event = std::move(head.events.front());
        head.events.pop_front();
        return true;
      }
      if (head.done || w.ended) {
        w.told.pop_front();
        ++w.first;
        continue;
      }
    } else if (w.ended && !w.thrown) {
      w.thrown = true;
      std::rethrow_exception(w.ended);
    }
    if (!w.Step()) return false;
  }
}

namespace {

TFileOutcome FormatOneIfChanged(platform::WalkedFile file, const TSettings& settings,
                                const FormatBufferSizes& sizes) {
  FileJob job(FileJob::kIfChanged, sizes);
  job.Add({.file = std::move(file), .settings = &settings});
  job.Close();
  FileEvent event;
  TFileOutcome outcome;
  while (job.Next(event)) {
    if (event.kind == FileEvent::kDone) outcome = std::move(event.outcome);
  }
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  return outcome;
}

}  // namespace

TFileOutcome FormatFileIfChanged(const platform::WalkedFile& file, const TSettings& settings,
                                 const FormatBufferSizes& sizes) {
  return FormatOneIfChanged(file, settings, sizes);
}

TFileOutcome FormatFileIfChanged(const std::string& path, const TSettings& settings,
                                 const FormatBufferSizes& sizes) {
  return FormatOneIfChanged({.path = path}, settings, sizes);
}

// ---- FormatSourceFile ----------------------------------------------------------------------

namespace {

// The lines of FormatSourceFile for one event of a file.
void Report(const FileEvent& event, const std::string& path, ReportSink& sink) {
  switch (event.kind) {
    case FileEvent::kOpen:
      sink.DebugLine(Format("Debug: Open file \"%s\".", {platform::EscapeForDisplay(path)}));
      return;
    case FileEvent::kBackup:
      sink.DebugLine(Format("Debug: Save file \"%s\".", {platform::EscapeForDisplay(path + "~")}));
      return;
    case FileEvent::kProcess:
      sink.DebugLine(Format("Debug: Process file \"%s\".", {platform::EscapeForDisplay(path)}));
      sink.DebugLine(Format("Debug: Save file \"%s\".", {platform::EscapeForDisplay(path)}));
      return;
    case FileEvent::kNote:
      sink.DebugLine("Debug: " + event.note);
      return;
    case FileEvent::kDiagnostic:
      return;
    case FileEvent::kDone:
      break;
  }
  const TFileOutcome& outcome = event.outcome;
  if (outcome.status == TFileOutcome::kFormatted) {
    sink.DebugLine(Format("Debug: Done file \"%s\".", {platform::EscapeForDisplay(path)}));
    return;
  }
  switch (outcome.step) {
    case TFileOutcome::kRead:
      if (outcome.missing) {
        ReportError(sink, Format("File \"%s\" do not exist!", {platform::EscapeForDisplay(path)}));
      } else {
        ReportError(sink, Format("Can not open file \"%s\". Message: %s",
                                 {platform::EscapeForDisplay(path), outcome.error}));
      }
      return;
    case TFileOutcome::kBackup:  // the file itself stays untouched
      ReportError(sink, Format("Can not save file \"%s\". Message: %s",
                               {platform::EscapeForDisplay(path + "~"), outcome.error}));
      return;
    default:
      ReportError(sink, Format("Can not save file \"%s\". Message: %s",
                               {platform::EscapeForDisplay(path), outcome.error}));
      sink.DebugLine(Format("Debug: Done file \"%s\".", {platform::EscapeForDisplay(path)}));
      return;
  }
}

}  // namespace

bool FormatSourceFiles(std::span<const std::string> paths, const TSettings& settings,
                       ReportSink& sink, const FormatBufferSizes& sizes) {
  FileJob job(FileJob::kAlways, sizes);
  for (const std::string& path : paths) job.Add({.file = {.path = path}, .settings = &settings});
  job.Close();
  // The lines of the events at hand go to the sink as one batch (ReportSink::BeginBatch): those
  // of the files a flush of the group finished, and of the files after them.
  struct Batch {
    ReportSink& sink;
    bool open = false;
    ~Batch() {
      if (!open) return;
      try {
        sink.EndBatch();
      } catch (...) {
      }
    }
  } batch{sink};
  bool all_formatted = true;
  FileEvent event;
  try {
    while (job.Next(event)) {
      if (!batch.open && job.Ready()) {
        sink.BeginBatch();
        batch.open = true;
      }
      Report(event, paths[event.file], sink);
      if (event.kind == FileEvent::kDone) {
        all_formatted = all_formatted && event.outcome.status == TFileOutcome::kFormatted;
      }
      if (batch.open && !job.Ready()) {
        batch.open = false;
        sink.EndBatch();
      }
    }
  } catch (...) {
    // A run that stops early (a failure that propagates) still gets the lines made so far out
    // where the sink takes them; a sink that fails again then loses them rather than ending the
    // program.
    try {
      for (const FileEvent& made : job.TakeMade()) Report(made, paths[made.file], sink);
    } catch (...) {
    }
    throw;
  }
  return all_formatted;
}

bool FormatSourceFiles(std::span<const std::string> paths) {
  return FormatSourceFiles(paths, Settings, BoundReportSink());
}

bool FormatSourceFile(const std::string& path, const TSettings& settings, ReportSink& sink,
                      const FormatBufferSizes& sizes) {
  return FormatSourceFiles(std::span<const std::string>(&path, 1), settings, sink, sizes);
}

bool FormatSourceFile(const std::string& path) {
  return FormatSourceFile(path, Settings, BoundReportSink());
}

}  // namespace brenvik
