// Splitting a Windows command line (the one text GetCommandLineA returns) into the program's file
// arguments. Pure text work, the same on every system, so it is built and tested everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenvik::platform {

// The file arguments of `command_line`, in order, with the program's own name (the first
// argument) skipped:
// - characters with codes 1 to 32 separate arguments, any run of them counting as one;
// - a double quote opens a quoted stretch that runs to the next double quote (or to the end);
//   inside it separators belong to the argument; the quotes themselves never do, and a quoted
//   stretch and the characters touching it form one argument; a backslash is an ordinary
//   character;
// - two double quotes where an argument would begin are passed over like separators, so an
//   empty quoted argument is no argument;
// - a lone double quote at the very end adds no argument.
// The text ends at its first NUL character, as the system's C string does. Arguments of any
// length are returned whole.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

}  // namespace brenvik::platform
