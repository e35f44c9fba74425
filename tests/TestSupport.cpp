/*
 * Gives tests scratch files, expected report lines, settings texts and child processes to run
 * programs in. Captured output can be compared with lines built by the report functions, since
 * both use the same "Debug|" and "Notice|" prefixes. RunProgram and RunningProgram both fork and
 * share ExecProgram, ReadAll and SetStatus; the first returns once the child has ended, the second
 * leaves it running between calls. Some classes change state of the whole process for their
 * lifetime (the bound sink, Settings, the file size limit and its signal), so overlapping scopes
 * affect each other.
 */
#include "tests/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "config/CapCategories.h"

namespace brenvik::test {

ScopedTempDir::ScopedTempDir(const std::filesystem::path& base) {
  // mkdtemp replaces the X's in place, so the template has to be a writable string, and path_ is
  // taken from it only afterwards.
  std::string templ = (base / "brenvik-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
  // Each filesystem call here takes the error code instead of throwing, because an exception
  // leaving a destructor would end the test process.
  std::error_code ec;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator enters a directory when it is advanced, so adding the owner's rights here comes
    // in time for reading that directory's entries.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file is recorded as a failure without stopping the test; the caller then gets an
  // empty string.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

// The destructor binds nullptr, not whatever was bound before. After an inner collector ends, an
// outer one still alive is therefore no longer the bound sink, though it can still be passed
// explicitly.
CollectingSink::CollectingSink() { BindReportSink(this); }
CollectingSink::~CollectingSink() { BindReportSink(nullptr); }
void CollectingSink::DebugLine(const std::string& text) { reports.push_back("Debug|" + text); }
void CollectingSink::ErrorNotice(const std::string& text) { reports.push_back("Notice|" + text); }
std::vector<std::string> CollectingSink::Lines() const { return ConsoleLines(reports); }

std::string Open(const std::string& p) { return "Debug|Debug: Open file \"" + p + "\"."; }
std::string Save(const std::string& p) { return "Debug|Debug: Save file \"" + p + "\"."; }
std::string Process(const std::string& p) { return "Debug|Debug: Process file \"" + p + "\"."; }
std::string Done(const std::string& p) { return "Debug|Debug: Done file \"" + p + "\"."; }

// One failure makes two reports with the same message: Failure("x") is "Notice|x" and then
// "Debug|Error: x". ConsoleLines keeps just the second, as "Error: x".
Reports Failure(const std::string& message) {
  return {"Notice|" + message, "Debug|Error: " + message};
}
// The order is the expectation: for "a.src" the backup "a.src~" is saved before processing starts,
// and the file itself is saved after it.
Reports Success(const std::string& p) {
  return {Open(p), Save(p + "~"), Process(p), Save(p), Done(p)};
}
Reports Missing(const std::string& p) {
  return Concat({{Open(p)}, Failure("File \"" + p + "\" do not exist!")});
}
Reports ReadFails(const std::string& p, const std::string& why) {
  return Concat({{Open(p)}, Failure("Can not open file \"" + p + "\". Message: " + why)});
}
// Ends at the backup: there is no Process line, so a test comparing with this also checks that the
// source was not processed after the failed backup.
Reports BackupFails(const std::string& p, const std::string& why) {
  return Concat(
      {{Open(p), Save(p + "~")}, Failure("Can not save file \"" + p + "~\". Message: " + why)});
}
// Unlike the other failures, this one still ends with the Done line after the error.
Reports WriteBackFails(const std::string& p, const std::string& why) {
  return Concat({{Open(p), Save(p + "~"), Process(p), Save(p)},
                 Failure("Can not save file \"" + p + "\". Message: " + why),
                 {Done(p)}});
}

std::vector<std::string> ConsoleLines(const Reports& reports) {
  std::vector<std::string> lines;
  for (const std::string& report : reports) {
    // The prefix "Debug|" is 6 characters long, so "Debug|Debug: Done file ..." becomes "Debug:
    // Done file ...". Notices are dropped.
    if (report.starts_with("Debug|")) lines.push_back(report.substr(6));
  }
  return lines;
}

Reports Concat(std::initializer_list<Reports> groups) {
  Reports all;
  for (const Reports& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Holds a full copy of the global Settings, so nested guards restore correctly as long as they end
// in reverse order.
SettingsGuard::SettingsGuard() : saved_(Settings) {}
SettingsGuard::~SettingsGuard() { Settings = saved_; }

namespace {

// In the child: standard input `input` (or empty; or closed, with standard output), the
// interruptions at their default action, the working directory, then exec; never returns.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& working_dir, bool closed_streams = false,
                              int input = -1, char** environment = ::environ) {
  // Without a given input the program reads /dev/null, so it meets the end of input at once
  // instead of waiting on the terminal of the test run.
  const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY);
  if (in >= 0 && in != STDIN_FILENO) {
    ::dup2(in, STDIN_FILENO);
    // After dup2 the extra descriptor is closed so that the program does not inherit it; numbers
    // up to 2 are standard streams and stay.
    if (in > STDERR_FILENO) ::close(in);
  }
  // exec keeps ignored signals ignored, so a test run started under nohup would otherwise pass
  // that on to the program.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
  if (closed_streams) {
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
  }
  // The directory changes before exec, so a relative program path is resolved against working_dir,
  // not against the test's own directory. Exit status 126 means this step failed, 127 that exec
  // did; both reach the test as ordinary exit statuses.
  if (::chdir(working_dir.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), environment);
  ::_exit(127);
}

// Reads until every writer has closed its end, appending to what `into` already holds. An
// interrupted read is retried; another error ends the reading and keeps the bytes so far.
void ReadAll(int fd, std::string& into) {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// Sets one field or the other: a normal exit leaves signal at 0, and death by a signal leaves
// exit_status at -1.
void SetStatus(int status, ProgramResult& result) {
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

// The order of steps is pipes, environment, fork, closing of the child's ends, feeding and
// reading, and waiting last. Waiting before reading could hang, because a child that fills its
// output pipe blocks until somebody reads.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
  ProgramResult result;
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // Closed before the fork, so neither process holds a reading end and the program's writes to
  // standard output meet a broken pipe.
  if (options.stdout_reader_gone) ::close(out_pipe[0]);
  // -1 marks that there is no input pipe; the child, ExecProgram and the feeder each test for it.
  int in_pipe[2] = {-1, -1};
  if (options.standard_input && ::pipe(in_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // The environment, made before the fork: the child only calls what is safe after one.
  std::vector<std::string> variables;
  for (char** v = ::environ; *v != nullptr; ++v) {
    const std::string_view variable = *v;
    // The name keeps its "=", so that setting "HOME=/x" replaces "HOME=/root" but leaves
    // "HOMEDIR=/y" alone.
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    const bool replaced =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [name](const std::string& set) { return set.starts_with(name); });
    if (!replaced) variables.emplace_back(variable);
  }
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  // These pointers lead into the strings of `variables`, which must not be changed or resized from
  // here until the child has called exec.
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  // The child's peak memory (max_rss_kib) counts the pages it shares with this process until it
  // starts the program: the heap's free pages go back to the system first, so that what earlier
  // tests of this process left free does not count as the program's.
  ::malloc_trim(0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // If the child kept the writing end of its own input pipe, it would never see the end of its
    // standard input.
    if (in_pipe[1] >= 0) ::close(in_pipe[1]);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (!options.stdout_reader_gone) ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    // An ignored signal stays ignored across exec, so the defaults are restored here, in the
    // child, without touching the test process.
    if (options.default_write_signals) {
      std::signal(SIGPIPE, SIG_DFL);
      std::signal(SIGXFSZ, SIG_DFL);
    }
    for (const auto& [resource, value] : {std::pair{RLIMIT_FSIZE, options.file_size_limit},
                                          std::pair{RLIMIT_AS, options.address_space_limit},
                                          std::pair{RLIMIT_NOFILE, options.open_files_limit}}) {
      // RLIM_INFINITY means that no limit was asked for, and the inherited one then stays as it
      // is.
      if (value == RLIM_INFINITY) continue;
      rlimit limit{};
      ::getrlimit(resource, &limit);
      // Just the soft limit changes. A value above the hard limit can make setrlimit fail, which
      // shows as exit status 125.
      limit.rlim_cur = value;
      if (::setrlimit(resource, &limit) != 0) ::_exit(125);
    }
    if (options.time_limit_seconds != 0) {
      // exec would also keep an ignored SIGALRM ignored, and the time limit would then have no
      // effect. When the limit strikes, the result has signal SIGALRM and exit_status -1.
      std::signal(SIGALRM, SIG_DFL);
      ::alarm(options.time_limit_seconds);  // kept across exec
    }
    ExecProgram(program, args, options.working_dir, options.closed_standard_streams, in_pipe[0],
                environment.data());
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Standard input is fed by a thread of its own, so that a program that writes much before it
  // has read all cannot block on a full pipe while the test waits to write.
  std::thread feeder;
  if (in_pipe[0] >= 0) {
    ::close(in_pipe[0]);
    // The thread holds a reference to the caller's options, which is valid because the thread is
    // joined before this function returns.
    feeder = std::thread([fd = in_pipe[1], &bytes = *options.standard_input] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program closed its input early
        // A pipe may take fewer bytes than offered, so each write goes on from where the last one
        // stopped.
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
  }
  // Standard error is small (a line or two): read after standard output without deadlock.
  if (!options.stdout_reader_gone) {
    ReadAll(out_pipe[0], result.output);
    ::close(out_pipe[0]);
  }
  ReadAll(err_pipe[0], result.errors);
  ::close(err_pipe[0]);
  // Joined after the output has been read to its end; joining earlier could hang, with the program
  // blocked on its output and the feeder on the program's input.
  if (feeder.joinable()) feeder.join();
  int status = 0;
  // wait4 reports the resources of this one child, whereas getrusage would combine all children
  // waited for so far. Linux gives ru_maxrss in KiB.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  SetStatus(status, result);
  result.max_rss_kib = usage.ru_maxrss;
  return result;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir) {
  RunOptions options;
  options.working_dir = working_dir;
  return RunProgram(program, args, options);
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& working_dir, int ignored_signal) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    // The shell ignores the signal and then replaces itself with the program, which inherits that
    // and keeps the process id, so pid_ still names the program. "$0" is the program and "$@" its
    // arguments, passed on without being split or expanded.
    if (ignored_signal != 0) {
      // Set after ExecProgram's reset would be too late: ignore it there, once reset.
      std::vector<std::string> sh_args = {
          "-c", "trap '' " + std::to_string(ignored_signal) + " && exec \"$0\" \"$@\"", program};
      sh_args.insert(sh_args.end(), args.begin(), args.end());
      ExecProgram("/bin/sh", sh_args, working_dir);
    }
    ExecProgram(program, args, working_dir);
  }
  ::close(out_pipe[1]);
  out_ = out_pipe[0];
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    // Finish reads to the end of the output and would wait as long as the program chose to run, so
    // the program is killed first. Finish is still needed to reap the child.
    Kill();
    Finish();
  }
  if (out_ >= 0) ::close(out_);
}

bool RunningProgram::WaitForLine(std::string_view line) {
  for (;;) {
    std::size_t end;
    // Lines already read are searched before reading more. If one read brings "a\nb\nc" while
    // waiting for "a", `lines` gets "a" and pending_ keeps "b\nc" for the next call. A last line
    // without "\n" is never matched.
    while ((end = pending_.find('\n')) != std::string::npos) {
      lines.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
      if (lines.back() == line) return true;
    }
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void RunningProgram::Kill() { Signal(SIGKILL); }

void RunningProgram::Signal(int signal) {
  // Once the child has been reaped, the system may give its process id to another process, so no
  // signal is sent after that. A wait status is never negative, so -1 can stand for not yet
  // reaped.
  if (pid_ > 0 && status_ < 0) ::kill(pid_, signal);
}

bool RunningProgram::Exited() {
  if (pid_ <= 0 || status_ >= 0) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the program still runs. A child can be reaped just once,
  // so the status is kept for Finish.
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

ProgramResult RunningProgram::Finish() {
  ProgramResult result;
  if (pid_ <= 0) return result;
  // Reading to the end first lets a program blocked on a full pipe finish. These bytes go to
  // output_ alone and are not split into `lines`.
  ReadAll(out_, output_);
  int status = status_;
  if (status_ < 0) ::waitpid(pid_, &status, 0);
  // Marks the program as dealt with: the destructor then neither kills nor waits, and a second
  // Finish returns an empty result.
  pid_ = -1;
  SetStatus(status, result);
  result.output = output_;
  return result;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  // The signal is ignored before the limit is lowered, and the destructor undoes the two in the
  // opposite order, so there is no moment with the low limit and a deadly signal.
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved_;
  // The hard limit stays as it was, because a process without privileges could not raise it again
  // in the destructor.
  limit.rlim_cur = bytes;
  EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limit));
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  std::signal(SIGXFSZ, handler_);
}

bool IsRepetition(const std::string& path, std::string_view unit, std::size_t count,
                  std::string_view tail) {
  std::ifstream in(path, std::ios::binary);
  if (!in.good()) return false;
  // Compared some 64 KB at a time: as many units as fit.
  const std::size_t per_piece =
      std::max<std::size_t>(1, (64u << 10) / std::max<std::size_t>(unit.size(), 1));
  std::string expected;
  for (std::size_t i = 0; i < per_piece; ++i) expected += unit;
  std::string piece(expected.size(), '\0');
  for (std::size_t done = 0; done < count;) {
    // The last piece may be shorter: with 10000 units of 10 bytes, 6553 are compared first and
    // then 3447.
    const std::size_t units = std::min(per_piece, count - done);
    const std::size_t size = units * unit.size();
    in.read(piece.data(), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size) ||
        std::string_view(piece).substr(0, size) != std::string_view(expected).substr(0, size)) {
      return false;
    }
    done += units;
  }
  std::string rest(tail.size(), '\0');
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  // The peek makes sure that the file ends after the tail; extra bytes make the answer false.
  return in.gcount() == static_cast<std::streamsize>(rest.size()) && rest == tail &&
         in.peek() == EOF;
}

std::string CopyProgramWithSettings(const ScopedTempDir& dir, std::string_view settings) {
  const std::string program = dir / "Brenvik_CMD";
  // copy_file throws when the target exists, so a directory can take this copy once.
  std::filesystem::copy_file(BRENVIK_CMD_PATH, program);
  WriteBytes(dir / "Brenvik.ini", settings);
  return program;
}

std::string CopyBrenvik(const ScopedTempDir& dir, const std::optional<std::string>& settings) {
  const std::string program = dir / "brenvik";
  std::filesystem::copy_file(BRENVIK_PATH, program);
  // Without settings no Brenvik.ini is written at all, which is a different starting state from an
  // empty one.
  if (settings) WriteBytes(dir / "Brenvik.ini", *settings);
  return program;
}

std::string InstalledProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  // Takes one entry at a time: "/usr/bin:/bin" gives /usr/bin, then /bin, whose missing colon
  // empties `rest` and ends the search. The first executable match wins, as in a shell.
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(rest.substr(0, colon)) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  ADD_FAILURE() << name << " is not installed (test.sh installs it)";
  return "/nonexistent/" + std::string(name);
}

std::filesystem::path FastScratchBase(std::size_t bytes) {
  struct statvfs vfs;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 262144 blocks of
  // 4096 bytes are 1 GiB. It is a reading of this moment and reserves nothing.
  if (::statvfs("/dev/shm", &vfs) == 0 && vfs.f_bavail * vfs.f_frsize >= bytes &&
      ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so sorting is what lets tests compare the result
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A final "\n" adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

bool RunAsUser(uid_t uid, const std::function<bool()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() != uid) {
      const gid_t gid = static_cast<gid_t>(uid);
      // The groups go first, because after setuid the process no longer has the right to change
      // them. Exit status 3 is not 0, so a failed switch counts as false.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    }
    // The child works on a copy of the test's memory, so variables that `body` changes keep their
    // old values in the test; the exit status alone carries the answer back.
    const bool ok = body();
    std::fflush(stdout);  // what the body printed; _exit flushes nothing
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  // A body that crashes ends by a signal, which gives false as well.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunUnprivileged(const std::function<bool()>& body) {
  // Without root, the user passed is the current one, so RunAsUser skips the switch but still
  // forks; `body` runs in a child either way.
  return RunAsUser(RunningAsRoot() ? kNobody : ::geteuid(), body);
}

OpenCounter::OpenCounter(const std::string& path) {
  // Non-blocking, so that Opens can empty the queue and return when no event is left instead of
  // waiting for the next one.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd_, 0) << "inotify";
  // Closes too: the system merges an event into the one before it when both are the same, so
  // opens one after another would count once.
  EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE), 0) << "watch " << path;
}

OpenCounter::~OpenCounter() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenCounter::Opens() {
  // Aligned because the bytes are read in place as inotify_event structures.
  alignas(inotify_event) char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) ++opens_;
      // Events vary in length: the fixed structure is followed by `len` bytes of name, and both
      // must be skipped to reach the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // The count is a running total since the watch began, not the number since the last call.
  return opens_;
}

TSettings IndentOnly(std::int32_t indent_width) {
  TSettings s = AllModes(CapitalizationMode::None);
  s.SpacingOperators = false;
  s.IndentWidth = indent_width;
  return s;
}

TSettings AllModes(CapitalizationMode mode) {
  TSettings s;
  // Each category carries a pointer to its member of TSettings, so a category added to
  // kCapCategories is covered here without a change.
  for (const CapCategory& category : kCapCategories) s.*category.field = mode;
  return s;
}

TSettings Unusual() {
  using Mode = CapitalizationMode;
  TSettings s;
  s.SpacingOperators = false;
  s.IndentWidth = -7;
  // Matched by position with kCapCategories, and the assertion below stops the build when the
  // counts differ. The first seven avoid Uppercase and the last avoids None, the values found in
  // kDefaultSettingsFile.
  const Mode modes[] = {Mode::Lowercase, Mode::None,      Mode::Lowercase, Mode::None,
                        Mode::Lowercase, Mode::Lowercase, Mode::None,      Mode::Uppercase};
  static_assert(std::size(modes) == kCapCategories.size());
  for (std::size_t i = 0; i < kCapCategories.size(); ++i) s.*kCapCategories[i].field = modes[i];
  return s;
}

std::string IniText(const TSettings& settings) {
  std::string text =
      "[Spacing]\r\nSpacingOperators=" + std::string(settings.SpacingOperators ? "1" : "0") +
      "\r\n[Indent]\r\nIndentWidth=" + std::to_string(settings.IndentWidth) +
      "\r\n[Capitalization]\r\n";
  for (const CapCategory& category : kCapCategories) {
    const CapitalizationMode mode = settings.*category.field;
    // A mode that is neither Uppercase nor Lowercase is written as "None".
    text += std::string(category.key) + "=" +
            (mode == CapitalizationMode::Uppercase   ? "Uppercase"
             : mode == CapitalizationMode::Lowercase ? "Lowercase"
                                                     : "None") +
            "\r\n";
  }
  return text;
}

std::string FullIniText(const TSettings& settings) {
  // Two passes keep each section in one block even when its keys are not adjacent: keys in
  // sections A, B, A give [A] with the first and third key, then [B] with the second.
  std::vector<std::string_view> sections;  // in the order their first keys come
  for (std::size_t index = 0; index < kSettingsKeyCount; ++index) {
    const std::string_view section = SettingsKeyName(index).section;
    if (std::find(sections.begin(), sections.end(), section) == sections.end()) {
      sections.push_back(section);
    }
  }
  std::string text;
  for (const std::string_view section : sections) {
    text.append("[").append(section).append("]\r\n");
    for (std::size_t index = 0; index < kSettingsKeyCount; ++index) {
      const TSettingsKeyName name = SettingsKeyName(index);
      if (name.section != section) continue;
      text.append(name.key).append("=").append(SettingsKeyText(settings, index)).append("\r\n");
    }
  }
  return text;
}

// Spelled out instead of built with IniText, so that a mistake in the helper or a changed default
// shows up as a difference. The extern declaration in the header gives this constant external
// linkage; a const at namespace scope would otherwise be local to this source.
const std::string_view kDefaultSettingsFile =
    "[Spacing]\r\n"
    "SpacingOperators=1\r\n"
    "[Indent]\r\n"
    "IndentWidth=2\r\n"
    "[Capitalization]\r\n"
    "CAP_ProgramFlowStrings=Uppercase\r\n"
    "CAP_SetupCommandStrings=Uppercase\r\n"
    "CAP_MotionCommandStrings=Uppercase\r\n"
    "CAP_MathAndFunctionStrings=Uppercase\r\n"
    "CAP_IOCommandStrings=Uppercase\r\n"
    "CAP_TypeDefinitionStrings=Uppercase\r\n"
    "CAP_SystemVariableStrings=Uppercase\r\n"
    "CAP_CorvaneFunctionStrings=None\r\n";

}  // namespace brenvik::test
