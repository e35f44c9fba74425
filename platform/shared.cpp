// What the POSIX and the Windows files of the platform layer share: pure text work.
#include "platform/shared.h"

#include <cstdint>

namespace brenvik::platform::shared {

std::string ShortNoteName(std::string_view backup_name, std::size_t max_length) {
  // FNV-1a over the whole name: a different name almost never gives the same digest, and a cut
  // name then still has a note of its own.
  std::uint64_t digest = 14695981039346656037ull;
  for (const char c : backup_name) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tail = "-";
  for (int shift = 60; shift >= 0; shift -= 4) tail += kHex[(digest >> shift) & 15];
  tail += kUnfinishedNote;
  const std::size_t keep = max_length > tail.size() ? max_length - tail.size() : 0;
  return std::string(backup_name.substr(0, keep)) + tail;
}

std::string NoteText(std::string_view backup_name, std::string_view line_end) {
  std::string text =
      "Brenvik was writing a file in place when it stopped: the file of the backup \"";
  text += EscapeText(backup_name, false);
  text += "\" beside this note, which holds the file's text as it was before.";
  text += line_end;
  text +=
      "Check the file, copy the backup over it if the file is incomplete, then delete this note.";
  text += line_end;
  return text;
}

std::string WhyNoteKeepsBackup(Owned note_state, Owned backup_state, bool same_text,
                               const std::string& note) {
  switch (note_state) {
    case Owned::kNothing:
      return {};
    case Owned::kOther:
      return "The note \"" + note + "\" beside the backup belongs to another user";
    case Owned::kNotRegular:
      return "The note \"" + note + "\" beside the backup is not a regular file";
    case Owned::kMine:
      break;
  }
  const std::string interrupted = "The note \"" + note +
                                  "\" says an earlier run was interrupted while it wrote the file "
                                  "in place, and the backup ";
  switch (backup_state) {
    case Owned::kNothing:
      return interrupted + "is missing";
    case Owned::kOther:
      return interrupted + "belongs to another user";
    case Owned::kNotRegular:
      return interrupted + "is not a regular file";
    case Owned::kMine:
      break;
  }
  if (same_text) return {};
  return "An earlier run was interrupted while it wrote the file in place: the backup holds the "
         "text as read, and the note beside it says what to do";
}

std::string WhyNoteProtects(Owned note_state, const std::string& note) {
  switch (note_state) {
    case Owned::kNothing:
      return {};
    case Owned::kMine:
      return "The file is the backup an interrupted run kept: the note \"" + note +
             "\" beside it says what to do";
    case Owned::kOther:
      return "The note \"" + note + "\" beside the file belongs to another user";
    case Owned::kNotRegular:
      break;
  }
  return "The note \"" + note + "\" beside the file is not a regular file";
}

namespace {

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// The length of the valid UTF-8 sequence at the start of `text` (2 to 4 bytes), or 0 when its
// first byte starts none: a continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF or a sequence cut short.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeText(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else {
        AppendHex(out, u);
      }
      ++i;
    } else if (u < 128 || !utf8) {
      if (c == '\\' && utf8) out += '\\';
      out += c;
      ++i;
    } else {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
      const bool c1 = length == 2 && u == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (length == 0 || c1) {
        const std::size_t n = length == 0 ? 1 : length;
        for (std::size_t k = 0; k < n; ++k) AppendHex(out, static_cast<unsigned char>(text[i + k]));
        i += n;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

}  // namespace brenvik::platform::shared
