#include "cmd/BrenvikRun.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "cmd/GitIgnore.h"
#include "cmd/LspServer.h"
#include "cmd/SettingsLookup.h"
#include "cmd/UnifiedDiff.h"
#include "config/Report.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "engine/FormatIfChanged.h"
#include "engine/OrderedReport.h"
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

// ---- Command line ---------------------------------------------------------------------------

bool ParseBrenvikArguments(const std::vector<std::string>& args, TBrenvikOptions& options,
                           std::string& error) {
  options = TBrenvikOptions{};
  bool check = false, diff = false;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_end || arg == "-" || !arg.starts_with('-')) {
      options.paths.push_back(arg);
      continue;
    }
    // "--name=value" or "--name value" for the options that take a value.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.starts_with("--") ? arg.substr(0, equals) : arg;
    const auto value = [&](std::string& into) {
      if (equals != std::string::npos && arg.starts_with("--")) {
        into = arg.substr(equals + 1);
        return true;
      }
      if (i + 1 >= args.size()) {
        error = name + ": a value is missing";
        return false;
      }
      into = args[++i];
      return true;
    };
    const bool takes_value = name == "--stdin-filepath" || name == "--config";
    if (!takes_value && equals != std::string::npos && arg.starts_with("--")) {
      error = name + ": takes no value";
      return false;
    }
    if (arg == "--") {
      options_end = true;
    } else if (name == "--check") {
      check = true;
    } else if (name == "--diff") {
      diff = true;
    } else if (name == "-v" || name == "--verbose") {
      options.verbose = true;
    } else if (name == "-h" || name == "--help") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--stdin-filepath") {
      if (!value(options.stdin_filepath)) return false;
      options.stdin_filepath_given = true;
    } else if (name == "--config") {
      if (!value(options.config)) return false;
      if (options.config.empty()) {
        error = "--config: the settings file's name is empty";
        return false;
      }
    } else {
      error = arg + ": unknown option";
      return false;
    }
  }
  // --diff says more than --check: together they print the diffs.
  options.mode = diff    ? TBrenvikOptions::kDiff
                 : check ? TBrenvikOptions::kCheck
                         : TBrenvikOptions::kWrite;
  const bool standard_input =
      std::find(options.paths.begin(), options.paths.end(), "-") != options.paths.end();
  if (standard_input && options.paths.size() > 1) {
    error = "-: standard input cannot be formatted together with files";
    return false;
  }
  if (options.stdin_filepath_given && !options.paths.empty() && !standard_input) {
    error = "--stdin-filepath: names standard input, but files are named";
    return false;
  }
  return true;
}

std::vector<std::string> BrenvikUsage() {
  std::vector<std::string> lines = {
      "Usage: brenvik [OPTIONS] [PATH...]",
      "Formats KRL programs (*.src, *.dat, *.sub) in place; a file whose formatted text is its",
      "text is not touched.",
      "",
      "Each PATH is a file, always formatted, or a folder, walked for *.src, *.dat and *.sub",
      "(any letter case), skipping hidden names and what the git repository's ignore rules",
      "exclude. PATH \"-\", or no PATH while standard input is no terminal, formats standard",
      "input to standard output.",
      "",
      "Options:",
      "  --check                write nothing; print the path of each file that would change",
      "  --diff                 write nothing; print a unified diff of each file that would change",
      "  --stdin-filepath PATH  the name of the text on standard input: its settings are looked",
      "                         up from there, and messages name it",
      "  --config FILE          the settings for every file, instead of looking for .brenvik.ini",
      "  -v, --verbose          say on standard error what each file got",
      "  --lsp                  serve the Language Server Protocol on standard input and output",
      "  -h, --help             print this text",
      "  --version              print the version",
      "",
      "Settings: the nearest .brenvik.ini in the file's folder or a folder above it (or the",
      "--config file); else Brenvik.ini beside the program; else the start-up defaults. A",
      ".brenvik.ini that another user owns, or one in a folder every user may write to (as",
      "/tmp), is passed over (-v says so). The format is that of Brenvik.ini; section [Files]",
      "holds LineEnd=CRLF|LF|Keep and Backup=1|0 (whether FILE~ is written before a file",
      "changes).",
      "",
      "Exit status: 0 done, or nothing to change; 1 files would change (--check, --diff);",
      "2 an error (a file not read or written, bad usage, a settings file that cannot be read).",
  };
  if (!TGitIgnore::Available()) {
    lines.insert(lines.begin() + 8,
                 "This build reads no git ignore rules (it has no libgit2): only hidden names are");
    lines.insert(lines.begin() + 9, "skipped in folders.");
  }
  return lines;
}

// ---- The process's console ------------------------------------------------------------------

