// How the indentation step reads a line: the roles of its first words in the word tables. See
// LineFormatter.h.
#include "engine/LineFormatter.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/WordTables.h"
#include "platform/casemap.h"

namespace brenvik {

// The word tables of the indentation step as one lookup: which of them hold a word.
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
        {SplineClosers, kBlockCloser},
        {WordTable(&DataOpener, 1), kDataOpener},
        {WordTable(&DataCloser, 1), kDataCloser}};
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

namespace {

const IndentWords& GetIndentWords() {
  static const IndentWords words;
  return words;
}

constexpr std::size_t kTooLong = std::string_view::npos;

// kRegionOff or kRegionOn when `text` (from its ";") is a marker of a protected region:
// RegionWord, ":" and RegionOff or RegionOn, in any letter case, with blanks and tabs allowed
// behind the ";", around the ":" and at the end; else 0.
[[gnu::always_inline]] inline unsigned RegionMarker(std::string_view text) {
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
const std::array<bool, 256>& PlainWordEnd() {
  static const std::array<bool, 256> bytes = [] {
    std::array<bool, 256> b = SeparatorBytes();
    b[static_cast<unsigned char>(';')] = true;
    return b;
  }();
  return bytes;
}
// The same for a line that is spaced: also "/" and the placeholder bytes, which operator
// spacing writes with a blank in front.
const std::array<bool, 256>& SpacedWordEnd() {
  static const std::array<bool, 256> bytes = [] {
    std::array<bool, 256> b = PlainWordEnd();
    for (unsigned char c : {'/', '\xF0', '\xF2', '\xF3', '\xF7'}) b[c] = true;
    return b;
  }();
  return bytes;
}

}  // namespace

ShapeReader::ShapeReader(bool spacing) : spacing_(spacing), words_(GetIndentWords()) {}

unsigned ShapeReader::Shape(std::string_view line, bool in_region, std::size_t& blanks) const {
  return ShapeOf<false>(line, in_region, blanks, nullptr, nullptr);
}

template <bool kWords>
unsigned ShapeReader::ShapeOf(std::string_view line, bool in_region, std::size_t& blanks,
                              std::string_view* first_out, std::string_view* second_out) const {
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
  if constexpr (kWords) *first_out = first;
  const unsigned roles = words_.Roles(first);
  if (roles & (kFoldOpener | kFoldCloser)) return roles & (kFoldOpener | kFoldCloser);
  if (roles & (kGlobal | kTimingHead)) {
    // The word behind the blanks and tabs decides.
    std::size_t from = first_end;
    while (from < n && (in[from] == ' ' || in[from] == '\t')) ++from;
    const std::size_t second_end = WordEnd(in, n, from, from, end);
    if (second_end == kTooLong) return 0;
    const std::string_view second = line.substr(from, second_end - from);
    if constexpr (kWords) *second_out = second;
    if (roles & kGlobal) {
      const unsigned head = words_.Roles(second);
      return (head & kRoutineHead) ? (head & (kBlockOpener | kCaseOpener)) | kStartsRoutine : 0;
    }
    for (const TimingBlockWord& timing : TimingBlockWords) {
      if (platform::IsEqualText(first, timing.head) && platform::IsEqualText(second, timing.second))
        return (timing.closes ? kBlockCloser : 0u) | (timing.opens ? kBlockOpener : 0u);
    }
    return 0;
  }
  return (roles &
          (kBlockCloser | kBlockOpener | kCaseCloser | kCaseOpener | kDataOpener | kDataCloser)) |
         ((roles & (kRoutineHead | kDataOpener)) ? kStartsRoutine : 0u);
}

// The end of the word that begins at in[start] (the scan starts at in[from]), or kTooLong
// when it is longer than every word of the tables.
std::size_t ShapeReader::WordEnd(const unsigned char* in, std::size_t n, std::size_t start,
                                 std::size_t from, const std::array<bool, 256>& end) const {
  const std::size_t limit = std::min(n, start + words_.MaxLength() + 1);
  std::size_t j = from;
  while (j < limit && !end[in[j]]) ++j;
  return j - start > words_.MaxLength() ? kTooLong : j;
}

template unsigned ShapeReader::ShapeOf<true>(std::string_view, bool, std::size_t&,
                                             std::string_view*, std::string_view*) const;

}  // namespace brenvik
