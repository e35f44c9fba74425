// Stage 3 of the line pipeline and the loop over a file's lines: the left trim, and the
// indentation by block level and case level, with each line's text rewritten by the line
// rewriter (stages 1 and 2) on the way. FormatLines and FormatText (U_Brenvik_KRL) run a
// LineFormatter over their lines.
//
// How the levels come about is told at FormatLines (engine/U_Brenvik_KRL.h): code blocks and
// folds pair apart, a closer without a partner changes no level, and a fold that crosses a code
// block adds none. That a fold crosses depends on later lines: FoldPlan reads them ahead once.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/U_Config.h"
#include "engine/Formatter.h"
#include "engine/LineRewriter.h"
#include "engine/StructureCheck.h"

namespace brenvik {

// What a word is to the indentation step, a bit for each word table that holds it; and what a
// line is (ShapeReader::Shape), in the same bits.
enum IndentRole : unsigned {
  kBlockCloser = 1,
  kCaseCloser = 2,
  kBlockOpener = 4,
  kCaseOpener = 8,
  kGlobal = 16,           // GlobalWord
  kRoutineHead = 32,      // an entry of GlobalRoutineHeads
  kFoldOpener = 64,       // FoldOpener
  kFoldCloser = 128,      // FoldCloser
  kTimingHead = 256,      // the first word of an entry of TimingBlockWords
  kRegionOff = 512,       // (of a line, not a word) the marker that starts a protected region
  kRegionOn = 1024,       // the marker that ends it
  kDataOpener = 2048,     // DataOpener: a data file's declarations begin
  kDataCloser = 4096,     // DataCloser: they end
  kStartsRoutine = 8192,  // (of a line) DEF, DEFFCT, DEFDAT, GLOBAL DEF or GLOBAL DEFFCT
};

// The deepest a line is indented: code blocks, folds and case levels together. Only a broken
// file comes near (the deepest real archive nests a dozen levels); deeper lines stand here, so
// that the text of a file of openers alone stays within a bounded factor of its size.
inline constexpr std::int64_t kMostLevels = 100;

class IndentWords;

// Reads what a line says about the blocks, from its first words as the line stands.
//
// The indentation step looks at the line as the first two stages leave it, and they change
// nothing there that the word tables see, with one exception: keyword capitalization changes
// only letter case (the tables ignore it), and operator spacing changes blanks and writes every
// separator and ";" where it stood, but it also puts a blank in front of "/" and of the four
// placeholder bytes, which are no separators. So in a line that is spaced those bytes end a word
// too. A comment line is not spaced (from its ";" on a line stays as it is, apart from the
// letter case of a fold marker), nor is a header line or a line of a protected region. Reading
// the line as it stands lets a look ahead read later lines without rewriting them, and lets a
// long line be rewritten in pieces after its indentation is known.
class ShapeReader {
 public:
  explicit ShapeReader(bool spacing);

  // The roles of the line: kBlockCloser and kBlockOpener for code blocks (both for ELSE and
  // "TIME_BLOCK PART"), kCaseCloser and kCaseOpener for the case level, kDataOpener or
  // kDataCloser and kStartsRoutine beside them, kFoldOpener or kFoldCloser, or kRegionOff or
  // kRegionOn for a marker line. `in_region`: the line follows a line that opened a protected
  // region, so it is not spaced. `blanks` is set to the number of blanks and tabs in front of the
  // line.
  unsigned Shape(std::string_view line, bool in_region, std::size_t& blanks) const;
  // The same, and the words it read into `first` and `second`: the second only behind GlobalWord
  // or the head of a timing block, where it decides; otherwise, and for a word longer than every
  // entry of the tables, empty.
  unsigned Shape(std::string_view line, bool in_region, std::size_t& blanks,
                 std::string_view& first, std::string_view& second) const {
    first = second = {};
    return ShapeOf<true>(line, in_region, blanks, &first, &second);
  }

