// Helpers shared by the tests, one for each need: a scratch directory, whole-file access, a report
// sink that collects what the engine says and the report lines it should have said, settings and
// settings-file texts, running a built program, and limits on file size.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/U_Brenvik_KRL.h"
#include "platform/Status.h"

namespace brenvik::test {

// A platform call done, for ASSERT_TRUE and EXPECT_TRUE: a failure shows its reason.
inline ::testing::AssertionResult Done(const platform::Status& status) {
  if (status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.message();
}

// A fresh directory under the system's temporary directory (or under `base`), removed with
// everything in it when the object goes out of scope.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(
      const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadBytes(const std::string& path);  // fails the test when unreadable
void WriteBytes(const std::string& path, std::string_view bytes);
// True when anything stands at `path`, a symbolic link that leads nowhere included.
bool Exists(const std::string& path);

// Collects reports in order, each as "Debug|<text>" or "Notice|<text>". Pass it to the
// operations that take a sink; it is also bound as the process's sink (BoundReportSink) for its
// lifetime, for the one-argument forms the programs use.
class CollectingSink : public ReportSink {
 public:
  CollectingSink();
  ~CollectingSink() override;
  void DebugLine(const std::string& text) override;
  void ErrorNotice(const std::string& text) override;
  // The DebugLine texts alone, in order: what the console program shows.
  std::vector<std::string> Lines() const;
  std::vector<std::string> reports;
};

using Reports = std::vector<std::string>;

// The reports of FormatSourceFile on `path`, as a CollectingSink holds them: the trace lines one
// by one, and the runs of a success and of each failure (`why`: the failure's message text).
std::string Open(const std::string& path);     // "Debug|Debug: Open file "PATH"."
std::string Save(const std::string& path);     // "Debug|Debug: Save file "PATH"."
std::string Process(const std::string& path);  // "Debug|Debug: Process file "PATH"."
std::string Done(const std::string& path);     // "Debug|Debug: Done file "PATH"."
// An ErrorNotice and the DebugLine "Error: ..." that follows it.
Reports Failure(const std::string& message);
Reports Success(const std::string& path);
Reports Missing(const std::string& path);
Reports ReadFails(const std::string& path, const std::string& why);
Reports BackupFails(const std::string& path, const std::string& why);
Reports WriteBackFails(const std::string& path, const std::string& why);
// The lines Brenvik_CMD prints for these reports: the trace lines, without the notices.
std::vector<std::string> ConsoleLines(const Reports& reports);
// The groups one after the other.
Reports Concat(std::initializer_list<Reports> groups);

// Saves Settings on construction and restores them on destruction, so a test may change them.
class SettingsGuard {
 public:
  SettingsGuard();
  ~SettingsGuard();

 private:
  TSettings saved_;
};

struct ProgramResult {
  int exit_status = -1;  // -1 when the program did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  std::string output;    // standard output
  std::string errors;    // standard error
  long max_rss_kib = 0;  // the program's peak resident memory (RunProgram only)
};

struct RunOptions {
  std::string working_dir = ".";
  // SIGPIPE and SIGXFSZ at their default action in the program, whatever the test process set
  // (ignored signals are inherited): the program must protect itself.
  bool default_write_signals = false;
  rlim_t file_size_limit = RLIM_INFINITY;      // RLIMIT_FSIZE of the program
  rlim_t address_space_limit = RLIM_INFINITY;  // RLIMIT_AS of the program
  rlim_t open_files_limit = RLIM_INFINITY;     // RLIMIT_NOFILE of the program
  // Standard output a pipe whose reading end is closed before the program starts.
  bool stdout_reader_gone = false;
  // Standard input and standard output closed (`<&- >&-`); standard error is captured.
  bool closed_standard_streams = false;
  // Standard input a pipe that carries these bytes and then ends; /dev/null when not given.
  std::optional<std::string> standard_input;
  // Variables set in the program's environment, "NAME=value" each.
  std::vector<std::string> environment;
  // When not 0: the program is ended by SIGALRM after this many seconds, so that a test of
  // something that could hang fails instead.
  unsigned time_limit_seconds = 0;
};

// Runs `program` with `args` (no shell involved), with standard input empty (or
// options.standard_input), and captures standard output and standard error. SIGTERM, SIGINT and
// SIGHUP are at their default action in the program, whatever the test process inherited.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options);
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir = ".");

// A program running while the test goes on, its standard output a pipe read line by line (so
// that the test can act at a given trace line). Killed with SIGKILL when destroyed unfinished.
class RunningProgram {
 public:
  // `ignored_signal`, when not 0, is ignored in the program from its start (as nohup does).
  RunningProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& working_dir, int ignored_signal = 0);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output up to and including the line `line`; false when the output ends
  // first. The lines read are kept in `lines`.
  bool WaitForLine(std::string_view line);
  void Kill();
  // Sends `signal` to the program.
  void Signal(int signal);
  // True once the program has ended (without reading its output).
  bool Exited();
  // Reads the rest of standard output and waits for the end; `output` holds all of it.
  ProgramResult Finish();