bool TProcessConsole::InputIsTerminal() { return platform::StandardInputIsTerminal(); }
platform::Status TProcessConsole::ReadInput(platform::ByteBlock& bytes) {
  return platform::ReadStandardInput(bytes);
}
platform::Status TProcessConsole::WriteOutput(std::string_view bytes) {
  return platform::WriteStandardOutput(bytes);
}
void TProcessConsole::WriteErrorLine(std::string_view line) { platform::WriteStderrLine(line); }
std::string TProcessConsole::SettingsBesideProgram() { return ConfigFilePath(); }

// ---- A run ----------------------------------------------------------------------------------

namespace {

// Ends a formatting whose result could not be written to standard output.
struct OutputFailed {
  std::string error;
};

// The formatted text on its way to standard output.
class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(TBrenvikConsole& console) : console_(console) {}
  void Write(std::string_view bytes) override {
    if (const platform::Status written = console_.WriteOutput(bytes); !written) {
      throw OutputFailed{written.message()};
    }
  }

 private:
  TBrenvikConsole& console_;
};

bool HasSourceExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return platform::IsEqualText(extension, "src") || platform::IsEqualText(extension, "dat") ||
         platform::IsEqualText(extension, "sub");
}

class Run {
 public:
  Run(const TBrenvikOptions& options, TBrenvikConsole& console)
      : options_(options),
        console_(console),
        lookup_(options.config, console.SettingsBesideProgram(),
                [this](const std::string& path, const std::string& why) {
                  Verbose(path, "passed over: " + why);
                }) {}

  int Files() {
    for (const std::string& path : options_.paths) {
      if (platform::DirectoryExists(path)) {
        Walk(path);
      } else {
        Add(path);  // named: formatted whatever its name, and reported when it cannot be read
      }
    }
    if (options_.mode == TBrenvikOptions::kWrite) {
      WriteFiles();
    } else {
      for (const std::string& path : files_) File(path);
    }
    return Status();
  }

  int StandardInput() {
    const std::string name = options_.stdin_filepath_given ? options_.stdin_filepath : "<stdin>";
    TSettingsSource& source = options_.stdin_filepath_given
                                  ? lookup_.ForFile(options_.stdin_filepath)
                                  : lookup_.ForDirectory(".");
    if (!Usable(source, name)) return Status();
    platform::ByteBlock input;
    if (const platform::Status read = console_.ReadInput(input); !read) {
      Fail(name, "cannot read standard input: " + read.message());
      return Status();
    }
    const std::string_view bytes = input.view();
    try {
      switch (options_.mode) {
        case TBrenvikOptions::kWrite: {
          OutputSink out(console_);
          FormatSourceText(bytes, source.settings, out, {}, {.kind = SourceKindOf(name)});
          Tell(name, "formatted", source);
          break;
        }
        case TBrenvikOptions::kCheck:
          Checked(name, FormattingChanges(bytes, source.settings, {}, {.kind = SourceKindOf(name)}),
                  source);
          break;
        case TBrenvikOptions::kDiff:
          Diffed(name, bytes, source);
          break;
      }
    } catch (const OutputFailed& failed) {
      Fail(name, "cannot write to standard output: " + failed.error);
    } catch (const std::bad_alloc&) {
      Fail(name, "out of memory");
    }
    return Status();
  }

 private:
  // ---- Collecting the files

  void Add(const std::string& path) {
    if (seen_.insert(path).second) files_.push_back(path);
  }

  class Collector final : public platform::DirectoryVisitor {
   public:
    explicit Collector(Run& run) : run_(run) {}
    bool EnterDirectory(const std::string& path, const platform::DirectoryEntry& entry) override {
      if (entry.hidden || Ignored(path, true)) return false;
      std::string error;
      if (!run_.git_.EnterDirectory(path, error)) {
        run_.Fail(path, error);
        return false;
      }
      return true;
    }
    void Entry(const std::string& path, const platform::DirectoryEntry& entry) override {
      // Links are not followed in a walk; hidden names (an editor's lock file ".#prog.src", say)
      // are not the user's programs.
      if (entry.kind != platform::DirectoryEntry::kFile || entry.hidden ||
          !HasSourceExtension(entry.name)) {
        return;
      }
      if (!Ignored(path, false)) run_.Add(path);
    }
    void ListFailed(const std::string& path, const std::string& error) override {
      run_.Fail(path, "cannot read the folder: " + error);
    }

