// Many files formatted in place in one run: their rewrites wait in a platform::FlushGroup and are
// flushed and moved together. Whatever hits one of them there (its flush fails, its move fails,
// another program changes it while it waits), that file must keep its text as read, with its
// backup byte for byte and its error line in its place, while every other file is formatted and
// the run says it failed. The lines come in the order of the files, and a file named twice is
// formatted once, the second time finding the first result. For both ways of formatting files in
// place, in-process: Brenvik_CMD's (FormatSourceFiles) and brenvik's (RunBrenvik).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/BrenvikRun.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"
#include "tests/FaultInjectingFileSystem.h"
#include "tests/TestSupport.h"
#include "tests/reference/ReferencePipeline.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::Reports;
using test::ScopedTempDir;
using test::WriteBytes;

// Formatting changes it: spacing, letter case, indentation, line ends.
// In CR LF, which both programs write for it by default (Brenvik_CMD always, brenvik as read).
const std::string kProgram =
    "DEF demo()\r\nint x\r\nx=1\r\nif x>0 then\r\nhalt\r\nendif\r\nEND\r\n";
// The backup an earlier run left.
const std::string kOldBackup = "; the backup of an earlier run\n";

// The text formatting gives with the start-up settings, by the reference pipeline.
std::string AsFormatted(std::string_view text) {
  std::vector<std::string> lines = reference::SplitLines(text);
  reference::FormatLines(lines, Settings);
  return reference::JoinLines(lines);
}

// brenvik's standard streams as strings, and the file system its files are rewritten through.
class Console final : public BrenvikConsole {
 public:
  explicit Console(platform::FileSystem& files = platform::RealFileSystem()) : files_(files) {}
  bool InputIsTerminal() override { return false; }
  bool InputIsOutput() override { return false; }
  platform::Status ReadInput(platform::ByteBlock&) override { return {}; }
  platform::Status WriteOutput(std::string_view bytes) override {
    output.append(bytes);
    return {};
  }
  platform::Status WriteErrorLine(std::string_view line) override {
    errors.emplace_back(line);
    return {};
  }
  platform::FileSystem& Files() override { return files_; }

  std::string output;
  std::vector<std::string> errors;

 private:
  platform::FileSystem& files_;
};

enum class Program { kConsole, kBrenvik };

const char* NameOf(Program program) {
  return program == Program::kConsole ? "Brenvik_CMD" : "brenvik";
}

// What a run said, and whether it said that every file was done.
struct Outcome {
  bool all_done = false;
  Reports lines;  // Brenvik_CMD's reports (trace lines and notices); brenvik's message lines
};

// Formats `paths` in one run of `program` over `files`, brenvik with -v (a line for every file).
Outcome RunOn(Program program, const std::vector<std::string>& paths,
              platform::FileSystem& files = platform::RealFileSystem()) {
  if (program == Program::kConsole) {
    test::CollectingSink sink;
    const bool done = FormatSourceFiles(paths, Settings, sink, {}, files);
    return {done, sink.reports};
  }
  Console console(files);
  std::vector<std::string> args = {"-v"};
  args.insert(args.end(), paths.begin(), paths.end());
  const int status = RunBrenvik(args, console);
  EXPECT_TRUE(status == kBrenvikDone || status == kBrenvikError) << status;
  EXPECT_EQ("", console.output);
  return {status == kBrenvikDone, console.errors};
}

// A fault that runs `change` as a commit begins, right before its first step (the flush of the
// files waiting), where another program changes a waiting file.
test::Fault AsCommitBegins(std::function<void()> change) {
  return {.step = test::Step::kFlushAll, .call = 0, .error = 0, .before = std::move(change)};
}

// The lines of a file formatted, or not written for the reason `why`.
Reports Formatted(Program program, const std::string& path) {
  if (program == Program::kConsole) return test::Success(path);
  return {"brenvik: " + path + ": formatted, backup " + path + "~ (settings: brenvik's defaults)"};
}
Reports NotWritten(Program program, const std::string& path, const std::string& why) {
  if (program == Program::kConsole) return test::WriteBackFails(path, why);
  return {"brenvik: " + path + ": cannot write: " + why + " (the file keeps its text)"};
}
// The lines of a file whose new text is in place but may not be on the disk.
Reports NotFlushed(Program program, const std::string& path, const std::string& why) {
  if (program == Program::kConsole) return test::WriteBackFails(path, why);
  return {"brenvik: " + path + ": written, but not known to be on the disk: " + why};
}

// The names in `folder` that start with `prefix`.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& name : test::DirectoryNames(folder)) {
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

class RobustFlushGroup : public ::testing::Test {
 protected:
  RobustFlushGroup() { SetDefaultSettings(); }
  test::SettingsGuard guard_;
};

