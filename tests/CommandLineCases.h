// Command lines and the file arguments they must give, shared by the GoogleTest suite and the
// Windows self-test (which also feeds them to a real process through CreateProcessA).
#pragma once

#include <string_view>
#include <vector>

namespace brenvik::test {

// One command line and what must come out of it. The views point at string literals, so the cases
// stay valid after the vector is gone.
struct CommandLineCase {
  const char* what;
  // The whole line, program name included. It is a view because its length may reach past a NUL
  // inside it.
  std::string_view command_line;
  // The arguments after the program name, in order and with their quotes taken away; empty ones do
  // not appear.
  std::vector<std::string_view> arguments;
};

// `prog` stands for the program's own name; the Windows self-test puts a real program path there
// when it starts a process with the command line.
inline std::vector<CommandLineCase> CommandLineCases() {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of the literal, without which the text after "\0" in the
  // last case would be lost before the test began. Literals are split after some hex escapes
  // because a following letter from a to f would join the escape: "\x01" "a" is two bytes, "\x01a"
  // is one. Quotes switch a stretch on and off, but an empty pair at an argument's start is
  // skipped: in prog """a b" c, the first two quotes go, the third opens a stretch, and "a b" and
  // "c" come out.
  return {
      {"no arguments", "prog"sv, {}},
      {"empty command line", ""sv, {}},
      {"blank after the program name", "prog   "sv, {}},
      {"two plain paths", "prog a.src b.dat"sv, {"a.src", "b.dat"}},
      {"runs of separators count once", "prog  a.src \t\r\n b.dat "sv, {"a.src", "b.dat"}},
      {"codes 1 to 32 separate",
       "prog\x01"
       "a\x1f"
       "b\x0b"
       "c d"sv,
       {"a", "b", "c", "d"}},
      {"DEL and bytes above 127 belong to the argument",
       "prog a\x7f"
       "b \xE4\xF6\xFC.src \xA0x"sv,
       {"a\x7f"
        "b",
        "\xE4\xF6\xFC.src", "\xA0x"}},
      {"quoted path with blanks", "prog \"C:\\My Files\\a.src\""sv, {"C:\\My Files\\a.src"}},
      {"the same path unquoted splits", "prog C:\\My Files\\a.src"sv, {"C:\\My", "Files\\a.src"}},
      {"quoted program name with blanks",
       "\"C:\\Program Files\\Brenvik\\Brenvik_CMD.exe\" a"sv,
       {"a"}},
      {"quoted program name touching an argument is one argument", "\"prog a\"b c"sv, {"c"}},
      {"quoted stretch joins the characters touching it", "prog a\"b c\"d e"sv, {"ab cd", "e"}},
      {"two quoted stretches in one argument", "prog \"a\"\" b\""sv, {"a b"}},
      {"quoted separators of every kind",
       "prog \"a\tb\x01"
       "c\""sv,
       {"a\tb\x01"
        "c"}},
      {"backslash is no escape character", "prog \\\"a b\\\" c"sv, {"\\a b\\", "c"}},
      {"backslash before a closing quote", "prog \"a\\\" b"sv, {"a\\", "b"}},
      {"empty quoted argument is skipped", "prog \"\" a.src"sv, {"a.src"}},
      {"several empty quoted arguments", "prog \"\" \"\"\"\" a \"\""sv, {"a"}},
      {"only empty quoted arguments", "prog \"\" \"\" \"\""sv, {}},
      {"two quotes at an argument's start are passed over", "prog \"\"a b"sv, {"a", "b"}},
      {"two quotes at an argument's end are an empty stretch", "prog a\"\" b"sv, {"a", "b"}},
      {"three quotes open a stretch after the skipped pair", "prog \"\"\"a b\" c"sv, {"a b", "c"}},
      {"unclosed quote runs to the end", "prog a \"b c "sv, {"a", "b c "}},
      {"lone quote at the very end adds nothing", "prog a \""sv, {"a"}},
      {"three quotes at the end add nothing", "prog a \"\"\""sv, {"a"}},
      {"quote at the end of an argument", "prog a\""sv, {"a"}},
      {"empty program name in quotes is passed over", "\"\" prog a"sv, {"a"}},
      {"options and wildcards are plain arguments",
       "prog -h /? *.src a?.dat"sv,
       {"-h", "/?", "*.src", "a?.dat"}},
      {"a name given twice stays twice", "prog a.src a.src"sv, {"a.src", "a.src"}},
      {"the text ends at a NUL", "prog a\0b c"sv, {"a"}},
  };
}

}  // namespace brenvik::test
