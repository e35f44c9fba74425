// brenvik end to end: a copy of the built program in a scratch directory (with or without a
// Brenvik.ini beside it), run there with a command line and a standard input; its standard
// output, standard error, exit status and the files it leaves are compared exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/U_Constants.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

// A program as a robot programmer types it, and as brenvik's defaults format it.
const std::string kTyped = "def demo()\nif $in[1] then\nhalt\nendif\nend\n";
const std::string kFormatted = "DEF demo()\n  IF $IN[1] THEN\n    HALT\n  ENDIF\nEND\n";
const std::string kIndentOnly = test::IniText(test::IndentOnly(3));

TEST(BrenvikProgram, CommandLines) {
  using File = std::pair<std::string, std::optional<std::string>>;  // nullopt: absent
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<File> files = {};  // before; "@" in a path stands for the scratch directory
    std::optional<std::string> beside_program = {};  // Brenvik.ini beside the program
    std::optional<std::string> input = {};           // standard input; /dev/null when not given
    std::string output = {};
    std::string errors = {};
    int status = 0;
    std::vector<File> after = {};
  };
  const Case cases[] = {
      {.name = "version",
       .args = {"--version"},
       .output = "brenvik " + std::string(kVersion) + "\n"},
      {.name = "unknown option",
       .args = {"--frob", "a.src"},
       .errors = "brenvik: --frob: unknown option (brenvik --help says how to use it)\n",
       .status = 2},
      {.name = "no PATH: a usage error, standard input is not read",
       .args = {},
       .input = kTyped,
       .errors = "brenvik: name the files or folders, or - for standard input (brenvik --help says "
                 "how to use it)\n",
       .status = 2},
      {.name = "standard input to standard output",
       .args = {"-"},
       .input = kTyped,
       .output = kFormatted},
      {.name = "\"-\" is standard input", .args = {"-"}, .input = "x\n", .output = "X\n"},
      {.name = "standard input that is empty (no terminal either)", .args = {"-"}},
      {.name = "--check and --diff on standard input end with their summary",
       .args = {"--check", "-"},
       .input = kTyped,
       .output = "<stdin>\n",
       .errors = "brenvik: 1 of 1 file would change\n",
       .status = 1},
      {.name = "-q: nothing but errors",
       .args = {"-q", "-v", "--check", ".", "missing.src"},
       .files = {{"a.src", kTyped}, {"b.src", kFormatted}},
       .errors = "brenvik: missing.src: cannot read: No such file or directory\n",
       .status = 2},
      {.name = "--stdin-filepath finds the settings of the folder, writes nothing there",
       .args = {"--stdin-filepath", "R1/new.src"},
       .files = {{"R1/.brenvik.ini", kIndentOnly + "[Files]\r\nLineEnd=Keep\r\n"}},
       .input = "if a\nb\nendif",
       .output = "if a\n   b\nendif\n",
       .after = {{"R1/new.src", std::nullopt}}},
      {.name = "a file formatted in place, its backup beside it",
       .args = {"demo.src"},
       .files = {{"demo.src", kTyped}},
       .after = {{"demo.src", kFormatted}, {"demo.src~", kTyped}}},
      {.name = "a formatted file is left alone: no backup",
       .args = {"demo.src"},
       .files = {{"demo.src", kFormatted}},
       .after = {{"demo.src", kFormatted}, {"demo.src~", std::nullopt}}},
      {.name = "a folder, with -v",
       .args = {"-v", "R1"},
       .files = {{"R1/a.src", kTyped}, {"R1/b.dat", kFormatted}, {"R1/c.txt", kTyped}},
       .errors = "brenvik: R1/a.src: formatted, backup R1/a.src~ (settings: brenvik's defaults)\n"
                 "brenvik: R1/b.dat: unchanged (settings: brenvik's defaults)\n",
       .after = {{"R1/a.src", kFormatted}, {"R1/b.dat", kFormatted}, {"R1/c.txt", kTyped}}},
      {.name = "--check: the files that would change, nothing written",
       .args = {"--check", "."},
       .files = {{"a.src", kTyped}, {"b.src", kFormatted}, {"sub/c.SRC", kTyped}},
       .output = "a.src\nsub/c.SRC\n",
       .errors = "brenvik: 2 of 3 files would change\n",
       .status = 1,
       .after = {{"a.src", kTyped}, {"a.src~", std::nullopt}, {"sub/c.SRC", kTyped}}},
      {.name = "--check when nothing would change",
       .args = {"--check", "."},
       .files = {{"b.src", kFormatted}},
       .status = 0},
      {.name = "--diff",
       .args = {"--diff", "a.src", "b.src"},
       .files = {{"a.src", "X\r\nif a==b then\r\nENDIF\r\n"}, {"b.src", kFormatted}},
       .output = "--- a/a.src\n+++ b/a.src\n@@ -1,3 +1,3 @@\n X\r\n-if a==b then\r\n+IF A == B "
                 "THEN\r\n ENDIF\r\n",
       .errors = "brenvik: 1 of 2 files would change\n",
       .status = 1,
       .after = {{"a.src", "X\r\nif a==b then\r\nENDIF\r\n"}}},
      {.name = "a missing file is an error, the others are formatted",
       .args = {"missing.src", "demo.src"},
       .files = {{"demo.src", kTyped}},
       .errors = "brenvik: missing.src: cannot read: No such file or directory\n",
       .status = 2,
       .after = {{"demo.src", kFormatted}}},
      {.name = "a file named is formatted whatever its name",
       .args = {"notes.txt"},
       .files = {{"notes.txt", "halt\n"}},
       .after = {{"notes.txt", "HALT\n"}}},
      {.name = "Brenvik.ini beside the program is not read: brenvik's defaults",
       .args = {"demo.src"},
       .files = {{"demo.src", "if a\nb\nendif\n"}},
       .beside_program = kIndentOnly,
       .after = {{"demo.src", "IF A\n  B\nENDIF\n"}}},
      {.name = "a .brenvik.ini sets its keys, brenvik's defaults the others",
       .args = {"demo.src"},
       .files = {{".brenvik.ini", "[Indent]\r\nIndentWidth=1\r\n"},
                 {"demo.src", "if a\nb\nendif\n"}},
       .beside_program = kIndentOnly,
       .after = {{"demo.src", "IF A\n B\nENDIF\n"}}},
      {.name = "LineEnd and Backup",
       .args = {"lf", "keep"},
       .files = {{"lf/.brenvik.ini", "[Files]\r\nLineEnd=lf\r\nBackup=0\r\n"},
                 {"lf/a.src", "if a\r\nb\r\nendif\r\n"},
                 {"keep/.brenvik.ini", "[Files]\r\nLineEnd=Keep\r\n"},
                 {"keep/cr.src", "if a\rb\nendif\r\n"},
                 {"keep/none.src", "if a"}},
       // (A block left open is told; the file is formatted all the same.)
       .errors = "keep/none.src:1: warning: IF is not closed at the end of the file "
                 "[unclosed-block]\n",
       .after = {{"lf/a.src", "IF A\n  B\nENDIF\n"},
                 {"lf/a.src~", std::nullopt},
                 {"keep/cr.src", "IF A\r  B\rENDIF\r"},
                 {"keep/none.src", "IF A\r\n"}}},
      {.name = "a settings file that cannot be read",
       .args = {"R1"},
       .files = {{"R1/.brenvik.ini/x", ""}, {"R1/a.src", kTyped}},
       .errors = "brenvik: @/R1/.brenvik.ini: cannot read the settings: Is a directory\n",
       .status = 2,
       .after = {{"R1/a.src", kTyped}}},
      // A name with a line break must not forge a line of its own.
      {.name = "control characters in paths are escaped",
       .args = {"--check", "a\nb.src"},
       .files = {{"a\nb.src", kTyped}},
       .output = "a\\nb.src\n",
       .errors = "brenvik: 1 of 1 file would change\n",
       .status = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedTempDir bin;
    const std::string program = test::CopyBrenvik(bin, c.beside_program);
    const std::string root = dir.path().string();
    const auto at = [&root](std::string text) {
      for (std::size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, root);
      return text;
    };
    for (const auto& [name, bytes] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
      WriteBytes(dir / name, *bytes);
    }
    test::RunOptions options;
    options.working_dir = root;
    options.standard_input = c.input;
    options.default_write_signals = true;
    const test::ProgramResult result = test::RunProgram(program, c.args, options);
    EXPECT_EQ(c.status, result.exit_status);
    EXPECT_EQ(c.output, result.output);
    EXPECT_EQ(at(c.errors), result.errors);
    for (const auto& [name, bytes] : c.after) {
      if (bytes) {
        EXPECT_EQ(*bytes, ReadBytes(dir / name)) << name;
      } else {
        EXPECT_FALSE(test::Exists(dir / name)) << name;
      }
    }
  }
}

