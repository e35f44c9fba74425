// What the line loop finds wrong with a file's structure as it pairs the block lines: the
// StructureCheck follows the same pairing as the loop (LineFormatter), line by line, keeping the
// line and the kind of every open block, and reports each fault once to a DiagnosticSink.
// Nothing of it runs unless diagnostics are asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Formatter.h"

namespace brenvik {

class StructureCheck {
 public:
  explicit StructureCheck(DiagnosticSink& sink) : sink_(sink) {}

  // Line `number` (from 1), which holds a block word (`shape`, `first` and `second` as
  // ShapeReader::Shape gave them), before the loop changes its levels. Lines without one need not
  // be told.
  void Line(std::string_view first, std::string_view second, unsigned shape, std::size_t number);
  // The fold the line opens, and whether it adds a level (the fold plan's decision).
  void FoldOpened(bool adds_level);
  // The depth of line `number` (uncapped), when it is deeper than the ceiling. Said once per
  // file. When code blocks make the depth, it is said once one of them is closed; blocks that are
  // never closed (the usual cause: openers without closers) say it in their own report instead.
  void Depth(std::int64_t levels, std::size_t number);
  // The end of the file: the blocks and folds still open.
  void Finish();

 private:
  struct OpenBlock {
    std::size_t line;
    std::uint8_t kind;
  };
  struct OpenFold {
    std::size_t line;
    bool adds_level;
  };
  // A line deeper than the ceiling, not yet reported.
  struct Deep {
    std::size_t line = 0;  // 0: none
    std::int64_t levels = 0;
    std::size_t blocks = 0;  // the code blocks open around it
  };
  void Report(std::size_t line, std::size_t other, std::string_view code, std::string message,
              Diagnostic::Severity severity = Diagnostic::Severity::kWarning);
  void ReportCeiling();
  // What an unclosed-block report adds for a deep line that its blocks made deep.
  std::string CeilingOfUnclosed();

  DiagnosticSink& sink_;
  std::size_t line_ = 0;  // the number of the last line told
  std::vector<OpenBlock> blocks_;
  std::vector<OpenFold> folds_;
  bool ceiling_told_ = false;
  Deep deep_;
};

}  // namespace brenvik
