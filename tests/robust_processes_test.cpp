// The console program (and brenvik, killed while many files wait for their flush) under what
// happens to processes: killed (kill -9) at any moment of a large run and run again, two instances
// on one file, a reader of standard output that has gone, and a file system that fills up. Nothing
// may ever leave a file without its text: after each of these, the file holds its old text or the
// whole result, and the backup holds the text as read whenever the file does not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "tests/TestSupport.h"
#include "tests/reference/ReferencePipeline.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::DirectoryNames;
using test::IsRepetition;
using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

// One block of program text with LF line ends (so that the backup must keep them), balanced,
// so that a file of many blocks formats block by block, and formatting it again changes nothing.
const std::string kBlock =
    "DEF part()\n"
    "decl int i,n\n"
    ";fold motion\n"
    "for i=1 to 10\n"
    "if $in[i] and not done then ;wait for the part\n"
    "ptp xhome with $vel_axis[1]=svel_joint(100.0)\n"
    "else\n"
    "n=n+i*2-(i/3)\n"
    "endif\n"
    "switch n\n"
    "case 1,2\n"
    "lin p1 c_dis\n"
    "default\n"
    "wait sec 0.5\n"
    "endswitch\n"
    "endfor\n"
    ";endfold\n"
    "END\n";

// The text formatted by the reference pipeline with the start-up defaults, as in
// kDefaultSettingsFile.
std::string Formatted(const std::string& text) {
  std::vector<std::string> lines = reference::SplitLines(text);
  reference::FormatLines(lines, TSettings{});
  return reference::JoinLines(lines);
}

// `count` files of some 100 KB of balanced blocks, each after a comment line of its own, so that
// each formats as its two parts do: their names (f000.src on), their texts and their texts
// formatted.
struct ManyFiles {
  explicit ManyFiles(int count) : original(count), formatted(count) {
    std::string body;
    for (std::size_t b = 0; b < (100u << 10) / kBlock.size(); ++b) body += kBlock;
    const std::string formatted_body = Formatted(body);
    for (int i = 0; i < count; ++i) {
      const std::string head = "; part " + std::to_string(i) + "\n";
      original[i] = head + body;
      formatted[i] = Formatted(head) + formatted_body;
    }
  }
  static std::string NameOf(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.src", i);
    return std::string(name);
  }
  std::vector<std::string> original, formatted;
};

void WriteRepeated(const std::string& path, const std::string& unit, std::size_t count) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < count; ++i) out << unit;
  ASSERT_TRUE(out.good()) << path;
}

std::string Trace(const char* step, const std::string& path) {
  return std::string("Debug: ") + step + " file \"" + path + "\".";
}

bool HasErrorLine(const std::string& output) {
  for (const std::string& line : test::OutputLines(output)) {
    if (line.starts_with("Error")) return true;
  }
  return false;
}

