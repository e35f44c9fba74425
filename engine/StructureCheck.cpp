// The diagnostics of a file's structure. See StructureCheck.h.
#include "engine/StructureCheck.h"

#include <array>
#include <string>
#include <utility>

#include "engine/LineFormatter.h"
#include "engine/WordTables.h"

namespace brenvik {

namespace {

// The kinds of code block, with the words that open, close and divide them. A closer belongs to
// the blocks of its family (ENDSPLINE closes SPLINE and PTP_SPLINE alike).
struct BlockKind {
  std::string_view opener;
  std::string_view closer;
  std::string_view middle;  // ELSE, TIME_BLOCK PART; empty for none
  std::uint8_t family;
};

constexpr std::array<BlockKind, 13> kKinds = {{
    {"IF", "ENDIF", "ELSE", 0},
    {"FOR", "ENDFOR", "", 1},
    {"WHILE", "ENDWHILE", "", 2},
    {"LOOP", "ENDLOOP", "", 3},
    {"REPEAT", "UNTIL", "", 4},
    {"SWITCH", "ENDSWITCH", "", 5},
    {"DEF", "END", "", 6},
    {"DEFFCT", "ENDFCT", "", 7},
    {"DEFDAT", "ENDDAT", "", 8},
    {"SPLINE", "ENDSPLINE", "", 9},
    {"PTP_SPLINE", "ENDSPLINE", "", 9},
    {"TIME_BLOCK START", "TIME_BLOCK END", "TIME_BLOCK PART", 10},
    {"CONST_VEL START", "CONST_VEL END", "", 11},
}};
constexpr std::uint8_t kUnknown = 0xFF;

enum class Role { kOpener, kCloser, kMiddle };

// The kind of block a line's words open, close or divide (its `role` in it), or kUnknown. The
// words are as ShapeReader::Shape gives them: a second word only behind GLOBAL (the routine's
// word decides) or the head of a timing block (both words do). Only block lines come here, a
// few in a file; still no allocation: the words are upper-cased into a key on the stack and
// compared with the table's texts.
std::uint8_t KindOf(std::string_view first, std::string_view second, Role role) {
  const std::array<unsigned char, 256>& upper = UpperBytes();
  std::array<char, 40> key;
  std::size_t n = 0;
  const auto put = [&](std::string_view word) {
    if (word.size() > key.size() - n) return false;
    for (const char c : word) key[n++] = static_cast<char>(upper[static_cast<unsigned char>(c)]);
    return true;
  };
  if (!put(first)) return kUnknown;
  if (!second.empty()) {
    if (std::string_view(key.data(), n) == GlobalWord) {
      n = 0;  // GLOBAL DEF, GLOBAL DEFFCT
    } else if (!put(" ")) {
      return kUnknown;
    }
    if (!put(second)) return kUnknown;
  }
  const std::string_view words(key.data(), n);
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    const BlockKind& kind = kKinds[k];
    const std::string_view text = role == Role::kOpener   ? kind.opener
                                  : role == Role::kCloser ? kind.closer
                                                          : kind.middle;
    if (text == words) return static_cast<std::uint8_t>(k);
  }
  return kUnknown;
}

std::string_view WordsOf(std::uint8_t kind, Role role, std::string_view fallback) {
  if (kind == kUnknown) return fallback;
  return role == Role::kOpener   ? kKinds[kind].opener
         : role == Role::kCloser ? kKinds[kind].closer
                                 : kKinds[kind].middle;
}

bool SameFamily(std::uint8_t a, std::uint8_t b) {
  return a != kUnknown && b != kUnknown && kKinds[a].family == kKinds[b].family;
}

std::string OfLine(std::size_t line) { return "of line " + std::to_string(line); }

// ", and N more blocks around it" for the open blocks beyond the one named.
std::string AndMore(std::size_t more, std::string_view what) {
  if (more == 0) return {};
  return ", nor " + std::string(more == 1 ? "is " : "are ") + std::to_string(more) + " more " +
         std::string(what) + (more == 1 ? "" : "s") + " around it";
}

}  // namespace

void StructureCheck::Report(std::size_t line, std::size_t other, std::string_view code,
                            std::string message, Diagnostic::Severity severity) {
  Diagnostic diagnostic;
  diagnostic.severity = severity;
  diagnostic.line = line;
  diagnostic.other_line = other;
  diagnostic.code = code;
  diagnostic.message = std::move(message);
  sink_.Report(diagnostic);
}

