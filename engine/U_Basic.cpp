/*
 * Byte-wise text helpers without shared state: one compares two texts through the platform's
 * upper-case mapping, the other spells control bytes as visible escapes.
 */
#include "engine/U_Basic.h"

#include "platform/Platform.h"

namespace brenvik {

bool IsEqualText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (platform::UpperChar(static_cast<unsigned char>(a[i])) !=
        platform::UpperChar(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so bytes from 128 up pass the test below unchanged even where char is signed.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      // High nibble first: byte 27 gives 1 and 11, hence \x1b.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace brenvik