// Every name in `dir` is one of `expected` or a new file a killed run left behind, which is
// recognised by its name.
void ExpectOnlyNamesOrLeftovers(const std::string& dir, const std::vector<std::string>& expected) {
  for (const std::string& name : DirectoryNames(dir)) {
    const bool known = std::find(expected.begin(), expected.end(), name) != expected.end();
    EXPECT_TRUE(known || name.find(".brenvik-") != std::string::npos) << "unexpected: " << name;
  }
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- kill -9 ---------------------------------------------------------------------------------

// Waits, polling, until `ready` holds or the program has ended (false then, or after a minute).
bool WaitUntil(test::RunningProgram& run, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (run.Exited() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// The size of the new file a run is writing beside `target` (named target + ".brenvik-..."), or 0.
std::uintmax_t NewFileSize(const std::string& target) {
  const fs::path path(target);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(path.filename().string() + ".brenvik-") &&
        name != path.filename().string() + ".brenvik-unfinished") {
      return entry.file_size(ec);
    }
  }
  return 0;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Regression: kill -9 during the write-back cut the file short, and running again copied the cut
// file over the good backup: all of it was lost. Here runs on a 100 MB file are killed one after
// the other at ever later moments, each run picking up what the kill before it left, and the
// file and its backup are checked after every kill; then a last run goes to the end.
TEST(RobustProcesses, KilledAtAnyMomentAndRunAgain) {
  const std::size_t count = (100u << 20) / kBlock.size();
  ScopedTempDir dir(test::FastScratchBase(std::size_t{1} << 30));
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  const std::string formatted_block = Formatted(kBlock);
  ASSERT_EQ(formatted_block, Formatted(formatted_block)) << "the block must format stably";
  const std::size_t formatted_size = formatted_block.size() * count;
  const auto is_original = [&](const std::string& p) { return IsRepetition(p, kBlock, count); };
  const auto is_formatted = [&](const std::string& p) {
    return IsRepetition(p, formatted_block, count);
  };
  const std::string prog = dir / "prog.src";
  const std::string backup = prog + "~";
  WriteRepeated(prog, kBlock, count);

  // When to kill, in the order of a run; each waits from the start of its own run.
  struct Moment {
    const char* name;
    std::function<bool(test::RunningProgram&)> reached;
  };
  const Moment moments[] = {
      {"as the backup is begun",
       [&](test::RunningProgram& run) { return run.WaitForLine(Trace("Save", backup)); }},
      {"half way through writing the backup",
       [&](test::RunningProgram& run) {
         return WaitUntil(run, [&] { return NewFileSize(backup) > kBlock.size() * count / 2; });
       }},
      {"while the text is formatted",
       [&](test::RunningProgram& run) { return run.WaitForLine(Trace("Process", prog)); }},
      {"half way through writing the result",
       [&](test::RunningProgram& run) {
         return WaitUntil(run, [&] { return NewFileSize(prog) > formatted_size / 2; });
       }},
      {"just after the result was moved over the file",
       [&](test::RunningProgram& run) {
         const ino_t before = Inode(prog);
         return WaitUntil(run, [&] { return Inode(prog) != before; });
       }},
  };
  bool was_formatted = false;  // a run has moved the result over the file
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    {
      test::RunningProgram run(program, {prog}, dir.path().string());
      EXPECT_TRUE(m.reached(run)) << "the run ended before the moment came";
      run.Kill();
      EXPECT_EQ(SIGKILL, run.Finish().signal);
    }
    // The file holds its old text or all of the result; the backup holds the text as read as
    // long as the file holds no other.
    const bool original = !was_formatted && is_original(prog);
    was_formatted = was_formatted || !original;
    EXPECT_TRUE(original || is_formatted(prog));
    if (!original) {
      EXPECT_TRUE(is_original(backup) || is_formatted(backup));
    }
    std::printf("[ figures  ] killed %s: the file holds the %s text\n", m.name,
                original ? "old" : "formatted");
    ExpectOnlyNamesOrLeftovers(dir.path(), {"Brenvik.ini", "Brenvik_CMD", "prog.src", "prog.src~"});
  }
  EXPECT_TRUE(was_formatted) << "the last kill came after the move into place";
  EXPECT_TRUE(is_original(backup)) << "the run that formatted the file backed up its text";

  const test::ProgramResult last = test::RunProgram(program, {prog}, dir.path().string());
  EXPECT_EQ(0, last.exit_status) << last.output;
  EXPECT_TRUE(is_formatted(prog));
  EXPECT_TRUE(is_formatted(backup));
}

// Many files in one call wait, written but not yet flushed, and are flushed and moved together.
// A kill while some of them wait, and while later ones are read, must still leave every file
// either as read or formatted with its backup byte for byte; a file's "Done" line must never come
// before its result is in place; and the lines come out file by file in the order of the call,
// a missing file's error among them.
TEST(RobustProcesses, KilledWhileManyFilesWaitForTheirFlush) {
  constexpr int kFiles = 240;
  constexpr int kMissingAfter = 119;  // a name that does not exist follows this file
  const ManyFiles files(kFiles);
  const auto name_of = &ManyFiles::NameOf;
  const std::vector<std::string>& original = files.original;
  const std::vector<std::string>& formatted = files.formatted;
  ASSERT_EQ(Formatted(original[kFiles - 1]), formatted[kFiles - 1]);
  ASSERT_NE(original[0], formatted[0]);
  std::vector<std::string> args;
  std::vector<std::string> expected_lines;  // after the program's first line
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = name_of(i);
    args.push_back(name);
    for (const std::string& line :
         {Trace("Open", name), Trace("Save", name + "~"), Trace("Process", name),
          Trace("Save", name), Trace("Done", name)}) {
      expected_lines.push_back(line);
    }
    if (i == kMissingAfter) {
      args.push_back("missing.src");
      expected_lines.push_back(Trace("Open", "missing.src"));
      expected_lines.push_back("Error: File \"missing.src\" do not exist!");
    }
  }

  // The moments to kill at, each in a fresh folder; a moment after the run's end tests the whole
  // run (the output in order) instead.
  struct Moment {
    const char* name;
    std::function<bool(test::RunningProgram&, const fs::path&)> reached;
  };
  const auto has_backup = [](const fs::path& dir, int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.src~", i);
    return fs::exists(dir / name);
  };
  const Moment moments[] = {
      {"while the first files wait for their flush",
       [&](test::RunningProgram& run, const fs::path& dir) {
         return WaitUntil(run, [&] { return has_backup(dir, 40); });
       }},
      {"once the first file is done",
       [&](test::RunningProgram& run, const fs::path&) {
         return run.WaitForLine(Trace("Done", name_of(0)));
       }},
      {"while later files wait, after the missing one",
       [&](test::RunningProgram& run, const fs::path& dir) {
         return WaitUntil(run, [&] { return has_backup(dir, 170); });
       }},
      {"never: the run goes to its end",
       [](test::RunningProgram&, const fs::path&) { return false; }},
  };
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    ScopedTempDir dir(test::FastScratchBase(std::size_t{100} << 20));
    const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
    for (int i = 0; i < kFiles; ++i) WriteBytes(dir / name_of(i), original[i]);

    test::RunningProgram run(program, args, dir.path().string());
    const bool killed = m.reached(run, dir.path());
    if (killed) run.Kill();
    const test::ProgramResult result = run.Finish();
    EXPECT_EQ(killed ? SIGKILL : 0, result.signal);
    if (!killed) {
      EXPECT_EQ(2, result.exit_status) << "a missing file makes the run fail";
    }
    std::vector<std::string> lines = test::OutputLines(result.output);
    if (!lines.empty()) lines.erase(lines.begin());  // the program's name and version
    ASSERT_LE(lines.size(), expected_lines.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected_lines.begin()))
        << "the lines are not those of the files in order";
    if (!killed) {
      EXPECT_EQ(expected_lines.size(), lines.size());
    }

    int formatted_files = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = name_of(i);
      const std::string text = ReadBytes(dir / name);
      const bool is_formatted = text == formatted[i];
      EXPECT_TRUE(is_formatted || text == original[i]) << name << " holds neither text";
      if (is_formatted) {
        ++formatted_files;
        EXPECT_EQ(original[i], ReadBytes(dir / (name + "~"))) << name << "'s backup";
      }
      if (std::find(lines.begin(), lines.end(), Trace("Done", name)) != lines.end()) {
        EXPECT_TRUE(is_formatted) << name << " was reported done before its result was in place";
      }
    }
    std::printf("[ figures  ] killed %s: %d of %d files formatted\n", m.name, formatted_files,
                kFiles);
    if (!killed) {
      EXPECT_EQ(kFiles, formatted_files);
    }
  }
}

