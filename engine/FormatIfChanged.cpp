#include "engine/FormatIfChanged.h"

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <utility>

#include "platform/Platform.h"

namespace brenvik {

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

// Ends the formatting of a file whose rewrite failed; the outcome says why.
struct Stopped {};

struct StringSink final : ByteSink {
  std::string text;
  void Write(std::string_view bytes) override { text.append(bytes); }
};

struct CountingSink final : ByteSink {
  std::uint64_t size = 0;
  void Write(std::string_view bytes) override { size += bytes.size(); }
};

// Writes into the file's rewrite; a failure ends the formatting with the reason in `outcome`.
class RewriteSink final : public ByteSink {
 public:
  RewriteSink(platform::FileRewrite& rewrite, TFileOutcome& outcome)
      : rewrite_(rewrite), outcome_(outcome) {}
  void Write(std::string_view bytes) override {
    bool written = false;
    try {
      const platform::Status status = rewrite_.Write(bytes);
      written = status.ok();
      outcome_.error = status.message();
    } catch (const std::exception& e) {
      outcome_.error = e.what();
    }
    if (!written) throw Stopped{};
  }

 private:
  platform::FileRewrite& rewrite_;
  TFileOutcome& outcome_;
};

// Runs a file step that reports failure through its error text, treating an exception of the
// platform's own (not exhausted memory) as such a failure too.
template <typename Step>
bool Try(std::string& error, Step&& step) {
  try {
    const platform::Status status = step();
    error = status.message();
    return status.ok();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace

bool FormattingChanges(std::string_view bytes, const TSettings& settings,
                       const FormatBufferSizes& sizes) {
  ComparingSink compare(bytes, []() -> ByteSink& { throw Differs{}; });
  try {
    FormatSourceText(bytes, settings, compare, sizes);
    return !compare.Finish();
  } catch (const Differs&) {
    return true;
  }
}

std::string FormattedText(std::string_view bytes, const TSettings& settings) {
  StringSink sink;
  sink.text.reserve(bytes.size() + bytes.size() / 8 + 64);
  FormatSourceText(bytes, settings, sink);
  return std::move(sink.text);
}

TFileOutcome FormatFileIfChanged(const std::string& path, const TSettings& settings,
                                 const FormatBufferSizes& sizes,
                                 const platform::TraceFunction& trace) {
  TFileOutcome outcome;
  platform::SourceFile file;
  std::string bytes;  // the file as read: compared with, backed up, and put back on failure
  if (!Try(outcome.error, [&] { return file.Open(path, bytes, trace); })) {
    return outcome;
  }

  platform::FileRewrite rewrite;
  RewriteSink writer(rewrite, outcome);
  // Only a file written in place needs the length of its result first, to reserve the space:
  // it is formatted once more to count it.
  const auto formatted_size = [&] {
    CountingSink counter;
    FormatSourceText(bytes, settings, counter, sizes);
    return counter.size;
  };
  // At the first difference: the backup, then the rewrite, which takes the rest.
  ComparingSink compare(bytes, [&]() -> ByteSink& {
    if (settings.Backup) {
      outcome.step = TFileOutcome::kBackup;
      if (!Try(outcome.error, [&] { return file.WriteBackup(path + "~", bytes); })) {
        throw Stopped{};
      }
    }
    outcome.step = TFileOutcome::kWrite;
    if (!Try(outcome.error, [&] {
          return file.BeginRewrite(bytes, formatted_size, rewrite,
                                   platform::SourceFile::InPlace::OnlyWithBackup);
        })) {
      throw Stopped{};
    }
    return writer;
  });
  try {
    FormatSourceText(bytes, settings, compare, sizes);
    if (compare.Finish()) {
      outcome.status = TFileOutcome::kUnchanged;
      return outcome;
    }
  } catch (const Stopped&) {
    return outcome;  // the rewrite, undone as it goes, leaves the file as read
  }
  if (Try(outcome.error, [&] { return rewrite.Finish(); })) {
    outcome.status = TFileOutcome::kFormatted;
    outcome.error.clear();
  }
  return outcome;
}

}  // namespace brenvik
