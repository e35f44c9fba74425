#include "engine/FormatIfChanged.h"

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "engine/FileSteps.h"
#include "platform/Platform.h"

namespace brenvik {

using files::RunFileStep;
using files::Stopped;

namespace {

// Compares a formatted text, piece by piece, with the bytes it was made from. At the first
// difference it calls `differs` once, which either throws to end the formatting or returns a
// sink for the rest: that sink gets the part both texts share (bytes of the input), then every
// piece from there on.
class ComparingSink final : public ByteSink {
 public:
  ComparingSink(std::string_view bytes, std::function<ByteSink&()> differs)
      : bytes_(bytes), differs_(std::move(differs)) {}

  void Write(std::string_view piece) override {
    if (rest_ == nullptr) {
      const std::size_t left = bytes_.size() - same_;
      if (piece.size() <= left &&
          std::memcmp(bytes_.data() + same_, piece.data(), piece.size()) == 0) {
        same_ += piece.size();
        return;
      }
      Diverge();
    }
    rest_->Write(piece);
  }

  // To call after the formatting: true when the text made is the bytes, all of them. Otherwise
  // (the text made ends before the bytes do) the difference is handled here.
  bool Finish() {
    if (rest_ == nullptr && same_ == bytes_.size()) return true;
    if (rest_ == nullptr) Diverge();
    return false;
  }

 private:
  void Diverge() {
    ByteSink& rest = differs_();
    if (same_ > 0) rest.Write(bytes_.substr(0, same_));
    rest_ = &rest;
  }