   private:
    // Whether the walk passes `path` by: git's rules exclude it, or they cannot say (then it may
    // be excluded, and is not formatted).
    bool Ignored(const std::string& path, bool is_directory) {
      bool ignored = false;
      std::string error;
      if (!run_.git_.IsIgnored(path, is_directory, ignored, error)) {
        run_.Fail(path, error);
        return true;
      }
      if (ignored) run_.Verbose(path, "skipped: ignored by git");
      return ignored;
    }

    Run& run_;
  };

  void Walk(const std::string& root) {
    std::string error;
    if (!git_.BeginTree(root, error)) {
      Fail(root, error);
      return;
    }
    Collector collector(*this);
    platform::WalkDirectory(root, collector);
  }

  // ---- Files in place

  // Message lines on standard error, as an OrderedReport takes them.
  class ErrorLines final : public ReportSink {
   public:
    explicit ErrorLines(TBrenvikConsole& console) : console_(console) {}
    void DebugLine(const std::string& text) override { console_.WriteErrorLine(text); }
    void ErrorNotice(const std::string& text) override { console_.WriteErrorLine(text); }

   private:
    TBrenvikConsole& console_;
  };

  // Formats the files in place with their flushes made together (platform::FlushGroup): a
  // changed file waits, written but not yet flushed, and its lines come out once it is finished
  // and every file before it too. So the messages, their order and the exit status are those of
  // a run that finishes each file before it reads the next.
  void WriteFiles() {
    ErrorLines lines(console_);
    OrderedReport report(lines);
    platform::FlushGroup group;
    report_ = &report;
    group_ = &group;
    for (const std::string& path : files_) {
      ReportSink& place = report.Begin();
      place_ = &place;
      waits_ = false;
      ended_ = std::make_shared<bool>(false);
      File(path);
      place_ = nullptr;
      // The file's outcome has ended its place, or will once the group has finished it; a file
      // whose outcome never came (its settings unusable, exhausted memory) ends it here.
      if (!waits_ && !*ended_) report.End(place);
    }
    group.Commit();
    report.Release();
    group_ = nullptr;
    report_ = nullptr;
  }

  // ---- One file

  void File(const std::string& path) {
    TSettingsSource& source = lookup_.ForFile(path);
    if (!Usable(source, path)) return;
    try {
      switch (options_.mode) {
        case TBrenvikOptions::kWrite:
          Write(path, source);
          break;
        case TBrenvikOptions::kCheck:
        case TBrenvikOptions::kDiff: {
          std::string bytes;
          if (const platform::Status read = platform::ReadFileBytes(path, bytes); !read) {
            Fail(path, "cannot read: " + read.message());
          } else if (options_.mode == TBrenvikOptions::kCheck) {
            Checked(path,
                    FormattingChanges(bytes, source.settings, {}, {.kind = SourceKindOf(path)}),
                    source);
          } else {
            Diffed(path, bytes, source);
          }
          break;
        }
      }
    } catch (const OutputFailed& failed) {
      Fail(path, "cannot write to standard output: " + failed.error);
    } catch (const std::bad_alloc&) {
      Fail(path, "out of memory");
    } catch (const std::exception& e) {
      Fail(path, e.what());
    }
  }

  void Write(const std::string& path, const TSettingsSource& source) {
    ReportSink& place = *place_;
    // What the file operations say on the way (a long wait for another program that holds the
    // file, a lock or a flush the system refused) is said, whether verbose or not. Before the file
    // waits in the group, the files waiting there go first, so that the line comes out at once.
    const auto waiting = std::make_shared<bool>(false);
    const auto trace = [this, path, &place, waiting](const std::string& text) {
      if (!*waiting) group_->Commit();
      Into(place, [&] { Message(path, text); });
    };
    const auto done = [this, path, &place, &source, ended = ended_](const TFileOutcome& outcome) {
      Into(place, [&] { Told(path, outcome, source); });
      *ended = true;
      report_->End(place);
    };
    *waiting = FormatFileIfChanged(path, source.settings, *group_, done, {}, trace);
    waits_ = *waiting;
  }

  // Runs `say` with the messages going to the place of a file's lines.
  template <typename Say>
  void Into(ReportSink& place, Say&& say) {
    ReportSink* const current = std::exchange(place_, &place);
    say();
    place_ = current;
  }

  void Told(const std::string& path, const TFileOutcome& outcome, const TSettingsSource& source) {
    switch (outcome.status) {
      case TFileOutcome::kUnchanged:
        Tell(path, "unchanged", source);
        return;
      case TFileOutcome::kFormatted:
        Tell(path, source.settings.Backup ? "formatted, backup " + Shown(path + "~") : "formatted",
             source);
        return;
      case TFileOutcome::kFailed:
        switch (outcome.step) {
          case TFileOutcome::kRead:
            Fail(path, "cannot read: " + outcome.error);
            return;
          case TFileOutcome::kBackup:
            Fail(path, "cannot write the backup " + Shown(path + "~") + ": " + outcome.error +
                           " (the file is untouched)");
            return;
          case TFileOutcome::kWrite:
            Fail(path, "cannot write: " + outcome.error + " (the file keeps its text)");
            return;
        }
    }
  }