  std::vector<std::string> lines;

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // once reaped by Exited
  int out_ = -1;
  std::string pending_;  // bytes read after the last complete line
  std::string output_;
};

// Lowers the largest file size this process may write, and ignores the signal that would end it,
// so that a write past the limit fails with EFBIG ("File too large"); both are restored at the
// end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
};

// Whether the file at `path` is `unit` repeated `count` times, followed by `tail`, compared piece
// by piece (for files too large to hold twice in memory).
bool IsRepetition(const std::string& path, std::string_view unit, std::size_t count,
                  std::string_view tail = {});

// Copies the console program into `dir`, with `settings` as the Brenvik.ini beside it, and
// returns the copy's path.
std::string CopyProgramWithSettings(const ScopedTempDir& dir, std::string_view settings);

// Copies brenvik into `dir` and returns the copy's path; with `settings`, that text is the
// Brenvik.ini beside it.
std::string CopyBrenvik(const ScopedTempDir& dir,
                        const std::optional<std::string>& settings = std::nullopt);

// The full path of an installed program found on the PATH (a test that needs it fails when it
// is missing: test.sh installs it).
std::string InstalledProgram(std::string_view name);

// Splits program output into lines at "\n" (a trailing "\r" is kept in the line).
std::vector<std::string> OutputLines(const std::string& output);

// A directory for scratch files of a few hundred megabytes that are rewritten over and over where
// flushing them to disk is beside the point: a memory file system (/dev/shm) with at least
// `bytes` free, or else the system's temporary directory.
std::filesystem::path FastScratchBase(std::size_t bytes);

// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

bool RunningAsRoot();

// The two unprivileged users of the tests that need more than one: nobody, and daemon.
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kDaemon = 1;

// Runs `body` in a child process as the user `uid` (with that user's number as its only group)
// and returns whether it returned true. Needs root, unless `uid` is this process's own user:
// then `body` runs in the child as it is. The child's failed expectations do not reach the
// test: `body` prints what it found and returns false.
bool RunAsUser(uid_t uid, const std::function<bool()>& body);

// Runs `body` as an unprivileged user: as nobody in a child when this process is root, as this
// process's own user otherwise (the unprivileged stage of test.sh).
bool RunUnprivileged(const std::function<bool()>& body);

// Counts the times a file is opened, from the watch's start on (inotify).
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path);
  ~OpenCounter();
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  // The opens seen so far.
  int Opens();

 private:
  int fd_ = -1;
  int opens_ = 0;
};

// Settings that only indent: spacing off, every capitalization mode None.
TSettings IndentOnly(std::int32_t indent_width);
// The start-up settings with every capitalization mode set to `mode`.
TSettings AllModes(CapitalizationMode mode);
// Settings unlike the start-up defaults in every field.
TSettings Unusual();

// The text of a settings file holding `settings`, every key in the order SaveConfig writes them,
// with CR LF line ends.
std::string IniText(const TSettings& settings);
// The text of a settings file that sets every key of `settings`, those set by hand too, section
// by section: with TSettings{}, what makes brenvik format as Brenvik_CMD does by default.
std::string FullIniText(const TSettings& settings);

// What SaveConfig writes for the start-up defaults into a new file.
extern const std::string_view kDefaultSettingsFile;

}  // namespace brenvik::test
