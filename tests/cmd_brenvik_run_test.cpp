// brenvik's run in-process (cmd/BrenvikRun): its command line, the decisions about standard
// input, where each file's settings come from, which files a walk takes, and what an unchanged
// file is spared, through a console whose streams are plain strings. The built program is run
// end to end in cmd_brenvik_program_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cmd/BrenvikRun.h"
#include "cmd/SettingsLookup.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

// Standard streams as strings.
class FakeConsole final : public TBrenvikConsole {
 public:
  bool InputIsTerminal() override { return terminal; }
  bool InputIsOutput() override { return input_is_output; }
  platform::Status ReadInput(platform::ByteBlock& bytes) override {
    input_read = true;
    bytes.Reserve(input.size());
    std::copy(input.begin(), input.end(), bytes.end());
    bytes.Grow(input.size());
    return {};
  }
  platform::Status WriteOutput(std::string_view bytes) override {
    ++output_writes;
    if (bytes.size() > output_room) {
      output_room = 0;
      return platform::Status::Failed("Broken pipe");
    }
    if (output_room != std::string::npos) output_room -= bytes.size();
    output.append(bytes);
    return {};
  }
  platform::Status WriteErrorLine(std::string_view line) override {
    if (errors.size() >= error_lines_room) return platform::Status::Failed("Broken pipe");
    errors.emplace_back(line);
    return {};
  }
  std::string SettingsBesideProgram() override { return beside_program; }

  bool terminal = false;
  bool input_is_output = false;
  std::string input;
  // The bytes standard output takes, and the lines standard error takes, before its reader goes.
  std::size_t output_room = std::string::npos;
  std::size_t error_lines_room = std::string::npos;
  std::string beside_program;
  std::string output;
  std::vector<std::string> errors;
  bool input_read = false;
  int output_writes = 0;  // tried, whether they failed or not
};

// ---- Command line ---------------------------------------------------------------------------