// Regression: under a limit of 256 open files, 217 of 300 files failed in both programs ("Too
// many open files"): each file waiting for its flush holds several. The files that wait together
// now take at most half of what the limit allows, and a file that finds none left to open gets
// them after the waiting files are done; under a limit of 64 every file is formatted.
TEST(RobustProcesses, ManyFilesUnderALowLimitOfOpenFiles) {
  constexpr int kFiles = 300;
  const std::string text = "DEF p()\nif a==b then\nx=x+1\nendif\nEND\n";
  const std::string formatted = Formatted(text);
  ASSERT_NE(text, formatted);
  std::vector<std::string> args;
  for (int i = 0; i < kFiles; ++i) args.push_back(ManyFiles::NameOf(i));
  for (const bool brenvik : {false, true}) {
    for (const rlim_t limit : {rlim_t{256}, rlim_t{64}}) {
      SCOPED_TRACE(std::string(brenvik ? "brenvik" : "Brenvik_CMD") + ", at most " +
                   std::to_string(limit) + " open files");
      ScopedTempDir dir;
      const std::string program =
          brenvik ? test::CopyBrenvik(dir)
                  : test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
      for (const std::string& name : args) WriteBytes(dir / name, text);
      // brenvik with the settings of Brenvik_CMD, which it does not read beside itself.
      if (brenvik) WriteBytes(dir / ".brenvik.ini", test::FullIniText(TSettings{}));
      test::RunOptions options;
      options.working_dir = dir.path().string();
      options.open_files_limit = limit;
      const test::ProgramResult result = test::RunProgram(program, args, options);
      EXPECT_EQ(0, result.exit_status) << result.output << result.errors;
      EXPECT_FALSE(HasErrorLine(result.output)) << result.output;
      int formatted_files = 0;
      for (const std::string& name : args) {
        if (ReadBytes(dir / name) == formatted && ReadBytes(dir / (name + "~")) == text) {
          ++formatted_files;
        }
      }
      EXPECT_EQ(kFiles, formatted_files);
    }
  }
}