 private:
  std::size_t WordEnd(const unsigned char* in, std::size_t n, std::size_t start, std::size_t from,
                      const std::array<bool, 256>& end) const;
  // Shape, with the words given out only when kWords: the formatting alone keeps none.
  template <bool kWords>
  unsigned ShapeOf(std::string_view line, bool in_region, std::size_t& blanks,
                   std::string_view* first, std::string_view* second) const;

  const bool spacing_;
  const IndentWords& words_;
};

// The effect of a line on the open code blocks. A code closer pairs with the nearest open code
// opener of any kind, so the blocks open at a line are known by their number alone. A closer
// with no open block (a stray one) changes nothing, and an ELSE there opens nothing either.
struct CodeStep {
  bool closes;  // the innermost open block is closed before the line
  bool opens;   // a block is open after the line (for ELSE: the same one again)
};

inline CodeStep CodeStepOf(unsigned shape, std::int64_t open_blocks) {
  const bool closer = (shape & kBlockCloser) != 0;
  if (closer && open_blocks == 0) return {false, false};
  return {closer, (shape & kBlockOpener) != 0};
}

// Protected regions, line by line.
struct RegionState {
  bool open = false;  // the lines that follow belong to a region

  // Takes the next line's shape; true when that line belongs to a region, its markers included.
  bool Take(unsigned shape) {
    if (!open) {
      open = (shape & kRegionOff) != 0;
      return open;
    }
    open = (shape & kRegionOn) == 0;
    return true;
  }
};

// Which fold openers add a level: one without a partner, and one whose pair does not cross a
// code block (the code blocks open just after the opener are the same as just before its
// closer). That depends on later lines. So at a fold opener whose decision is not known yet,
// Plan reads the lines from there on (their first words only) as far as the fold closer after
// which no fold is open, or to the end of the file, and decides for every fold opener on the
// way; Next hands the decisions out in order. Every line is read ahead at most once, and what is
// held is a bit per fold opener of one such stretch and an entry per fold open in it.
class FoldPlan {
 public:
  bool Pending() const { return next_ < adds_level_.size(); }
  bool Next() { return adds_level_[next_++]; }

  // Plans from a fold opener, at which `open_blocks` code blocks are open and the region state
  // is `region`; `lines` gives the lines after it.
  template <typename Lines>
  void Plan(const ShapeReader& reader, std::int64_t open_blocks, RegionState region, Lines lines) {
    adds_level_.assign(1, true);
    next_ = 0;
    open_.assign(1, Fold{0, open_blocks, open_blocks});
    std::string_view line;
    while (!open_.empty() && lines.Next(line)) {
      std::size_t blanks;
      const unsigned shape = reader.Shape(line, region.open, blanks);
      region.Take(shape);
      if (shape & kStartsRoutine) {  // as the loop does: every open code block ends
        open_blocks = 0;
        open_.back().low = 0;
      }
      const CodeStep step = CodeStepOf(shape, open_blocks);
      if (step.closes && !step.opens) {
        --open_blocks;
        open_.back().low = std::min(open_.back().low, open_blocks);
      } else if (step.opens && !step.closes) {
        ++open_blocks;
      } else if (shape & kFoldCloser) {
        const Fold fold = open_.back();
        open_.pop_back();
        // Every block open at the opener stayed open, and every block opened since is closed.
        adds_level_[fold.ordinal] = fold.low >= fold.start && open_blocks == fold.start;
        if (!open_.empty()) open_.back().low = std::min(open_.back().low, fold.low);
      } else if (shape & kFoldOpener) {
        open_.push_back(Fold{adds_level_.size(), open_blocks, open_blocks});
        adds_level_.push_back(true);
      }
    }
    // The folds still open at the end of the file have no partner: they add a level.
  }

