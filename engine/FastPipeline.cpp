// The line pipeline in one pass over a line. Why this equals the passes one by one is explained
// in FastPipeline.h.
#include "engine/FastPipeline.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace brenvik::fast {

static_assert(KeywordTablesProblem() == nullptr,
              "the keyword tables break a rule the one-pass recasing relies on");

namespace {

// ---- Byte classes, built from the engine's own tables --------------------------------------

enum ByteClass : std::uint8_t {
  kWordByte,     // no separator: part of a word, copied as it is
  kPlain,        // a separator copied as it is
  kBlank,        // " ": runs of it collapse in code
  kRunOperator,  // "<", ">", "=": the bytes of the two-character operators
  kSpacedByte,   // "*", "/": a blank on each side
  kComma,        // ",": a blank behind it
  kSemicolon,    // ";": the first one starts the comment
  kPlaceholder,  // F0, F2, F3, F7: a two-character operator with a blank on each side
  kQuote,        // a double or a single quote
  kCloseParen,   // ")": may start one of the OR/AND forms
};

struct Classes {
  std::array<ByteClass, 256> spacing{};
  std::array<std::uint8_t, 256> quote{};  // 1 for a double quote, 2 for a single one, else 0
  std::array<bool, 256> separator{};
  std::array<unsigned char, 256> upper{};
};

Classes BuildClasses() {
  Classes c;
  for (int b = 0; b < 256; ++b) {
    const char ch = static_cast<char>(b);
    const std::string_view text(&ch, 1);
    c.separator[b] = IsInList(text, Separators);
    c.upper[b] = platform::UpperChar(static_cast<unsigned char>(b));
    c.quote[b] = b == '"' ? 1 : b == '\'' ? 2 : 0;
    ByteClass k = c.separator[b] ? kPlain : kWordByte;
    switch (b) {
      case ' ':
        k = kBlank;
        break;
      case '<':
      case '>':
      case '=':
        k = kRunOperator;
        break;
      case '*':
      case '/':
        k = kSpacedByte;
        break;
      case ',':
        k = kComma;
        break;
      case ';':
        k = kSemicolon;
        break;
      case 0xF0:
      case 0xF2:
      case 0xF3:
      case 0xF7:
        k = kPlaceholder;
        break;
      case ')':
        k = kCloseParen;
        break;
      default:
        break;
    }
    if (c.quote[b] != 0) k = kQuote;
    c.spacing[b] = k;
  }
  return c;
}

// Built at start-up from tables that are constants, so it is ready before any caller.
const Classes kClasses = BuildClasses();

// ---- Scratch space reused from line to line -------------------------------------------------

struct Scratch {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::string run;  // a run of "<", ">", "=" going through passes 1 to 4

  char* Ensure(std::size_t n) {
    if (n > capacity) {
      std::size_t grown = capacity < 256 ? 256 : capacity;
      while (grown < n) grown *= 2;
      data = std::make_unique<char[]>(grown);
      capacity = grown;
    }
    return data.get();
  }
};

Scratch& GetScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// ---- Keywords ------------------------------------------------------------------------------

struct Keyword {
  std::array<char, kMaxKeyword> upper{};  // the entry upper-cased, zero-padded: the lookup key
  std::array<char, kMaxKeyword> lower{};
  std::uint8_t length = 0;
  std::uint8_t table = 0;  // index in kCapCategories
};

struct KeywordIndex {
  static constexpr std::size_t kSlots = 512;
  std::vector<Keyword> keywords;
  std::array<std::int16_t, kSlots> slots{};  // index into keywords, -1 when empty
  // Per byte value: bit n set when a keyword of n bytes starts with a byte that upper-cases
  // like this one. Most words of a line are no keyword and stop here.
  std::array<std::uint16_t, 256> lengths_by_first{};