// brenvik too leaves the rewrites of many files waiting for their flushes together. A kill while
// some of them wait must leave every file as read or formatted, and every backup that stands
// byte for byte the text as read; what the kill may leave behind is a new file for each file
// that waited and for its new backup (FILE.brenvik-XXXXXX and FILE~.brenvik-XXXXXX, at most a
// group's worth), and the two of the file at hand.
TEST(RobustProcesses, BrenvikKilledWhileManyFilesWaitForTheirFlush) {
  constexpr int kFiles = 240;
  const ManyFiles files(kFiles);
  const auto name_of = &ManyFiles::NameOf;
  const std::vector<std::string>& original = files.original;
  const std::vector<std::string>& formatted = files.formatted;
  std::vector<std::string> args;
  for (int i = 0; i < kFiles; ++i) args.push_back(name_of(i));
  ASSERT_EQ(Formatted(original[kFiles - 1]), formatted[kFiles - 1]);
  const auto has_backup = [&name_of](const fs::path& dir, int i) {
    return fs::exists(dir / (name_of(i) + "~"));
  };
  struct Moment {
    const char* name;
    int backed_up;  // kill once this file has its backup; -1: the run goes to its end
  };
  for (const Moment& m :
       {Moment{"while the first files wait for their flush", 40},
        Moment{"while later files wait", 170}, Moment{"never: the run goes to its end", -1}}) {
    SCOPED_TRACE(m.name);
    ScopedTempDir dir(test::FastScratchBase(std::size_t{100} << 20));
    const std::string program = test::CopyBrenvik(dir);
    // The start-up defaults, as the files' formatted texts are made with.
    WriteBytes(dir / ".brenvik.ini", test::FullIniText(TSettings{}));
    for (int i = 0; i < kFiles; ++i) WriteBytes(dir / name_of(i), original[i]);

    test::RunningProgram run(program, args, dir.path().string());
    const bool killed =
        m.backed_up >= 0 && WaitUntil(run, [&] { return has_backup(dir.path(), m.backed_up); });
    if (killed) run.Kill();
    const test::ProgramResult result = run.Finish();
    EXPECT_EQ(killed ? SIGKILL : 0, result.signal);
    if (!killed) {
      EXPECT_EQ(0, result.exit_status);
    }

    int formatted_files = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = name_of(i);
      const std::string text = ReadBytes(dir / name);
      const bool is_formatted = text == formatted[i];
      EXPECT_TRUE(is_formatted || text == original[i]) << name << " holds neither text";
      if (is_formatted) ++formatted_files;
      if (is_formatted || has_backup(dir.path(), i)) {
        EXPECT_EQ(original[i], ReadBytes(dir / (name + "~"))) << name << "'s backup";
      }
    }
    int left_behind = 0;
    for (const std::string& name : DirectoryNames(dir.path())) {
      if (name.find(".brenvik-") != std::string::npos) ++left_behind;
    }
    EXPECT_LE(left_behind, killed ? static_cast<int>(platform::FlushGroup::kMostLeftBehind) : 0);
    std::printf("[ figures  ] killed %s: %d of %d files formatted, %d new files left\n", m.name,
                formatted_files, kFiles, left_behind);
    if (!killed) {
      EXPECT_EQ(kFiles, formatted_files);
    }
  }
}