TEST(BrenvikProgram, HelpSaysHowToUseIt) {
  ScopedTempDir bin;
  const test::ProgramResult result = test::RunProgram(test::CopyBrenvik(bin), {"--help"});
  EXPECT_EQ(0, result.exit_status);
  EXPECT_TRUE(result.output.starts_with("Usage: brenvik [OPTIONS] [PATH...]\n")) << result.output;
  for (const char* words :
       {"--check", "--diff", "--stdin-filepath", "--config", "--version", "--line-end",
        "--no-backup", "--print-config", ".brenvik.ini", "LineEnd", "Backup", "Exit status"}) {
    EXPECT_NE(std::string::npos, result.output.find(words)) << words;
  }
  EXPECT_EQ("", result.errors);
}

// A reader that goes away before the result is written: status 2 and a message, not a silent
// success or death by SIGPIPE.
TEST(BrenvikProgram, ReaderOfTheResultGoneIsAnError) {
  ScopedTempDir bin;
  test::RunOptions options;
  options.standard_input = std::string(1 << 20, 'x');
  options.stdout_reader_gone = true;
  options.default_write_signals = true;
  const test::ProgramResult result = test::RunProgram(test::CopyBrenvik(bin), {"-"}, options);
  EXPECT_EQ(0, result.signal);
  EXPECT_EQ(2, result.exit_status);
  EXPECT_EQ("brenvik: <stdin>: cannot write to standard output: Broken pipe\n", result.errors);
}

