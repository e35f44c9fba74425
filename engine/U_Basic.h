// Basic text helpers shared by the engine and the settings: case-insensitive comparison by the
// ANSI code page's upper-case mapping, and paths made fit for a report line.
#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// True when both texts, converted to upper case byte by byte (Windows-1252), have the same
// length and the same bytes.
bool IsEqualText(std::string_view a, std::string_view b);

// The text with every control character (codes 0 to 31 and 127) written as an escape: "\n",
// "\r", "\t", or "\x" and two hex digits ("\x1b"); every other byte stays as it is. For paths
// in report lines: a file name can then neither start a line of its own nor hide one.
std::string EscapeControlCharacters(std::string_view text);

}  // namespace brenvik