// Written in place (a hard-linked file), a killed run may leave the file cut short. The note it
// leaves beside the backup then stops the next run from replacing the backup, which holds the only
// complete text.
TEST(RobustProcesses, KilledWhileWritingInPlaceAndRunAgain) {
  const std::size_t count = (100u << 20) / kBlock.size();
  ScopedTempDir dir(test::FastScratchBase(std::size_t{1} << 30));
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  const std::string prog = dir / "prog.src";
  const std::string backup = prog + "~";
  WriteRepeated(prog, kBlock, count);
  fs::create_hard_link(prog, dir / "link.src");
  const auto modified = [&prog] {
    struct stat st {};
    ::stat(prog.c_str(), &st);
    return st.st_mtim;
  };
  const struct timespec before = modified();
  {
    test::RunningProgram run(program, {prog}, dir.path().string());
    EXPECT_TRUE(WaitUntil(run, [&] {
      const struct timespec now = modified();
      return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
    })) << "the run ended before it wrote the file";
    run.Kill();
    run.Finish();
  }
  const bool original = IsRepetition(prog, kBlock, count);
  const bool note = fs::exists(backup + ".brenvik-unfinished");
  EXPECT_TRUE(note || original);
  EXPECT_TRUE(IsRepetition(backup, kBlock, count));
  std::printf("[ figures  ] killed while writing in place: the file holds %s, %s note\n",
              original ? "its old text" : "other text", note ? "with the" : "without a");

  const test::ProgramResult again = test::RunProgram(program, {prog}, dir.path().string());
  EXPECT_TRUE(IsRepetition(backup, kBlock, count)) << "the only complete text was replaced";
  if (note && !original) {
    EXPECT_EQ(2, again.exit_status);
    EXPECT_NE(std::string::npos, again.output.find("An earlier run was interrupted"))
        << again.output;
  } else {
    EXPECT_EQ(0, again.exit_status);
  }
}

// ---- Two instances on one file ---------------------------------------------------------------

// Regression: a second instance started during the first one's write-back read the file half
// written: file and backup were both left empty, both exited 0, and no Error line appeared. Now
// the second waits for the first and formats its result.
TEST(RobustProcesses, TwoInstancesOnOneFile) {
  const std::size_t count = (10u << 20) / kBlock.size();
  ScopedTempDir dir(test::FastScratchBase(std::size_t{1} << 28));
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  const std::string formatted_block = Formatted(kBlock);
  struct Offset {
    const char* name;
    const char* step;  // the second starts when the first has reported this step
    bool of_backup;
    int delay_ms;
    bool hard_link;
  };
  const Offset offsets[] = {
      {"at the first one's start", "Open", false, 0, false},
      {"while the first writes the backup", "Save", true, 0, false},
      {"while the first formats", "Process", false, 0, false},
      {"as the first writes back", "Save", false, 0, false},
      {"while the first writes back", "Save", false, 15, false},
      {"as the first is done", "Done", false, 0, false},
      {"while the first writes a hard-linked file in place", "Save", false, 10, true},
  };
  for (const Offset& o : offsets) {
    SCOPED_TRACE(o.name);
    ScopedTempDir work(dir.path());
    const std::string prog = work / "prog.src";
    WriteRepeated(prog, kBlock, count);
    if (o.hard_link) fs::create_hard_link(prog, work / "link.src");

    test::RunningProgram first(program, {prog}, work.path().string());
    ASSERT_TRUE(first.WaitForLine(Trace(o.step, o.of_backup ? prog + "~" : prog)));
    SleepMs(o.delay_ms);
    test::RunningProgram second(program, {prog}, work.path().string());
    const test::ProgramResult a = first.Finish();
    const test::ProgramResult b = second.Finish();

    EXPECT_EQ(0, a.exit_status);
    EXPECT_EQ(0, b.exit_status);
    EXPECT_FALSE(HasErrorLine(a.output)) << a.output;
    EXPECT_FALSE(HasErrorLine(b.output)) << b.output;
    // Whichever came first, the other formatted its result and backed that up.
    EXPECT_TRUE(IsRepetition(prog, formatted_block, count));
    EXPECT_TRUE(IsRepetition(prog + "~", formatted_block, count));
    std::vector<std::string> names = {"prog.src", "prog.src~"};
    if (o.hard_link) names.insert(names.begin(), "link.src");
    EXPECT_EQ(names, DirectoryNames(work.path()));
  }
}

// ---- Standard streams closed -----------------------------------------------------------------