// Runs `script` with bash in `dir`, "$0" standing for a copy of brenvik: pipes and redirections
// as a user types them. SIGPIPE is at its default action: the program must protect itself.
test::ProgramResult RunInShell(const std::string& script, const std::string& dir) {
  ScopedTempDir bin;
  test::RunOptions options;
  options.working_dir = dir;
  options.default_write_signals = true;
  return test::RunProgram(test::InstalledProgram("bash"), {"-c", script, test::CopyBrenvik(bin)},
                          options);
}

// `count` files f000.src, f001.src ... holding `text`, in a folder about 3000 bytes deep below
// `dir`, so that each line naming one is long and a few dozen such lines overfill a pipe: the
// program is still writing when the reader leaves, however fast it is. Their paths from `dir`.
std::vector<std::string> FilesOnALongPath(const ScopedTempDir& dir, int count,
                                          const std::string& text) {
  std::string folder;
  for (int level = 0; level < 12; ++level) {
    folder += std::string(240, static_cast<char>('a' + level)) + "/";
  }
  std::filesystem::create_directories(dir / folder);
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.src", i);
    files.push_back(folder + name);
    WriteBytes(dir / files.back(), text);
  }
  return files;
}

// A reader that leaves after one line (`| head -1`): the program says once that it cannot write,
// does no more, and ends with status 2; --diff used to end in std::terminate (status 134), and
// --check said it once for every file left.
TEST(BrenvikProgram, ReaderThatLeavesAfterOneLineIsToldOnce) {
  const std::string kGone = ": cannot write to standard output: Broken pipe\n";
  // Standard error goes into a file, read afterwards: a program that said it once per file would
  // fill a pipe there and wait for ever.
  const std::string kThenErrors = "2>errors.txt | head -1; exit ${PIPESTATUS[0]}";
  {
    SCOPED_TRACE("--check");
    ScopedTempDir dir;
    const std::vector<std::string> files = FilesOnALongPath(dir, 100, kTyped);
    const test::ProgramResult result =
        RunInShell("\"$0\" --check . " + kThenErrors, dir.path().string());
    EXPECT_EQ(2, result.exit_status);
    EXPECT_EQ(files[0] + "\n", result.output);
    // Which file's line met the closed pipe depends on the moment the reader left.
    const std::string folder = files[0].substr(0, files[0].rfind('/') + 1);
    const std::string errors = ReadBytes(dir / "errors.txt");
    EXPECT_TRUE(errors.starts_with("brenvik: " + folder) && errors.ends_with(kGone)) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
  }
  {
    SCOPED_TRACE("--diff");
    ScopedTempDir dir;
    std::string large;
    for (int i = 0; i < 20000; ++i) large += "x=1\n";  // a diff of about 300 KB
    WriteBytes(dir / "a.src", large);
    WriteBytes(dir / "b.src", kTyped);
    WriteBytes(dir / "c.src", kTyped);
    const test::ProgramResult result =
        RunInShell("\"$0\" --diff a.src b.src c.src " + kThenErrors, dir.path().string());
    EXPECT_EQ(2, result.exit_status);
    EXPECT_EQ("--- a/a.src\n", result.output);
    EXPECT_EQ("brenvik: a.src" + kGone, ReadBytes(dir / "errors.txt"));
  }
}

