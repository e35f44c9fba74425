// A text's lines paired once. See Pairing.h.
#include "engine/Pairing.h"

#include <algorithm>

#include "engine/LineCursor.h"

namespace brenvik {

namespace {

// A formatted line, appended to a string.
struct LineInto {
  std::string* line;
  void Blanks(std::size_t n) { line->append(n, ' '); }
  void Text(std::string_view bytes) { line->append(bytes); }
};

}  // namespace

// Both walks take the lines as FormatText does: a byte-order mark at the start is the text's, not
// its first line's, and a text of the mark alone is one empty line.
Pairing PairLines(std::string_view bytes, const TSettings& settings, SourceKind kind,
                  DiagnosticSink* diagnostics, std::size_t every) {
  Pairing pairing;
  // A zero would make the modulo below divide by zero; it counts as one, a checkpoint at each
  // line.
  every = std::max<std::size_t>(every, 1);
  // Taken before the mark is cut off, since afterwards such a text looks the same as an empty one,
  // which has no line.
  const bool only_mark = bytes == ByteOrderMark;
  if (bytes.starts_with(ByteOrderMark)) bytes.remove_prefix(ByteOrderMark.size());
  LineFormatter<PairingOnly> loop(settings, 0, kind == SourceKind::kData, diagnostics);
  PairingOnly out;
  LineCursor cursor(bytes);
  const auto pair_all = [&]<bool kChecked>() {
    const auto pair = [&](std::string_view line) {
      if (pairing.lines % every == 0) {
        pairing.checkpoints.push_back(
            {pairing.lines, static_cast<std::size_t>(line.data() - bytes.data()), loop.Loop()});
      }
      // The lambda hands out a copy of the cursor, already past this line, so reading ahead from
      // it does not move the walk.
      loop.template Format<kChecked>(line, out, [&cursor] { return cursor; });
      ++pairing.lines;
    };
    if (only_mark) pair(bytes);
    std::string_view line;
    while (cursor.Next(line)) pair(line);
  };
  if (diagnostics != nullptr) {
    pair_all.template operator()<true>();
  } else {
    pair_all.template operator()<false>();
  }
  loop.Finish();
  return pairing;
}

// `pairing` must come from PairLines over the same bytes, settings and kind: its offsets and loop
// states are used unchecked. `first` and `last` are 0-based and inclusive.
std::vector<std::string> FormatPairedLines(std::string_view bytes, const TSettings& settings,
                                           SourceKind kind, const Pairing& pairing,
                                           std::size_t first, std::size_t last) {
  std::vector<std::string> formatted;
  if (first > last || first >= pairing.lines || pairing.checkpoints.empty()) return formatted;
  last = std::min(last, pairing.lines - 1);
  const bool only_mark = bytes == ByteOrderMark;
  const bool mark = bytes.starts_with(ByteOrderMark);
  if (mark) bytes.remove_prefix(ByteOrderMark.size());
  const auto after = std::upper_bound(pairing.checkpoints.begin(), pairing.checkpoints.end(), first,
                                      [](std::size_t line, const Pairing::Checkpoint& checkpoint) {
                                        return line < checkpoint.line;
                                      });
  const Pairing::Checkpoint& from = *(after - 1);
  LineFormatter<LineInto> formatter(settings, FormatBufferSizes{}.piece, kind == SourceKind::kData);
  formatter.Resume(from.loop);
  LineCursor cursor(bytes, from.offset);
  formatted.reserve(last - first + 1);
  std::string before;  // a line between the checkpoint and `first`
  // Lines ahead of `first` are formatted too, because they advance the loop state; their text is
  // overwritten.
  for (std::size_t i = from.line; i <= last; ++i) {
    std::string_view line;
    if (!(only_mark && i == 0) && !cursor.Next(line)) break;
    std::string& into = i >= first ? formatted.emplace_back() : before;
    into.clear();
    if (i == 0 && mark) into.assign(ByteOrderMark);
    LineInto out{&into};
    formatter.Format(line, out, [&cursor] { return cursor; });
  }
  return formatted;
}

}  // namespace brenvik
