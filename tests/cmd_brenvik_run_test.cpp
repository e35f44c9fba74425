// brenvik's run in-process (cmd/BrenvikRun): its command line, the decisions about standard
// input, where each file's settings come from, which files a walk takes, and what an unchanged
// file is spared, through a console whose streams are plain strings. The built program is run
// end to end in cmd_brenvik_program_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/BrenvikRun.h"
#include "cmd/ExcludePatterns.h"
#include "cmd/SettingsLookup.h"
#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

// Standard streams as strings.
class FakeConsole final : public BrenvikConsole {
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
    if (on_first_error_line) std::exchange(on_first_error_line, {})();
    return {};
  }

  bool terminal = false;
  bool input_is_output = false;
  std::string input;
  // The bytes standard output takes, and the lines standard error takes, before its reader goes.
  std::size_t output_room = std::string::npos;
  std::size_t error_lines_room = std::string::npos;
  std::string output;
  std::vector<std::string> errors;
  bool input_read = false;
  int output_writes = 0;  // tried, whether they failed or not
  // Runs once, at the first line on standard error: the moment a test changes the files between
  // one file of a run and the next.
  std::function<void()> on_first_error_line;
};

// ---- Command line ---------------------------------------------------------------------------

TEST(BrenvikArguments, ParsedOrRefused) {
  using Mode = BrenvikOptions::Mode;
  struct Case {
    std::vector<std::string> args;
    std::string error = {};  // empty: parsed
    Mode mode = BrenvikOptions::kWrite;
    std::vector<std::string> paths = {};
    std::string config = {};
    std::string stdin_filepath = {};
    bool verbose = false;
  };
  const Case cases[] = {
      {.args = {}},
      {.args = {"a.src", "dir"}, .paths = {"a.src", "dir"}},
      {.args = {"--check", "."}, .mode = BrenvikOptions::kCheck, .paths = {"."}},
      {.args = {"--diff", "."}, .mode = BrenvikOptions::kDiff, .paths = {"."}},
      {.args = {"--check", "--diff"}, .mode = BrenvikOptions::kDiff},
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
      {.args = {"--line-end=lf", "--backup", "--no-backup", "a.src"}, .paths = {"a.src"}},
      {.args = {"--line-end", "CR"}, .error = "--line-end: CR is none of crlf, lf, keep"},
      {.args = {"--no-backup=1"}, .error = "--no-backup: takes no value"},
      {.args = {"--print-config", "a.src", "b.src"},
       .error = "--print-config: names the one path whose settings it prints; nothing is "
                "formatted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    BrenvikOptions options;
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

// Standard input only when "-" or --stdin-filepath asks for it: with no PATH at all, a CI step
// whose folder was forgotten would check an empty input and pass.
TEST(BrenvikRun, StandardInputOnlyWhenAskedFor) {
  const std::string kIn = "def p()\nn=1\nend\n";
  const std::string kOut = "DEF p()\n  n = 1\nEND\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool terminal;
    int status;
    std::string output;
    std::vector<std::string> errors = {};
  };
  const std::string kNoPath =
      "brenvik: name the files or folders, or - for standard input (brenvik --help says how to "
      "use it)";
  const std::string kTerminal =
      "brenvik: --stdin-filepath without \"-\", and standard input is a terminal: pipe a text in, "
      "or add - (brenvik --help says how to use it)";
  const std::string kOneOfOne = "brenvik: 1 of 1 file would change";
  const Case cases[] = {
      {"piped, no PATH", {}, false, 2, "", {kNoPath}},
      {"--check piped, no PATH", {"--check"}, false, 2, "", {kNoPath}},
      {"a terminal and no PATH", {}, true, 2, "", {kNoPath}},
      {"\"-\"", {"-"}, false, 0, kOut},
      {"\"-\" from a terminal too", {"-"}, true, 0, kOut},
      {"--stdin-filepath alone", {"--stdin-filepath", "p.src"}, false, 0, kOut},
      {"--stdin-filepath alone from a terminal",
       {"--stdin-filepath", "p.src"},
       true,
       2,
       "",
       {kTerminal}},
      {"--check names standard input", {"--check", "-"}, false, 1, "<stdin>\n", {kOneOfOne}},
      {"--check with its name",
       {"--check", "--stdin-filepath", "R1/p.src"},
       false,
       1,
       "R1/p.src\n",
       {kOneOfOne}},
      {"--check -q", {"--check", "-q", "-"}, false, 1, ""},
      {"--diff",
       {"--diff", "--stdin-filepath", "p.src"},
       false,
       1,
       "--- a/p.src\n+++ b/p.src\n@@ -1,3 +1,3 @@\n-def p()\n-n=1\n-end\n+DEF p()\n+  n = "
       "1\n+END\n",
       {kOneOfOne}},
      {"-v says what it got",
       {"-v", "--stdin-filepath", "p.src"},
       false,
       0,
       kOut,
       {"brenvik: p.src: formatted (settings: brenvik's defaults)"}},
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

// Settings discovery: each key from the nearest .brenvik.ini that sets it, up to one with
// Root=1; --config instead of the looking; brenvik's defaults for the keys no file sets.
TEST(BrenvikRun, EachKeyComesFromTheNearestSettingsFileThatSetsIt) {
  // "@" in a path stands for the scratch directory.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;  // file, text
    std::vector<std::string> directories = {};                  // made before the settings
    std::vector<std::string> args;
    std::string file;    // the file formatted, "if a\nx\nendif\n" before
    std::string used;    // the settings file named by -v, or "brenvik's defaults"
    std::string result;  // the file afterwards
    bool backup = true;
    int status = 0;
    std::vector<std::string> errors = {};  // besides the -v line
  };
  const std::string kText = "if a\nx\nendif\n";
  const std::string kIndent4 = "[Indent]\r\nIndentWidth=4\r\n";
  const Case cases[] = {
      {.name = "none: brenvik's defaults, line ends kept, a backup outside git",
       .settings = {},
       .args = {"-v", "@/a.src"},
       .file = "a.src",
       .used = "brenvik's defaults",
       .result = "IF A\n  X\nENDIF\n"},
      {.name = "none, inside a git work tree: no backup",
       .settings = {},
       .directories = {".git"},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "brenvik's defaults",
       .result = "IF A\n  X\nENDIF\n",
       .backup = false},
      {.name = "a minimal file changes only its keys",
       .settings = {{".brenvik.ini", "[Files]\r\nBackup=0\r\n"}},
       .args = {"-v", "@/a.src"},
       .file = "a.src",
       .used = "@/.brenvik.ini",
       .result = "IF A\n  X\nENDIF\n",
       .backup = false},
      {.name = "the nearest file's keys, the others from above",
       .settings = {{"R1/.brenvik.ini", "[Indent]\r\nIndentWidth=1\r\n"},
                    {".brenvik.ini", kIndent4 + "[Files]\r\nLineEnd=CRLF\r\nBackup=0\r\n"}},
       .args = {"-v", "@/R1/Program/a.src"},
       .file = "R1/Program/a.src",
       .used = "@/R1/.brenvik.ini",
       .result = "IF A\r\n X\r\nENDIF\r\n",
       .backup = false},
      {.name = "Root=1 ends the looking upward",
       .settings = {{"R1/.brenvik.ini", "[Indent]\r\nIndentWidth=1\r\n[Files]\r\nRoot=1\r\n"},
                    {".brenvik.ini", kIndent4 + "[Files]\r\nLineEnd=CRLF\r\nBackup=0\r\n"}},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "@/R1/.brenvik.ini",
       .result = "IF A\n X\nENDIF\n"},
      {.name = "a value brenvik does not know is passed over, the file above decides",
       .settings = {{"R1/.brenvik.ini", "[Files]\r\nLineEnd=CR\r\n"},
                    {".brenvik.ini", "[Files]\r\nLineEnd=CRLF\r\n"}},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "@/R1/.brenvik.ini",
       .result = "IF A\r\n  X\r\nENDIF\r\n",
       .errors = {"brenvik: @/R1/a.src: settings: [Files] LineEnd in @/R1/.brenvik.ini has no "
                  "value brenvik knows: passed over"}},
      {.name = "--config instead of the looking, its missing keys brenvik's defaults",
       .settings = {{"R1/.brenvik.ini", "[Indent]\r\nIndentWidth=1\r\n"},
                    {"other.ini", "[Indent]\r\nIndentWidth=3\r\n"}},
       .args = {"-v", "--config", "@/other.ini", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "@/other.ini",
       .result = "IF A\n   X\nENDIF\n"},
      {.name = ".editorconfig alone",
       .settings = {{".editorconfig",
                     "root = true\n[*.{src,dat}]\nindent_size = 3\nend_of_line = crlf\n"}},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "brenvik's defaults",
       .result = "IF A\r\n   X\r\nENDIF\r\n"},
      {.name = ".editorconfig: indent_size = tab takes tab_width; other files' sections not",
       .settings = {{".editorconfig",
                     "root = true\n[*]\nindent_size = tab\ntab_width = 4\n[*.py]\nend_of_line = "
                     "crlf\n"}},
       .args = {"-v", "@/a.src"},
       .file = "a.src",
       .used = "brenvik's defaults",
       .result = "IF A\n    X\nENDIF\n"},
      {.name = ".editorconfig under a .brenvik.ini: the .brenvik.ini's keys win",
       .settings = {{".editorconfig",
                     "root = true\n[*.src]\nindent_size = 3\nend_of_line = crlf\n"},
                    {"R1/.brenvik.ini", "[Indent]\r\nIndentWidth=1\r\n"}},
       .args = {"-v", "@/R1/a.src"},
       .file = "R1/a.src",
       .used = "@/R1/.brenvik.ini",
       .result = "IF A\r\n X\r\nENDIF\r\n"},
      {.name = "--config: no .editorconfig",
       .settings = {{".editorconfig", "root = true\n[*.src]\nindent_size = 3\n"},
                    {"other.ini", "[Files]\r\nBackup=0\r\n"}},
       .args = {"-v", "--config", "@/other.ini", "@/a.src"},
       .file = "a.src",
       .used = "@/other.ini",
       .result = "IF A\n  X\nENDIF\n",
       .backup = false},
      {.name = "an .editorconfig that cannot be read is an error, told once",
       .settings = {{".editorconfig", "root = true\n[*.src\nindent_size = 3\n"},
                    {"b.src", "if a\nx\nendif\n"}},
       .args = {"@/a.src", "@/b.src"},
       .file = "a.src",
       .used = {},
       .result = kText,
       .status = 2,
       .errors = {"brenvik: @/.editorconfig: cannot read the settings: not readable as "
                  ".editorconfig at line 2"}},
      {.name = "--line-end and --no-backup win over every file",
       .settings = {{".brenvik.ini", "[Files]\r\nLineEnd=LF\r\nBackup=1\r\n"}},
       .args = {"-v", "--line-end=crlf", "--no-backup", "@/a.src"},
       .file = "a.src",
       .used = "@/.brenvik.ini",
       .result = "IF A\r\n  X\r\nENDIF\r\n",
       .backup = false},
      {.name = "--backup inside a git work tree",
       .settings = {},
       .directories = {".git"},
       .args = {"-v", "--backup", "@/a.src"},
       .file = "a.src",
       .used = "brenvik's defaults",
       .result = "IF A\n  X\nENDIF\n"},
      {.name = "an unreadable settings file is an error, not a reason to look further",
       .settings = {{".brenvik.ini", kIndent4}},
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
    EXPECT_EQ(errors, console.errors);
    EXPECT_EQ(c.result, ReadBytes(dir / c.file));
    EXPECT_EQ("", console.output);
  }
}

// Regression: another user's .brenvik.ini in a shared folder above the files (as /tmp) was obeyed
// (it can switch backups off), and a folder of that name there failed every run below it. A
// .brenvik.ini that another user owns, or that stands in a folder every user may write to
// (world-writable and sticky), is passed over, said under -v, and the next one up is taken.
TEST(BrenvikRun, SettingsFileOfAnotherUserOrInASharedFolderIsPassedOver) {
  struct Case {
    const char* name;
    bool shared;           // its folder world-writable and sticky, as /tmp
    bool foreign;          // owned by another user (needs root)
    bool folder = false;   // a folder of that name instead of a file
    std::string why = {};  // empty: the planted file is obeyed
  };
  const Case cases[] = {
      {"the user's own, in a folder of the user's", false, false},
      {"another user's", false, true, false, "another user owns it"},
      {"another user's, in a shared folder", true, true, false, "another user owns it"},
      {"the user's own, in a shared folder", true, false, false,
       "it stands in a folder that every user may write to"},
      {"a folder of that name, in a shared folder", true, false, true,
       "it stands in a folder that every user may write to"},
  };
  const std::string kText = "IF a\nx\nENDIF\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && !test::RunningAsRoot()) continue;  // giving a file away needs root
    ScopedTempDir dir;
    WriteBytes(dir / ".brenvik.ini", Indenting(4));
    const std::string place = dir / "place";
    const std::string planted = place + "/.brenvik.ini";
    std::filesystem::create_directories(place + "/proj");
    if (c.folder) {
      std::filesystem::create_directory(planted);
    } else {
      WriteBytes(planted, Indenting(1) + "[Files]\r\nBackup=0\r\n");
    }
    if (c.foreign) {
      ASSERT_EQ(0, ::lchown(planted.c_str(), test::kNobody, test::kNobody));
    }
    if (c.shared) {
      ASSERT_EQ(0, ::chmod(place.c_str(), 01777));
    }
    const std::string file = place + "/proj/a.src";
    WriteBytes(file, kText);

    FakeConsole console;
    EXPECT_EQ(kBrenvikDone, RunBrenvik({"-v", file}, console));
    if (c.why.empty()) {
      EXPECT_EQ(
          std::vector<std::string>{"brenvik: " + file + ": formatted (settings: " + planted + ")"},
          console.errors);
      EXPECT_EQ("IF a\n x\nENDIF\n", ReadBytes(file));
      EXPECT_FALSE(test::Exists(file + "~"));
    } else {
      EXPECT_EQ((std::vector<std::string>{"brenvik: " + planted + ": passed over: " + c.why,
                                          "brenvik: " + file + ": formatted, backup " + file +
                                              "~ (settings: " + dir / ".brenvik.ini" + ")"}),
                console.errors);
      EXPECT_EQ("IF a\n    x\nENDIF\n", ReadBytes(file));
      EXPECT_TRUE(test::Exists(file + "~"));
    }
    // Without -v nothing is said.
    WriteBytes(file, kText);
    FakeConsole quiet;
    EXPECT_EQ(kBrenvikDone, RunBrenvik({file}, quiet));
    EXPECT_EQ(std::vector<std::string>{}, quiet.errors);
  }
}

// --print-config: every key in the settings file's format, each after a comment line naming
// where its value comes from; a value brenvik does not know is said and passed over.
TEST(BrenvikRun, PrintConfigNamesWhereEachValueComesFrom) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir / "R1");
  WriteBytes(dir / ".brenvik.ini",
             "[Files]\r\nLineEnd=CRLF\r\n[Capitalization]\r\nCAP_ProgramFlowStrings=LowerCase\r\n"
             "[Indent]\r\nEmptyLines=Bogus\r\n");
  WriteBytes(dir / ".editorconfig", "[*.src]\nindent_size = 8\ntrim_trailing_whitespace = false\n");
  WriteBytes(dir / "R1/.brenvik.ini",
             "[Indent]\r\nIndentWidth=1\r\n[Files]\r\nExclude=Old/ *.bak\r\n");
  const std::string top = dir / ".brenvik.ini";
  const std::string near = dir / "R1/.brenvik.ini";
  const std::string kDefault = "; brenvik's default\n";
  FakeConsole console;
  EXPECT_EQ(kBrenvikDone, RunBrenvik({"--print-config", dir / "R1/a.src", "--no-backup"}, console));
  std::string capitalization;
  for (const char* key : {"SetupCommand", "MotionCommand", "MathAndFunction", "IOCommand",
                          "TypeDefinition", "SystemVariable"}) {
    capitalization += kDefault + "CAP_" + key + "Strings=Uppercase\n";
  }
  EXPECT_EQ("; the settings brenvik formats " + dir / "R1/a.src" +
                " with\n; [Indent] EmptyLines in " + top +
                " has no value brenvik knows: passed over\n[Spacing]\n" + kDefault +
                "SpacingOperators=1\n[Indent]\n; " + near + "\nIndentWidth=1\n" + kDefault +
                "EmptyLines=Empty\n; .editorconfig\nTrailingBlanks=Keep\n[Capitalization]\n; " +
                top + "\nCAP_ProgramFlowStrings=Lowercase\n" + capitalization + kDefault +
                "CAP_CorvaneFunctionStrings=None\n[Files]\n; " + top + "\nLineEnd=CRLF\n" +
                "; command line\nBackup=0\n" + kDefault + "ControllerLines=Keep\n; " + near +
                ", relative to " + dir / "R1" + "\nExclude=Old/ *.bak\n",
            console.output);
  EXPECT_EQ(std::vector<std::string>{}, console.errors);
  EXPECT_FALSE(test::Exists(dir / "R1/a.src"));
}

// libeditorconfig reads the .editorconfig files itself: when one of them on the way up stands in
// a folder every user may write to (or belongs to another user), none is read.
TEST(BrenvikRun, EditorConfigInASharedFolderIsPassedOver) {
  ScopedTempDir dir;
  const std::string place = dir / "place";
  std::filesystem::create_directories(place + "/proj");
  WriteBytes(place + "/.editorconfig", "[*.src]\nindent_size = 5\n");
  WriteBytes(place + "/proj/.editorconfig", "[*.src]\nend_of_line = crlf\n");
  ASSERT_EQ(0, ::chmod(place.c_str(), 01777));
  const std::string file = place + "/proj/a.src";
  WriteBytes(file, "if a\nx\nendif\n");
  FakeConsole console;
  EXPECT_EQ(kBrenvikDone, RunBrenvik({"-v", "--print-config", file}, console));
  EXPECT_NE(std::string::npos, console.output.find("; brenvik's default\nIndentWidth=2\n"))
      << console.output;
  EXPECT_NE(std::string::npos, console.output.find("; brenvik's default\nLineEnd=Keep\n"));
  EXPECT_EQ(std::vector<std::string>{"brenvik: " + place +
                                     "/.editorconfig: passed over: it stands in a folder that "
                                     "every user may write to"},
            console.errors);
}

// Each settings file is read once per run, however many files below it.
TEST(SettingsLookup, OneSourcePerSettingsFileAndAnswersForEveryFolderOnTheWay) {
  ScopedTempDir dir;
  WriteBytes(dir / ".brenvik.ini", Indenting(4));
  std::filesystem::create_directories(dir / "a/b/c");
  SettingsLookup lookup("", {});
  SettingsSource& deep = lookup.ForFile(dir / "a/b/c/x.src");
  EXPECT_EQ(dir / ".brenvik.ini", deep.path);
  EXPECT_EQ(4, deep.settings.IndentWidth);
  // A settings file put in a folder on the way after the first answer is not seen in this run.
  WriteBytes(dir / "a/.brenvik.ini", Indenting(1));
  EXPECT_EQ(4, lookup.ForFile(dir / "a/y.src").settings.IndentWidth);
  SettingsSource& middle = lookup.ForDirectory(dir / "a/b");
  EXPECT_EQ(4, middle.settings.IndentWidth);
  EXPECT_EQ(&deep, &lookup.ForFile(dir / "a/b/c/w.src"));
  // Relative and absolute names of one folder meet.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(&middle, &lookup.ForFile("a/b/../b/z.src"));
  std::filesystem::current_path(cwd);
}

// ---- [Files] Exclude ---------------------------------------------------------------------------

TEST(ExcludePatterns, GitignoreSubset) {
  struct Case {
    const char* patterns;
    const char* path;
    bool folder;
    const char* excluded_by;  // empty: not excluded
  };
  const Case cases[] = {
      {"Mada/", "Mada", true, "Mada/"},
      {"Mada/", "KRC/R1/Mada/$machine.dat", false, "Mada/"},  // inside an excluded folder
      {"Mada/", "R1/Mada", false, ""},                        // a file of that name
      {"Mada/", "R1/MADA/x.dat", false, ""},                  // letter case counts
      {"/R1/System", "R1/System/bas.src", false, "/R1/System"},
      {"/System", "R1/System/bas.src", false, ""},        // anchored at the settings file's folder
      {"R1/System", "KRC/R1/System/bas.src", false, ""},  // a "/" inside anchors too
      {"*.dat", "R1/Program/a.dat", false, "*.dat"},
      {"R1/*.src", "R1/Program/a.src", false, ""},  // "*" stops at "/"
      {"R1/**/a.src", "R1/Program/x/a.src", false, "R1/**/a.src"},
      {"R1/**/a.src", "R1/a.src", false, "R1/**/a.src"},
      {"**/Mada", "R1/Mada/x.dat", false, "**/Mada"},
      {"Old/**", "Old/x/y.src", false, "Old/**"},
      {"a?.src", "ab.src", false, "a?.src"},
      {"a?.src", "a/.src", false, ""},
      {"[$]config.dat", "R1/$config.dat", false, "[$]config.dat"},
      {"[a-c]*.src", "d.src", false, ""},
      {"[!a]*.src", "b.src", false, "[!a]*.src"},
      {"\\*.src", "*.src", false, "\\*.src"},
      {"*.dat !keep.dat", "keep.dat", false, ""},
      {"*.dat !keep.dat", "other.dat", false, "*.dat"},
      {"Mada/ !Mada/keep.dat", "Mada/keep.dat", false, "Mada/"},  // no way back into a folder
      {"  Mada/\tOld/  ", "Old/a.src", false, "Old/"},
      {"", "a.src", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " on " + c.path);
    std::string pattern;
    EXPECT_EQ(*c.excluded_by != '\0',
              ExcludePatterns(c.patterns).Excludes(c.path, c.folder, pattern));
    EXPECT_EQ(c.excluded_by, pattern);
  }
}

// A walk skips what [Files] Exclude matches, relative to the folder of the .brenvik.ini that sets
// it (brenvik's default Mada/: relative to the folder walked), and -v says so; a file named is
// skipped only with --force-exclude.
TEST(BrenvikRun, ExcludedFilesAreSkippedByWalksAndWithForceExclude) {
  ScopedTempDir dir;
  const std::string kText = "x=1\n";
  for (const char* name : {"A/R1/Mada/m.dat", "A/R1/Program/p.src", "A/R1/Program/old/o.src",
                           "B/R1/Mada/m.dat", "B/R1/System/bas.src", "B/R1/Program/p.src"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    WriteBytes(dir / name, kText);
  }
  WriteBytes(dir / "A/R1/.brenvik.ini", "[Files]\r\nExclude=Program/old/\r\n");
  WriteBytes(dir / "B/.brenvik.ini", "[Files]\r\nExclude=/R1/System Mada/\r\n");
  const std::string a_ini = dir / "A/R1/.brenvik.ini";
  const std::string b_ini = dir / "B/.brenvik.ini";
  FakeConsole walk;
  EXPECT_EQ(kBrenvikWouldChange, RunBrenvik({"-v", "--check", dir / "A", dir / "B"}, walk));
  // A's own Exclude replaces brenvik's default: its Mada/ is walked.
  EXPECT_EQ(dir / "A/R1/Mada/m.dat\n" + dir / "A/R1/Program/p.src\n" + dir / "B/R1/Program/p.src\n",
            walk.output);
  const std::vector<std::string> skipped = {
      "brenvik: " + dir / "A/R1/Program/old" + ": skipped: excluded by Program/old/ (" + a_ini +
          ")",
      "brenvik: " + dir / "B/R1/Mada" + ": skipped: excluded by Mada/ (" + b_ini + ")",
      "brenvik: " + dir / "B/R1/System" + ": skipped: excluded by /R1/System (" + b_ini + ")"};
  for (const std::string& line : skipped) {
    EXPECT_NE(walk.errors.end(), std::find(walk.errors.begin(), walk.errors.end(), line)) << line;
  }
  // brenvik's default, relative to the folder walked.
  FakeConsole by_default;
  std::filesystem::remove(dir / "A/R1/.brenvik.ini");
  EXPECT_EQ(kBrenvikWouldChange, RunBrenvik({"--check", dir / "A/R1"}, by_default));
  EXPECT_EQ(dir / "A/R1/Program/old/o.src\n" + dir / "A/R1/Program/p.src\n", by_default.output);

  // Named: formatted as always, unless --force-exclude.
  const std::string named = dir / "B/R1/Mada/m.dat";
  FakeConsole without;
  EXPECT_EQ(kBrenvikWouldChange, RunBrenvik({"--check", named}, without));
  EXPECT_EQ(named + "\n", without.output);
  FakeConsole with;
  EXPECT_EQ(kBrenvikDone, RunBrenvik({"-v", "--check", "--force-exclude", named}, with));
  EXPECT_EQ("", with.output);
  EXPECT_EQ(std::vector<std::string>{"brenvik: " + named + ": skipped: excluded by Mada/ (" +
                                     b_ini + ")"},
            with.errors);
  // brenvik's default for a named file: relative to the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir / "A");
  FakeConsole relative;
  EXPECT_EQ(
      kBrenvikWouldChange,
      RunBrenvik({"--check", "--force-exclude", "R1/Mada/m.dat", "R1/Program/p.src"}, relative));
  std::filesystem::current_path(cwd);
  EXPECT_EQ("R1/Program/p.src\n", relative.output);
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
  // The keys the settings file leaves out are brenvik's defaults.
  EXPECT_EQ("IF A\n  X\nENDIF\n", ReadBytes(dir / "single.src"));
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
  EXPECT_EQ(std::vector<std::string>{"brenvik: 5 of 5 files would change"}, console.errors);
}

// A reader of the output that goes (`brenvik --check . | head -1`) is told of once, and the run
// goes no further: it used to say so once for every file left, and --diff ended in
// std::terminate (status 134).
TEST(BrenvikRun, OutputThatGoesIsToldOnceAndNothingMoreIsDone) {
  ScopedTempDir dir;
  for (const char* name : {"a.src", "b.src", "c.src"}) WriteBytes(dir / name, "x\n");
  const std::string a = dir / "a.src", b = dir / "b.src";
  const std::string kGone = ": cannot write to standard output: Broken pipe";
  const std::string kSettings = " (settings: brenvik's defaults)";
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
  const std::string kFormatted = "IF A\n  X\nENDIF\n";  // the line end as read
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
  EXPECT_EQ("n = 1\n", ReadBytes(dir / "tree/a.src"));  // brenvik keeps the line end as read
}

// Root formatting a tree another user owns must not reach outside it: a link (or a hard link, or
// another folder) swapped in after the walk listed a name is not followed, in any mode. The file
// is skipped with a line that says why, and the status is 2 (the file was not formatted or
// checked); the files around it are done as usual.
TEST(BrenvikRun, FileOrFolderSwappedAfterTheWalkIsSkippedNotFollowed) {
  namespace fs = std::filesystem;
  const std::string kSecret = "secret=1\n";
  struct Case {
    const char* what;
    const char* skipped;  // the walked file that is skipped
    void (*swap)(const std::string& tree, const std::string& outside);
  };
  const Case cases[] = {
      {"file for a link", "b.src",
       [](const std::string& tree, const std::string& outside) {
         fs::remove(tree + "/b.src");
         fs::create_symlink(outside + "/secret.src", tree + "/b.src");
       }},
      {"file for a hard link", "b.src",
       [](const std::string& tree, const std::string& outside) {
         fs::remove(tree + "/b.src");
         fs::create_hard_link(outside + "/secret.src", tree + "/b.src");
       }},
      {"folder for a link", "sub/c.src",
       [](const std::string& tree, const std::string& outside) {
         fs::rename(tree + "/sub", tree + "/../sub.moved");
         fs::create_directory_symlink(outside + "/sub", tree + "/sub");
       }},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"--verbose", "--check", "--diff"}) {
      SCOPED_TRACE(std::string(c.what) + " " + mode);
      ScopedTempDir dir;
      const std::string tree = dir / "tree", outside = dir / "outside";
      fs::create_directories(tree + "/sub");
      fs::create_directories(outside + "/sub");
      WriteBytes(tree + "/a.src", "n = 1\r\n");  // unchanged: its line comes first, at once
      WriteBytes(tree + "/b.src", "n=2\n");
      WriteBytes(tree + "/sub/c.src", "n=3\n");
      for (const std::string& secret : {outside + "/secret.src", outside + "/sub/c.src"}) {
        WriteBytes(secret, kSecret);
        ::chmod(secret.c_str(), 0600);
      }
      FakeConsole console;
      console.on_first_error_line = [&] { c.swap(tree, outside); };
      EXPECT_EQ(kBrenvikError, RunBrenvik({"-v", mode, tree}, console));
      const std::string skipped = tree + "/" + c.skipped;
      EXPECT_NE(
          console.errors.end(),
          std::find(console.errors.begin(), console.errors.end(),
                    "brenvik: " + skipped + ": skipped: " + std::string(platform::kNotAsListed)))
          << testing::PrintToString(console.errors);
      EXPECT_EQ(std::string::npos, console.output.find("secret"));
      EXPECT_EQ(std::string::npos, console.output.find(skipped));
      EXPECT_EQ(kSecret, ReadBytes(outside + "/secret.src"));
      EXPECT_EQ(kSecret, ReadBytes(outside + "/sub/c.src"));
      EXPECT_EQ((std::vector<std::string>{"secret.src", "sub"}), test::DirectoryNames(outside));
      EXPECT_EQ(std::vector<std::string>{"c.src"}, test::DirectoryNames(outside + "/sub"));
      EXPECT_FALSE(test::Exists(skipped + "~"));
      // The file beside it that nothing replaced is done as usual.
      const std::string other =
          tree + "/" + (c.skipped == std::string("b.src") ? "sub/c.src" : "b.src");
      if (std::string(mode) == "--verbose") {
        EXPECT_EQ("n = ", ReadBytes(other).substr(0, 4));
      } else {
        EXPECT_NE(std::string::npos, console.output.find(other));
      }
    }
  }
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// The faults of a text's structure, told on standard error as compilers tell them, in every mode;
// -q drops them; --strict makes a text with a warning an error that is not written.
TEST(BrenvikRun, DiagnosticsInEveryModeAndStrict) {
  const std::string kBroken = "DEF t()\nIF ok THEN\ncnt=1\nEND\n";
  const std::string kFormatted = "DEF t()\n  IF ok THEN\n    cnt = 1\n  END\n";
  const std::vector<std::string> kTold = {
      "x.src:4: warning: END closes the IF of line 2 [block-mismatch]",
      "x.src:1: warning: DEF is not closed at the end of the file [unclosed-block]"};
  const std::string kStrict = "brenvik: x.src: not formatted: its structure has faults (--strict)";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string output;
    std::vector<std::string> errors;
  };
  const std::vector<std::string> kCheckTold = {kTold[0], kTold[1],
                                               "brenvik: 1 of 1 file would change"};
  const Case cases[] = {
      {"standard input", {"--stdin-filepath", "x.src"}, kBrenvikDone, kFormatted, kTold},
      {"-q", {"-q", "--stdin-filepath", "x.src"}, kBrenvikDone, kFormatted, {}},
      {"--strict: nothing written",
       {"--strict", "--stdin-filepath", "x.src"},
       kBrenvikError,
       "",
       {kTold[0], kTold[1], kStrict}},
      {"--strict -q: only the error",
       {"--strict", "-q", "--stdin-filepath", "x.src"},
       kBrenvikError,
       "",
       {kStrict}},
      {"--check",
       {"--check", "--stdin-filepath", "x.src"},
       kBrenvikWouldChange,
       "x.src\n",
       kCheckTold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.input = kBroken;
    EXPECT_EQ(c.status, RunBrenvik(c.args, console));
    EXPECT_EQ(c.output, console.output);
    EXPECT_EQ(c.errors, console.errors);
  }
}

// A file with a fault under --strict keeps its text; one without is formatted.
TEST(BrenvikRun, StrictLeavesAFileWithAFaultUnwritten) {
  ScopedTempDir dir;
  WriteBytes(dir / ".brenvik.ini", "[Files]\r\nBackup=0\r\n");
  WriteBytes(dir / "bad.src", "DEF t()\nIF ok THEN\nEND\n");
  WriteBytes(dir / "good.src", "DEF t()\nIF ok THEN\nENDIF\nEND\n");
  FakeConsole console;
  EXPECT_EQ(kBrenvikError, RunBrenvik({"--strict", dir.path().string()}, console));
  EXPECT_EQ("DEF t()\nIF ok THEN\nEND\n", test::ReadBytes(dir / "bad.src"));
  EXPECT_EQ("DEF t()\n  IF ok THEN\n  ENDIF\nEND\n", test::ReadBytes(dir / "good.src"));
  const std::string bad = dir / "bad.src";
  EXPECT_EQ((std::vector<std::string>{
                bad + ":3: warning: END closes the IF of line 2 [block-mismatch]",
                bad + ":1: warning: DEF is not closed at the end of the file [unclosed-block]",
                "brenvik: " + bad + ": not formatted: its structure has faults (--strict)"}),
            console.errors);
}

// --lines: only the lines of the ranges change, at the depth the whole file gives them; a range
// beyond the text, or one that is no range, is refused.
TEST(BrenvikRun, LinesFormatOnlyTheirLines) {
  const std::string kText =
      "DEF main()\nloop\nswitch mode\ncase 1\ncnt=1\nendswitch\nendloop\nEND\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"one line inside a LOOP and a SWITCH",
       {"-", "--lines", "4:4"},
       kBrenvikDone,
       "DEF main()\nloop\nswitch mode\n      CASE 1\ncnt=1\nendswitch\nendloop\nEND\n"},
      {"a range over a block's end, and one given as A alone",
       {"-", "--lines=5:6", "--lines", "8"},
       kBrenvikDone,
       "DEF main()\nloop\nswitch mode\ncase 1\n        cnt = 1\n    ENDSWITCH\nendloop\nEND\n"},
      {"ranges that overlap",
       {"-", "--lines", "1:2", "--lines", "2:3"},
       kBrenvikDone,
       "DEF main()\n  LOOP\n    SWITCH mode\ncase 1\ncnt=1\nendswitch\nendloop\nEND\n"},
      {"beyond the text", {"-", "--lines", "9:12"}, kBrenvikError, ""},
      {"--check of a range that is formatted", {"--check", "-", "--lines", "8"}, kBrenvikDone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.input = kText;
    EXPECT_EQ(c.status, RunBrenvik(c.args, console));
    EXPECT_EQ(c.output, console.output);
  }
  for (const char* bad : {"0:3", "4:2", "a:b", ":3", "3:", "1:2:3"}) {
    BrenvikOptions options;
    std::string error;
    EXPECT_FALSE(ParseBrenvikArguments({"-", "--lines", bad}, options, error)) << bad;
  }
  BrenvikOptions options;
  std::string error;
  EXPECT_FALSE(ParseBrenvikArguments({"a.src", "b.src", "--lines", "1:2"}, options, error));
}

}  // namespace
}  // namespace brenvik