// Formatting in place while the reader of its messages leaves (`-v 2>&1 | head -1`): the run stops
// with status 2, and every file is whole, formatted with its backup or untouched. Each file has a
// second link, so that it is written in place and told of before the next one begins.
TEST(BrenvikProgram, MessagesThatGoStopFormattingInPlaceEveryFileWhole) {
  ScopedTempDir dir;
  const std::vector<std::string> files = FilesOnALongPath(dir, 40, kTyped);
  for (const std::string& file : files) {
    std::filesystem::create_hard_link(dir / file, dir / (file + ".link"));
  }
  const test::ProgramResult result =
      RunInShell("\"$0\" -v . 2>&1 | head -1; exit ${PIPESTATUS[0]}", dir.path().string());
  EXPECT_EQ(2, result.exit_status);
  EXPECT_EQ("brenvik: " + files[0] + ": formatted, backup " + files[0] +
                "~ (settings: brenvik's defaults)\n",
            result.output);
  int untouched = 0;
  for (const std::string& file : files) {
    const std::string text = ReadBytes(dir / file);
    if (text == kTyped) {
      ++untouched;
      EXPECT_FALSE(test::Exists(dir / (file + "~"))) << file;
    } else {
      EXPECT_EQ(kFormatted, text) << file;
      EXPECT_EQ(kTyped, ReadBytes(dir / (file + "~"))) << file;
    }
  }
  EXPECT_LT(0, untouched) << "the run went on without its reader";
}

// The result of standard input is the output: a standard output closed, or the very file being
// read (`>> f`, as cat refuses it), is an error with status 2, and the file keeps its text. Only
// a regular file counts as the same: the null device on both sides is fine.
TEST(BrenvikProgram, StandardInputResultWithNowhereToGoIsAnError) {
  struct Case {
    const char* script;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"\"$0\" - <in.src >&-", 2,
       "brenvik: <stdin>: cannot write to standard output: Bad file descriptor\n"},
      {"\"$0\" - <in.src >>in.src", 2, "brenvik: <stdin>: input file is output file\n"},
      {"\"$0\" --check - <in.src >>in.src", 2, "brenvik: <stdin>: input file is output file\n"},
      {"\"$0\" - <in.src >>link.src", 2, "brenvik: <stdin>: input file is output file\n"},
      {"\"$0\" - <in.src >out.src", 0, ""},
      {"\"$0\" - </dev/null >/dev/null", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScopedTempDir dir;
    WriteBytes(dir / "in.src", kTyped);
    std::filesystem::create_hard_link(dir / "in.src", dir / "link.src");
    const test::ProgramResult result = RunInShell(c.script, dir.path().string());
    EXPECT_EQ(c.status, result.exit_status);
    EXPECT_EQ(c.errors, result.errors);
    EXPECT_EQ(kTyped, ReadBytes(dir / "in.src"));
    if (c.status == 0 && test::Exists(dir / "out.src")) {
      EXPECT_EQ(kFormatted, ReadBytes(dir / "out.src"));
    }
  }
}

// A file another program holds locked: brenvik waits, and says why it waits, instead of hanging
// without a word.
TEST(BrenvikProgram, SaysWhyItWaitsForAFileAnotherProgramHolds) {
  ScopedTempDir dir;
  ScopedTempDir bin;
  const std::string file = dir / "demo.src";
  WriteBytes(file, kTyped);
  const int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::flock(held, LOCK_UN);
    ::close(held);
  });
  const test::ProgramResult result =
      test::RunProgram(test::CopyBrenvik(bin), {"demo.src"}, dir.path().string());
  release.join();
  EXPECT_EQ(0, result.exit_status);
  EXPECT_EQ("brenvik: demo.src: Wait for file \"demo.src\": another program holds it.\n",
            result.errors);
  EXPECT_EQ(kFormatted, ReadBytes(file));
}

}  // namespace
}  // namespace brenvik