  const std::string_view bytes_;
  std::function<ByteSink&()> differs_;
  std::size_t same_ = 0;  // bytes of the text made so far, all equal to the input's
  ByteSink* rest_ = nullptr;
};

// Ends the formatting of a text once it is known to change.
struct Differs {};

struct StringSink final : ByteSink {
  std::string text;
  void Write(std::string_view bytes) override { text.append(bytes); }
};

// FormatFileIfChanged of the file at `path`, or, with `walked`, of the file a walk found there.
bool FormatFileAt(const std::string& path, const platform::WalkedFile* walked,
                  const TSettings& settings, platform::FlushGroup& group,
                  std::function<void(const TFileOutcome&)> done, const FormatBufferSizes& sizes,
                  const platform::TraceFunction& trace, const FileFormatting& how);

}  // namespace

bool FormattingChanges(std::string_view bytes, const TSettings& settings,
                       const FormatBufferSizes& sizes, const FormatOptions& options) {
  ComparingSink compare(bytes, []() -> ByteSink& { throw Differs{}; });
  try {
    FormatSourceText(bytes, settings, compare, sizes, options);
    return !compare.Finish();
  } catch (const Differs&) {
    return true;
  }
}

std::string FormattedText(std::string_view bytes, const TSettings& settings,
                          const FormatOptions& options) {
  StringSink sink;
  sink.text.reserve(bytes.size() + bytes.size() / 8 + 64);
  FormatSourceText(bytes, settings, sink, {}, options);
  return std::move(sink.text);
}

namespace {

// Passes diagnostics on, noting whether one was more than a note.
struct WarningsNoted final : DiagnosticSink {
  DiagnosticSink* to = nullptr;
  bool warned = false;
  void Report(const Diagnostic& diagnostic) override {
    warned = warned || diagnostic.severity == Diagnostic::Severity::kWarning;
    if (to != nullptr) to->Report(diagnostic);
  }
};

bool FormatFileAt(const std::string& path, const platform::WalkedFile* walked,
                  const TSettings& settings, platform::FlushGroup& group,
                  std::function<void(const TFileOutcome&)> done, const FormatBufferSizes& sizes,
                  const platform::TraceFunction& trace, const FileFormatting& how) {
  TFileOutcome outcome;
  platform::SourceFile file;
  std::string bytes;  // the file as read: compared with, backed up, and put back on failure
  if (!RunFileStep(outcome.error, [&] {
        return walked != nullptr ? file.Open(*walked, bytes, trace, &group)
                                 : file.Open(path, bytes, trace, &group);
      })) {
    done(outcome);
    return false;
  }

  if (!how.lines.empty()) {
    const std::size_t lines = CountLines(bytes);
    for (const LineRange& range : how.lines) {
      if (range.first > lines) {
        outcome.step = TFileOutcome::kRange;
        outcome.error = "lines " + std::to_string(range.first) + ":" + std::to_string(range.last) +
                        " lie beyond its " + std::to_string(lines) + " lines";
        done(outcome);
        return false;
      }
    }
  }
  FormatOptions options{
      .kind = SourceKindOf(path), .diagnostics = how.diagnostics, .lines = how.lines};
  if (how.strict) {  // the diagnostics first: a file with a fault is not written
    WarningsNoted noted;
    noted.to = how.diagnostics;
    CheckStructure(bytes, settings, options.kind, noted);
    if (noted.warned) {
      outcome.step = TFileOutcome::kStructure;
      outcome.error = "its structure has faults";
      done(outcome);
      return false;
    }
    options.diagnostics = nullptr;  // told already
  }
  FormatOptions counting = options;
  counting.diagnostics = nullptr;
  platform::FileRewrite rewrite;
  files::RewriteSink writer(rewrite, outcome.error);
  // Only a file written in place needs the length of its result first, to reserve the space:
  // it is formatted once more to count it.
  const auto formatted_size = [&] {
    files::CountingSink counter;
    FormatSourceText(bytes, settings, counter, sizes, counting);
    return counter.size;
  };
  // At the first difference: the backup, then the rewrite, which takes the rest.
  ComparingSink compare(bytes, [&]() -> ByteSink& {
    if (settings.Backup) {
      outcome.step = TFileOutcome::kBackup;
      if (!RunFileStep(outcome.error, [&] { return file.WriteBackup(path + "~", bytes); })) {
        throw Stopped{};
      }
    }
    outcome.step = TFileOutcome::kWrite;
    if (!RunFileStep(outcome.error, [&] {
          return file.BeginRewrite(bytes, formatted_size, rewrite,
                                   platform::SourceFile::InPlace::OnlyWithBackup);
        })) {
      throw Stopped{};
    }
    return writer;
  });
  try {
    FormatSourceText(bytes, settings, compare, sizes, options);
    if (compare.Finish()) {
      outcome.status = TFileOutcome::kUnchanged;
      done(outcome);
      return false;
    }
  } catch (const Stopped&) {
    done(outcome);  // the rewrite, undone as it goes, leaves the file as read
    return false;
  }
  // The group tells the outcome at once when the file does not wait in it.
  const auto told = std::make_shared<bool>(false);
  group.Add(file, rewrite,
            [done = std::move(done), told, outcome](const platform::Status& finished) mutable {
              *told = true;
              if (finished) {
                outcome.status = TFileOutcome::kFormatted;
                outcome.error.clear();
              } else {
                outcome.error = finished.message();
                if (finished.after_change()) outcome.step = TFileOutcome::kFlush;
              }
              done(outcome);
            });
  return !*told;
}

}  // namespace

bool FormatFileIfChanged(const std::string& path, const TSettings& settings,
                         platform::FlushGroup& group, std::function<void(const TFileOutcome&)> done,
                         const FormatBufferSizes& sizes, const platform::TraceFunction& trace,
                         const FileFormatting& how) {
  return FormatFileAt(path, nullptr, settings, group, std::move(done), sizes, trace, how);
}

bool FormatFileIfChanged(const platform::WalkedFile& file, const TSettings& settings,
                         platform::FlushGroup& group, std::function<void(const TFileOutcome&)> done,
                         const FormatBufferSizes& sizes, const platform::TraceFunction& trace,
                         const FileFormatting& how) {
  return FormatFileAt(file.path, &file, settings, group, std::move(done), sizes, trace, how);
}

TFileOutcome FormatFileIfChanged(const std::string& path, const TSettings& settings,
                                 const FormatBufferSizes& sizes,
                                 const platform::TraceFunction& trace) {
  TFileOutcome outcome;
  platform::FlushGroup group;
  FormatFileIfChanged(
      path, settings, group, [&outcome](const TFileOutcome& told) { outcome = told; }, sizes,
      trace);
  group.Commit();
  return outcome;
}

}  // namespace brenvik
