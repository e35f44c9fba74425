// brenvik, the formatter in the conventions of today's formatters: its command line, and a whole
// run over the world outside given as an interface, so that tests can run it in-process.
//
//   brenvik [OPTIONS] [PATH...]
//
// Each PATH is a file (always formatted) or a directory (walked for *.src, *.dat and *.sub in any
// letter case, past hidden names, what git ignores and what [Files] Exclude matches); "-", or
// --stdin-filepath without a PATH, formats standard input to standard output. Files are formatted
// in place, and only when they change. Messages go to standard error as "brenvik: PATH: what
// happened"; results alone go to standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cmd/SettingsLookup.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik {

// Exit status of brenvik.
inline constexpr int kBrenvikDone = 0;         // done, or nothing to change
inline constexpr int kBrenvikWouldChange = 1;  // --check or --diff: files would change
inline constexpr int kBrenvikError = 2;  // a file not read or not written, bad usage, bad settings

// The command line, parsed.
struct BrenvikOptions {
  enum Mode { kWrite, kCheck, kDiff };
  Mode mode = kWrite;
  bool verbose = false;
  bool quiet = false;  // -q: nothing but errors (and the results asked for: text, diffs)
  bool help = false;
  bool version = false;
  bool stdin_filepath_given = false;
  std::string stdin_filepath;
  std::string config;           // --config FILE; empty when not given
  SettingsOverrides overrides;  // --line-end, --backup, --no-backup
  bool force_exclude = false;   // named files too are skipped when [Files] Exclude matches them
  bool print_config_given = false;
  std::string print_config;      // --print-config PATH
  bool strict = false;           // a file whose structure has a fault counts as an error
  std::vector<LineRange> lines;  // --lines A:B, sorted and merged; empty: every line
  bool changed_given = false;    // --changed[=REV]: only the lines that differ from REV
  std::string changed_since;     // REV, HEAD unless given
  std::vector<std::string> paths;
};

// Parses the arguments (the program's name left out). On a usage error returns false with the
// message (without "brenvik: ") in `error`.
bool ParseBrenvikArguments(const std::vector<std::string>& args, BrenvikOptions& options,
                           std::string& error);

// The usage text of --help, line by line.
std::vector<std::string> BrenvikUsage();

// What a run needs of the world outside the files: the standard streams. The program's own is
// platform::...; tests give their own.
class BrenvikConsole {
 public:
  virtual ~BrenvikConsole() = default;
  virtual bool InputIsTerminal() = 0;
  // True when standard input and standard output are the same regular file (`brenvik - < f >> f`).
  virtual bool InputIsOutput() = 0;
  virtual platform::Status ReadInput(platform::ByteBlock& bytes) = 0;
  // Results: the formatted text, the paths of --check, the diffs of --diff. Fails when the reader
  // has gone, the disk is full, or standard output was closed as the program started.
  virtual platform::Status WriteOutput(std::string_view bytes) = 0;
  // One message line on standard error (the line end is added). Fails when it cannot be written
  // there (the reader has gone, the disk is full).
  virtual platform::Status WriteErrorLine(std::string_view line) = 0;
  // The steps on the disk the files are rewritten through: the system's own, but in a test.
  virtual platform::FileSystem& Files() { return platform::RealFileSystem(); }
};

// The console of the running program: standard input, output and error.
class ProcessConsole final : public BrenvikConsole {
 public:
  bool InputIsTerminal() override;
  bool InputIsOutput() override;
  platform::Status ReadInput(platform::ByteBlock& bytes) override;
  platform::Status WriteOutput(std::string_view bytes) override;
  platform::Status WriteErrorLine(std::string_view line) override;
};

// A whole run of brenvik with `args` (the program's name left out); returns the exit status. Once
// its output cannot be written (the reader of standard output or standard error has gone), the
// run says so once where it still can, starts no further file, and ends with kBrenvikError: the
// files it has begun to write in place are finished, each whole or not at all.
int RunBrenvik(const std::vector<std::string>& args, BrenvikConsole& console);

}  // namespace brenvik
