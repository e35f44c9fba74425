// Formatting that touches only what changes, for the programs that work the way of today's
// formatters (brenvik): whether a text would change, and a formatted text compared with its bytes
// as it is made, so that only from the first difference on does anything need to be written.
// Each text is formatted once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/Formatter.h"

namespace brenvik {

// True when FormatSourceText of `bytes` differs from `bytes`. Stops formatting at the first
// difference; holds no more of the result than a piece.
bool FormattingChanges(std::string_view bytes, const TSettings& settings,
                       const FormatBufferSizes& sizes = {}, const FormatOptions& options = {});

// The formatted text of `bytes`, whole (FormatSourceText into one string).
std::string FormattedText(std::string_view bytes, const TSettings& settings,
                          const FormatOptions& options = {});

// Compares a formatted text, piece by piece, with the bytes it was made from. At the first
// difference it calls `differs` once, which either throws to end the formatting or returns a
// sink for the rest: that sink gets the part both texts share (bytes of the input), then every
// piece from there on.
class ComparingSink final : public ByteSink {
 public:
  ComparingSink(std::string_view bytes, std::function<ByteSink&()> differs)
      : bytes_(bytes), differs_(std::move(differs)) {}

  void Write(std::string_view piece) override;
  // To call after the formatting: true when the text made is the bytes, all of them. Otherwise
  // (the text made ends before the bytes do) the difference is handled here.
  bool Finish();

 private:
  void Diverge();

  const std::string_view bytes_;
  std::function<ByteSink&()> differs_;
  std::size_t same_ = 0;  // bytes of the text made so far, all equal to the input's
  ByteSink* rest_ = nullptr;
};

}  // namespace brenvik