 private:
  struct Fold {
    std::size_t ordinal;  // in adds_level_
    std::int64_t start;   // the code blocks open at the opener
    std::int64_t low;     // the fewest open since
  };
  std::vector<bool> adds_level_;
  std::size_t next_ = 0;
  std::vector<Fold> open_;
};

// What the line loop carries from one line to the next: the levels, the open folds, the fold
// plan, and where the lines kept as read stand. A copy taken before a line lets a loop over the
// same text go on from that line (engine/Pairing.h).
struct LineLoopState {
  std::int64_t open_blocks = 0;     // code blocks
  std::int64_t fold_levels = 0;     // open folds that add a level
  std::vector<std::uint8_t> folds;  // the open folds, LineFormatter::FoldBits each
  std::int64_t case_level = 0;
  RegionState region;
  FoldPlan plan;
  bool inline_form_open = false;      // the lines of an inline form are kept as read
  std::size_t inline_form_depth = 0;  // the folds open outside that inline form
  bool in_data = false;               // a data file's declarations are kept as read
};

// The bytes 0..32 in front of `text` removed: the left trim of stage 3.
inline std::string_view Trimmed(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  return text.substr(start);
}

// The Out of a loop that only pairs the lines: their levels and the diagnostics, no line
// rewritten or written.
struct PairingOnly {
  void Blanks(std::size_t) {}
  void Text(std::string_view) {}
};

// The pipeline of one file, a line at a time: RewriteLine, the left trim, and the indentation
// by block level and case level. `Out` takes the result of each line through Blanks(n) and
// Text(bytes), in order; text it is given is valid during the call only.
//
// The indentation of a line and the levels after it depend only on its first words, read from
// the line as it stands (ShapeReader), and on the fold plan. So the blanks are known before the
// line is rewritten, and a long line's rewritten text goes on in pieces, never held whole.
template <typename Out>
class LineFormatter {
 public:
  // With `piece_size` 0 the rewritten text of each line is made whole (in scratch space);
  // otherwise it goes on in pieces of about that size. Only a hand-edited settings file can hold
  // a width outside the window's 0..100; limiting it keeps the products of Indent exact and
  // stops a line from asking for gigabytes of blanks.
  // `data_file`: the text is a data file's (SourceKind::kData). With `diagnostics`, the faults
  // of the structure go there (Finish tells those of the end). With `lines` not empty, only the
  // lines in those ranges are formatted; the others are written as read (FormatOptions::lines).
  LineFormatter(const TSettings& settings, std::size_t piece_size, bool data_file,
                DiagnosticSink* diagnostics = nullptr, std::span<const LineRange> lines = {})
      : width_(std::clamp<std::int32_t>(settings.IndentWidth, -100, 100)),
        piece_size_(piece_size),
        keep_controller_lines_(settings.ControllerLines == TControllerLines::Keep),
        data_file_(data_file),
        trim_end_(settings.TrailingBlanks == TTrailingBlanks::Remove),
        indent_empty_lines_(settings.EmptyLines == TEmptyLines::Indent && !trim_end_),
        rewriter_(settings),
        reader_(settings.SpacingOperators),
        ranges_(lines) {
    if (diagnostics != nullptr) check_.emplace(*diagnostics);
  }

  // The end of the text.
  void Finish() {
    if (check_) check_->Finish();
  }

  // What the loop carries into the next line; Resume goes on from a copy taken before a line of
  // the same text, formatted with the same settings.
  const LineLoopState& Loop() const { return loop_; }
  void Resume(const LineLoopState& loop) { loop_ = loop; }