  static std::uint64_t Load(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static std::size_t Hash(const char* key, std::size_t length) {
    const std::uint64_t h =
        (Load(key) * 0x9E3779B97F4A7C15ULL) ^ (Load(key + 8) * 0xC2B2AE3D27D4EB4FULL) ^ length;
    return static_cast<std::size_t>((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ULL >> 55) & (kSlots - 1);
  }
  // The keyword whose upper-cased text is `key` (zero-padded to kMaxKeyword), or nullptr.
  const Keyword* Find(const char* key, std::size_t length) const {
    for (std::size_t s = Hash(key, length);; s = (s + 1) & (kSlots - 1)) {
      const std::int16_t k = slots[s];
      if (k < 0) return nullptr;
      const Keyword& kw = keywords[static_cast<std::size_t>(k)];
      if (kw.length == length && Load(kw.upper.data()) == Load(key) &&
          Load(kw.upper.data() + 8) == Load(key + 8))
        return &kw;
    }
  }
};

// The keywords of the eight tables, each once: KeywordTablesProblem holds for them (checked
// above), so every entry is a whole word of its own and none stands twice.
KeywordIndex BuildKeywordIndex() {
  KeywordIndex x;
  x.slots.fill(-1);
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) {
    for (std::string_view entry : kCapCategories[t].keywords) {
      Keyword kw;
      std::string upper(entry), lower(entry);
      platform::UpperBuff(upper);
      platform::LowerBuff(lower);
      std::memcpy(kw.upper.data(), upper.data(), upper.size());
      std::memcpy(kw.lower.data(), lower.data(), lower.size());
      kw.length = static_cast<std::uint8_t>(entry.size());
      kw.table = static_cast<std::uint8_t>(t);
      assert(x.Find(kw.upper.data(), kw.length) == nullptr);
      x.keywords.push_back(kw);
      std::size_t s = KeywordIndex::Hash(kw.upper.data(), kw.length);
      while (x.slots[s] >= 0) s = (s + 1) & (KeywordIndex::kSlots - 1);
      x.slots[s] = static_cast<std::int16_t>(x.keywords.size() - 1);
      for (int b = 0; b < 256; ++b) {
        if (kClasses.upper[b] == static_cast<unsigned char>(kw.upper[0]))
          x.lengths_by_first[b] |= static_cast<std::uint16_t>(1u << kw.length);
      }
    }
  }
  return x;
}

const KeywordIndex kKeywords = BuildKeywordIndex();

using Modes = std::array<CapitalizationMode, kCapCategories.size()>;

bool IsActive(CapitalizationMode m) {
  return m == CapitalizationMode::Uppercase || m == CapitalizationMode::Lowercase;
}

bool AnyActive(const Modes& modes) { return std::any_of(modes.begin(), modes.end(), IsActive); }

Modes ModesOf(const TSettings& s) {
  Modes modes;
  for (std::size_t t = 0; t < kCapCategories.size(); ++t) modes[t] = s.*kCapCategories[t].field;
  return modes;
}

// Gives the whole word word[0, length), which stands in code, the letter case of its keyword
// when an entry of a table with an active mode matches it.
inline void Recase(char* word, std::size_t length, const Modes& modes) {
  const auto first = static_cast<unsigned char>(word[0]);
  if (length >= kMaxKeyword || (kKeywords.lengths_by_first[first] >> length & 1u) == 0) return;
  alignas(8) char key[kMaxKeyword] = {};
  for (std::size_t k = 0; k < length; ++k)
    key[k] = static_cast<char>(kClasses.upper[static_cast<unsigned char>(word[k])]);
  if (const Keyword* kw = kKeywords.Find(key, length)) {
    const CapitalizationMode mode = modes[kw->table];
    if (mode == CapitalizationMode::Uppercase)
      std::memcpy(word, kw->upper.data(), length);
    else if (mode == CapitalizationMode::Lowercase)
      std::memcpy(word, kw->lower.data(), length);
  }
}

// The eight keyword passes over text[0, n), in place: every whole word in code that an entry
// of a table with an active mode matches gets that entry in the mode's letter case.
void CapitalizeCode(char* text, std::size_t n, const Modes& modes) {
  const Classes& cls = kClasses;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // A word that starts behind the first ";" is comment; one that starts on it is not.
  const void* semicolon = n ? std::memchr(text, ';', n) : nullptr;
  const std::size_t last_start =
      semicolon ? static_cast<std::size_t>(static_cast<const char*>(semicolon) - text) : n;
  std::uint8_t open = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = in[i];
    if (cls.separator[c]) {
      if (cls.quote[c] != 0) open ^= static_cast<std::uint8_t>(1u << (cls.quote[c] - 1));
      ++i;
      continue;
    }
    if (i > last_start) return;
    std::size_t j = i + 1;
    while (j < n && !cls.separator[in[j]]) ++j;
    if (open == 0) Recase(text + i, j - i, modes);
    i = j;
  }
}

// ---- Operator spacing ----------------------------------------------------------------------

// The operator a placeholder byte stands for (passes 12 to 15).
const char* PlaceholderOperator(unsigned char b) {
  switch (b) {
    case 0xF2:
      return ">=";
    case 0xF3:
      return "<=";
    case 0xF7:
      return "<>";
    default:
      return "==";  // 0xF0
  }
}

// Passes 1 to 4 on a run of "<", ">" and "=" of three or more bytes, as written: each pattern
// replaced left to right without overlaps, on the result of the pass before.
void RunThroughPlaceholderPasses(std::string& run) {
  static constexpr struct {
    char first, second;
    char placeholder;
  } kPasses[] = {{'>', '=', '\xF2'}, {'<', '=', '\xF3'}, {'<', '>', '\xF7'}, {'=', '=', '\xF0'}};
  for (const auto& pass : kPasses) {
    std::size_t w = 0;
    std::size_t i = 0;
    while (i < run.size()) {
      if (i + 1 < run.size() && run[i] == pass.first && run[i + 1] == pass.second) {
        run[w++] = pass.placeholder;
        i += 2;
      } else {
        run[w++] = run[i++];
      }
    }
    run.resize(w);
  }
}

// The length of the one of the six texts of passes 16 to 21 that starts at in[i] (a ")"), in
// any letter case, or 0 when none does; `is_and` tells which word it holds.
std::size_t LogicalFormAt(const unsigned char* in, std::size_t n, std::size_t i, bool& is_and) {
  const auto at = [&](std::size_t k) -> unsigned char { return k < n ? kClasses.upper[in[k]] : 0; };
  const bool blank_before = at(i + 1) == ' ';
  const std::size_t j = i + 1 + (blank_before ? 1 : 0);
  std::size_t k = 0;
  if (at(j) == 'O' && at(j + 1) == 'R')
    k = j + 2;
  else if (at(j) == 'A' && at(j + 1) == 'N' && at(j + 2) == 'D')
    k = j + 3;
  if (k == 0) return 0;
  is_and = k - j == 3;
  if (at(k) == '(') return k + 1 - i;                                       // ")OR(" ") OR("
  if (!blank_before && at(k) == ' ' && at(k + 1) == '(') return k + 2 - i;  // ")OR ("
  return 0;
}

// Writes RewriteLine of in[0, n) with operator spacing on to `w`, which must have room for
// 4 * n + 2 bytes (no byte turns into more than four), and returns the end of what it wrote.
// With `modes` null, writes SpaceOperators alone.
//
// Passes 16 to 21 happen here too: the six texts they search for never overlap one another
// (each holds one ")", at its start, and at most one of them starts at any ")"), none of them
// can match across the text another one writes, and the passes before them leave such a text
// exactly as it stood in the line (their own texts hold no letter, and a blank they write is
// followed by an operator). So each of these passes replaces the texts that stand in the code
// part of the line as given, and they are replaced on the way.
//
// So does keyword capitalization: the words of the spaced line's code part are the runs of
// word bytes of the line's code part (every byte that ends such a run is written as, or after,
// a separator), the slash that passes 7 puts between blanks, the OR and AND that passes 16 to
// 21 write, and the word that starts at the comment's ";".
char* SpaceAndCapitalize(const unsigned char* in, std::size_t n, char* w, const Modes* modes,
                         Scratch& scratch) {
  const Classes& cls = kClasses;
  bool blank = false;           // the last byte written is a blank in code
  const auto put_blank = [&] {  // pass 22: a blank after a blank in code is dropped
    if (!blank) *w++ = ' ';
    blank = true;
  };
  const auto put = [&](char c) {
    *w++ = c;
    blank = false;
  };
  const auto put_spaced = [&](unsigned char c) {  // passes 5 to 9 and 12 to 15
    put_blank();
    if (cls.spacing[c] == kPlaceholder) {
      const char* op = PlaceholderOperator(c);
      *w++ = op[0];
      *w++ = op[1];
    } else {
      *w++ = static_cast<char>(c);
    }
    blank = false;
    put_blank();
  };

  std::size_t i = 0;
  while (i < n) {  // in code
    unsigned char c = in[i];
    switch (cls.spacing[c]) {
      case kWordByte: {
        char* const word = w;
        do {
          *w++ = static_cast<char>(c);
          if (++i == n) break;
          c = in[i];
        } while (cls.spacing[c] == kWordByte);
        blank = false;
        if (modes != nullptr) Recase(word, static_cast<std::size_t>(w - word), *modes);
        break;
      }
      case kPlain:
        put(static_cast<char>(c));
        ++i;
        break;
      case kBlank:
        put_blank();
        ++i;
        break;
      case kSpacedByte:
      case kPlaceholder:
        put_spaced(c);
        ++i;
        break;
      case kComma:
        put(',');
        put_blank();
        ++i;
        break;
      case kSemicolon: {  // the comment's ";": a blank in front, then the comment as it is
        put_blank();
        char* const word = w;
        std::memcpy(w, in + i, n - i);
        w += n - i;
        if (modes != nullptr) {  // ";fold" and ";endfold" are words that start on it
          std::size_t length = 1;
          while (i + length < n && !cls.separator[in[i + length]]) ++length;
          Recase(word, length, *modes);
        }
        return w;
      }
      case kQuote: {  // a literal starts: copied up to its end, or up to the first ";"
        // Bit 0 set: an odd number of double quotes so far, bit 1 of single quotes. Both are
        // counted on their own.
        auto open = static_cast<std::uint8_t>(1u << (cls.quote[c] - 1));
        put(static_cast<char>(c));
        while (++i < n) {
          c = in[i];
          const ByteClass k = cls.spacing[c];
          if (k == kSemicolon) {  // the comment, which starts inside the literal
            std::memcpy(w, in + i, n - i);
            return w + (n - i);
          }
          *w++ = static_cast<char>(c);
          if (k == kQuote) {
            open ^= static_cast<std::uint8_t>(1u << (cls.quote[c] - 1));
            if (open == 0) {
              ++i;
              break;
            }
          }
        }
        break;
      }
      case kCloseParen: {
        bool is_and = false;
        const std::size_t form = LogicalFormAt(in, n, i, is_and);
        put(')');
        if (form == 0) {
          ++i;
          break;
        }
        put_blank();
        char* const word = w;
        if (is_and) {
          put('A');
          put('N');
          put('D');
        } else {
          put('O');
          put('R');
        }
        if (modes != nullptr) Recase(word, static_cast<std::size_t>(w - word), *modes);
        put_blank();
        put('(');
        i += form;
        break;
      }
      case kRunOperator: {
        std::size_t j = i + 1;
        while (j < n && cls.spacing[in[j]] == kRunOperator) ++j;
        if (j - i == 1) {
          put_spaced(c);
        } else if (j - i == 2) {
          const unsigned char d = in[i + 1];
          if (c == '>' && d == '=')
            put_spaced(0xF2);
          else if (c == '<' && d == '=')
            put_spaced(0xF3);
          else if (c == '<' && d == '>')
            put_spaced(0xF7);
          else if (c == '=' && d == '=')
            put_spaced(0xF0);
          else {
            put_spaced(c);
            put_spaced(d);
          }
        } else {
          scratch.run.assign(reinterpret_cast<const char*>(in + i), j - i);
          RunThroughPlaceholderPasses(scratch.run);
          for (char r : scratch.run) put_spaced(static_cast<unsigned char>(r));
        }
        i = j;
        break;
      }
    }
  }
  return w;
}

}  // namespace