void StructureCheck::Line(std::string_view first, std::string_view second, unsigned shape,
                          std::size_t number) {
  line_ = number;

  if ((shape & kStartsRoutine) && !blocks_.empty()) {
    const OpenBlock& inner = blocks_.back();
    const std::uint8_t routine = KindOf(first, second, Role::kOpener);
    Report(line_, inner.line, "unclosed-block",
           std::string(WordsOf(routine, Role::kOpener, first)) + " starts a routine while the " +
               std::string(WordsOf(inner.kind, Role::kOpener, "block")) + " " + OfLine(inner.line) +
               " is not closed" + AndMore(blocks_.size() - 1, "block") + "; they end here" +
               CeilingOfUnclosed());
    blocks_.clear();
  }

  const bool closes = (shape & kBlockCloser) != 0;
  const bool opens = (shape & kBlockOpener) != 0;
  if (closes) {
    const Role role = opens ? Role::kMiddle : Role::kCloser;
    const std::uint8_t kind = KindOf(first, second, role);
    const std::string words(WordsOf(kind, role, first));
    if (blocks_.empty()) {
      if (role == Role::kMiddle) {
        Report(line_, 0, "stray-else", words + " stands outside any block");
      } else {
        Report(line_, 0, "stray-closer", words + " closes no block");
      }
    } else {
      const OpenBlock& open = blocks_.back();
      if (!SameFamily(kind, open.kind)) {
        const std::string block =
            std::string(WordsOf(open.kind, Role::kOpener, "block")) + " " + OfLine(open.line);
        Report(line_, open.line, "block-mismatch",
               role == Role::kMiddle ? words + " stands in the " + block
                                     : words + " closes the " + block);
      }
      if (role == Role::kCloser) {
        blocks_.pop_back();
        // A block around the deep line closes: the depth was the program's own.
        if (deep_.line != 0 && blocks_.size() < deep_.blocks) ReportCeiling();
      }
    }
  } else if (opens) {
    blocks_.push_back({line_, KindOf(first, second, Role::kOpener)});
  }

  if (shape & kFoldCloser) {
    if (folds_.empty()) {
      Report(line_, 0, "stray-endfold", ";ENDFOLD closes no fold");
    } else {
      const OpenFold fold = folds_.back();
      folds_.pop_back();
      if (!fold.adds_level) {
        Report(line_, fold.line, "fold-crosses-block",
               "the fold " + OfLine(fold.line) + " and this ;ENDFOLD cross a code block",
               Diagnostic::Severity::kNote);
      }
    }
  }
}

void StructureCheck::FoldOpened(bool adds_level) { folds_.push_back({line_, adds_level}); }

void StructureCheck::Depth(std::int64_t levels, std::size_t number) {
  if (levels <= kMostLevels || ceiling_told_) return;
  ceiling_told_ = true;
  // The block the line itself opens is not around it.
  const std::size_t around =
      blocks_.size() - (!blocks_.empty() && blocks_.back().line == number ? 1 : 0);
  deep_ = {number, levels, around};
  if (around == 0) ReportCeiling();
}

void StructureCheck::ReportCeiling() {
  Report(deep_.line, 0, "nesting-ceiling",
         "nested " + std::to_string(deep_.levels) + " levels deep; lines deeper than " +
             std::to_string(kMostLevels) + " levels stand at " + std::to_string(kMostLevels));
  deep_ = {};
}

std::string StructureCheck::CeilingOfUnclosed() {
  if (deep_.line == 0) return {};
  const std::string text = "; line " + std::to_string(deep_.line) + " is nested " +
                           std::to_string(deep_.levels) + " levels deep, and lines deeper than " +
                           std::to_string(kMostLevels) + " levels stand at " +
                           std::to_string(kMostLevels);
  deep_ = {};
  return text;
}

void StructureCheck::Finish() {
  if (!blocks_.empty()) {
    const OpenBlock& inner = blocks_.back();
    Report(inner.line, 0, "unclosed-block",
           std::string(WordsOf(inner.kind, Role::kOpener, "block")) +
               " is not closed at the end of the file" + AndMore(blocks_.size() - 1, "block") +
               CeilingOfUnclosed());
  }
  if (!folds_.empty()) {
    Report(folds_.back().line, 0, "unclosed-fold",
           ";FOLD is not closed at the end of the file" + AndMore(folds_.size() - 1, "fold"));
  }
}

}  // namespace brenvik
