// Basic text helpers shared by the engine and the settings: case-insensitive comparison by the
// ANSI code page's upper-case mapping.
#pragma once

#include <string_view>

namespace brenvik {

// True when both texts, converted to upper case byte by byte (Windows-1252), have the same
// length and the same bytes.
bool IsEqualText(std::string_view a, std::string_view b);

}  // namespace brenvik