// One file of six, in the middle of two folders, is hit while it waits; the five others are
// formatted around it. Each had a backup of an earlier run: the new backup replaces it once it is
// on the disk, even where the file then fails; one whose flush failed leaves the old one (it was
// replaced by one that never reached the disk).
TEST_F(RobustFlushGroup, FaultOfOneWaitingFileLeavesItAsReadAndTheOthersFormatted) {
  struct Case {
    const char* name;
    // Makes the fault for the file at `victim`.
    std::function<test::Fault(const std::string& victim)> fault;
    std::string why;
    std::string victim_afterwards;  // the file's text after the run
    bool victim_keeps_old_backup = false;
  };
  const std::string theirs = "; another program's text\n";
  const Case cases[] = {
      {"the flush of its backup fails",
       [](const std::string& victim) {
         return test::Fault{.step = test::Step::kFlushAll,
                            .call = 0,
                            .error = EIO,
                            .only = [victim](const std::string& name) {
                              return name.starts_with(victim + "~.brenvik-");
                            }};
       },
       "The backup could not be flushed to disk: Input/output error", kProgram, true},
      {"the flush of its new text fails",
       [](const std::string& victim) {
         return test::Fault{.step = test::Step::kFlushAll,
                            .call = 0,
                            .error = EIO,
                            .only = [victim](const std::string& name) {
                              return name.starts_with(victim + ".brenvik-");
                            }};
       },
       "Input/output error", kProgram},
      {"its new text is removed before the move (a clean-up of stray files)",
       [](const std::string& victim) {
         return AsCommitBegins([victim] {
           const fs::path path(victim);
           const std::string folder = path.parent_path().string();
           const auto names = NamesStartingWith(folder, path.filename().string() + ".brenvik-");
           ASSERT_EQ(1u, names.size());
           fs::remove(folder + "/" + names[0]);
         });
       },
       "No such file or directory", kProgram},
      {"another program adds a line to it while it waits",
       [](const std::string& victim) {
         return AsCommitBegins([victim] {
           std::FILE* f = std::fopen(victim.c_str(), "ab");
           std::fputs("x=2\n", f);
           std::fclose(f);
         });
       },
       "The file was changed since it was read", kProgram + "x=2\n"},
      {"another program moves its own text over it while it waits",
       [theirs](const std::string& victim) {
         return AsCommitBegins([victim, theirs] {
           WriteBytes(victim + ".theirs", theirs);
           fs::rename(victim + ".theirs", victim);
         });
       },
       "The file was replaced since it was read", theirs},
  };
  const std::string formatted = AsFormatted(kProgram);
  ASSERT_NE(kProgram, formatted);
  for (const Program program : {Program::kConsole, Program::kBrenvik}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(program)) + ": " + c.name);
      ScopedTempDir dir;
      fs::create_directory(dir / "a");
      fs::create_directory(dir / "b");
      std::vector<std::string> paths;
      for (int i = 0; i < 6; ++i) {
        paths.push_back(dir / ((i < 3 ? "a/f" : "b/f") + std::to_string(i) + ".src"));
        WriteBytes(paths.back(), kProgram);
        WriteBytes(paths.back() + "~", kOldBackup);
      }
      const std::string& victim = paths[2];

      test::FaultInjectingFileSystem files;
      files.Add(c.fault(victim));
      const Outcome outcome = RunOn(program, paths, files);

      EXPECT_FALSE(outcome.all_done);
      Reports expected;
      for (const std::string& path : paths) {
        const Reports lines =
            path == victim ? NotWritten(program, path, c.why) : Formatted(program, path);
        expected.insert(expected.end(), lines.begin(), lines.end());
      }
      EXPECT_EQ(expected, outcome.lines);
      for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path == victim ? c.victim_afterwards : formatted, ReadBytes(path));
        EXPECT_EQ(path == victim && c.victim_keeps_old_backup ? kOldBackup : kProgram,
                  ReadBytes(path + "~"));
      }
      for (const char* folder : {"a", "b"}) {
        for (const std::string& name : test::DirectoryNames(dir / folder)) {
          EXPECT_EQ(std::string::npos, name.find("brenvik-")) << "left behind: " << name;
        }
      }
    }
  }
}