const std::array<bool, 256>& SeparatorBytes() { return kClasses.separator; }

const std::array<unsigned char, 256>& UpperBytes() { return kClasses.upper; }

void SpaceOperatorsInto(std::string_view line, std::string& out) {
  Scratch& scratch = GetScratch();
  char* const buffer = scratch.Ensure(4 * line.size() + 2);
  const char* end = SpaceAndCapitalize(reinterpret_cast<const unsigned char*>(line.data()),
                                       line.size(), buffer, nullptr, scratch);
  out.assign(buffer, static_cast<std::size_t>(end - buffer));
}

void CapitalizeKeywordsInPlace(std::string& text, std::size_t category, CapitalizationMode mode) {
  if (category >= kCapCategories.size()) throw std::out_of_range("no such keyword category");
  if (!IsActive(mode)) return;
  Modes modes;
  modes.fill(CapitalizationMode::None);
  modes[category] = mode;
  CapitalizeCode(text.data(), text.size(), modes);
}

LineRewriter::LineRewriter(const TSettings& settings)
    : modes_(ModesOf(settings)),
      spacing_(settings.SpacingOperators),
      capitalize_(AnyActive(modes_)) {}

std::string_view LineRewriter::Rewrite(std::string_view line) const {
  Scratch& scratch = GetScratch();
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  std::size_t first = 0;  // a header line ("&ACCESS RVP") goes through unchanged
  while (first < line.size() && in[first] <= 32) ++first;
  if (first < line.size() && in[first] == '&') {
    char* const buffer = scratch.Ensure(line.size() + 1);
    std::memcpy(buffer, line.data(), line.size());
    return std::string_view(buffer, line.size());
  }
  if (spacing_) {
    char* const buffer = scratch.Ensure(4 * line.size() + 2);
    const char* end =
        SpaceAndCapitalize(in, line.size(), buffer, capitalize_ ? &modes_ : nullptr, scratch);
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
  }
  char* const buffer = scratch.Ensure(line.size() + 1);
  std::memcpy(buffer, line.data(), line.size());
  if (capitalize_) CapitalizeCode(buffer, line.size(), modes_);
  return std::string_view(buffer, line.size());
}

void RewriteLineInto(std::string_view line, const TSettings& settings, std::string& out) {
  out.assign(LineRewriter(settings).Rewrite(line));
}

}  // namespace brenvik::fast