// Regression: with standard input and output closed (Brenvik_CMD a.src b.src <&- >&-), the
// backup's new file took descriptor 1 and received the trace lines; a hard-linked file, written in
// place through that descriptor, was left holding only "Debug: Done file ...". Status 0.
TEST(RobustProcesses, StandardStreamsClosed) {
  for (const bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "hard-linked files" : "files with one link");
    ScopedTempDir dir;
    const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
    ScopedTempDir work(dir.path());
    std::vector<std::string> names;
    for (const char* name : {"a.src", "b.src"}) {
      WriteBytes(work / name, kBlock);
      names.push_back(name);
      names.push_back(std::string(name) + "~");
      if (hard_link) {
        fs::create_hard_link(work / name, work / (std::string(name) + ".link"));
        names.push_back(std::string(name) + ".link");
      }
    }
    std::sort(names.begin(), names.end());
    test::RunOptions options;
    options.working_dir = work.path().string();
    options.closed_standard_streams = true;
    const test::ProgramResult run = test::RunProgram(program, {"a.src", "b.src"}, options);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ("", run.errors);
    for (const char* name : {"a.src", "b.src"}) {
      EXPECT_EQ(Formatted(kBlock), ReadBytes(work / name)) << name;
      EXPECT_EQ(kBlock, ReadBytes(work / (std::string(name) + "~"))) << name;
    }
    EXPECT_EQ(names, DirectoryNames(work.path()));
  }
}

// ---- Another program ---------------------------------------------------------------------------

// Regression: a line that another program appended to a hard-linked file while it was written in
// place existed nowhere afterwards, and the run ended with status 0. Now the run notices, puts
// the text as read back with that line behind it, and says so.
TEST(RobustProcesses, LineAppendedWhileWrittenInPlace) {
  const std::size_t count = (100u << 20) / kBlock.size();
  ScopedTempDir dir(test::FastScratchBase(std::size_t{1} << 30));
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  ScopedTempDir work(dir.path());
  const std::string prog = work / "prog.src";
  WriteRepeated(prog, kBlock, count);
  fs::create_hard_link(prog, work / "link.src");
  const auto modified = [&prog] {
    struct stat st {};
    ::stat(prog.c_str(), &st);
    return st.st_mtim;
  };
  const struct timespec before = modified();
  const std::string line = "x=1 ;appended by another program\r\n";
  test::RunningProgram run(program, {prog}, work.path().string());
  ASSERT_TRUE(WaitUntil(run, [&] {
    const struct timespec now = modified();
    return now.tv_sec != before.tv_sec || now.tv_nsec != before.tv_nsec;
  })) << "the run ended before it wrote the file";
  {
    std::FILE* f = std::fopen(prog.c_str(), "ab");
    ASSERT_NE(nullptr, f);
    std::fputs(line.c_str(), f);
    std::fclose(f);
  }
  const test::ProgramResult result = run.Finish();
  EXPECT_EQ(2, result.exit_status);
  EXPECT_NE(std::string::npos,
            result.output.find("Error: Can not save file \"" + prog +
                               "\". Message: The file was changed since it was read"))
      << result.output;
  EXPECT_TRUE(IsRepetition(prog, kBlock, count, line)) << "the text as read and the line";
  EXPECT_TRUE(IsRepetition(prog + "~", kBlock, count));
  EXPECT_EQ((std::vector<std::string>{"link.src", "prog.src", "prog.src~"}),
            DirectoryNames(work.path()));
}

// Regression: a file that another program held locked (anyone who may read a file may lock it)
// made the run wait forever without a word. After a second it now says so once, and waits on.
TEST(RobustProcesses, WaitForALockIsReported) {
  ScopedTempDir dir;
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  const std::string prog = dir / "prog.src";
  WriteBytes(prog, kBlock);
  const int held = ::open(prog.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  // Let go after a while at the latest, so that a run that says nothing ends all the same.
  std::promise<void> seen;
  std::thread holder([&held, done = seen.get_future()] {
    done.wait_for(std::chrono::seconds(5));
    ::close(held);
  });
  const auto start = std::chrono::steady_clock::now();
  test::RunningProgram run(program, {prog}, dir.path().string());
  const std::string wait_line = "Debug: Wait for file \"" + prog + "\": another program holds it.";
  const bool said = run.WaitForLine(wait_line);
  const auto waited = std::chrono::steady_clock::now() - start;
  seen.set_value();
  holder.join();
  const test::ProgramResult result = run.Finish();
  EXPECT_TRUE(said) << result.output;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_EQ(0, result.exit_status);
  const std::vector<std::string> lines = test::OutputLines(result.output);
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), wait_line)) << result.output;
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Trace("Open", prog), lines[1]);
  EXPECT_EQ(wait_line, lines[2]);
  EXPECT_EQ(Formatted(kBlock), ReadBytes(prog));
}

// ---- Interruptions ---------------------------------------------------------------------------

