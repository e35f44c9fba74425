// Helpers shared by the tests: a scratch directory, whole-file access, a report sink that
// collects what the engine says, and running a built program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik::test {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes out of scope.
class ScopedTempDir {
 public:
  ScopedTempDir();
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

// Collects the engine's reports in order, each as "Debug|<text>" or "Notice|<text>", and binds
// itself as the report sink for its lifetime.
class CollectingSink : public ReportSink {
 public:
  CollectingSink();
  ~CollectingSink() override;
  void DebugLine(const std::string& text) override;
  void ErrorNotice(const std::string& text) override;
  std::vector<std::string> reports;
};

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
  std::string output;    // standard output
};

// Runs `program` with `args` (no shell involved) in `working_dir`, with standard input empty,
// and captures standard output.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir = ".");

// Splits program output into lines at "\n" (a trailing "\r" is kept in the line).
std::vector<std::string> OutputLines(const std::string& output);

bool RunningAsRoot();

// Settings that only indent: spacing off, every capitalization mode None.
TSettings IndentOnly(std::int32_t indent_width);

// What SaveConfig writes for the start-up defaults into a new file.
extern const std::string_view kDefaultSettingsFile;

}  // namespace brenvik::test
