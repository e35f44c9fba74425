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

#include "platform/casemap.h"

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
  // A quote's bit in the set of open literals: 1 for a double quote, 2 for a single one, else 0.
  std::array<std::uint8_t, 256> quote{};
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

// Built at start-up from constant tables (the word tables' per-byte ones are built on first
// use), so it is ready before any caller.
const Classes kClasses = BuildClasses();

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
    for (std::string_view entry : kKeywordTables[t]) {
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

// Copies n bytes, 0 < n < kMaxKeyword, from `from` to `to`: a word, as two overlapping loads and
// stores of fixed size, where a call of memcpy would cost more than the word.
[[gnu::always_inline]] inline void CopyWord(char* to, const void* from, std::size_t n) {
  const auto* f = static_cast<const unsigned char*>(from);
  static_assert(kMaxKeyword <= 16, "CopyWord copies at most 16 bytes");
  if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, f, 8);
    std::memcpy(&tail, f + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, f, 4);
    std::memcpy(&tail, f + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else {
    to[0] = static_cast<char>(f[0]);
    to[n / 2] = static_cast<char>(f[n / 2]);
    to[n - 1] = static_cast<char>(f[n - 1]);
  }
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
      CopyWord(word, kw->upper.data(), length);
    else if (mode == CapitalizationMode::Lowercase)
      CopyWord(word, kw->lower.data(), length);
  }
}

// ---- Where the scans write -----------------------------------------------------------------

// A buffer that, with a sink, is handed on in pieces whenever `room` bytes are written, at points
// where the text written so far is final. After each Check a step may write kStepBytes; longer
// stretches go through Copy. Without a sink (kInPieces false) the buffer holds the whole result
// and both are plain copies.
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
      if (w != reinterpret_cast<const char*>(from)) std::memcpy(w, from, n);  // else in place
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

// ---- Steps of both scans -------------------------------------------------------------------

// The bytes of a word: in a line that is spaced the word bytes (a word ends at a separator, and
// at "/", ";" or a placeholder, which spacing writes with a blank in front), else every byte
// but a separator.
struct InSpacedWord {
  bool operator()(unsigned char b) const { return kClasses.spacing[b] == kWordByte; }
};
struct InPlainWord {
  bool operator()(unsigned char b) const { return !kClasses.separator[b]; }
};

