#include "platform/CommandLine.h"

namespace brenvik::platform {
namespace {

// Reads one argument from `text` at `pos` and moves `pos` past it. An empty result means that
// the command line holds no further argument.
std::string NextArgument(std::string_view text, std::size_t& pos) {
  const auto at = [&text](std::size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  // Separators, and pairs of double quotes standing where an argument would begin.
  for (;;) {
    while (at(pos) != 0 && at(pos) <= ' ') ++pos;
    if (at(pos) == '"' && at(pos + 1) == '"') {
      pos += 2;
    } else {
      break;
    }
  }
  std::string argument;
  while (at(pos) > ' ') {
    if (at(pos) == '"') {
      ++pos;
      while (at(pos) != 0 && at(pos) != '"') argument += static_cast<char>(at(pos++));
      if (at(pos) != 0) ++pos;  // the closing quote
    } else {
      argument += static_cast<char>(at(pos++));
    }
  }
  return argument;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  const std::size_t nul = command_line.find('\0');
  if (nul != std::string_view::npos) command_line = command_line.substr(0, nul);
  std::size_t pos = 0;
  NextArgument(command_line, pos);  // the program's own name
  std::vector<std::string> arguments;
  for (;;) {
    std::string argument = NextArgument(command_line, pos);
    if (argument.empty()) break;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace brenvik::platform