// Regression: an I/O error while a folder was flushed to disk passed as success (a trace line, the
// file replaced, status 0). Only a folder that cannot be flushed at all (EINVAL) or cannot be
// opened to be flushed (EACCES, written but not read) may pass; any other error fails the files
// whose moves depend on it. At the first flush of their folder (their backups' names) they keep
// their text; at the second (their new text's names) the move stands, and the reason says so.
TEST_F(RobustFlushGroup, FolderThatCannotBeFlushedFailsTheFilesWhoseMovesDependOnIt) {
  struct Case {
    const char* name;
    int error;
    int which;         // the flush of folder b/ that fails: 1 its backups', 2 its files'
    std::string why;   // the reason the files in b/ fail, after the folder's name; "": done
    bool formatted;    // the files in b/ hold their new text afterwards
    std::string line;  // a trace line for each file in b/, after the folder's name
  };
  const Case cases[] = {
      {"an I/O error before the moves", EIO, 1, " could not be flushed to disk: Input/output error",
       false, ""},
      {"an I/O error after the moves", EIO, 2,
       " could not be flushed to disk: Input/output error; the file holds its new text, but a "
       "crash may still undo that",
       true, ""},
      {"a folder that may be written but not read", EACCES, 1, "", true,
       " could not be flushed to disk: Permission denied."},
      {"a file system that flushes no folders", EINVAL, 2, "", true, ""},
  };
  const std::string formatted = AsFormatted(kProgram);
  for (const Program program : {Program::kConsole, Program::kBrenvik}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(program)) + ": " + c.name);
      ScopedTempDir dir;
      fs::create_directory(dir / "a");
      fs::create_directory(dir / "b");
      const std::string b = dir / "b/";
      std::vector<std::string> paths;
      for (int i = 0; i < 4; ++i) {
        paths.push_back(dir / ((i < 2 ? "a/f" : "b/f") + std::to_string(i) + ".src"));
        WriteBytes(paths.back(), kProgram);
      }
      const auto in_b = [&b](const std::string& path) { return path.starts_with(b); };

      test::FaultInjectingFileSystem files;
      files.Add({.step = test::Step::kSyncDirectory,
                 .call = c.which,
                 .error = c.error,
                 .only = [b](const std::string& folder) { return folder == b; }});
      const Outcome outcome = RunOn(program, paths, files);

      EXPECT_EQ(c.why.empty(), outcome.all_done);
      Reports expected;
      const std::string folder = "Folder \"" + b + "\"";
      for (const std::string& path : paths) {
        Reports lines;
        if (in_b(path) && !c.why.empty()) {
          lines = c.formatted ? NotFlushed(program, path, folder + c.why)
                              : NotWritten(program, path, folder + c.why);
        } else {
          lines = Formatted(program, path);
        }
        if (in_b(path) && !c.line.empty()) {
          if (program == Program::kConsole) {
            lines.insert(lines.end() - 1, "Debug|Debug: " + folder + c.line);
          } else {
            lines.insert(lines.begin(), "brenvik: " + path + ": " + folder + c.line);
          }
        }
        expected.insert(expected.end(), lines.begin(), lines.end());
      }
      EXPECT_EQ(expected, outcome.lines);
      for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(!in_b(path) || c.formatted ? formatted : kProgram, ReadBytes(path));
        EXPECT_EQ(kProgram, ReadBytes(path + "~"));
      }
      for (const char* sub : {"a", "b"}) {
        for (const std::string& name : test::DirectoryNames(dir / sub)) {
          EXPECT_EQ(std::string::npos, name.find("brenvik-")) << "left behind: " << name;
        }
      }
    }
  }
}

// Over two hundred files, so that the group is full and flushed twice on the way, with a missing
// file and unchanged ones among them (the first, whose outcome comes while no file waits, and one
// behind waiting files): each file's line in its place, and the run failed.
TEST_F(RobustFlushGroup, BrenvikLinesKeepTheOrderOfTheFilesWithAMissingOneAmongThem) {
  constexpr int kFiles = 250;
  constexpr int kMissingAfter = 119;
  const auto unchanged = [](int i) { return i == 0 || i == 150; };
  const std::string formatted = AsFormatted(kProgram);
  ScopedTempDir dir;
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  const auto tell = [](const std::string& path, const std::string& what) {
    return "brenvik: " + path + ": " + what;
  };
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.src", i);
    const std::string path = dir / name;
    paths.push_back(path);
    if (unchanged(i)) {
      WriteBytes(path, formatted);
      expected.push_back(tell(path, "unchanged (settings: brenvik's defaults)"));
    } else {
      WriteBytes(path, kProgram);
      expected.push_back(
          tell(path, "formatted, backup " + path + "~ (settings: brenvik's defaults)"));
    }
    if (i == kMissingAfter) {
      paths.push_back(dir / "missing.src");
      expected.push_back(tell(dir / "missing.src", "cannot read: No such file or directory"));
    }
  }
  for (const bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    for (int i = 0; i < kFiles; ++i) {
      WriteBytes(paths[i + (i > kMissingAfter ? 1 : 0)], unchanged(i) ? formatted : kProgram);
    }
    Console console;
    std::vector<std::string> args = paths;
    if (verbose) args.insert(args.begin(), "-v");
    EXPECT_EQ(kBrenvikError, RunBrenvik(args, console));
    if (verbose) {
      EXPECT_EQ(expected, console.errors);
    } else {
      EXPECT_EQ(std::vector<std::string>{tell(dir / "missing.src",
                                              "cannot read: No such file or directory")},
                console.errors);
    }
    for (const std::string& path : paths) {
      if (path == dir / "missing.src") continue;
      EXPECT_EQ(formatted, ReadBytes(path)) << path;
    }
  }
}

