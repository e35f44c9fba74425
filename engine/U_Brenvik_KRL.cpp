// FormatSourceFile and what it is made of: the word tables of the indentation step, the source
// file format, the line loop with block level and case level, and the two stages of the line
// pipeline on their own (engine/FastPipeline.cpp carries them out).
#include "engine/U_Brenvik_KRL.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/FastPipeline.h"
#include "engine/FileSteps.h"
#include "engine/WordTables.h"
#include "platform/Platform.h"

namespace brenvik {

namespace {

// Replaces each "%s" of `format`, in order, by the next argument.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

// ---- Source files --------------------------------------------------------------------------

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(pos));
      break;
    }
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

namespace {

// A path as it stands in a report: control characters escaped.
std::string Shown(const std::string& path) { return EscapeControlCharacters(path); }

// The reading half of FormatSourceFile: reports, existence test, and the file opened, locked and
// read whole (`file` holds it afterwards). `consume` takes the bytes read.
template <typename Consume>
bool ReadSource(const std::string& path, platform::SourceFile& file, ReportSink& sink,
                Consume&& consume) {
  sink.DebugLine(Format("Debug: Open file \"%s\".", {Shown(path)}));
  if (!platform::FileExists(path)) {
    ReportError(sink, Format("File \"%s\" do not exist!", {Shown(path)}));
    return false;
  }
  // A failure to read the file is reported here. What the file operations say on the way (a
  // wait for another program, a step the system refused) becomes a trace line, then and later.
  std::string error;
  std::string bytes;
  const platform::TraceFunction trace = [&sink](const std::string& text) {
    sink.DebugLine("Debug: " + text);
  };
  if (files::RunFileStep(error, [&] { return file.Open(path, bytes, trace); })) {
    consume(bytes);
    return true;
  }
  ReportError(sink, Format("Can not open file \"%s\". Message: %s", {Shown(path), error}));
  return false;
}

// Reports "Debug: Save file ..." for `path`, then runs `save`, a step on a file
// (files::RunFileStep); its failure is reported as one to save.
template <typename Save>
bool SaveReported(const std::string& path, ReportSink& sink, Save&& save) {
  sink.DebugLine(Format("Debug: Save file \"%s\".", {Shown(path)}));
  std::string error;
  if (files::RunFileStep(error, save)) return true;
  ReportError(sink, Format("Can not save file \"%s\". Message: %s", {Shown(path), error}));
  return false;
}

// True when `bytes` is already JoinLines(SplitLines(bytes)): every CR followed by LF, every LF
// preceded by CR, and a line end at the end unless empty.
bool IsInWrittenForm(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n == 0) return true;
  if (n < 2 || bytes[n - 2] != '\r' || bytes[n - 1] != '\n') return false;
  // Many bytes at a time: the LF bytes of a block must be exactly the bytes after CR bytes.
  std::size_t i = 0;
  bool mismatch = false;
  bool carry = false;  // the byte before the block is a CR
#if defined(__SSE2__)
  const __m128i cr_bytes = _mm_set1_epi8('\r');
  const __m128i lf_bytes = _mm_set1_epi8('\n');
  unsigned block_mismatch = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const auto cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr_bytes)));
    const auto lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf_bytes)));
    block_mismatch |= lf ^ (((cr << 1) | (carry ? 1u : 0u)) & 0xFFFFu);
    carry = (cr >> 15) != 0;
  }
  mismatch = block_mismatch != 0;
#endif
  bool previous_cr = carry;
  for (; i < n; ++i) {
    mismatch = mismatch || (bytes[i] == '\n') != previous_cr;
    previous_cr = bytes[i] == '\r';
  }
  return !mismatch;
}

// The lines of `bytes` as SplitLines cuts them, one at a time, without a list of lines. A copy
// goes on from where the original stands, so a look ahead is a copy.
class LineCursor {
 public:
  explicit LineCursor(std::string_view bytes)
      : bytes_(bytes), written_form_(IsInWrittenForm(bytes)) {
    if (!written_form_) {
      next_cr_ = bytes.find('\r');
      next_lf_ = bytes.find('\n');
    }
  }