  // Formats `line` into `out` (no line end). `ahead()` gives the lines after it; it is called
  // only at a fold opener whose decision is not planned yet. kChecked: the structure is checked
  // (the formatter was given a DiagnosticSink); a run without a check pays nothing for it.
  template <bool kChecked = false, typename Ahead>
  void Format(std::string_view line, Out& out, Ahead&& ahead) {
    std::size_t blanks;  // blanks and tabs in front
    unsigned shape;
    if constexpr (kChecked) {
      std::string_view first, second;
      shape = reader_.Shape(line, loop_.region.open, blanks, first, second);
      ++checked_lines_;
      // Most lines hold no block word: the check hears only of those that do.
      if (shape & (kBlockOpener | kBlockCloser | kFoldOpener | kFoldCloser))
        check_->Line(first, second, shape, checked_lines_);
    } else {
      shape = reader_.Shape(line, loop_.region.open, blanks);
    }
    const bool as_read = loop_.region.Take(shape);
    if (shape & kStartsRoutine) {  // every code block still open ends here, its case levels too
      loop_.open_blocks = 0;
      loop_.case_level = 0;
    }
    // A line the controller wrote: inside an inline form kept as read, or a data file's
    // declarations.
    bool controller = loop_.inline_form_open;
    if (keep_controller_lines_ && data_file_ && !loop_.in_data && (shape & kDataOpener))
      loop_.in_data = true;
    controller = controller || loop_.in_data;

    const CodeStep step = CodeStepOf(shape, loop_.open_blocks);
    if (step.closes) --loop_.open_blocks;
    bool keep_case = false;  // a fold marker of an inline form
    if ((shape & kFoldCloser) && !loop_.folds.empty()) {
      const std::uint8_t fold = loop_.folds.back();
      loop_.folds.pop_back();
      if (fold & kAddsLevel) --loop_.fold_levels;
      keep_case = (fold & kInlineForm) != 0;
      // The partner of the inline form kept as read is its last line.
      if (loop_.inline_form_open && loop_.folds.size() == loop_.inline_form_depth)
        loop_.inline_form_open = false;
    }
    if (shape & kCaseCloser) loop_.case_level = std::max<std::int64_t>(loop_.case_level - 1, 0);
    if constexpr (kChecked) {
      if (Levels() > kMostLevels) check_->Depth(Levels(), checked_lines_);
    }
    std::uint8_t opened = 0;  // the fold this line opens
    if (shape & kFoldOpener) {
      if (!loop_.plan.Pending()) loop_.plan.Plan(reader_, loop_.open_blocks, loop_.region, ahead());
      if (loop_.plan.Next()) opened |= kAddsLevel;
      if constexpr (kChecked) check_->FoldOpened((opened & kAddsLevel) != 0);
      if (line.find(InlineFormMark) != std::string_view::npos) opened |= kInlineForm;
      keep_case = (opened & kInlineForm) != 0;
      if (keep_case && keep_controller_lines_ && !loop_.inline_form_open) {
        loop_.inline_form_open = controller = true;
        loop_.inline_form_depth = loop_.folds.size();
      }
    }
    if (loop_.in_data && (shape & kDataCloser)) loop_.in_data = false;

    if constexpr (!std::is_same_v<Out, PairingOnly>) {
      // Every line counts for the ranges, those written as read whatever the ranges say too.
      const bool in_ranges = InRanges();
      if (as_read || controller || !in_ranges) {
        Write(out, 0, line);
      } else if (keep_case) {
        // A fold line is a comment line: the first two stages would change only its marker.
        std::string_view text = Trimmed(line);
        const std::size_t blanks_in_front = BlanksFor(text);
        Write(out, blanks_in_front, text);
      } else {
        // Blanks and tabs in front are separators: without them the rewritten text is the same
        // apart from blanks in front, which the trim drops anyway. (Other bytes up to 32 may be
        // part of the first word, which then keeps its letter case.)
        WriteRewritten(out, line.substr(blanks));
      }
    }

    if (step.opens) ++loop_.open_blocks;
    if (shape & kFoldOpener) {
      loop_.folds.push_back(opened);
      if (opened & kAddsLevel) ++loop_.fold_levels;
    }
    if (shape & kCaseOpener) ++loop_.case_level;
  }

 private:
  enum FoldBits : std::uint8_t { kAddsLevel = 1, kInlineForm = 2 };

  // Whether the line in hand may change: it lies in one of the ranges, or there are none. The
  // lines come in order, so the ranges are passed once.
  bool InRanges() {
    if (ranges_.empty()) return true;
    ++line_number_;
    while (next_range_ < ranges_.size() && ranges_[next_range_].last < line_number_) ++next_range_;
    return next_range_ < ranges_.size() && ranges_[next_range_].first <= line_number_;
  }

  // The depth of the line in hand, uncapped.
  std::int64_t Levels() const { return loop_.open_blocks + loop_.fold_levels + loop_.case_level; }
  // The blanks in front of the line at the current levels, at most kMostLevels of them.
  std::size_t Blanks() const { return Indent(std::min(Levels(), kMostLevels)); }