// Regression: SIGTERM, SIGINT and SIGHUP left the new file prog.src.brenvik-XXXXXX behind (150 MB
// in one try), and a file being written in place cut short. An interruption now removes the new
// file, or puts the text as read back in place and removes the note, and then ends the run as the
// signal does. A signal ignored from the start (nohup) stays ignored.
TEST(RobustProcesses, InterruptedBySignals) {
  const std::size_t count = (50u << 20) / kBlock.size();
  ScopedTempDir dir(test::FastScratchBase(std::size_t{1} << 29));
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  const std::string formatted_block = Formatted(kBlock);
  enum class Moment { kBackupHalfWritten, kResultHalfWritten, kWrittenInPlace };
  struct Case {
    const char* name;
    int signal;
    Moment moment;
    bool ignored;  // from the start
  };
  const Case cases[] = {
      {"SIGHUP half way through the backup", SIGHUP, Moment::kBackupHalfWritten, false},
      {"SIGTERM half way through the result", SIGTERM, Moment::kResultHalfWritten, false},
      {"SIGINT while written in place", SIGINT, Moment::kWrittenInPlace, false},
      {"SIGHUP ignored from the start", SIGHUP, Moment::kResultHalfWritten, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir work(dir.path());
    const std::string prog = work / "prog.src";
    WriteRepeated(prog, kBlock, count);
    const std::string old_backup = "an old backup\n";
    WriteBytes(prog + "~", old_backup);
    const bool in_place = c.moment == Moment::kWrittenInPlace;
    if (in_place) fs::create_hard_link(prog, work / "link.src");
    struct stat before {};
    ::stat(prog.c_str(), &before);
    test::RunningProgram run(program, {prog}, work.path().string(), c.ignored ? c.signal : 0);
    const bool reached = WaitUntil(run, [&] {
      switch (c.moment) {
        case Moment::kBackupHalfWritten:
          return NewFileSize(prog + "~") > kBlock.size() * count / 2;
        case Moment::kResultHalfWritten:
          return NewFileSize(prog) > formatted_block.size() * count / 2;
        case Moment::kWrittenInPlace:
          break;
      }
      struct stat now {};
      ::stat(prog.c_str(), &now);
      return now.st_mtim.tv_sec != before.st_mtim.tv_sec ||
             now.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    });
    EXPECT_TRUE(reached) << "the run ended before the moment came";
    run.Signal(c.signal);
    const test::ProgramResult result = run.Finish();
    std::vector<std::string> names = {"prog.src", "prog.src~"};
    if (in_place) names.insert(names.begin(), "link.src");
    EXPECT_EQ(names, DirectoryNames(work.path()));
    if (c.ignored) {
      EXPECT_EQ(0, result.exit_status);
      EXPECT_TRUE(IsRepetition(prog, formatted_block, count));
      continue;
    }
    EXPECT_EQ(c.signal, result.signal);
    EXPECT_TRUE(IsRepetition(prog, kBlock, count)) << "the text as read";
    // The new backup replaces the old one only once it is on the disk, right before the file
    // changes: written in place, that was before the signal; otherwise it was removed.
    if (in_place) {
      EXPECT_TRUE(IsRepetition(prog + "~", kBlock, count));
    } else {
      EXPECT_EQ(old_backup, ReadBytes(prog + "~"));
    }
  }
}

// ---- Standard output and size limit ------------------------------------------------------------

// Regression: "Brenvik_CMD *.src | head -n 1" died by SIGPIPE at its next line (exit 141), and
// the files after it were left unformatted. A reader that has gone stops no formatting.
TEST(RobustProcesses, ReaderOfStandardOutputHasGone) {
  ScopedTempDir dir;
  const std::string program = test::CopyProgramWithSettings(dir, test::kDefaultSettingsFile);
  const std::vector<std::string> files = {dir / "a.src", dir / "b.src", dir / "c.src"};
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {files, 0}, {{files[0], dir / "missing.src", files[1]}, 2},  // the status still tells
  };
  for (const Case& c : cases) {
    for (const std::string& f : files) WriteBytes(f, kBlock);
    test::RunOptions options;
    options.working_dir = dir.path().string();
    options.default_write_signals = true;
    options.stdout_reader_gone = true;
    const test::ProgramResult result = test::RunProgram(program, c.args, options);
    EXPECT_EQ(0, result.signal);
    EXPECT_EQ(c.status, result.exit_status);
    for (const std::string& f : c.args) {
      if (fs::exists(f)) {
        EXPECT_EQ(Formatted(kBlock), ReadBytes(f)) << f;
      }
    }
  }
}