  // The next line, or false after the last.
  bool Next(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    if (written_form_) {  // one search for CR per line
      const std::size_t end = bytes_.find('\r', pos_);
      line = bytes_.substr(pos_, end - pos_);
      pos_ = end + 2;
      return true;
    }
    // CR LF, a lone CR and a lone LF each end a line. The next CR and the next LF are each found
    // once and kept until the lines pass them, so the file is searched once for each.
    if (next_cr_ < pos_) next_cr_ = bytes_.find('\r', pos_);
    if (next_lf_ < pos_) next_lf_ = bytes_.find('\n', pos_);
    const std::size_t end = std::min({next_cr_, next_lf_, bytes_.size()});
    line = bytes_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  std::string_view bytes_;
  bool written_form_;
  std::size_t pos_ = 0;
  std::size_t next_cr_ = std::string_view::npos;
  std::size_t next_lf_ = std::string_view::npos;
};

}  // namespace

// ---- The line pipeline ---------------------------------------------------------------------

std::string RewriteLine(std::string_view line, const TSettings& settings) {
  // Operator spacing and the eight keyword tables, fused (engine/FastPipeline.h).
  std::string text;
  fast::RewriteLineInto(line, settings, text);
  return text;
}

std::string CapitalizeKeywords(std::string_view line, WordTable table, CapitalizationMode mode) {
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    const WordTable keywords = kCapCategories[t].keywords;
    if (keywords.data() == table.data() && keywords.size() == table.size()) {
      std::string text(line);
      fast::CapitalizeKeywordsInPlace(text, t, mode);
      return text;
    }
  }
  throw std::invalid_argument("CapitalizeKeywords: not the keyword table of a category");
}

std::string SpaceOperators(std::string_view line) {
  std::string text;
  fast::SpaceOperatorsInto(line, text);
  return text;
}

namespace {

// The word tables of the indentation step as one lookup: which of them hold a word.
enum IndentRole : unsigned {
  kBlockCloser = 1,
  kCaseCloser = 2,
  kBlockOpener = 4,
  kCaseOpener = 8,
  kGlobal = 16,       // GlobalWord
  kRoutineHead = 32,  // an entry of GlobalRoutineHeads
  kFoldOpener = 64,   // FoldOpener
  kFoldCloser = 128,  // FoldCloser
  kTimingHead = 256,  // the first word of an entry of TimingBlockWords
  kRegionOff = 512,   // (of a line, not a word) the marker that starts a protected region
  kRegionOn = 1024,   // the marker that ends it
};

class IndentWords {
 public:
  IndentWords() : upper_(UpperBytes()) {
    std::vector<std::pair<WordTable, IndentRole>> tables = {
        {BlockClosers, kBlockCloser},
        {CaseClosers, kCaseCloser},
        {BlockOpeners, kBlockOpener},
        {CaseOpeners, kCaseOpener},
        {WordTable(&GlobalWord, 1), kGlobal},
        {GlobalRoutineHeads, kRoutineHead},
        {WordTable(&FoldOpener, 1), kFoldOpener},
        {WordTable(&FoldCloser, 1), kFoldCloser},
        {SplineOpeners, kBlockOpener},
        {SplineClosers, kBlockCloser}};
    for (const TimingBlockWord& timing : TimingBlockWords)
      tables.emplace_back(WordTable(&timing.head, 1), kTimingHead);
    for (const auto& [table, role] : tables) {
      for (std::string_view entry : table) {
        std::string key(entry);
        platform::UpperBuff(key);
        if (key.size() > kMaxLength) throw std::length_error("indentation word too long");
        max_length_ = std::max(max_length_, key.size());
        lengths_by_first_[static_cast<unsigned char>(key[0])] |= 1u << key.size();
        auto& bucket = by_length_[key.size()];
        auto found = std::find_if(bucket.begin(), bucket.end(),
                                  [&key](const auto& e) { return e.first == key; });
        if (found == bucket.end()) found = bucket.insert(bucket.end(), {key, 0u});
        found->second |= role;
      }
    }
  }

