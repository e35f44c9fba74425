// Brenvik_CMD end to end: a copy of the built program in a scratch directory, with or without a
// Brenvik.ini beside it, run on files there; its standard output lines, exit status and the
// files it leaves are compared exactly.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmd/ConsoleRun.h"
#include "config/U_Constants.h"
#include "config/Version.h"
#include "engine/U_Brenvik_KRL.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

const std::string kBanner =
    "Brenvik " + std::string(kVersionText) + " " + std::string(kAuthorCredit);

// The version is written once, in project(VERSION) of CMakeLists.txt, and every other test
// compares with what the build made of it. These are the texts this release ships, so that a
// new version is a decision this test is changed with.
TEST(Version, TextsThisReleaseShips) {
  EXPECT_EQ(kVersion, "0.3.0");       // brenvik --version, the Windows product version
  EXPECT_EQ(kVersionText, "V0.3.0");  // Brenvik_CMD's banner, the info dialog
  EXPECT_EQ(kMailSubject, "Brenvik_V0.3.0");
  EXPECT_EQ(std::string_view(BRENVIK_FILE_VERSION), "0.3.0.0");  // the Windows file version
  EXPECT_EQ((std::array{BRENVIK_VERSION_MAJOR, BRENVIK_VERSION_MINOR, BRENVIK_VERSION_PATCH,
                        BRENVIK_VERSION_TWEAK}),
            (std::array{0, 3, 0, 0}));
}

// A settings file that switches operator spacing and keyword capitalization off, so that every
// result below comes from the trim and the indentation alone.
std::string IndentOnlySettings(int indent_width) {
  return test::IniText(test::IndentOnly(indent_width));
}

// What the program prints for a file it formats, and for one that names no file.
std::vector<std::string> Success(const std::string& path) {
  return test::ConsoleLines(test::Success(path));
}
std::vector<std::string> Missing(const std::string& path) {
  return test::ConsoleLines(test::Missing(path));
}

