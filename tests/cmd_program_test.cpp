// Brenvik_CMD end to end: a copy of the built program in a scratch directory, with or without a
// Brenvik.ini beside it, run on files there; its standard output lines, exit status and the
// files it leaves are compared exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/U_Constants.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

const std::string kBanner = "Brenvik V0.3.0 " + std::string(kAuthorCredit);

// A settings file that switches operator spacing and keyword capitalization off, so that every
// result below comes from the trim and the indentation alone.
std::string IndentOnlySettings(int indent_width) {
  std::string text =
      "[Spacing]\r\nSpacingOperators=0\r\n[Indent]\r\nIndentWidth=" + std::to_string(indent_width) +
      "\r\n[Capitalization]\r\n";
  for (const char* key : {"ProgramFlow", "SetupCommand", "MotionCommand", "MathAndFunction",
                          "IOCommand", "TypeDefinition", "SystemVariable", "CorvaneFunction"}) {
    text += std::string("CAP_") + key + "Strings=None\r\n";
  }
  return text;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::vector<std::string> Success(const std::string& path) {
  return {"Debug: Open file " + Quoted(path) + ".", "Debug: Save file " + Quoted(path + "~") + ".",
          "Debug: Process file " + Quoted(path) + ".", "Debug: Save file " + Quoted(path) + ".",
          "Debug: Done file " + Quoted(path) + "."};
}

std::vector<std::string> Missing(const std::string& path) {
  return {"Debug: Open file " + Quoted(path) + ".",
          "Error: File " + Quoted(path) + " do not exist!"};
}

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> lines;
  for (const auto& group : groups) lines.insert(lines.end(), group.begin(), group.end());
  return lines;
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A scratch directory holding a copy of the program, so that it finds (or misses) the
// Brenvik.ini placed beside it there.
class ProgramDir {
 public:
  ProgramDir() { std::filesystem::copy_file(BRENVIK_CMD_PATH, dir_ / "Brenvik_CMD"); }
  std::string operator/(std::string_view name) const { return dir_ / name; }

  // Runs the program in the directory; with `shell_setup` the program is started by /bin/sh
  // after those commands (resource limits).
  test::ProgramResult Run(const std::vector<std::string>& args,
                          const std::string& shell_setup = "") const {
    const std::string program = dir_ / "Brenvik_CMD";
    if (shell_setup.empty()) return test::RunProgram(program, args, dir_.path().string());
    std::vector<std::string> sh_args = {"-c", shell_setup + " && exec \"$0\" \"$@\"", program};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    return test::RunProgram("/bin/sh", sh_args, dir_.path().string());
  }

 private:
  ScopedTempDir dir_;
};

TEST(BrenvikCmd, RunsAndLeavesFiles) {
  const std::string kProgram = "DEF demo()\nx = 1\nEND\n";
  const std::string kFormatted = "DEF demo()\r\n  x = 1\r\nEND\r\n";
  const std::string kAsRead = "DEF demo()\r\nx = 1\r\nEND\r\n";
  const std::string kHundredIfs = Repeat("IF\n", 100);  // 400 bytes as read, 10300 indented
  using FileState = std::pair<std::string, std::optional<std::string>>;  // nullopt: absent
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // Brenvik.ini beside the program; nullopt: none
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> directories;
    std::vector<std::string> args;
    std::vector<std::string> output;  // after the banner
    std::vector<FileState> after;
    std::string shell_setup = {};  // commands for /bin/sh before the program starts
  };
  const Case cases[] = {
      {"one file",
       IndentOnlySettings(2),
       {{"prog.src", kProgram}},
       {},
       {"prog.src"},
       Success("prog.src"),
       {{"prog.src", kFormatted}, {"prog.src~", kAsRead}}},
      {"missing file",
       IndentOnlySettings(2),
       {},
       {},
       {"nofile.src"},
       Missing("nofile.src"),
       {{"nofile.src~", std::nullopt}}},
      {"a directory as argument",
       IndentOnlySettings(2),
       {},
       {"folder"},
       {"folder"},
       Missing("folder"),
       {{"folder~", std::nullopt}}},
      {"backup not writable",
       IndentOnlySettings(2),
       {{"prog.src", kProgram}},
       {"prog.src~"},
       {"prog.src"},
       {"Debug: Open file \"prog.src\".", "Debug: Save file \"prog.src~\".",
        "Error: Can not save file \"prog.src~\". Message: Is a directory"},
       {{"prog.src", kProgram}}},
      {"file not writable back (size limit, works for root)",
       IndentOnlySettings(2),
       {{"big.src", kHundredIfs}},
       {},
       {"big.src"},
       {"Debug: Open file \"big.src\".", "Debug: Save file \"big.src~\".",
        "Debug: Process file \"big.src\".", "Debug: Save file \"big.src\".",
        "Error: Can not save file \"big.src\". Message: File too large",
        "Debug: Done file \"big.src\"."},
       {{"big.src~", Repeat("IF\r\n", 100)}},
       "trap '' XFSZ && ulimit -f 1"},
      {"no settings file",
       std::nullopt,
       {{"prog.src", kProgram}},
       {},
       {"prog.src"},
       {},
       {{"prog.src", kProgram}, {"prog.src~", std::nullopt}}},
      {"a directory named Brenvik.ini is no settings file",
       std::nullopt,
       {{"prog.src", kProgram}},
       {"Brenvik.ini"},
       {"prog.src"},
       {},
       {{"prog.src", kProgram}, {"prog.src~", std::nullopt}}},
      {"empty settings file: defaults for every key",
       "",
       {{"prog.src", "DEF demo()\nx\nEND\n"}},
       {},
       {"prog.src"},
       Success("prog.src"),
       {{"prog.src", "DEF demo()\r\n  x\r\nEND\r\n"}}},
      {"no arguments", IndentOnlySettings(2), {}, {}, {}, {}, {}},
      {"two arguments naming one file",
       IndentOnlySettings(2),
       {{"prog.src", "IF a\nx\nENDIF\n"}},
       {},
       {"prog.src", "prog.src"},
       Lines({Success("prog.src"), Success("prog.src")}),
       {{"prog.src", "IF a\r\n  x\r\nENDIF\r\n"}, {"prog.src~", "IF a\r\n  x\r\nENDIF\r\n"}}},
      {"good and missing files mixed",
       IndentOnlySettings(2),
       {{"a.src", kProgram}, {"my prog.src", kProgram}},
       {},
       {"a.src", "missing.src", "my prog.src", "gone.dat"},
       Lines(
           {Success("a.src"), Missing("missing.src"), Success("my prog.src"), Missing("gone.dat")}),
       {{"a.src", kFormatted}, {"my prog.src", kFormatted}}},
      {"an option is a file name", IndentOnlySettings(2), {}, {}, {"-h"}, Missing("-h"), {}},
      {"wildcards are not expanded",
       IndentOnlySettings(2),
       {{"a.src", kProgram}},
       {},
       {"*.src"},
       Missing("*.src"),
       {{"a.src", kProgram}, {"a.src~", std::nullopt}}},
      {"empty arguments are skipped",
       IndentOnlySettings(2),
       {{"prog.src", kProgram}},
       {},
       {"", "prog.src", ""},
       Success("prog.src"),
       {{"prog.src", kFormatted}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    if (c.settings) WriteBytes(dir / "Brenvik.ini", *c.settings);
    for (const auto& [name, bytes] : c.files) WriteBytes(dir / name, bytes);
    for (const std::string& name : c.directories) std::filesystem::create_directory(dir / name);

    const test::ProgramResult result = dir.Run(c.args, c.shell_setup);

    EXPECT_EQ(0, result.exit_status);
    EXPECT_EQ(Lines({{kBanner}, c.output}), test::OutputLines(result.output));
    for (const auto& [name, bytes] : c.after) {
      if (bytes) {
        EXPECT_EQ(*bytes, ReadBytes(dir / name)) << name;
      } else {
        EXPECT_FALSE(Exists(dir / name)) << name;
      }
    }
    // The program reads the settings file and never writes it.
    if (c.settings) {
      EXPECT_EQ(*c.settings, ReadBytes(dir / "Brenvik.ini"));
    } else {
      EXPECT_FALSE(std::filesystem::is_regular_file(dir / "Brenvik.ini"));
    }
  }
}

TEST(BrenvikCmd, FailureNothingCaughtEndsTheRunWithOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#endif
#endif
  // 20000 nested IF lines ask for hundreds of megabytes of indentation blanks; under a 100 MB
  // address-space limit the memory runs out while the lines are rewritten.
  const std::string big = Repeat("IF\n", 20000);
  ProgramDir dir;
  WriteBytes(dir / "Brenvik.ini", IndentOnlySettings(100));
  WriteBytes(dir / "big.src", big);
  WriteBytes(dir / "next.src", "x\n");

  const test::ProgramResult result = dir.Run({"big.src", "next.src"}, "ulimit -v 102400");

  EXPECT_EQ(1, result.exit_status);
  EXPECT_EQ((std::vector<std::string>{
                kBanner, "Debug: Open file \"big.src\".", "Debug: Save file \"big.src~\".",
                "Debug: Process file \"big.src\".", "Error: Aborted: std::bad_alloc"}),
            test::OutputLines(result.output));
  EXPECT_EQ(big, ReadBytes(dir / "big.src"));
  EXPECT_EQ(Repeat("IF\r\n", 20000), ReadBytes(dir / "big.src~"));
  EXPECT_EQ("x\n", ReadBytes(dir / "next.src"));  // the remaining arguments are not handled
  EXPECT_FALSE(Exists(dir / "next.src~"));
}

}  // namespace
}  // namespace brenvik