  // The length of the longest entry: a longer word has no role.
  static constexpr std::size_t kMaxLength = 15;
  std::size_t MaxLength() const { return max_length_; }

  // The roles of `word`: bit r set when IsInList finds it in the table of role r.
  unsigned Roles(std::string_view word) const {
    const std::array<unsigned char, 256>& upper = upper_;
    // Most words are in no table and stop here.
    if (word.empty() || word.size() > kMaxLength ||
        (lengths_by_first_[upper[static_cast<unsigned char>(word[0])]] >> word.size() & 1u) == 0)
      return 0;
    for (const auto& [entry, roles] : by_length_[word.size()]) {
      std::size_t i = 0;
      while (i < word.size() &&
             static_cast<unsigned char>(entry[i]) == upper[static_cast<unsigned char>(word[i])])
        ++i;
      if (i == word.size()) return roles;
    }
    return 0;
  }

 private:
  // The upper-cased entries with their roles, by length.
  std::array<std::vector<std::pair<std::string, unsigned>>, kMaxLength + 1> by_length_;
  // Per upper-cased first byte: bit n set when an entry of n bytes starts with it.
  std::array<std::uint32_t, 256> lengths_by_first_{};
  std::size_t max_length_ = 0;
  const std::array<unsigned char, 256>& upper_;  // UpperBytes
};

const IndentWords& GetIndentWords() {
  static const IndentWords words;
  return words;
}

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
  explicit ShapeReader(bool spacing) : spacing_(spacing), words_(GetIndentWords()) {}

  // The roles of the line: kBlockCloser and kBlockOpener for code blocks (both for ELSE and
  // "TIME_BLOCK PART"), kCaseCloser and kCaseOpener for the case level, kFoldOpener or
  // kFoldCloser, or kRegionOff or kRegionOn for a marker line. `in_region`: the line follows a
  // line that opened a protected region, so it is not spaced.
  // `blanks` is set to the number of blanks and tabs in front of the line.
  unsigned Shape(std::string_view line, bool in_region, std::size_t& blanks) const {
    const auto* in = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t n = line.size();
    std::size_t i = 0;
    while (i < n && (in[i] == ' ' || in[i] == '\t')) ++i;
    blanks = i;
    while (i < n && in[i] <= 32) ++i;
    if (i == n) return 0;
    const bool comment = in[i] == ';';
    if (comment) {
      if (const unsigned marker = RegionMarker(line.substr(i))) return marker;
    }
    const std::array<bool, 256>& end =
        spacing_ && !comment && !in_region ? SpacedWordEnd() : PlainWordEnd();
    // A ";" in front is the first byte of the word: ";FOLD", ";ENDFOLD".
    const std::size_t first_end = WordEnd(in, n, i, i + (comment ? 1 : 0), end);
    if (first_end == kTooLong) return 0;
    const std::string_view first = line.substr(i, first_end - i);
    const unsigned roles = words_.Roles(first);
    if (roles & (kFoldOpener | kFoldCloser)) return roles & (kFoldOpener | kFoldCloser);
    if (roles & (kGlobal | kTimingHead)) {
      // The word behind the blanks and tabs decides.
      std::size_t from = first_end;
      while (from < n && (in[from] == ' ' || in[from] == '\t')) ++from;
      const std::size_t second_end = WordEnd(in, n, from, from, end);
      if (second_end == kTooLong) return 0;
      const std::string_view second = line.substr(from, second_end - from);
      if (roles & kGlobal) {
        const unsigned head = words_.Roles(second);
        return (head & kRoutineHead) ? head & (kBlockOpener | kCaseOpener) : 0;
      }
      for (const TimingBlockWord& timing : TimingBlockWords) {
        if (platform::IsEqualText(first, timing.head) &&
            platform::IsEqualText(second, timing.second))
          return (timing.closes ? kBlockCloser : 0u) | (timing.opens ? kBlockOpener : 0u);
      }
      return 0;
    }
    return roles & (kBlockCloser | kBlockOpener | kCaseCloser | kCaseOpener);
  }

