// A text's lines paired once, for an editor that asks about the same text again and again: the
// diagnostics of its structure from the pairing alone, no line rewritten, and the state of the
// line loop every so many lines, from which a few lines are formatted without the lines before
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Formatter.h"
#include "engine/LineFormatter.h"

namespace brenvik {

struct Pairing {
  // The state of the loop before line `line` (0-based), which starts at byte `offset` of the text
  // (a byte-order mark at the text's start not counted).
  struct Checkpoint {
    std::size_t line = 0;
    std::size_t offset = 0;
    LineLoopState loop;
  };
  std::vector<Checkpoint> checkpoints;  // in order; the first at line 0 (none for an empty text)
  std::size_t lines = 0;                // the lines of the text, as SplitLines counts them
};

// Pairs the lines of `bytes` as FormatText does, rewriting none: the diagnostics go to
// `diagnostics` when given, the same as CheckStructure's, and the state before every `every`-th
// line is kept.
Pairing PairLines(std::string_view bytes, const TSettings& settings, SourceKind kind,
                  DiagnosticSink* diagnostics = nullptr, std::size_t every = 128);

// Lines `first` to `last` (0-based, both included; those past the text's last left out) of
// FormatText(bytes, settings, sink, {}, {.kind = kind}), without their line ends. `pairing` is
// PairLines of the same bytes with the same settings and kind; the formatting starts at its
// checkpoint at or before `first`.
std::vector<std::string> FormatPairedLines(std::string_view bytes, const TSettings& settings,
                                           SourceKind kind, const Pairing& pairing,
                                           std::size_t first, std::size_t last);

}  // namespace brenvik