// ---- A full file system ------------------------------------------------------------------------

// Gives this process a mount namespace of its own, so that a file system mounted from now on is
// seen by nothing outside the test. Needs root; false where that is not possible.
bool PrivateMounts() {
  static const bool done = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return done;
}

// A small file system of its own (tmpfs) at a directory, for the scope's lifetime.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& at, std::size_t bytes) : at_(at) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = PrivateMounts() && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(at_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Fills the file system at `dir` with `filler` until exactly `left` bytes stay free.
void LeaveFree(const std::string& dir, const std::string& filler, std::size_t left) {
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  const std::string page(4096, '\0');
  while (std::fwrite(page.data(), 1, page.size(), f) == page.size() && std::fflush(f) == 0) {
  }
  std::fclose(f);
  const auto full = fs::file_size(filler);
  ASSERT_GT(full, left);
  fs::resize_file(filler, full - left);
  struct statvfs vfs;
  ASSERT_EQ(0, ::statvfs(dir.c_str(), &vfs));
  EXPECT_EQ(left, vfs.f_bavail * vfs.f_frsize);
}

// Regression: a full disk during the write-back cut the file short, and a second run cut the
// backup too. Now each run either finishes or leaves file and backup as they were.
TEST(RobustProcesses, FullFileSystem) {
  if (!test::RunningAsRoot() || !PrivateMounts()) {
    GTEST_SKIP() << "a small file system of its own (tmpfs) needs root; CI runs as root";
  }
  test::SettingsGuard guard;
  SetDefaultSettings();
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 40; ++i) t += kBlock;  // 13 KB, formatted some 20 KB
    return t;
  }();
  const std::string formatted = Formatted(text);
  ASSERT_GT(formatted.size(), text.size() + 4096);
  struct Case {
    const char* name;
    bool hard_link;
    std::size_t free_bytes;  // after the file (and its old backup) are in place
    bool old_backup;
    const char* failing;  // "backup", "file" or nullptr
  };
  const std::size_t kPage = 4096;
  const std::size_t backup_pages = (text.size() + kPage - 1) / kPage;
  const Case cases[] = {
      {"no room for the backup", false, (backup_pages - 1) * kPage, false, "backup"},
      {"no room for the backup beside an old one", false, (backup_pages - 1) * kPage, true,
       "backup"},
      {"room for the backup, not for the result", false, (backup_pages + 1) * kPage, false, "file"},
      // One page for the note that marks the write in place.
      {"room for the backup, not for the growth in place", true, (backup_pages + 1) * kPage, false,
       "file"},
      {"room for everything", false, 64 * kPage, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string mount = dir / "fs";
    fs::create_directory(mount);
    SmallFileSystem small(mount, 1u << 20);
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string prog = mount + "/prog.src";
    WriteBytes(prog, text);
    if (c.old_backup) WriteBytes(prog + "~", "old backup\n");
    if (c.hard_link) fs::create_hard_link(prog, mount + "/link.src");
    LeaveFree(mount, dir / "fs/filler", c.free_bytes);

    test::CollectingSink sink;
    const bool done = FormatSourceFile(prog);
    EXPECT_EQ(c.failing == nullptr, done);
    const std::string message = "Message: No space left on device";
    if (c.failing != nullptr) {
      const std::string expected_path = std::string_view(c.failing) == "backup" ? prog + "~" : prog;
      const std::string error =
          "Debug|Error: Can not save file \"" + expected_path + "\". " + message;
      EXPECT_NE(sink.reports.end(), std::find(sink.reports.begin(), sink.reports.end(), error))
          << ::testing::PrintToString(sink.reports);
    }
    EXPECT_EQ(c.failing == nullptr ? formatted : text, ReadBytes(prog));
    if (c.old_backup) {
      EXPECT_EQ("old backup\n", ReadBytes(prog + "~"));
    } else if (c.failing == nullptr || std::string_view(c.failing) == "file") {
      EXPECT_EQ(text, ReadBytes(prog + "~"));
    } else {
      EXPECT_FALSE(fs::exists(prog + "~"));
    }
    for (const std::string& name : DirectoryNames(mount)) {
      EXPECT_EQ(std::string::npos, name.find(".brenvik-")) << "left behind: " << name;
    }
  }
}

}  // namespace
}  // namespace brenvik
