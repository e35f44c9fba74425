#include "tests/TestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace brenvik::test {

ScopedTempDir::ScopedTempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "brenvik-test-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = templ;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // Tests may leave read-only entries behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

CollectingSink::CollectingSink() { BindReportSink(this); }
CollectingSink::~CollectingSink() { BindReportSink(nullptr); }
void CollectingSink::DebugLine(const std::string& text) { reports.push_back("Debug|" + text); }
void CollectingSink::ErrorNotice(const std::string& text) { reports.push_back("Notice|" + text); }

SettingsGuard::SettingsGuard() : saved_(Settings) {}
SettingsGuard::~SettingsGuard() { Settings = saved_; }

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir) {
  ProgramResult result;
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
    if (::chdir(working_dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

TSettings IndentOnly(std::int32_t indent_width) {
  TSettings s;
  s.SpacingOperators = false;
  s.IndentWidth = indent_width;
  s.CAP_ProgramFlowStrings = s.CAP_SetupCommandStrings = s.CAP_MotionCommandStrings =
      s.CAP_MathAndFunctionStrings = s.CAP_IOCommandStrings = s.CAP_TypeDefinitionStrings =
          s.CAP_SystemVariableStrings = s.CAP_CorvaneFunctionStrings = CapitalizationMode::None;
  return s;
}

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