TEST(BrenvikArguments, ParsedOrRefused) {
  using Mode = TBrenvikOptions::Mode;
  struct Case {
    std::vector<std::string> args;
    std::string error = {};  // empty: parsed
    Mode mode = TBrenvikOptions::kWrite;
    std::vector<std::string> paths = {};
    std::string config = {};
    std::string stdin_filepath = {};
    bool verbose = false;
  };
  const Case cases[] = {
      {.args = {}},
      {.args = {"a.src", "dir"}, .paths = {"a.src", "dir"}},
      {.args = {"--check", "."}, .mode = TBrenvikOptions::kCheck, .paths = {"."}},
      {.args = {"--diff", "."}, .mode = TBrenvikOptions::kDiff, .paths = {"."}},
      {.args = {"--check", "--diff"}, .mode = TBrenvikOptions::kDiff},
      {.args = {"-v", "--verbose"}, .verbose = true},
      {.args = {"-"}, .paths = {"-"}},
      {.args = {"--stdin-filepath", "R1/a.src"}, .stdin_filepath = "R1/a.src"},
      {.args = {"--stdin-filepath=R1/a.src", "-"}, .paths = {"-"}, .stdin_filepath = "R1/a.src"},
      {.args = {"--config", "my.ini", "x"}, .paths = {"x"}, .config = "my.ini"},
      {.args = {"--config=my.ini"}, .config = "my.ini"},
      // After "--" a name that starts with "-" is a path.
      {.args = {"--", "-v", "--check"}, .paths = {"-v", "--check"}},
      {.args = {"--frob"}, .error = "--frob: unknown option"},
      {.args = {"-x", "a.src"}, .error = "-x: unknown option"},
      {.args = {"--check=yes"}, .error = "--check: takes no value"},
      {.args = {"--config"}, .error = "--config: a value is missing"},
      {.args = {"--config="}, .error = "--config: the settings file's name is empty"},
      {.args = {"--stdin-filepath"}, .error = "--stdin-filepath: a value is missing"},
      {.args = {"-", "a.src"},
       .error = "-: standard input cannot be formatted together with files"},
      {.args = {"--stdin-filepath", "x.src", "a.src"},
       .error = "--stdin-filepath: names standard input, but files are named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TBrenvikOptions options;
    std::string error;
    const bool parsed = ParseBrenvikArguments(c.args, options, error);
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(c.error.empty(), parsed);
    if (!parsed) continue;
    EXPECT_EQ(c.mode, options.mode);
    EXPECT_EQ(c.paths, options.paths);
    EXPECT_EQ(c.config, options.config);
    EXPECT_EQ(c.stdin_filepath, options.stdin_filepath);
    EXPECT_EQ(!c.stdin_filepath.empty(), options.stdin_filepath_given);
    EXPECT_EQ(c.verbose, options.verbose);
  }
}

// ---- Standard input -------------------------------------------------------------------------

TEST(BrenvikRun, StandardInputWhenNamedOrPipedNeverFromATerminalUnasked) {
  const std::string kIn = "def p()\nn=1\nend\n";
  const std::string kOut = "DEF p()\r\n  n = 1\r\nEND\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool terminal;
    int status;
    std::string output;
    std::vector<std::string> errors = {};
  };
  const std::string kNoPath =
      "brenvik: no PATH given, and standard input is a terminal: name files or folders, or pipe "
      "a text in (brenvik --help says how to use it)";
  const Case cases[] = {
      {"piped, no PATH", {}, false, 0, kOut},
      {"\"-\" from a terminal too", {"-"}, true, 0, kOut},
      {"a terminal and no PATH", {}, true, 2, "", {kNoPath}},
      {"--check names standard input", {"--check"}, false, 1, "<stdin>\n"},
      {"--check with its name",
       {"--check", "--stdin-filepath", "R1/p.src"},
       false,
       1,
       "R1/p.src\n"},
      {"--diff",
       {"--diff", "--stdin-filepath", "p.src"},
       false,
       1,
       "--- a/p.src\n+++ b/p.src\n@@ -1,3 +1,3 @@\n-def p()\n-n=1\n-end\n+DEF p()\r\n+  n = "
       "1\r\n+END\r\n"},
      {"-v says what it got",
       {"-v", "--stdin-filepath", "p.src"},
       false,
       0,
       kOut,
       {"brenvik: p.src: formatted (settings: start-up defaults)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.terminal = c.terminal;
    console.input = kIn;
    EXPECT_EQ(c.status, RunBrenvik(c.args, console));
    EXPECT_EQ(c.output, console.output);
    EXPECT_EQ(c.errors, console.errors);
  }
}

// A reader of the result that has gone is an error, not a success.
TEST(BrenvikRun, ResultThatCannotBeWrittenIsAnError) {
  FakeConsole console;
  console.input = "x\n";
  console.output_room = 0;
  EXPECT_EQ(kBrenvikError, RunBrenvik({"--stdin-filepath", "p.src"}, console));
  EXPECT_EQ(
      std::vector<std::string>{"brenvik: p.src: cannot write to standard output: Broken pipe"},
      console.errors);
}

// `brenvik - < f >> f` would append the result to the text it reads: refused before reading, as
// cat refuses, in every mode (a diff or a name appended harms the file as much).
TEST(BrenvikRun, StandardOutputOntoTheInputFileIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-"}, {"--check", "-"}, {"--diff", "--stdin-filepath", "p.src"}}) {
    SCOPED_TRACE(args.front());
    FakeConsole console;
    console.input = "x\n";
    console.input_is_output = true;
    EXPECT_EQ(kBrenvikError, RunBrenvik(args, console));
    const std::string name = args.back() == "p.src" ? "p.src" : "<stdin>";
    EXPECT_EQ(std::vector<std::string>{"brenvik: " + name + ": input file is output file"},
              console.errors);
    EXPECT_FALSE(console.input_read);
    EXPECT_EQ(0, console.output_writes);
  }
}

// ---- Settings lookup ------------------------------------------------------------------------

// Settings files that say which one was used by the indentation they give.
std::string Indenting(int width) { return test::IniText(test::IndentOnly(width)); }

TEST(BrenvikRun, EachFileTakesTheNearestSettingsFile) {
  // "@" in a path stands for the scratch directory.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;  // file, text
    std::vector<std::string> directories = {};                  // made before the settings
    std::string beside_program = {};                            // text; empty: none
    std::vector<std::string> args;
    std::string file;    // the file formatted, "IF a\nx\nENDIF\n" before
    std::string used;    // the settings file named by -v, or "start-up defaults"
    std::string result;  // the file afterwards
    bool backup = true;
    int status = 0;
    std::vector<std::string> errors = {};  // besides the -v line
  };
  const std::string kText = "IF a\nx\nENDIF\n";
  const Case cases[] = {
      {.name = "in its own folder",
       .settings = {{"R1/.brenvik.ini", Indenting(1)}, {".brenvik.ini", Indenting(4)}},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "@/R1/.brenvik.ini",
       .result = "IF a\r\n x\r\nENDIF\r\n"},
      {.name = "in a folder above",
       .settings = {{".brenvik.ini", Indenting(4)}},
       .args = {"-v", "@/R1/Program/a.src"},
       .file = "R1/Program/a.src",
       .used = "@/.brenvik.ini",
       .result = "IF a\r\n    x\r\nENDIF\r\n"},
      {.name = "--config instead of the nearest",
       .settings = {{"R1/.brenvik.ini", Indenting(1)}, {"other.ini", Indenting(3)}},
       .args = {"-v", "--config", "@/other.ini", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "@/other.ini",
       .result = "IF a\r\n   x\r\nENDIF\r\n"},
      {.name = "Brenvik.ini beside the program when there is none",
       .settings = {},
       .beside_program = Indenting(5),
       .args = {"-v", "@/a.src"},
       .file = "a.src",
       .used = "@/bin/Brenvik.ini",
       .result = "IF a\r\n     x\r\nENDIF\r\n"},
      {.name = "the start-up defaults without any",
       .settings = {},
       .args = {"-v", "@/a.src"},
       .file = "a.src",
       .used = "start-up defaults",
       .result = "IF A\r\n  X\r\nENDIF\r\n"},
      {.name = "[Files] read: LF and no backup",
       .settings = {{".brenvik.ini", Indenting(2) + "[Files]\r\nLineEnd=LF\r\nBackup=0\r\n"}},
       .args = {"-v", "@/a.src"},
       .file = "a.src",
       .used = "@/.brenvik.ini",
       .result = "IF a\n  x\nENDIF\n",
       .backup = false},
      {.name = "an unreadable settings file is an error, not a reason to look further",
       .settings = {{".brenvik.ini", Indenting(4)}},
       .directories = {"R1/.brenvik.ini"},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = {},
       .result = kText,
       .status = 2,
       .errors = {"brenvik: @/R1/.brenvik.ini: cannot read the settings: Is a directory",
                  "brenvik: @/R1/a.src: not formatted: its settings file @/R1/.brenvik.ini cannot "
                  "be read"}},
      {.name = "a --config file that is not there is an error",
       .settings = {},
       .args = {"--config", "@/none.ini", "@/a.src"},
       .file = "a.src",
       .used = {},
       .result = kText,
       .status = 2,
       .errors = {"brenvik: @/none.ini: cannot read the settings: There is no such file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string root = dir.path().string();
    const auto at = [&root](std::string text) {
      for (std::size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, root);
      return text;
    };
    for (const std::string& d : c.directories) std::filesystem::create_directories(dir / d);
    for (const auto& [name, text] : c.settings) {
      std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
      WriteBytes(dir / name, text);
    }
    std::filesystem::create_directories(std::filesystem::path(dir / c.file).parent_path());
    WriteBytes(dir / c.file, kText);
    FakeConsole console;
    std::filesystem::create_directory(dir / "bin");
    console.beside_program = dir / "bin/Brenvik.ini";
    if (!c.beside_program.empty()) WriteBytes(console.beside_program, c.beside_program);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(at(arg));

    EXPECT_EQ(c.status, RunBrenvik(args, console));
    std::vector<std::string> errors;
    for (const std::string& line : c.errors) errors.push_back(at(line));
    if (!c.used.empty()) {
      errors.push_back(at("brenvik: @/" + c.file + ": formatted" +
                          (c.backup ? ", backup @/" + c.file + "~" : std::string()) +
                          " (settings: " + at(c.used) + ")"));
    }
    EXPECT_EQ(c.backup && !c.used.empty(), test::Exists(dir / (c.file + "~")));
    if (false) {
    }
    EXPECT_EQ(errors, console.errors);
    EXPECT_EQ(c.result, ReadBytes(dir / c.file));
    EXPECT_EQ("", console.output);
  }
}

// Each settings file is read once per run, however many files below it.
TEST(SettingsLookup, OneSourcePerSettingsFileAndAnswersForEveryFolderOnTheWay) {
  ScopedTempDir dir;
  WriteBytes(dir / ".brenvik.ini", Indenting(4));
  std::filesystem::create_directories(dir / "a/b/c");
  TSettingsLookup lookup("", "");
  TSettingsSource& deep = lookup.ForFile(dir / "a/b/c/x.src");
  EXPECT_EQ(dir / ".brenvik.ini", deep.path);
  EXPECT_EQ(4, deep.settings.IndentWidth);
  // A settings file put in a folder on the way after the first answer is not seen in this run.
  WriteBytes(dir / "a/.brenvik.ini", Indenting(1));
  EXPECT_EQ(&deep, &lookup.ForFile(dir / "a/y.src"));
  EXPECT_EQ(&deep, &lookup.ForDirectory(dir / "a/b"));
  // Relative and absolute names of one folder meet.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(&deep, &lookup.ForFile("a/b/../b/z.src"));
  std::filesystem::current_path(cwd);
}

// ---- Files ----------------------------------------------------------------------------------

// Regression guard for the promise to editors and git: a formatted file is not written again.
TEST(BrenvikRun, UnchangedFileKeepsItsTimeItsInodeAndGetsNoBackup) {
  ScopedTempDir dir;
  const std::string file = dir / "p.src";
  WriteBytes(file, "DEF p()\r\n  HALT\r\nEND\r\n");
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, file.c_str(), times, 0));
  struct stat before;
  ASSERT_EQ(0, ::stat(file.c_str(), &before));

  for (const auto& args : std::vector<std::vector<std::string>>{
           {file}, {"--check", file}, {"--diff", file}, {dir.path().string()}}) {
    FakeConsole console;
    EXPECT_EQ(kBrenvikDone, RunBrenvik(args, console));
    EXPECT_EQ("", console.output);
  }
  struct stat after;
  ASSERT_EQ(0, ::stat(file.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(std::vector<std::string>{"p.src"}, test::DirectoryNames(dir.path().string()));
}

// Without a backup there is no complete copy to recover a file written in place from, so such a
// file is refused; one that can be replaced by a new file is formatted without a backup.
TEST(BrenvikRun, WithoutBackupAHardLinkedFileIsRefusedAndLeftWhole) {
  ScopedTempDir dir;
  WriteBytes(dir / ".brenvik.ini", "[Files]\r\nBackup=0\r\n");
  WriteBytes(dir / "linked.src", "if a\nx\nendif\n");
  std::filesystem::create_hard_link(dir / "linked.src", dir / "other-name.src");
  WriteBytes(dir / "single.src", "if a\nx\nendif\n");
  FakeConsole console;
  EXPECT_EQ(kBrenvikError,
            RunBrenvik({"--config", dir / ".brenvik.ini", dir / "linked.src", dir / "single.src"},
                       console));
  EXPECT_EQ(std::vector<std::string>{"brenvik: " + dir / "linked.src" +
                                     ": cannot write: The file can only be written in place (it "
                                     "has more than one link, or a new file cannot take its owner, "
                                     "group or attributes), and that needs its backup (the file "
                                     "keeps its text)"},
            console.errors);
  EXPECT_EQ("if a\nx\nendif\n", ReadBytes(dir / "other-name.src"));
  // An empty settings file gives None for every capitalization mode.
  EXPECT_EQ("if a\r\n  x\r\nendif\r\n", ReadBytes(dir / "single.src"));
  EXPECT_EQ(
      (std::vector<std::string>{".brenvik.ini", "linked.src", "other-name.src", "single.src"}),
      test::DirectoryNames(dir.path().string()));
}

// What a walk takes: *.src, *.dat and *.sub in any letter case, in name order, past hidden
// names and links; a file named is taken whatever its name.
TEST(BrenvikRun, WalkTakesProgramsByNameAndSkipsHiddenNamesAndLinks) {
  ScopedTempDir dir;
  const std::string kText = "x=1\n";
  for (const char* name : {"b.src", "A.DAT", "c.Sub", "KRC/R1/Program/d.src", "notes.txt", "e.src~",
                           ".hidden.src", ".git/f.src", ".vscode/g.src", "x.srcx", "named.txt"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    WriteBytes(dir / name, kText);
  }
  std::filesystem::create_symlink(dir / "b.src", dir / "link.src");
  std::filesystem::create_directory_symlink(dir / "KRC", dir / "linked-folder");
  std::filesystem::create_symlink(dir / "nowhere", dir / ".#lock.src");  // an editor's lock
  FakeConsole console;
  EXPECT_EQ(kBrenvikWouldChange,
            RunBrenvik({"--check", dir.path().string(), dir / "named.txt"}, console));
  const std::string root = dir.path().string() + "/";
  EXPECT_EQ(root + "A.DAT\n" + root + "KRC/R1/Program/d.src\n" + root + "b.src\n" + root +
                "c.Sub\n" + root + "named.txt\n",
            console.output);
  EXPECT_TRUE(console.errors.empty()) << console.errors.front();
}

// A reader of the output that goes (`brenvik --check . | head -1`) is told of once, and the run
// goes no further: it used to say so once for every file left, and --diff ended in
// std::terminate (status 134).
TEST(BrenvikRun, OutputThatGoesIsToldOnceAndNothingMoreIsDone) {
  ScopedTempDir dir;
  for (const char* name : {"a.src", "b.src", "c.src"}) WriteBytes(dir / name, "x\n");
  const std::string a = dir / "a.src", b = dir / "b.src";
  const std::string kGone = ": cannot write to standard output: Broken pipe";
  const std::string kSettings = " (settings: start-up defaults)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t room;  // bytes standard output takes
    std::vector<std::string> errors;
    int writes;  // to standard output, the failed one included
  };
  const Case cases[] = {
      {"--check, one line taken",
       {"--check", dir.path().string()},
       a.size() + 1,
       {"brenvik: " + b + kGone},
       2},
      {"--check -v",
       {"--check", "-v", dir.path().string()},
       a.size() + 1,
       {"brenvik: " + a + ": would change" + kSettings, "brenvik: " + b + kGone},
       2},
      {"--diff", {"--diff", dir.path().string()}, 0, {"brenvik: " + a + kGone}, 1},
      {"standard input", {"-"}, 0, {"brenvik: <stdin>" + kGone}, 1},
      {"--help", {"--help"}, 0, {"brenvik: cannot write to standard output: Broken pipe"}, 1},
      {"--version", {"--version"}, 0, {"brenvik: cannot write to standard output: Broken pipe"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.input = "x\n";
    console.output_room = c.room;
    EXPECT_EQ(kBrenvikError, RunBrenvik(c.args, console));
    EXPECT_EQ(c.errors, console.errors);
    EXPECT_EQ(c.writes, console.output_writes);
  }
}

// Formatting in place with its messages gone (`brenvik -v . 2>&1 | head -1`): no further file is
// begun, as a program that the loss of its reader ends would stop, and the status is 2; the files
// already written are finished whole. A file written in place is finished, and told of, before
// the next begins; files replaced through new files wait together and are finished at the end.
TEST(BrenvikRun, MessagesThatGoStopTheRunEveryFileWhole) {
  const std::string kTyped = "if a\nx\nendif\n";
  const std::string kFormatted = "IF A\r\n  X\r\nENDIF\r\n";
  struct Case {
    const char* name;
    bool linked;                     // each file has a second link: written in place
    std::vector<std::string> after;  // a.src, b.src, c.src
  };
  const Case cases[] = {
      {"written in place", true, {kFormatted, kTyped, kTyped}},
      {"replaced through new files", false, {kFormatted, kFormatted, kFormatted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"a.src", "b.src", "c.src"}) {
      files.push_back(dir / name);
      WriteBytes(files.back(), kTyped);
      if (c.linked) std::filesystem::create_hard_link(files.back(), files.back() + ".link");
    }
    FakeConsole console;
    console.error_lines_room = 0;
    std::vector<std::string> args = {"-v"};
    args.insert(args.end(), files.begin(), files.end());
    EXPECT_EQ(kBrenvikError, RunBrenvik(args, console));
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(c.after[i], ReadBytes(files[i])) << files[i];
      EXPECT_EQ(c.after[i] == kFormatted, test::Exists(files[i] + "~")) << files[i];
    }
  }
}

// A folder that cannot be read, like a file, makes the status 2; the rest is still done.
TEST(BrenvikRun, UnreadableFolderAndMissingFileAreErrorsTheRestIsDone) {
  if (test::RunningAsRoot()) GTEST_SKIP() << "permission bits do not stop root";
  ScopedTempDir dir;
  std::filesystem::create_directories(dir / "tree/locked");
  WriteBytes(dir / "tree/a.src", "n=1\n");
  ::chmod((dir / "tree/locked").c_str(), 0);
  FakeConsole console;
  EXPECT_EQ(kBrenvikError, RunBrenvik({dir / "tree", dir / "missing.src"}, console));
  EXPECT_EQ((std::vector<std::string>{
                "brenvik: " + dir / "tree/locked" + ": cannot read the folder: Permission denied",
                "brenvik: " + dir / "missing.src" + ": cannot read: No such file or directory"}),
            console.errors);
  EXPECT_EQ("n = 1\r\n", ReadBytes(dir / "tree/a.src"));
}

}  // namespace
}  // namespace brenvik