// Copies the word that starts at in[i] (which is not checked) up to the first byte for which
// `in_word` is false, and gives it the letter case of its keyword under `modes` (none when
// null). Returns the position behind the word. A word of kMaxKeyword bytes or more, which is no
// keyword, goes through Copy.
template <bool kInPieces, typename InWord>
[[gnu::always_inline]] inline std::size_t PutWord(const unsigned char* in, std::size_t n,
                                                  std::size_t i, char*& w,
                                                  const Out<kInPieces>& out, const Modes* modes,
                                                  InWord in_word) {
  std::size_t j = i + 1;
  while (j < n && in_word(in[j])) ++j;
  const std::size_t length = j - i;
  if (length < kMaxKeyword) {
    CopyWord(w, in + i, length);
    if (modes != nullptr) Recase(w, length, *modes);
    w += length;
  } else {
    w = out.Copy(w, in + i, length);
  }
  return j;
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

// The writes of the spacing scan. `blank` tells whether the last byte written is a blank in
// code: pass 22 drops a blank behind it.
[[gnu::always_inline]] inline void PutBlank(char*& w, bool& blank) {
  if (!blank) *w++ = ' ';
  blank = true;
}
[[gnu::always_inline]] inline void PutByte(char*& w, bool& blank, char c) {
  *w++ = c;
  blank = false;
}
// `op` (a byte of passes 5 to 9, or a placeholder for passes 12 to 15) with a blank on each
// side; a blank already written is not doubled. Afterwards `blank` holds.
[[gnu::always_inline]] inline char* PutSpaced(char* w, bool blank, unsigned char op) {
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

// Writes a run of three or more "<", ">" and "=" through passes 1 to 4 and then spaced; it ends
// with a blank. Kept out of SpaceAndCapitalize, whose position and blank flag then never leave
// it and stay in registers.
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

// Writes the run of "<", ">" and "=" that starts at in[i], through passes 1 to 4 and spaced;
// returns the position behind it. A run of one or two bytes is the common case and is written
// here; longer ones go through PutLongRun.
template <bool kInPieces>
[[gnu::always_inline]] inline std::size_t PutOperatorRun(const unsigned char* in, std::size_t n,
                                                         std::size_t i, char*& w, bool& blank,
                                                         const Out<kInPieces>& out) {
  const unsigned char c = in[i];
  std::size_t j = i + 1;
  while (j < n && kClasses.spacing[in[j]] == kRunOperator) ++j;
  if (j - i == 1) {
    w = PutSpaced(w, blank, c);
  } else if (j - i == 2) {
    const unsigned char d = in[i + 1];
    if (c == '>' && d == '=') {
      w = PutSpaced(w, blank, 0xF2);
    } else if (c == '<' && d == '=') {
      w = PutSpaced(w, blank, 0xF3);
    } else if (c == '<' && d == '>') {
      w = PutSpaced(w, blank, 0xF7);
    } else if (c == '=' && d == '=') {
      w = PutSpaced(w, blank, 0xF0);
    } else {
      w = PutSpaced(PutSpaced(w, blank, c), true, d);
    }
  } else {
    w = PutLongRun(in + i, j - i, w, blank, out);
  }
  blank = true;
  return j;
}

// The length of the one of the six texts of passes 16 to 21 that starts at in[i] (a ")"), in
// any letter case, or 0 when none does; `is_and` tells which word it holds.
[[gnu::always_inline]] inline std::size_t LogicalFormAt(const unsigned char* in, std::size_t n,
                                                        std::size_t i, bool& is_and) {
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

// Writes the ")" at in[i], and when one of the six texts of passes 16 to 21 starts there, the
// rest of it as " OR (" or " AND (", the word recased under `modes` (none when null). Returns the
// position behind what it took.
[[gnu::always_inline]] inline std::size_t PutCloseParen(const unsigned char* in, std::size_t n,
                                                        std::size_t i, char*& w, bool& blank,
                                                        const Modes* modes) {
  bool is_and = false;
  const std::size_t form = LogicalFormAt(in, n, i, is_and);
  PutByte(w, blank, ')');
  if (form == 0) return i + 1;
  PutBlank(w, blank);
  const std::string_view word = is_and ? "AND" : "OR";
  std::memcpy(w, word.data(), word.size());
  if (modes != nullptr) Recase(w, word.size(), *modes);
  w += word.size();
  blank = false;
  PutBlank(w, blank);
  PutByte(w, blank, '(');
  return i + form;
}

// Copies the literal that starts at the quote in[i] up to and with the quote that closes it
// (each of the two quote characters is counted on its own), or to the end of the line. A ";"
// inside it starts the comment: from there the rest of the line is copied as it is. Returns the
// position behind what it copied. Into a whole buffer the literal is copied as it is scanned (most
// are short); in pieces it is scanned first and goes through Copy.
template <bool kInPieces>
[[gnu::always_inline]] inline std::size_t PutLiteral(const unsigned char* in, std::size_t n,
                                                     std::size_t i, char*& w,
                                                     const Out<kInPieces>& out) {
  std::uint8_t open = kClasses.quote[in[i]];  // the quote bits of the literals open at in[j]
  if constexpr (!kInPieces) *w++ = static_cast<char>(in[i]);
  std::size_t j = i + 1;
  for (; j < n; ++j) {
    const unsigned char b = in[j];
    const ByteClass k = kClasses.spacing[b];
    if (k == kSemicolon) {  // the comment, which starts inside the literal
      const std::size_t from = kInPieces ? i : j;
      w = out.Copy(w, in + from, n - from);
      return n;
    }
    if constexpr (!kInPieces) *w++ = static_cast<char>(b);
    if (k == kQuote) {
      open ^= kClasses.quote[b];
      if (open == 0) {
        ++j;
        break;
      }
    }
  }
  if constexpr (kInPieces) w = out.Copy(w, in + i, j - i);
  return j;
}

// Writes the comment, which starts at the line's first ";" in code at in[i]: a blank in front,
// the word that starts on the ";" recased under `modes` (";fold", ";endfold"; none when null),
// and the rest as it stands. Returns the end of what it wrote.
template <bool kInPieces>
[[gnu::always_inline]] inline char* PutComment(const unsigned char* in, std::size_t n,
                                               std::size_t i, char* w, bool blank,
                                               const Out<kInPieces>& out, const Modes* modes) {
  PutBlank(w, blank);
  if (modes != nullptr) i = PutWord(in, n, i, w, out, modes, InPlainWord{});
  return out.Copy(w, in + i, n - i);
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
[[gnu::noinline]] char* SpaceAndCapitalize(const unsigned char* in, std::size_t n, char* w,
                                           const Out<kInPieces>& out, const Modes* modes) {
  bool blank = false;  // the last byte written is a blank in code
  std::size_t i = 0;
  while (i < n) {  // in code
    w = out.Check(w);
    const unsigned char c = in[i];
    switch (kClasses.spacing[c]) {
      case kWordByte:
        i = PutWord(in, n, i, w, out, modes, InSpacedWord{});
        blank = false;
        break;
      case kPlain:
        PutByte(w, blank, static_cast<char>(c));
        ++i;
        break;
      case kBlank:
        PutBlank(w, blank);
        ++i;
        break;
      case kSpacedByte:
      case kPlaceholder:
        w = PutSpaced(w, blank, c);
        blank = true;
        ++i;
        break;
      case kComma:
        PutByte(w, blank, ',');
        PutBlank(w, blank);
        ++i;
        break;
      case kSemicolon:
        return PutComment(in, n, i, w, blank, out, modes);
      case kQuote:
        i = PutLiteral(in, n, i, w, out);
        blank = false;
        break;
      case kCloseParen:
        i = PutCloseParen(in, n, i, w, blank, modes);
        break;
      case kRunOperator:
        i = PutOperatorRun(in, n, i, w, blank, out);
        break;
    }
  }
  return w;
}

// ---- Keyword capitalization alone ----------------------------------------------------------

// Writes the eight keyword passes over in[0, n) under `modes` (operator spacing off) to `w` in
// `out` (room for n bytes without a sink): every whole word in code that an entry of a table
// with an active mode matches gets that entry in the mode's letter case. Without a sink `w` may
// be `in` itself: the line is then recased in place.
template <bool kInPieces>
[[gnu::noinline]] char* CopyAndCapitalize(const unsigned char* in, std::size_t n, char* w,
                                          const Out<kInPieces>& out, const Modes& modes) {
  // A word that starts behind the first ";" is comment; one that starts on it is not.
  const void* semicolon = n ? std::memchr(in, ';', n) : nullptr;
  const std::size_t last_start =
      semicolon ? static_cast<std::size_t>(static_cast<const unsigned char*>(semicolon) - in) : n;
  std::uint8_t open = 0;  // the quote bits of the literals open at in[i]
  std::size_t i = 0;
  while (i < n) {
    w = out.Check(w);
    const unsigned char c = in[i];
    if (kClasses.separator[c]) {
      open ^= kClasses.quote[c];
      *w++ = static_cast<char>(c);
      ++i;
      continue;
    }
    if (i > last_start) return out.Copy(w, in + i, n - i);
    i = PutWord(in, n, i, w, out, open == 0 ? &modes : nullptr, InPlainWord{});
  }
  return w;
}

// ---- Rewriting a line ----------------------------------------------------------------------

// What a rewrite does to the code of a line.
struct Stages {
  bool spacing;        // operator spacing
  const Modes* modes;  // keyword capitalization by these modes; none when null
};

// The line rewritten by `stages`, as LineRewriter::Rewrite hands it on: with `sink` null whole,
// in `scratch`; otherwise in pieces of `piece_size` bytes to `sink` once it is longer, and
// the rest returned.
[[gnu::always_inline]] inline std::string_view RewriteCode(std::string_view line, Stages stages,
                                                           std::size_t piece_size, PieceSink* sink,
                                                           RewriteScratch& scratch) {
  const auto* in = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  if (!stages.spacing && stages.modes == nullptr) {  // the text as it is
    if (sink != nullptr) return line;
    char* const buffer = scratch.Ensure(n + 1);
    std::memcpy(buffer, line.data(), n);
    return std::string_view(buffer, n);
  }
  const auto scan = [&](const auto& out) -> const char* {
    return stages.spacing ? SpaceAndCapitalize(in, n, out.begin, out, stages.modes)
                          : CopyAndCapitalize(in, n, out.begin, out, *stages.modes);
  };
  const std::size_t whole = stages.spacing ? 4 * n + 2 : n + 1;
  if (sink == nullptr || whole <= piece_size + kStepBytes) {
    char* const buffer = scratch.Ensure(whole);
    const char* end = scan(Out<false>{buffer, buffer + whole, SIZE_MAX, nullptr});
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
  }
  char* const buffer = scratch.Ensure(piece_size + kStepBytes);
  const char* end = scan(Out<true>{buffer, buffer + piece_size + kStepBytes, piece_size, sink});
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// A header line ("&ACCESS RVP"): its first byte above 32 is "&".
bool IsHeaderLine(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && static_cast<unsigned char>(line[first]) <= 32) ++first;
  return first < line.size() && line[first] == '&';
}

}  // namespace

char* RewriteScratch::Ensure(std::size_t n) {
  if (n > capacity_) {
    std::size_t grown = capacity_ < 256 ? 256 : capacity_;
    while (grown < n) grown *= 2;
    data_ = std::make_unique<char[]>(grown);
    capacity_ = grown;
  }
  return data_.get();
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
  const Stages stages = IsHeaderLine(line) ? Stages{false, nullptr}
                                           : Stages{spacing_, capitalize_ ? &modes_ : nullptr};
  return RewriteCode(line, stages, piece_size, sink, scratch_);
}

// ---- The two stages, and both, on one line (U_Brenvik_KRL.h) --------------------------------

std::string RewriteLine(std::string_view line, const TSettings& settings) {
  return std::string(LineRewriter(settings).Rewrite(line));
}

std::string SpaceOperators(std::string_view line) {
  RewriteScratch scratch;
  return std::string(RewriteCode(line, Stages{true, nullptr}, 0, nullptr, scratch));
}

std::string CapitalizeKeywords(std::string_view line, std::size_t category,
                               CapitalizationMode mode) {
  if (category >= kCapCategories.size())
    throw std::out_of_range("CapitalizeKeywords: no such keyword category");
  std::string text(line);
  if (!IsActive(mode)) return text;
  Modes modes;
  modes.fill(CapitalizationMode::None);
  modes[category] = mode;
  auto* const in = reinterpret_cast<unsigned char*>(text.data());
  const Out<false> out{text.data(), text.data() + text.size(), SIZE_MAX, nullptr};
  CopyAndCapitalize(in, text.size(), text.data(), out, modes);
  return text;
}

}  // namespace brenvik
