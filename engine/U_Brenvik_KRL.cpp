// FormatSourceFile and the file job it is made of: files read, backed up, formatted with the
// formatter (engine/Formatter.h) and written back, and what happened to each reported.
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

#include "engine/FileJob.h"
#include "engine/FileSteps.h"
#include "engine/FormatIfChanged.h"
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
    platform::SourceFile file;  // through the group's file system
    // The file as read: the backup's text, the text formatted, compared with, and put back if
    // writing it in place fails.
    std::string bytes;
    platform::FileRewrite rewrite;
    FileOutcome outcome;

    explicit Hand(platform::FileSystem& files) : file(files) {}
  };

  Work(Mode m, const FormatBufferSizes& s, platform::FileSystem& files)
      : mode(m), sizes(s), group(files) {}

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
  [[noreturn]] void Fail(FileOutcome::Step step, std::string error) {
    hand->outcome.status = FileOutcome::kFailed;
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
      FileOutcome outcome;
      const platform::Status& status = finished[i].status;
      if (status) {
        outcome.status = FileOutcome::kFormatted;
      } else {
        outcome.step = status.after_change() ? FileOutcome::kFlush : FileOutcome::kWrite;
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
      hand = std::make_unique<Hand>(group.file_system());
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
      FileOutcome outcome;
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
        h.outcome.step = FileOutcome::kBackup;
        if (std::string error; !FileStep(
                error, [&] { return h.file.WriteBackup(request.file.path + "~", h.bytes); })) {
          Fail(FileOutcome::kBackup, std::move(error));  // the file itself stays untouched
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
      Fail(FileOutcome::kRead, std::move(error));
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
    h.outcome.step = FileOutcome::kWrite;
    const FormatOptions options{.kind = SourceKindOf(request.file.path)};
    std::string error;
    if (!BeginRewrite(request, options, error)) Fail(FileOutcome::kWrite, std::move(error));
    // A failure to write leaves the file with its text as read, and the backup holds it too.
    // Exhausted memory propagates (files::RunFileStep), and the FileRewrite, undone, leaves the
    // file as read all the same.
    files::RewriteSink writer(h.rewrite, error);
    try {
      FormatSourceText(h.bytes, *request.settings, writer, sizes, options);
    } catch (const files::Stopped&) {
      Fail(FileOutcome::kWrite, std::move(error));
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
          Fail(FileOutcome::kRange, "lines " + std::to_string(range.first) + ":" +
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
        Fail(FileOutcome::kStructure, "its structure has faults");
      }
      options.diagnostics = nullptr;  // told already
    }
    std::string error;
    files::RewriteSink writer(h.rewrite, error);
    ComparingSink compare(h.bytes, [&]() -> ByteSink& {
      if (settings.Backup) {
        h.outcome.step = FileOutcome::kBackup;
        const bool backed_up =
            FileStep(error, [&] { return h.file.WriteBackup(path + "~", h.bytes); });
        TakeNotes();
        if (!backed_up) throw files::Stopped{};
      }
      h.outcome.step = FileOutcome::kWrite;
      if (!BeginRewrite(request, options, error)) throw files::Stopped{};
      return writer;
    });
    try {
      FormatSourceText(h.bytes, settings, compare, sizes, options);
      if (compare.Finish()) {
        h.outcome.status = FileOutcome::kUnchanged;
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
    h.outcome.step = FileOutcome::kWrite;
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
      if (finished.after_change()) h.outcome.step = FileOutcome::kFlush;
    } else {
      h.outcome.status = FileOutcome::kFormatted;
    }
    Done();
  }
};

FileJob::FileJob(Mode mode, const FormatBufferSizes& sizes, platform::FileSystem& files)
    : work_(std::make_unique<Work>(mode, sizes, files)) {}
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

FileOutcome FormatOneIfChanged(platform::WalkedFile file, const TSettings& settings,
                               const FormatBufferSizes& sizes) {
  FileJob job(FileJob::kIfChanged, sizes);
  job.Add({.file = std::move(file), .settings = &settings});
  job.Close();
  FileEvent event;
  FileOutcome outcome;
  while (job.Next(event)) {
    if (event.kind == FileEvent::kDone) outcome = std::move(event.outcome);
  }
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  return outcome;
}

}  // namespace

FileOutcome FormatFileIfChanged(const platform::WalkedFile& file, const TSettings& settings,
                                const FormatBufferSizes& sizes) {
  return FormatOneIfChanged(file, settings, sizes);
}

FileOutcome FormatFileIfChanged(const std::string& path, const TSettings& settings,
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
  const FileOutcome& outcome = event.outcome;
  if (outcome.status == FileOutcome::kFormatted) {
    sink.DebugLine(Format("Debug: Done file \"%s\".", {platform::EscapeForDisplay(path)}));
    return;
  }
  switch (outcome.step) {
    case FileOutcome::kRead:
      if (outcome.missing) {
        ReportError(sink, Format("File \"%s\" do not exist!", {platform::EscapeForDisplay(path)}));
      } else {
        ReportError(sink, Format("Can not open file \"%s\". Message: %s",
                                 {platform::EscapeForDisplay(path), outcome.error}));
      }
      return;
    case FileOutcome::kBackup:  // the file itself stays untouched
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
                       ReportSink& sink, const FormatBufferSizes& sizes,
                       platform::FileSystem& files) {
  FileJob job(FileJob::kAlways, sizes, files);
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
        all_formatted = all_formatted && event.outcome.status == FileOutcome::kFormatted;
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