  void Checked(const std::string& path, bool changes, const TSettingsSource& source) {
    if (changes) {
      would_change_ = true;
      Output(Shown(path) + std::string(platform::kStdoutLineEnd));
    }
    Tell(path, changes ? "would change" : "unchanged", source);
  }

  void Diffed(const std::string& path, std::string_view bytes, const TSettingsSource& source) {
    const std::string after = FormattedText(bytes, source.settings, {.kind = SourceKindOf(path)});
    const bool changes = after != bytes;
    if (changes) {
      would_change_ = true;
      WriteUnifiedDiff(bytes, after, Shown(path),
                       [this](std::string_view piece) { Output(piece); });
    }
    Tell(path, changes ? "would change" : "unchanged", source);
  }

  // ---- Settings, messages, status

  // False, after saying so once for the settings file, when its settings cannot be used.
  bool Usable(TSettingsSource& source, const std::string& path) {
    if (source.usable) return true;
    if (!source.reported) {
      Fail(source.path, "cannot read the settings: " + source.error);
      source.reported = true;
    }
    Verbose(path, "not formatted: its settings file " + Shown(source.path) + " cannot be read");
    failed_ = true;
    return false;
  }

  static std::string Shown(const std::string& path) { return EscapeControlCharacters(path); }

  void Output(std::string_view bytes) {
    if (const platform::Status written = console_.WriteOutput(bytes); !written) {
      throw OutputFailed{written.message()};
    }
  }

  void Message(const std::string& path, const std::string& text) {
    const std::string line = "brenvik: " + Shown(path) + ": " + text;
    if (place_ != nullptr) {
      place_->DebugLine(line);
    } else {
      console_.WriteErrorLine(line);
    }
  }
  void Fail(const std::string& path, const std::string& text) {
    failed_ = true;
    Message(path, text);
  }
  void Verbose(const std::string& path, const std::string& text) {
    if (options_.verbose) Message(path, text);
  }
  void Tell(const std::string& path, const std::string& what, const TSettingsSource& source) {
    if (!options_.verbose) return;
    Message(path,
            what + " (settings: " +
                (source.path.empty() ? std::string("start-up defaults") : Shown(source.path)) +
                ")");
  }

  int Status() const {
    if (failed_) return kBrenvikError;
    return would_change_ ? kBrenvikWouldChange : kBrenvikDone;
  }

  const TBrenvikOptions& options_;
  TBrenvikConsole& console_;
  TSettingsLookup lookup_;
  TGitIgnore git_;
  std::vector<std::string> files_;
  std::set<std::string> seen_;
  bool failed_ = false;
  bool would_change_ = false;
  // While files are formatted in place: the group their rewrites wait in, the report that keeps
  // their lines in order, the place of the lines of the file at hand (messages go there), whether
  // that file waits in the group, and whether its outcome has ended its place.
  platform::FlushGroup* group_ = nullptr;
  OrderedReport* report_ = nullptr;
  ReportSink* place_ = nullptr;
  bool waits_ = false;
  std::shared_ptr<bool> ended_;
};

}  // namespace

int RunBrenvik(const std::vector<std::string>& args, TBrenvikConsole& console) {
  if (args.size() == 1 && args.front() == "--lsp") {
    TStandardChannel channel;
    return ServeLanguageServer(channel, console.SettingsBesideProgram());
  }
  TBrenvikOptions options;
  std::string error;
  if (!ParseBrenvikArguments(args, options, error)) {
    console.WriteErrorLine("brenvik: " + error + " (brenvik --help says how to use it)");
    return kBrenvikError;
  }
  const auto print = [&console](const std::string& line) {
    (void)console.WriteOutput(line + std::string(platform::kStdoutLineEnd));
  };
  if (options.help) {
    for (const std::string& line : BrenvikUsage()) print(line);
    return kBrenvikDone;
  }
  if (options.version) {
    print("brenvik " + std::string(kVersion));
    return kBrenvikDone;
  }
  Run run(options, console);
  if (!options.paths.empty() && options.paths.front() != "-") return run.Files();
  if (options.paths.empty() && console.InputIsTerminal()) {
    console.WriteErrorLine(
        "brenvik: no PATH given, and standard input is a terminal: name files or folders, or pipe "
        "a text in (brenvik --help says how to use it)");
    return kBrenvikError;
  }
  return run.StandardInput();
}

}  // namespace brenvik
