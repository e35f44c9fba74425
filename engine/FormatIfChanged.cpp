/*
 * Checks formatter output against its input while keeping only a count of matching bytes, since
 * the matched part can be taken from the input again. FormattingChanges turns the first mismatch
 * into an exception to stop early; FormattedText collects everything uncompared.
 */
#include "engine/FormatIfChanged.h"

#include <cstring>
#include <utility>

namespace brenvik {

void ComparingSink::Write(std::string_view piece) {
  if (rest_ == nullptr) {
    const std::size_t left = bytes_.size() - same_;
    // The size test comes first so that memcmp stays inside bytes_; a text running past the
    // input's end differs too.
    if (piece.size() <= left &&
        std::memcmp(bytes_.data() + same_, piece.data(), piece.size()) == 0) {
      same_ += piece.size();
      return;
    }
    Diverge();
  }
  rest_->Write(piece);
}

bool ComparingSink::Finish() {
  if (rest_ == nullptr && same_ == bytes_.size()) return true;
  if (rest_ == nullptr) Diverge();
  return false;
}

void ComparingSink::Diverge() {
  ByteSink& rest = differs_();
  // For input "a=b" and pieces "a", " = b", same_ is 1: "a" goes out here, then Write passes " =
  // b" whole.
  if (same_ > 0) rest.Write(bytes_.substr(0, same_));
  rest_ = &rest;
}

namespace {

// Ends the formatting of a text once it is known to change.
struct Differs {};

struct StringSink final : ByteSink {
  std::string text;
  void Write(std::string_view bytes) override { text.append(bytes); }
};

}  // namespace

bool FormattingChanges(std::string_view bytes, const TSettings& settings,
                       const FormatBufferSizes& sizes, const FormatOptions& options) {
  ComparingSink compare(bytes, []() -> ByteSink& { throw Differs{}; });
  try {
    FormatSourceText(bytes, settings, compare, sizes, options);
    // A result that merely ends early throws Differs from within Finish.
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
  // A member is not moved implicitly on return; without std::move the text would be copied.
  return std::move(sink.text);
}

}  // namespace brenvik