 private:
  static constexpr std::size_t kTooLong = std::string_view::npos;

  // The end of the word that begins at in[start] (the scan starts at in[from]), or kTooLong
  // when it is longer than every word of the tables.
  std::size_t WordEnd(const unsigned char* in, std::size_t n, std::size_t start, std::size_t from,
                      const std::array<bool, 256>& end) const {
    const std::size_t limit = std::min(n, start + words_.MaxLength() + 1);
    std::size_t j = from;
    while (j < limit && !end[in[j]]) ++j;
    return j - start > words_.MaxLength() ? kTooLong : j;
  }

  // kRegionOff or kRegionOn when `text` (from its ";") is a marker of a protected region:
  // RegionWord, ":" and RegionOff or RegionOn, in any letter case, with blanks and tabs allowed
  // behind the ";", around the ":" and at the end; else 0.
  static unsigned RegionMarker(std::string_view text) {
    std::size_t k = 1;
    const auto blanks = [&] {
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t')) ++k;
    };
    const auto word = [&](std::string_view w) {
      if (text.size() - k < w.size() || !platform::IsEqualText(text.substr(k, w.size()), w))
        return false;
      k += w.size();
      return true;
    };
    blanks();
    if (!word(RegionWord)) return 0;
    blanks();
    if (k == text.size() || text[k] != ':') return 0;
    ++k;
    blanks();
    const unsigned marker = word(RegionOff) ? kRegionOff : word(RegionOn) ? kRegionOn : 0u;
    blanks();
    return k == text.size() ? marker : 0;
  }