  // `blanks` blanks and `text`, which is not rewritten (it may lie in the line itself).
  void Write(Out& out, std::size_t blanks, std::string_view text) {
    if (piece_size_ == 0) {  // the line is written over: keep the text first
      kept_.assign(text);
      text = kept_;
    }
    out.Blanks(blanks);
    out.Text(text);
  }

  // The blanks in front of `text`, a line's left-trimmed result, which loses its blanks at the
  // end here when they go: those of the levels, but none for an empty text unless empty lines
  // are indented.
  std::size_t BlanksFor(std::string_view& text) const {
    if (trim_end_) text = WithoutTrailingBlanks(text);
    return text.empty() && !indent_empty_lines_ ? 0 : Blanks();
  }

  // The blanks and the rewritten text of `line`, left-trimmed.
  void WriteRewritten(Out& out, std::string_view line) {
    // Blanks and tabs at the end of the line as read add none to the result but a blank that
    // spacing writes behind an operator ("a=" gives "a = "), so without them the end of the
    // rewritten text holds at most a few blanks, and a piece need hold back no more.
    if (trim_end_) line = WithoutTrailingBlanks(line);
    // A line of bytes 0..32 alone rewrites to bytes 0..32 alone, which the trim drops.
    std::string_view text = Trimmed(line).empty() ? std::string_view() : line;
    if (piece_size_ == 0 || text.empty()) {
      if (!text.empty()) text = Trimmed(rewriter_.Rewrite(line));
      const std::size_t blanks = BlanksFor(text);
      out.Blanks(blanks);
      out.Text(text);
      return;
    }
    out.Blanks(Blanks());
    struct Forward final : PieceSink {
      Out& out;
      const bool trim_end;
      bool front = true;  // still in the bytes 0..32 that the left trim drops
      // Blanks and tabs at the end of the text so far: held back while they may end the line.
      std::string held;
      Forward(Out& o, bool t) : out(o), trim_end(t) {}
      void Piece(std::string_view text) override {
        if (front) {
          text = Trimmed(text);
          if (text.empty()) return;
          front = false;
        }
        if (!trim_end) {
          out.Text(text);
          return;
        }
        const std::string_view body = WithoutTrailingBlanks(text);
        if (!body.empty()) {
          if (!held.empty()) out.Text(held);
          held.clear();
          out.Text(body);
        }
        held.append(text.substr(body.size()));
        if (held.size() > kMostHeld) {  // blanks inside the line, not at its end
          out.Text(held);
          held.clear();
        }
      }
    } forward(out, trim_end_);
    forward.Piece(rewriter_.Rewrite(line, piece_size_, forward));
  }

  // More blanks at the end of a piece than a line without blanks at its end can end in.
  static constexpr std::size_t kMostHeld = 64;

  static std::string_view WithoutTrailingBlanks(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(0, end);
  }

  // The length of Spaces(width x level), at most INT32_MAX. The levels move by one per line, so
  // 64 bits hold them for any number of lines; a level beyond the 32-bit range gives the longest
  // indent (or none) all the same, so the product of at most 100 and 2^31 is exact in 64 bits.
  std::size_t Indent(std::int64_t level) const {
    const std::int64_t product =
        std::int64_t{width_} * std::clamp<std::int64_t>(level, INT32_MIN, INT32_MAX);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(product, 0, INT32_MAX));
  }

  const std::int32_t width_;
  const std::size_t piece_size_;
  const bool keep_controller_lines_;  // TControllerLines::Keep
  const bool data_file_;
  const bool trim_end_;            // TTrailingBlanks::Remove
  const bool indent_empty_lines_;  // an empty line gets the blanks of its levels
  const LineRewriter rewriter_;
  const ShapeReader reader_;
  LineLoopState loop_;
  std::optional<StructureCheck> check_;
  std::size_t checked_lines_ = 0;  // the number of the line in hand, counted for the check
  const std::span<const LineRange> ranges_;  // the lines that may change; empty for all
  std::size_t next_range_ = 0;
  std::size_t line_number_ = 0;  // of the line in hand, counted only with ranges
  std::string kept_;             // FormatLines: the text of a line that is written as it stands
};

}  // namespace brenvik