// The same file under two names in one run: it waits in the group under the first while the
// second is opened. The second must wait for the first result and find it: brenvik leaves it
// unchanged, Brenvik_CMD formats it again and its backup then holds the first result.
TEST_F(RobustFlushGroup, FileNamedTwiceIsFormattedOnceAndTheSecondTimeFindsTheResult) {
  struct Case {
    Program program;
    const char* second_name;  // the name the file is given the second time
  };
  const Case cases[] = {
      {Program::kConsole, "p.src"},
      {Program::kConsole, "link.src"},
      {Program::kBrenvik, "./p.src"},
      {Program::kBrenvik, "link.src"},
  };
  const std::string formatted = AsFormatted(kProgram);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.program)) + ", then " + c.second_name);
    ScopedTempDir dir;
    const std::string first = dir / "p.src";
    const std::string second = dir / c.second_name;
    const std::string other = dir / "q.src";
    WriteBytes(first, kProgram);
    WriteBytes(other, kProgram);
    fs::create_symlink("p.src", dir / "link.src");

    const Outcome outcome = RunOn(c.program, {first, other, second});

    EXPECT_TRUE(outcome.all_done);
    Reports expected = test::Concat({Formatted(c.program, first), Formatted(c.program, other)});
    if (c.program == Program::kConsole) {
      const Reports again = test::Success(second);
      expected.insert(expected.end(), again.begin(), again.end());
    } else {
      expected.push_back("brenvik: " + second + ": unchanged (settings: brenvik's defaults)");
    }
    EXPECT_EQ(expected, outcome.lines);
    EXPECT_EQ(formatted, ReadBytes(first));
    EXPECT_EQ(formatted, ReadBytes(other));
    EXPECT_TRUE(fs::is_symlink(dir / "link.src"));
    // Brenvik_CMD's second run backs up what the first one wrote, beside the name it was given.
    const bool again = c.program == Program::kConsole;
    const bool same_backup = second == first || c.second_name == std::string("./p.src");
    EXPECT_EQ(again && same_backup ? formatted : kProgram, ReadBytes(first + "~"));
    if (second != first && !same_backup) {
      EXPECT_EQ(again, test::Exists(second + "~"));
      if (again) {
        EXPECT_EQ(formatted, ReadBytes(second + "~"));
      }
    }
  }
}

// The backups of an earlier run are held while the new ones replace them, so that freeing them
// does not hold the run up; each is closed again by the end of the run, and every file of more
// than a group gets a backup of its text as read.
TEST_F(RobustFlushGroup, OldBackupsAreReplacedAndNoneIsLeftOpen) {
  const auto open_descriptors = [] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++count;
    }
    return count;
  };
  const std::string formatted = AsFormatted(kProgram);
  for (const Program program : {Program::kConsole, Program::kBrenvik}) {
    SCOPED_TRACE(NameOf(program));
    ScopedTempDir dir;
    std::vector<std::string> paths;
    Reports expected;
    for (std::size_t i = 0; i < platform::FlushGroup::kMostFiles + 20; ++i) {
      std::string name = "p";
      name += std::to_string(i);
      const std::string path = dir / (name + ".src");
      WriteBytes(path, kProgram + "; file " + std::to_string(i) + "\n");
      WriteBytes(path + "~", "old backup " + std::to_string(i) + "\n");
      paths.push_back(path);
      const Reports lines = Formatted(program, path);
      expected.insert(expected.end(), lines.begin(), lines.end());
    }
    const std::size_t before = open_descriptors();

    const Outcome outcome = RunOn(program, paths);

    EXPECT_TRUE(outcome.all_done);
    EXPECT_EQ(expected, outcome.lines);
    EXPECT_EQ(before, open_descriptors());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string as_read = kProgram + "; file " + std::to_string(i) + "\n";
      EXPECT_EQ(as_read, ReadBytes(paths[i] + "~"));
      EXPECT_EQ(AsFormatted(as_read), ReadBytes(paths[i]));
    }
  }
}

}  // namespace
}  // namespace brenvik
