// libFuzzer target: the engine's line pipeline against the plain-reading reference pipeline
// (tests/reference), byte for byte. The first three bytes choose the settings (operator spacing,
// the eight capitalization modes, the indent width) and the category whose table
// CapitalizeKeywords is checked with; the rest is one line for RewriteLine and the stages, and,
// cut at its line ends, a file for FormatLines and for FormatText in small pieces. Any
// difference aborts. The seeds
// (fuzz/seeds/pipeline) and the dictionary (fuzz/pipeline.dict) bring in header lines, GLOBAL
// routine heads, block words glued to a ";", a byte-order mark in front of the first line, folds
// that cross code blocks, closers without a partner, inline forms, spline and timing blocks and
// protected regions.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/CapCategories.h"
#include "engine/U_Brenvik_KRL.h"
#include "tests/reference/ReferencePipeline.h"

namespace {

void Check(bool equal, const char* what, std::string_view input) {
  if (equal) return;
  std::fprintf(stderr, "engine and reference differ in %s on %zu input bytes\n", what,
               input.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brenvik;
  if (size < 3) return 0;
  const std::uint32_t bits = data[0] | (data[1] << 8) | (data[2] << 16);
  TSettings settings;
  settings.SpacingOperators = bits & 1;
  for (std::size_t i = 0; i < kCapCategories.size(); ++i) {
    settings.*kCapCategories[i].field = static_cast<CapitalizationMode>((bits >> (1 + 2 * i)) & 3);
  }
  settings.IndentWidth = static_cast<std::int32_t>((bits >> 17) & 7) - 2;  // -2 .. 5

  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  Check(RewriteLine(text, settings) == reference::RewriteLine(text, settings), "RewriteLine", text);
  const std::string spaced = reference::SpaceOperators(text);
  Check(SpaceOperators(text) == spaced, "SpaceOperators", text);
  const std::size_t t = bits >> 20 & 7;
  const CapCategory& category = kCapCategories[t];
  Check(CapitalizeKeywords(spaced, t, settings.*category.field) ==
            reference::CapitalizeKeywords(spaced, kKeywordTables[t], settings.*category.field),
        "CapitalizeKeywords", text);

  std::vector<std::string> lines = SplitLines(text);
  Check(lines == reference::SplitLines(text), "SplitLines", text);
  std::vector<std::string> expected = lines;
  reference::FormatLines(expected, settings);
  FormatLines(lines, settings);
  Check(lines == expected, "FormatLines", text);
  const std::string joined = reference::JoinLines(expected);
  Check(JoinLines(lines) == joined, "JoinLines", text);

  // The same file formatted as a whole run does it, in pieces whose sizes (1 to 64 bytes) the
  // settings bytes choose too, so that every boundary falls somewhere.
  struct Collect final : ByteSink {
    std::string text;
    void Write(std::string_view bytes) override { text.append(bytes); }
  } formatted;
  const FormatBufferSizes sizes{static_cast<std::size_t>(1 + (data[1] >> 2)),
                                static_cast<std::size_t>(1 + (data[2] & 63))};
  FormatText(text, settings, formatted, sizes);
  Check(formatted.text == joined, "FormatText", text);
  return 0;
}
