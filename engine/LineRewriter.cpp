// The line pipeline in one pass over a line. Why this equals the passes one by one is explained
// in LineRewriter.h.
#include "engine/LineRewriter.h"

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

namespace brenvik {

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
  c.separator = SeparatorBytes();
  c.upper = UpperBytes();
  for (int b = 0; b < 256; ++b) {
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
// replaced left to right without overlaps, on the result of the pass before. Each pass looks one
// byte ahead, so the four are chained byte by byte and a run of any length needs no copy.
class PlaceholderPasses {
 public:
  // Puts the next byte of the run through; `emit` takes each byte that leaves pass 4.
  template <typename Emit>
  void Feed(unsigned char c, Emit& emit) {
    Into(0, c, emit);
  }
  // The end of the run: the bytes still held go on.
  template <typename Emit>
  void Finish(Emit& emit) {
    for (std::size_t p = 0; p < kPasses.size(); ++p) {
      if (held_[p] == 0) continue;
      const unsigned char c = held_[p];
      held_[p] = 0;
      Into(p + 1, c, emit);
    }
  }

 private:
  struct Pass {
    unsigned char first, second, placeholder;
  };
  static constexpr std::array<Pass, 4> kPasses = {
      {{'>', '=', 0xF2}, {'<', '=', 0xF3}, {'<', '>', 0xF7}, {'=', '=', 0xF0}}};

  template <typename Emit>
  void Into(std::size_t p, unsigned char c, Emit& emit) {
    for (; p < kPasses.size(); ++p) {
      const Pass& pass = kPasses[p];
      if (held_[p] != 0) {  // the pass holds its pattern's first byte
        held_[p] = 0;
        if (c == pass.second) {
          c = pass.placeholder;
          continue;
        }
        Into(p + 1, pass.first, emit);
      }
      if (c == pass.first) {
        held_[p] = c;
        return;
      }
    }
    emit(c);
  }

  std::array<unsigned char, 4> held_{};  // 0: nothing held (the bytes of a run are never 0)
};

// Where the scans below write: a buffer that, with a sink, is handed on in pieces whenever
// `room` bytes are written, at points where the text written so far is final. After each Check a
// step may write kStepBytes; longer stretches go through Copy.
// Without a sink (kInPieces false) the buffer holds the whole result and both are plain copies.
constexpr std::size_t kStepBytes = 64;

template <bool kInPieces>
struct Out {
  char* begin;
  char* end;         // of the buffer
  std::size_t room;  // SIZE_MAX without a sink: the buffer holds the whole result
  PieceSink* sink;

  char* Check(char* w) const {
    if constexpr (!kInPieces) return w;
    const auto used = static_cast<std::size_t>(w - begin);
    if (used < room || used == 0) return w;
    sink->Piece(std::string_view(begin, used));
    return begin;
  }
  char* Copy(char* w, const unsigned char* from, std::size_t n) const {
    if constexpr (!kInPieces) {
      std::memcpy(w, from, n);
      return w + n;
    }
    for (;;) {
      const std::size_t take = std::min(n, static_cast<std::size_t>(end - w));
      std::memcpy(w, from, take);
      w += take;
      if (take == n) return w;
      from += take;
      n -= take;
      sink->Piece(std::string_view(begin, static_cast<std::size_t>(w - begin)));
      w = begin;
    }
  }
};

// Writes `op` (a byte of passes 5 to 9, or a placeholder for passes 12 to 15) with a blank on
// each side; a blank already written (`blank`) is not doubled.
inline char* PutSpaced(char* w, bool blank, unsigned char op) {
  if (!blank) *w++ = ' ';
  if (kClasses.spacing[op] == kPlaceholder) {
    const char* text = PlaceholderOperator(op);
    *w++ = text[0];
    *w++ = text[1];
  } else {
    *w++ = static_cast<char>(op);
  }
  *w++ = ' ';
  return w;
}

// Writes a run of three or more "<", ">" and "=" through passes 1 to 4 and then spaced, as
// SpaceAndCapitalize does; it ends with a blank. Kept out of SpaceAndCapitalize, whose position
// and blank flag then never leave it and stay in registers.
template <bool kInPieces>
[[gnu::noinline]] char* PutLongRun(const unsigned char* run, std::size_t n, char* w, bool blank,
                                   const Out<kInPieces>& out) {
  PlaceholderPasses passes;
  std::array<unsigned char, 8> made;  // one byte in gives at most five out
  std::size_t count = 0;
  const auto keep = [&made, &count](unsigned char r) { made[count++] = r; };
  const auto put_made = [&] {
    for (std::size_t m = 0; m < count; ++m) {
      w = PutSpaced(out.Check(w), blank, made[m]);
      blank = true;
    }
    count = 0;
  };
  for (std::size_t k = 0; k < n; ++k) {
    passes.Feed(run[k], keep);
    put_made();
  }
  passes.Finish(keep);
  put_made();
  return w;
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

// Writes RewriteLine of in[0, n) with operator spacing on to `w` in `out`, and returns the end of
// what it wrote. Without a sink `out` must have room for 4 * n + 2 bytes (no byte turns into more
// than four). With `modes` null, writes SpaceOperators alone.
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
template <bool kInPieces>
char* SpaceAndCapitalize(const unsigned char* in, std::size_t n, char* w, const Out<kInPieces>& out,
                         const Modes* modes) {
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
    w = out.Check(w);
    const unsigned char c = in[i];
    switch (cls.spacing[c]) {
      case kWordByte: {
        if constexpr (!kInPieces) {  // copied as it is scanned
          char* const word = w;
          unsigned char b = c;
          do {
            *w++ = static_cast<char>(b);
            if (++i == n) break;
            b = in[i];
          } while (cls.spacing[b] == kWordByte);
          if (modes != nullptr) Recase(word, static_cast<std::size_t>(w - word), *modes);
        } else {
          std::size_t j = i + 1;
          while (j < n && cls.spacing[in[j]] == kWordByte) ++j;
          const std::size_t length = j - i;
          if (length < kMaxKeyword) {
            std::memcpy(w, in + i, length);
            if (modes != nullptr) Recase(w, length, *modes);
            w += length;
          } else {  // no keyword is this long
            w = out.Copy(w, in + i, length);
          }
          i = j;
        }
        blank = false;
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
        if (modes != nullptr) {  // ";fold" and ";endfold" are words that start on it
          std::size_t length = 1;
          while (i + length < n && !cls.separator[in[i + length]] && length < kMaxKeyword) ++length;
          if (length < kMaxKeyword) {
            std::memcpy(w, in + i, length);
            Recase(w, length, *modes);
            w += length;
            i += length;
          }
        }
        return out.Copy(w, in + i, n - i);
      }
      case kQuote: {  // a literal starts: copied up to its end, or up to the first ";"
        // Bit 0 set: an odd number of double quotes so far, bit 1 of single quotes. Both are
        // counted on their own.
        auto open = static_cast<std::uint8_t>(1u << (cls.quote[c] - 1));
        if constexpr (!kInPieces) {  // copied as it is scanned
          put(static_cast<char>(c));
          while (++i < n) {
            const unsigned char b = in[i];
            const ByteClass k = cls.spacing[b];
            if (k == kSemicolon) {  // the comment, which starts inside the literal
              std::memcpy(w, in + i, n - i);
              return w + (n - i);
            }
            *w++ = static_cast<char>(b);
            if (k == kQuote) {
              open ^= static_cast<std::uint8_t>(1u << (cls.quote[b] - 1));
              if (open == 0) {
                ++i;
                break;
              }
            }
          }
          break;
        }
        std::size_t j = i + 1;
        bool comment = false;  // the comment starts inside the literal
        for (; j < n; ++j) {
          const ByteClass k = cls.spacing[in[j]];
          if (k == kSemicolon) {
            comment = true;
            break;
          }
          if (k == kQuote) {
            open ^= static_cast<std::uint8_t>(1u << (cls.quote[in[j]] - 1));
            if (open == 0) {
              ++j;
              break;
            }
          }
        }
        w = out.Copy(w, in + i, j - i);
        blank = false;
        if (comment) return out.Copy(w, in + j, n - j);
        i = j;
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
          w = PutLongRun(in + i, j - i, w, blank, out);
          blank = true;
        }
        i = j;
        break;
      }
    }
  }
  return w;
}

// Writes RewriteLine of in[0, n) with operator spacing off and an active mode to `w` in `out`
// (room for n bytes without a sink): CapitalizeCode on a copy, made as it is copied.
template <bool kInPieces>
char* CopyAndCapitalize(const unsigned char* in, std::size_t n, char* w, const Out<kInPieces>& out,
                        const Modes& modes) {
  const Classes& cls = kClasses;
  // A word that starts behind the first ";" is comment; one that starts on it is not.
  const void* semicolon = n ? std::memchr(in, ';', n) : nullptr;
  const std::size_t last_start =
      semicolon ? static_cast<std::size_t>(static_cast<const unsigned char*>(semicolon) - in) : n;
  std::uint8_t open = 0;
  std::size_t i = 0;
  while (i < n) {
    w = out.Check(w);
    const unsigned char c = in[i];
    if (cls.separator[c]) {
      if (cls.quote[c] != 0) open ^= static_cast<std::uint8_t>(1u << (cls.quote[c] - 1));
      *w++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (i > last_start) return out.Copy(w, in + i, n - i);
    std::size_t j = i + 1;
    while (j < n && !cls.separator[in[j]]) ++j;
    const std::size_t length = j - i;
    if (length < kMaxKeyword) {
      std::memcpy(w, in + i, length);
      if (open == 0) Recase(w, length, modes);
      w += length;
    } else {
      w = out.Copy(w, in + i, length);
    }
    i = j;
  }
  return w;
}

}  // namespace

void SpaceOperatorsInto(std::string_view line, std::string& out) {
  Scratch& scratch = GetScratch();
  const std::size_t whole = 4 * line.size() + 2;
  char* const buffer = scratch.Ensure(whole);
  const Out<false> to{buffer, buffer + whole, SIZE_MAX, nullptr};
  const char* end = SpaceAndCapitalize(reinterpret_cast<const unsigned char*>(line.data()),
                                       line.size(), buffer, to, nullptr);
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
  return Rewrite(line, 0, nullptr);
}

std::string_view LineRewriter::Rewrite(std::string_view line, std::size_t piece_size,
                                       PieceSink& sink) const {
  return Rewrite(line, std::max<std::size_t>(piece_size, 1), &sink);
}

std::string_view LineRewriter::Rewrite(std::string_view line, std::size_t piece_size,
                                       PieceSink* sink) const {
  Scratch& scratch = GetScratch();
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  // The text as it is, when it may stay where it lies.
  const auto as_is = [&]() -> std::string_view {
    if (sink != nullptr) return line;
    char* const buffer = scratch.Ensure(line.size() + 1);
    std::memcpy(buffer, line.data(), line.size());
    return std::string_view(buffer, line.size());
  };
  // The result of `write(out)` with a buffer for at most `whole` bytes: all of it, or pieces
  // with a sink when that would be more than a piece.
  const auto rewrite = [&](std::size_t whole, const auto& write) -> std::string_view {
    if (sink == nullptr || whole <= piece_size + kStepBytes) {
      char* const buffer = scratch.Ensure(whole);
      const char* end = write(Out<false>{buffer, buffer + whole, SIZE_MAX, nullptr});
      return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
    }
    char* const buffer = scratch.Ensure(piece_size + kStepBytes);
    const char* end = write(Out<true>{buffer, buffer + piece_size + kStepBytes, piece_size, sink});
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
  };

  std::size_t first = 0;  // a header line ("&ACCESS RVP") goes through unchanged
  while (first < line.size() && in[first] <= 32) ++first;
  if (first < line.size() && in[first] == '&') return as_is();
  if (spacing_) {
    const Modes* modes = capitalize_ ? &modes_ : nullptr;
    return rewrite(4 * line.size() + 2, [&](const auto& out) {
      return SpaceAndCapitalize(in, line.size(), out.begin, out, modes);
    });
  }
  if (!capitalize_) return as_is();
  return rewrite(line.size() + 1, [&](const auto& out) {
    return CopyAndCapitalize(in, line.size(), out.begin, out, modes_);
  });
}

void RewriteLineInto(std::string_view line, const TSettings& settings, std::string& out) {
  out.assign(LineRewriter(settings).Rewrite(line));
}

}  // namespace brenvik