std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> groups) {
  return test::Concat(groups);
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A scratch directory holding a copy of the program, so that it finds (or misses) the
// Brenvik.ini placed beside it there.
class ProgramDir {
 public:
  ProgramDir() { std::filesystem::copy_file(BRENVIK_CMD_PATH, dir_ / "Brenvik_CMD"); }
  std::string operator/(std::string_view name) const { return dir_ / name; }

  // Runs the program in the directory; with `shell_setup` the program is started by /bin/sh
  // after those commands (resource limits).
  test::ProgramResult Run(const std::vector<std::string>& args, const std::string& shell_setup = "",
                          test::RunOptions options = {}) const {
    const std::string program = dir_ / "Brenvik_CMD";
    options.working_dir = dir_.path().string();
    if (shell_setup.empty()) return test::RunProgram(program, args, options);
    std::vector<std::string> sh_args = {"-c", shell_setup + " && exec \"$0\" \"$@\"", program};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    return test::RunProgram("/bin/sh", sh_args, options);
  }

 private:
  ScopedTempDir dir_;
};

TEST(BrenvikCmd, RunsAndLeavesFiles) {
  const std::string kProgram = "DEF demo()\nx = 1\nEND\n";
  const std::string kFormatted = "DEF demo()\r\n  x = 1\r\nEND\r\n";
  const std::string kHundredIfs = Repeat("IF\n", 100);  // 300 bytes as read, 10300 indented
  using FileState = std::pair<std::string, std::optional<std::string>>;  // nullopt: absent
  // "@INI@" in the expected lines stands for the path of the settings file.
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // Brenvik.ini beside the program; nullopt: none
    std::vector<std::pair<std::string, std::string>> files = {};
    std::vector<std::string> directories = {};
    std::vector<std::string> args = {};
    std::vector<std::string> output = {};  // after the banner
    std::vector<FileState> after = {};
    int status = 0;
    std::string errors = {};                 // standard error
    rlim_t file_size_limit = RLIM_INFINITY;  // with SIGXFSZ at its default action
  };
  const std::string kNothingFormatted = "Error: No file formatted: ";
  const Case cases[] = {
      {.name = "one file",
       .settings = IndentOnlySettings(2),
       .files = {{"prog.src", kProgram}},
       .args = {"prog.src"},
       .output = Success("prog.src"),
       .after = {{"prog.src", kFormatted}, {"prog.src~", kProgram}}},
      {.name = "missing file",
       .settings = IndentOnlySettings(2),
       .args = {"nofile.src"},
       .output = Missing("nofile.src"),
       .after = {{"nofile.src~", std::nullopt}},
       .status = 2},
      {.name = "a directory as argument",
       .settings = IndentOnlySettings(2),
       .directories = {"folder"},
       .args = {"folder"},
       .output = Missing("folder"),
       .after = {{"folder~", std::nullopt}},
       .status = 2},
      {.name = "backup not writable",
       .settings = IndentOnlySettings(2),
       .files = {{"prog.src", kProgram}},
       .directories = {"prog.src~"},
       .args = {"prog.src"},
       .output = {"Debug: Open file \"prog.src\".", "Debug: Save file \"prog.src~\".",
                  "Error: Can not save file \"prog.src~\". Message: Is a directory"},
       .after = {{"prog.src", kProgram}},
       .status = 2},
      // Regression: the program died by SIGXFSZ without an Error line, the file cut short.
      {.name = "file not writable back (size limit, works for root)",
       .settings = IndentOnlySettings(2),
       .files = {{"big.src", kHundredIfs}},
       .args = {"big.src"},
       .output = {"Debug: Open file \"big.src\".", "Debug: Save file \"big.src~\".",
                  "Debug: Process file \"big.src\".", "Debug: Save file \"big.src\".",
                  "Error: Can not save file \"big.src\". Message: File too large",
                  "Debug: Done file \"big.src\"."},
       .after = {{"big.src", kHundredIfs}, {"big.src~", kHundredIfs}},
       .status = 2,
       .file_size_limit = 1024},
      {.name = "no settings file",
       .settings = std::nullopt,
       .files = {{"prog.src", kProgram}},
       .args = {"prog.src"},
       .after = {{"prog.src", kProgram}, {"prog.src~", std::nullopt}},
       .status = 2,
       .errors = kNothingFormatted + "there is no settings file \"@INI@\".\n"},
      {.name = "a directory named Brenvik.ini is no usable settings file",
       .settings = std::nullopt,
       .files = {{"prog.src", kProgram}},
       .directories = {"Brenvik.ini"},
       .args = {"prog.src"},
       .output = {"Error: Exception while reading from config file \"@INI@\". "
                  "Message: Is a directory"},
       .after = {{"prog.src", kProgram}, {"prog.src~", std::nullopt}},
       .status = 2,
       .errors = kNothingFormatted + "the settings file \"@INI@\" could not be read.\n"},
      {.name = "no settings file and no arguments: nothing was asked for",
       .settings = std::nullopt},
      {.name = "empty settings file: defaults for every key",
       .settings = "",
       .files = {{"prog.src", "DEF demo()\nx\nEND\n"}},
       .args = {"prog.src"},
       .output = Success("prog.src"),
       .after = {{"prog.src", "DEF demo()\r\n  x\r\nEND\r\n"}}},
      {.name = "no arguments", .settings = IndentOnlySettings(2)},
      {.name = "two arguments naming one file",
       .settings = IndentOnlySettings(2),
       .files = {{"prog.src", "IF a\nx\nENDIF\n"}},
       .args = {"prog.src", "prog.src"},
       .output = Lines({Success("prog.src"), Success("prog.src")}),
       .after = {{"prog.src", "IF a\r\n  x\r\nENDIF\r\n"},
                 {"prog.src~", "IF a\r\n  x\r\nENDIF\r\n"}}},
      {.name = "good and missing files mixed",
       .settings = IndentOnlySettings(2),
       .files = {{"a.src", kProgram}, {"my prog.src", kProgram}},
       .args = {"a.src", "missing.src", "my prog.src", "gone.dat"},
       .output = Lines(
           {Success("a.src"), Missing("missing.src"), Success("my prog.src"), Missing("gone.dat")}),
       .after = {{"a.src", kFormatted}, {"my prog.src", kFormatted}},
       .status = 2},
      {.name = "an option is a file name",
       .settings = IndentOnlySettings(2),
       .args = {"-h"},
       .output = Missing("-h"),
       .status = 2},
      {.name = "wildcards are not expanded",
       .settings = IndentOnlySettings(2),
       .files = {{"a.src", kProgram}},
       .args = {"*.src"},
       .output = Missing("*.src"),
       .after = {{"a.src", kProgram}, {"a.src~", std::nullopt}},
       .status = 2},
      {.name = "empty arguments are skipped",
       .settings = IndentOnlySettings(2),
       .files = {{"prog.src", kProgram}},
       .args = {"", "prog.src", ""},
       .output = Success("prog.src"),
       .after = {{"prog.src", kFormatted}}},
      // Regression: a file name with a line break forged a second "Error:" line.
      {.name = "control characters in a path are escaped",
       .settings = IndentOnlySettings(2),
       .files = {{"a\nError: forged.src", kProgram}},
       .args = {"a\nError: forged.src", "b\x1b[1A.src"},
       .output = Lines({Success("a\\nError: forged.src"), Missing("b\\x1b[1A.src")}),
       .after = {{"a\nError: forged.src", kFormatted}},
       .status = 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDir dir;
    if (c.settings) WriteBytes(dir / "Brenvik.ini", *c.settings);
    for (const auto& [name, bytes] : c.files) WriteBytes(dir / name, bytes);
    for (const std::string& name : c.directories) std::filesystem::create_directory(dir / name);
    const auto in_dir = [&dir](std::string text) {
      const std::size_t at = text.find("@INI@");
      if (at != std::string::npos) text.replace(at, 5, dir / "Brenvik.ini");
      return text;
    };

    test::RunOptions options;
    options.file_size_limit = c.file_size_limit;
    options.default_write_signals = true;
    const test::ProgramResult result = dir.Run(c.args, "", options);

    EXPECT_EQ(c.status, result.exit_status);
    std::vector<std::string> expected = {kBanner};
    for (const std::string& line : c.output) expected.push_back(in_dir(line));
    EXPECT_EQ(expected, test::OutputLines(result.output));
    EXPECT_EQ(in_dir(c.errors), result.errors);
    for (const auto& [name, bytes] : c.after) {
      if (bytes) {
        EXPECT_EQ(*bytes, ReadBytes(dir / name)) << name;
      } else {
        EXPECT_FALSE(test::Exists(dir / name)) << name;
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

// 20000 nested IF lines ask for some 20 GB of indentation blanks. The run used to end with
// "Error: Aborted: std::bad_alloc" under a 100 MB address-space limit; the result is now written
// out as it is made, so memory stays small and the write meets the file-size limit instead: an
// ordinary failure, the file keeps its text and the next file is handled.
TEST(BrenvikCmd, ResultFarLargerThanMemoryIsWrittenOutAsItIsMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#endif
#endif
  const std::string big = Repeat("IF\n", 20000);
  ProgramDir dir;
  WriteBytes(dir / "Brenvik.ini", IndentOnlySettings(100));
  WriteBytes(dir / "big.src", big);
  WriteBytes(dir / "next.src", "x\n");

  const test::ProgramResult result =
      dir.Run({"big.src", "next.src"}, "ulimit -v 102400 && ulimit -f 65536");

  EXPECT_EQ(2, result.exit_status);
  EXPECT_EQ((std::vector<std::string>{
                kBanner, "Debug: Open file \"big.src\".", "Debug: Save file \"big.src~\".",
                "Debug: Process file \"big.src\".", "Debug: Save file \"big.src\".",
                "Error: Can not save file \"big.src\". Message: File too large",
                "Debug: Done file \"big.src\".", "Debug: Open file \"next.src\".",
                "Debug: Save file \"next.src~\".", "Debug: Process file \"next.src\".",
                "Debug: Save file \"next.src\".", "Debug: Done file \"next.src\"."}),
            test::OutputLines(result.output));
  EXPECT_EQ(big, ReadBytes(dir / "big.src"));
  EXPECT_EQ(big, ReadBytes(dir / "big.src~"));
  EXPECT_EQ("x\r\n", ReadBytes(dir / "next.src"));
}

// ---- A run cut short -------------------------------------------------------------------

// The lines RunToExitStatus writes, for the tests below.
std::vector<std::string> written_lines;
void CollectLine(std::string_view line) { written_lines.emplace_back(line); }

// A failure that nothing in the run caught becomes one line and status 1; a run that ends by
// itself keeps its status and adds no line.
TEST(ConsoleRun, FailureNothingCaughtEndsTheRunWithOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::function<int()> run;
    int status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"every file formatted", [] { return kAllFormatted; }, 0, {}},
      {"a file not formatted", [] { return kNotAllFormatted; }, 2, {}},
      {"memory exhausted",
       []() -> int { throw std::bad_alloc(); },
       1,
       {"Error: Aborted: std::bad_alloc"}},
      {"a failure that says what",
       []() -> int { throw std::runtime_error("no more handles"); },
       1,
       {"Error: Aborted: no more handles"}},
      {"a failure that says nothing",
       []() -> int { throw 42; },
       1,
       {"Error: Aborted by an unknown failure."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    written_lines.clear();
    EXPECT_EQ(c.status, RunToExitStatus(c.run, CollectLine));
    EXPECT_EQ(c.lines, written_lines);
  }
}

// Reports "Debug: Process file" of one file by a failure, as exhausted memory would interrupt
// the formatting of that file; every other report is collected.
class FailingAtProcess : public test::CollectingSink {
 public:
  explicit FailingAtProcess(std::string path) : path_(std::move(path)) {}
  void DebugLine(const std::string& text) override {
    if (text == "Debug: Process file \"" + path_ + "\".") throw std::bad_alloc();
    CollectingSink::DebugLine(text);
  }

 private:
  std::string path_;
};

// The run ends at the failure: the files before it are formatted, the file it interrupted keeps
// its text as read (its backup holds it too), and the files after it are not touched.
TEST(ConsoleRun, FailureMidRunLeavesTheFileItInterruptedAndTheRestUntouched) {
  ScopedTempDir dir;
  const std::string text = "DEF a()\nx=1\nEND\n";
  const std::vector<std::string> paths = {dir / "first.src", dir / "second.src", dir / "third.src"};
  for (const std::string& path : paths) WriteBytes(path, text);
  const TSettings settings = test::IndentOnly(2);
  FailingAtProcess sink(paths[1]);
  written_lines.clear();
  const int status = RunToExitStatus(
      [&] {
        for (const std::string& path : paths) FormatSourceFile(path, settings, sink);
        return kAllFormatted;
      },
      CollectLine);
  EXPECT_EQ(kAborted, status);
  EXPECT_EQ(std::vector<std::string>{"Error: Aborted: std::bad_alloc"}, written_lines);
  EXPECT_EQ("DEF a()\r\n  x=1\r\nEND\r\n", ReadBytes(paths[0]));
  EXPECT_EQ(text, ReadBytes(paths[1]));
  EXPECT_EQ(text, ReadBytes(paths[1] + "~"));
  EXPECT_EQ(text, ReadBytes(paths[2]));
  EXPECT_FALSE(test::Exists(paths[2] + "~"));
  EXPECT_EQ((std::vector<std::string>{"first.src", "first.src~", "second.src", "second.src~",
                                      "third.src"}),
            test::DirectoryNames(dir.path()));
}

}  // namespace
}  // namespace brenvik