  // Per byte value: true where a word of the indentation step ends: the separators and ";" (a
  // ";" that is not the line's first byte ends a word, so that "END;(main)" is END and
  // ";ENDFOLD;(x)" is ;ENDFOLD).
  static const std::array<bool, 256>& PlainWordEnd() {
    static const std::array<bool, 256> bytes = [] {
      std::array<bool, 256> b = SeparatorBytes();
      b[static_cast<unsigned char>(';')] = true;
      return b;
    }();
    return bytes;
  }
  // The same for a line that is spaced: also "/" and the placeholder bytes, which operator
  // spacing writes with a blank in front.
  static const std::array<bool, 256>& SpacedWordEnd() {
    static const std::array<bool, 256> bytes = [] {
      std::array<bool, 256> b = PlainWordEnd();
      for (unsigned char c : {'/', '\xF0', '\xF2', '\xF3', '\xF7'}) b[c] = true;
      return b;
    }();
    return bytes;
  }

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

CodeStep CodeStepOf(unsigned shape, std::int64_t open_blocks) {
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

// The lines of a list from an index on, for a look ahead.
struct ListLines {
  const std::vector<std::string>* lines;
  std::size_t next;
  bool Next(std::string_view& line) {
    if (next >= lines->size()) return false;
    line = (*lines)[next++];
    return true;
  }
};

// The bytes 0..32 in front of `text` removed: the left trim of stage 3.
std::string_view Trimmed(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  return text.substr(start);
}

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
  LineFormatter(const TSettings& settings, std::size_t piece_size)
      : width_(std::clamp<std::int32_t>(settings.IndentWidth, -100, 100)),
        piece_size_(piece_size),
        rewriter_(settings),
        reader_(settings.SpacingOperators) {}

  // Formats `line` into `out` (no line end). `ahead()` gives the lines after it; it is called
  // only at a fold opener whose decision is not planned yet.
  template <typename Ahead>
  void Format(std::string_view line, Out& out, Ahead&& ahead) {
    std::size_t blanks;  // blanks and tabs in front
    const unsigned shape = reader_.Shape(line, region_.open, blanks);
    const bool as_read = region_.Take(shape);

    const CodeStep step = CodeStepOf(shape, open_blocks_);
    if (step.closes) --open_blocks_;
    bool keep_case = false;  // a fold marker of an inline form
    if ((shape & kFoldCloser) && !folds_.empty()) {
      const std::uint8_t fold = folds_.back();
      folds_.pop_back();
      if (fold & kAddsLevel) --fold_levels_;
      keep_case = (fold & kInlineForm) != 0;
    }
    if (shape & kCaseCloser) case_level_ = std::max<std::int64_t>(case_level_ - 1, 0);
    std::uint8_t opened = 0;  // the fold this line opens
    if (shape & kFoldOpener) {
      if (!plan_.Pending()) plan_.Plan(reader_, open_blocks_, region_, ahead());
      if (plan_.Next()) opened |= kAddsLevel;
      if (line.find(InlineFormMark) != std::string_view::npos) opened |= kInlineForm;
      keep_case = (opened & kInlineForm) != 0;
    }

    if (as_read) {
      Write(out, 0, line);
    } else if (keep_case) {
      // A fold line is a comment line: the first two stages would change only its marker.
      Write(out, Blanks(), Trimmed(line));
    } else {
      // Blanks and tabs in front are separators: without them the rewritten text is the same
      // apart from blanks in front, which the trim drops anyway. (Other bytes up to 32 may be
      // part of the first word, which then keeps its letter case.)
      WriteRewritten(out, line.substr(blanks));
    }

    if (step.opens) ++open_blocks_;
    if (shape & kFoldOpener) {
      folds_.push_back(opened);
      if (opened & kAddsLevel) ++fold_levels_;
    }
    if (shape & kCaseOpener) ++case_level_;
  }

 private:
  enum FoldBits : std::uint8_t { kAddsLevel = 1, kInlineForm = 2 };

  // The blanks in front of the line at the current levels.
  std::size_t Blanks() const { return Indent(open_blocks_ + fold_levels_) + Indent(case_level_); }

  // `blanks` blanks and `text`, which is not rewritten (it may lie in the line itself).
  void Write(Out& out, std::size_t blanks, std::string_view text) {
    if (piece_size_ == 0) {  // the line is written over: keep the text first
      kept_.assign(text);
      text = kept_;
    }
    out.Blanks(blanks);
    out.Text(text);
  }

  // The blanks and the rewritten text of `line`, left-trimmed.
  void WriteRewritten(Out& out, std::string_view line) {
    if (piece_size_ == 0) {
      const std::string_view text = Trimmed(rewriter_.Rewrite(line));
      out.Blanks(Blanks());
      out.Text(text);
      return;
    }
    out.Blanks(Blanks());
    struct Forward final : fast::PieceSink {
      Out& out;
      bool front = true;  // still in the bytes 0..32 that the left trim drops
      explicit Forward(Out& o) : out(o) {}
      void Piece(std::string_view text) override {
        if (front) {
          text = Trimmed(text);
          if (text.empty()) return;
          front = false;
        }
        out.Text(text);
      }
    } forward(out);
    forward.Piece(rewriter_.Rewrite(line, piece_size_, forward));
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
  const fast::LineRewriter rewriter_;
  const ShapeReader reader_;
  std::int64_t open_blocks_ = 0;     // code blocks
  std::int64_t fold_levels_ = 0;     // open folds that add a level
  std::vector<std::uint8_t> folds_;  // the open folds, FoldBits each
  std::int64_t case_level_ = 0;
  RegionState region_;
  FoldPlan plan_;
  std::string kept_;  // FormatLines: the text of a line that is written as it stands
};

// The result of FormatLines for one line, written over it after its first `keep` bytes. The
// formatter asks for the blanks first, once, and by then has the text in scratch space.
struct LineOut {
  std::string* line;
  std::size_t keep;
  void Blanks(std::size_t n) {
    line->resize(keep);
    line->append(n, ' ');
  }
  void Text(std::string_view bytes) { line->append(bytes); }
};

// The result of FormatText: a buffer handed to the sink whenever it is full.
class BufferOut {
 public:
  BufferOut(ByteSink& sink, std::size_t capacity)
      : sink_(sink), capacity_(std::max<std::size_t>(capacity, 1)), data_(new char[capacity_]) {}

  void Blanks(std::size_t n) {
    while (n > 0) {
      if (size_ == capacity_) Flush();
      const std::size_t take = std::min(n, capacity_ - size_);
      std::memset(data_.get() + size_, ' ', take);
      size_ += take;
      n -= take;
    }
  }
  void Text(std::string_view bytes) {
    if (bytes.size() <= capacity_ - size_) {
      if (!bytes.empty()) std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
      size_ += bytes.size();
      return;
    }
    Flush();
    if (bytes.size() >= capacity_) {  // a long stretch goes on as it is
      sink_.Write(bytes);
      return;
    }
    std::memcpy(data_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
  }
  void Flush() {
    if (size_ == 0) return;
    sink_.Write(std::string_view(data_.get(), size_));
    size_ = 0;
  }

 private:
  ByteSink& sink_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

}  // namespace

void FormatLines(std::vector<std::string>& lines, const TSettings& settings) {
  LineFormatter<LineOut> formatter(settings, 0);
  // The file's byte-order mark stays in front of the first line and is not formatted.
  const std::size_t mark =
      !lines.empty() && lines[0].starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t keep = i == 0 ? mark : 0;
    LineOut out{&lines[i], keep};
    formatter.Format(std::string_view(lines[i]).substr(keep), out, [&lines, i] {
      return ListLines{&lines, i + 1};
    });
  }
}

void FormatText(std::string_view bytes, const TSettings& settings, ByteSink& sink,
                const FormatBufferSizes& sizes) {
  // A small file needs no buffer larger than its result is likely to be.
  BufferOut out(sink, std::min(sizes.output, bytes.size() + bytes.size() / 4 + 4096));
  LineFormatter<BufferOut> formatter(settings, std::max<std::size_t>(sizes.piece, 1));
  const bool only_mark = bytes == ByteOrderMark;
  if (bytes.starts_with(ByteOrderMark)) {  // the file's, not the first line's
    out.Text(ByteOrderMark);
    bytes.remove_prefix(ByteOrderMark.size());
  }
  LineCursor cursor(bytes);
  const auto format = [&](std::string_view line) {
    formatter.Format(line, out, [&cursor] { return cursor; });
    out.Text("\r\n");
  };
  if (only_mark) format(bytes);  // the mark alone is a line of its own
  std::string_view line;
  while (cursor.Next(line)) format(line);
  out.Flush();
}

std::string_view LineEndOf(std::string_view bytes, TLineEnd line_end) {
  static constexpr std::string_view kCRLF = "\r\n", kLF = "\n", kCR = "\r";
  switch (line_end) {
    case TLineEnd::LF:
      return kLF;
    case TLineEnd::Keep: {
      const std::size_t end = bytes.find_first_of("\r\n");
      if (end == std::string_view::npos) return kCRLF;
      if (bytes[end] == '\n') return kLF;
      return end + 1 < bytes.size() && bytes[end + 1] == '\n' ? kCRLF : kCR;
    }
    default:
      return kCRLF;
  }
}

namespace {

// Hands a text of FormatText on with another line end. Its lines hold no CR and no LF (they were
// cut at both), so every CR LF in it is a line end: for LF each CR is dropped, for a lone CR each
// LF. The text goes on in pieces of up to `capacity` bytes; a long line between two line ends
// goes on as it is.
class LineEndSink final : public ByteSink {
 public:
  LineEndSink(ByteSink& sink, char drop, std::size_t capacity)
      : sink_(sink), drop_(drop), capacity_(std::max<std::size_t>(capacity, 1)) {
    buffer_.reserve(capacity_);
  }
  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const void* found = std::memchr(bytes.data(), drop_, bytes.size());
      const std::size_t keep =
          found == nullptr ? bytes.size() : static_cast<const char*>(found) - bytes.data();
      Put(bytes.substr(0, keep));
      bytes.remove_prefix(found == nullptr ? keep : keep + 1);
    }
  }
  void Flush() {
    if (buffer_.empty()) return;
    sink_.Write(buffer_);
    buffer_.clear();
  }

 private:
  void Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > capacity_) {
      Flush();
      if (bytes.size() >= capacity_) {
        sink_.Write(bytes);
        return;
      }
    }
    buffer_.append(bytes);
  }

  ByteSink& sink_;
  const char drop_;
  const std::size_t capacity_;
  std::string buffer_;
};

}  // namespace

