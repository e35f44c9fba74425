// Case mapping of the ANSI code page (Windows-1252), apart from the rest of Platform.h: pure
// text work that opens no file, for the formatter. Platform.h includes it.
#pragma once

#include <string>
#include <string_view>

namespace brenvik::platform {

// One byte always maps to exactly one byte, so a converted text keeps its length and every
// position in it. Independent of the C locale.

unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);
// Converts the text in place, like CharUpperBuffA / CharLowerBuffA on the whole buffer.
void UpperBuff(std::string& text);
void LowerBuff(std::string& text);
// True when both texts, converted to upper case byte by byte, have the same length and the same
// bytes: the one comparison ignoring letter case of the whole system (the engine's IsEqualText).
bool IsEqualText(std::string_view a, std::string_view b);

}  // namespace brenvik::platform