void FormatSourceText(std::string_view bytes, const TSettings& settings, ByteSink& sink,
                      const FormatBufferSizes& sizes) {
  const std::string_view line_end = LineEndOf(bytes, settings.LineEnd);
  if (line_end == "\r\n") {
    FormatText(bytes, settings, sink, sizes);
    return;
  }
  LineEndSink converted(sink, line_end == "\n" ? '\r' : '\n',
                        std::min(sizes.output, bytes.size() + bytes.size() / 4 + 4096));
  FormatText(bytes, settings, converted, sizes);
  converted.Flush();
}

// ---- FormatSourceFile ----------------------------------------------------------------------

bool FormatSourceFile(const std::string& path, const TSettings& settings, ReportSink& sink,
                      const FormatBufferSizes& sizes) {
  platform::SourceFile file;
  // The file as read: the backup's text, the lines to format, and the text that goes back into
  // the file if writing it in place fails.
  std::string bytes;
  if (!ReadSource(path, file, sink, [&bytes](std::string& read) { bytes = std::move(read); })) {
    return false;
  }
  if (settings.Backup) {
    const std::string backup = path + "~";
    const bool backed_up =
        SaveReported(backup, sink, [&] { return file.WriteBackup(backup, bytes); });
    if (!backed_up) return false;  // the file itself stays untouched
  }

  sink.DebugLine(Format("Debug: Process file \"%s\".", {Shown(path)}));
  // The result goes into the file as it is made. Only a file written in place needs its size
  // first, to reserve the space: it is formatted twice.
  const auto formatted_size = [&] {
    files::CountingSink counter;
    FormatSourceText(bytes, settings, counter, sizes);
    return counter.size;
  };
  // A failure to write is reported here; on it the file keeps its text as read, and the backup
  // holds it too. Exhausted memory propagates (files::RunFileStep), and the FileRewrite, undone,
  // leaves the file as read all the same.
  sink.DebugLine(Format("Debug: Save file \"%s\".", {Shown(path)}));
  std::string error;
  platform::FileRewrite rewrite;
  bool saved = files::RunFileStep(error, [&] {
    return file.BeginRewrite(bytes, formatted_size, rewrite,
                             platform::SourceFile::InPlace::OnlyWithBackup);
  });
  if (saved) {
    files::RewriteSink writer(rewrite, error);
    try {
      FormatSourceText(bytes, settings, writer, sizes);
    } catch (const files::Stopped&) {
      saved = false;
    }
  }
  if (saved) saved = files::RunFileStep(error, [&] { return rewrite.Finish(); });
  if (!saved) {
    ReportError(sink, Format("Can not save file \"%s\". Message: %s", {Shown(path), error}));
  }
  sink.DebugLine(Format("Debug: Done file \"%s\".", {Shown(path)}));
  return saved;
}

bool FormatSourceFile(const std::string& path) {
  return FormatSourceFile(path, Settings, BoundReportSink());
}

}  // namespace brenvik
