#include "cmd/BrenvikRun.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "cmd/ExcludePatterns.h"
#include "cmd/GitChanges.h"
#include "cmd/GitIgnore.h"
#include "cmd/LspServer.h"
#include "cmd/SettingsLookup.h"
#include "cmd/UnifiedDiff.h"
#include "config/Report.h"
#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "engine/FileJob.h"
#include "engine/FormatIfChanged.h"
#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

// ---- Command line ---------------------------------------------------------------------------

namespace {

// "A:B", two line numbers from 1 with A not above B; or "A" for the one line.
bool ParseLineRange(std::string_view text, LineRange& range) {
  const auto number = [](std::string_view digits, std::size_t& into) {
    if (digits.empty() || digits.size() > 12) return false;
    into = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      into = into * 10 + static_cast<std::size_t>(c - '0');
    }
    return into >= 1;
  };
  const std::size_t colon = text.find(':');
  if (!number(text.substr(0, colon), range.first)) return false;
  if (colon == std::string_view::npos) {
    range.last = range.first;
    return true;
  }
  return number(text.substr(colon + 1), range.last) && range.first <= range.last;
}

}  // namespace

bool ParseBrenvikArguments(const std::vector<std::string>& args, BrenvikOptions& options,
                           std::string& error) {
  options = BrenvikOptions{};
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
    const bool takes_value = name == "--stdin-filepath" || name == "--config" ||
                             name == "--line-end" || name == "--print-config" || name == "--lines";
    if (!takes_value && name != "--changed" && equals != std::string::npos &&
        arg.starts_with("--")) {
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
    } else if (name == "-q" || name == "--quiet") {
      options.quiet = true;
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
    } else if (name == "--line-end") {
      std::string text;
      if (!value(text)) return false;
      if (platform::IsEqualText(text, "crlf")) {
        options.overrides.line_end = TLineEnd::CRLF;
      } else if (platform::IsEqualText(text, "lf")) {
        options.overrides.line_end = TLineEnd::LF;
      } else if (platform::IsEqualText(text, "keep")) {
        options.overrides.line_end = TLineEnd::Keep;
      } else {
        error = "--line-end: " + platform::EscapeForDisplay(text) + " is none of crlf, lf, keep";
        return false;
      }
    } else if (name == "--backup" || name == "--no-backup") {
      options.overrides.backup = name == "--backup";
    } else if (name == "--force-exclude") {
      options.force_exclude = true;
    } else if (name == "--print-config") {
      if (!value(options.print_config)) return false;
      options.print_config_given = true;
    } else if (name == "--strict") {
      options.strict = true;
    } else if (name == "--changed") {
      // Its commit only with "=": "--changed src" names a file.
      options.changed_given = true;
      options.changed_since = equals == std::string::npos ? "HEAD" : arg.substr(equals + 1);
      if (options.changed_since.empty()) {
        error = "--changed=: names no commit";
        return false;
      }
    } else if (name == "--lines") {
      std::string text;
      if (!value(text)) return false;
      LineRange range;
      if (!ParseLineRange(text, range)) {
        error = "--lines: " + platform::EscapeForDisplay(text) +
                " is no range A:B of line numbers from 1, A not above B";
        return false;
      }
      options.lines.push_back(range);
    } else {
      error = arg + ": unknown option";
      return false;
    }
  }
  // --diff says more than --check: together they print the diffs.
  options.mode = diff    ? BrenvikOptions::kDiff
                 : check ? BrenvikOptions::kCheck
                         : BrenvikOptions::kWrite;
  const bool standard_input =
      std::find(options.paths.begin(), options.paths.end(), "-") != options.paths.end();
  if (standard_input && options.paths.size() > 1) {
    error = "-: standard input cannot be formatted together with files";
    return false;
  }
  if (options.print_config_given && (!options.paths.empty() || options.stdin_filepath_given)) {
    error = "--print-config: names the one path whose settings it prints; nothing is formatted";
    return false;
  }
  if (options.stdin_filepath_given && !options.paths.empty() && !standard_input) {
    error = "--stdin-filepath: names standard input, but files are named";
    return false;
  }
  if (options.changed_given && !options.lines.empty()) {
    error = "--changed and --lines: the lines are the changed ones, or the ones given";
    return false;
  }
  if (!options.lines.empty()) {
    if (options.paths.size() > 1) {
      error = "--lines: the lines of one file or of standard input, but several are named";
      return false;
    }
    // Sorted, and those that overlap or touch made one.
    std::sort(options.lines.begin(), options.lines.end(),
              [](const LineRange& a, const LineRange& b) { return a.first < b.first; });
    std::vector<LineRange> merged;
    for (const LineRange& range : options.lines) {
      if (!merged.empty() && range.first <= merged.back().last + 1) {
        merged.back().last = std::max(merged.back().last, range.last);
      } else {
        merged.push_back(range);
      }
    }
    options.lines = std::move(merged);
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
      "(any letter case), skipping hidden names, what the git repository's ignore rules",
      "exclude and what [Files] Exclude matches (Mada/ by default). PATH \"-\", or",
      "--stdin-filepath without a PATH, formats standard input to standard output. --check and",
      "--diff end with a line on standard error that says how many files would change.",
      "",
      "Options:",
      "  --check                write nothing; print the path of each file that would change",
      "  --diff                 write nothing; print a unified diff of each file that would change",
      "  --stdin-filepath PATH  the name of the text on standard input: its settings are looked",
      "                         up from there, and messages name it",
      "  --config FILE          the settings for every file, instead of looking for .brenvik.ini",
      "  --line-end=crlf|lf|keep  the line end written, whatever the settings files say",
      "  --backup, --no-backup  write FILE~ before a file changes, or not, whatever the",
      "                         settings files say",
      "  --force-exclude        skip a file named on the command line too when [Files]",
      "                         Exclude matches it (a folder's walk always skips them)",
      "  --print-config PATH    print the settings PATH would be formatted with, and where",
      "                         each comes from; format nothing",
      "  --lines A:B            only lines A to B may change (from 1, both included; may be",
      "                         given again); the levels come from the whole file",
      "  --changed[=REV]        only the lines that differ from REV (HEAD unless given) in",
      "                         the git work tree may change; a file REV lacks is changed whole",
      "  --strict               a file whose structure has a fault (a warning) is an error:",
      "                         not written, status 2",
      "  -v, --verbose          say on standard error what each file got",
      "  -q, --quiet            print nothing but errors (and the text or diffs asked for)",
      "  --lsp                  serve the Language Server Protocol on standard input and output",
      "  -h, --help             print this text",
      "  --version              print the version",
      "",
      "Settings, key by key: the .brenvik.ini files in the file's folder and the folders above",
      "it, the nearest first ([Files] Root=1 ends the looking upward); then .editorconfig",
      "(indent_size, end_of_line, trim_trailing_whitespace); or instead of both the --config",
      "file; then brenvik's defaults: the start-up formatting, LineEnd=Keep, EmptyLines=Empty,",
      "TrailingBlanks=Remove, ControllerLines=Keep, Exclude=Mada/, Backup=0 inside a git work",
      "tree, 1 outside. --line-end and --backup/--no-backup win over all. A .brenvik.ini or",
      ".editorconfig that another user owns, or one in a folder every user may write to (as",
      "/tmp), is passed over (-v says so). The format is that of Brenvik.ini.",
      "",
      "Faults of a file's structure (a block closed by a word of another kind, blocks left",
      "open, a routine that starts inside a block) are told on standard error as",
      "PATH:LINE: warning: MESSAGE [code], in every mode; -q drops them.",
      "",
      "Exit status: 0 done, or nothing to change; 1 files would change (--check, --diff);",
      "2 an error (a file not read or written, bad usage, a settings file that cannot be read).",
  };
  if (!GitIgnore::Available()) {
    lines.insert(lines.begin() + 9,
                 "This build reads no git ignore rules (it has no libgit2): only hidden names are");
    lines.insert(lines.begin() + 10, "skipped in folders.");
  }
  return lines;
}

// ---- The process's console ------------------------------------------------------------------

bool ProcessConsole::InputIsTerminal() { return platform::StandardInputIsTerminal(); }
bool ProcessConsole::InputIsOutput() { return platform::StandardInputIsOutput(); }
platform::Status ProcessConsole::ReadInput(platform::ByteBlock& bytes) {
  return platform::ReadStandardInput(bytes);
}
platform::Status ProcessConsole::WriteOutput(std::string_view bytes) {
  return platform::WriteStandardOutput(bytes);
}
platform::Status ProcessConsole::WriteErrorLine(std::string_view line) {
  // One write for the whole line, so that lines of programs that share the stream stay whole.
  return platform::WriteStandardError(std::string(line) + std::string(platform::kStdoutLineEnd));
}

// ---- A run ----------------------------------------------------------------------------------

namespace {

// Ends a formatting whose result could not be written to standard output.
struct OutputFailed {
  std::string error;
};

// The formatted text on its way to standard output.
class OutputSink final : public ByteSink {
 public:
  explicit OutputSink(BrenvikConsole& console) : console_(console) {}
  void Write(std::string_view bytes) override {
    if (const platform::Status written = console_.WriteOutput(bytes); !written) {
      throw OutputFailed{written.message()};
    }
  }

 private:
  BrenvikConsole& console_;
};

bool HasSourceExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  return platform::IsEqualText(extension, "src") || platform::IsEqualText(extension, "dat") ||
         platform::IsEqualText(extension, "sub");
}

class Run {
  class TextDiagnostics;

 public:
  Run(const BrenvikOptions& options, BrenvikConsole& console)
      : options_(options),
        console_(console),
        lookup_(options.config, options.overrides,
                [this](const std::string& path, const std::string& why) {
                  Verbose(path, "passed over: " + why);
                }),
        lines_in_hand_(options.lines) {}

  int Files() {
    for (const std::string& path : options_.paths) {
      if (stopped_) return Status();
      if (platform::DirectoryExists(path)) {
        walk_base_ = platform::AbsolutePath(path);
        if (options_.force_exclude && Excluded(path, true, NamedBase(path))) continue;
        Walk(path);
      } else if (!options_.force_exclude || !Excluded(path, false, NamedBase(path))) {
        Add({.path = path});  // named: formatted whatever its name, reported when it cannot be read
      }
    }
    if (options_.mode == BrenvikOptions::kWrite) {
      WriteFiles();
    } else {
      for (const platform::WalkedFile& file : files_) {
        if (stopped_) break;
        File(file);
      }
      Summary();
    }
    return Status();
  }

  // Prints the settings `path` would be formatted with, each key after a comment line that says
  // where its value comes from, in the format of the settings file.
  int PrintConfig(const std::string& path) {
    SettingsSource& source =
        platform::DirectoryExists(path) ? lookup_.ForDirectory(path) : lookup_.ForFile(path);
    if (!Usable(source, path)) return Status();
    const std::string_view end = platform::kStdoutLineEnd;
    std::string text;
    // One line of the text: its pieces, then the line end.
    const auto line = [&](std::initializer_list<std::string_view> pieces) {
      for (const std::string_view piece : pieces) text.append(piece);
      text.append(end);
    };
    line({"; the settings brenvik formats ", platform::EscapeForDisplay(path), " with"});
    for (const std::string& note : source.notes) line({"; ", platform::EscapeForDisplay(note)});
    for (const std::string_view section :
         {kSectionSpacing, kSectionIndent, kSectionCapitalization, kSectionFiles}) {
      line({"[", section, "]"});
      for (std::size_t index = 0; index < kSettingsKeyCount; ++index) {
        const TSettingsKeyName name = SettingsKeyName(index);
        if (name.section != section) continue;
        line({"; ", platform::EscapeForDisplay(source.origin[index])});
        line({name.key, "=", SettingsKeyText(source.settings, index)});
      }
    }
    line({"; ", platform::EscapeForDisplay(source.exclude_origin),
          source.exclude_folder.empty() ? "" : ", relative to ",
          platform::EscapeForDisplay(source.exclude_folder)});
    line({kKeyExclude, "=", source.exclude});
    try {
      Output(text);
    } catch (const OutputFailed& failed) {
      Fail(path, "cannot write to standard output: " + failed.error);
    }
    return Status();
  }

  int StandardInput() {
    const std::string name = options_.stdin_filepath_given ? options_.stdin_filepath : "<stdin>";
    // The result would be appended to the text being read (`brenvik - < f >> f`), as cat refuses.
    if (console_.InputIsOutput()) {
      Fail(name, "input file is output file");
      return Status();
    }
    SettingsSource& source = options_.stdin_filepath_given
                                 ? lookup_.ForFile(options_.stdin_filepath)
                                 : lookup_.ForDirectory(".");
    if (!Usable(source, name)) return Status();
    platform::ByteBlock input;
    if (const platform::Status read = console_.ReadInput(input); !read) {
      Fail(name, "cannot read standard input: " + read.message());
      return Status();
    }
    const std::string_view bytes = input.view();
    if (!LinesWithin(name, bytes)) return Status();
    if (options_.changed_given) {
      if (!options_.stdin_filepath_given) {
        Fail(name, "--changed: name the file with --stdin-filepath");
        return Status();
      }
      if (!LinesChanged(name, bytes)) {
        OutputSink out(console_);
        try {
          if (options_.mode == BrenvikOptions::kWrite) out.Write(bytes);  // as it came
        } catch (const OutputFailed& failed) {
          OutputGone(name, failed.error);
        }
        return Status();
      }
    }
    try {
      TextDiagnostics diagnostics(*this, name);
      const FormatOptions options = OptionsFor(name, diagnostics);
      switch (options_.mode) {
        case BrenvikOptions::kWrite: {
          if (options_.strict) {  // told first: a text with a fault is not formatted
            CheckStructure(bytes, source.settings, options.kind, diagnostics);
            if (diagnostics.warned) {
              Fail(name, "not formatted: its structure has faults (--strict)");
              break;
            }
          }
          OutputSink out(console_);
          FormatSourceText(bytes, source.settings, out, {}, options);
          Tell(name, "formatted", source);
          break;
        }
        case BrenvikOptions::kCheck:
          CheckedText(name, bytes, source, diagnostics);
          break;
        case BrenvikOptions::kDiff:
          Diffed(name, bytes, source, diagnostics);
          break;
      }
    } catch (const OutputFailed& failed) {
      OutputGone(name, failed.error);
    } catch (const std::bad_alloc&) {
      Fail(name, "out of memory");
    }
    Summary();
    return Status();
  }

 private:
  // ---- Collecting the files

  void Add(platform::WalkedFile file) {
    if (seen_.insert(file.path).second) files_.push_back(std::move(file));
  }

  class Collector final : public platform::DirectoryVisitor {
   public:
    explicit Collector(Run& run) : run_(run) {}
    bool EnterDirectory(const std::string& path, const platform::DirectoryEntry& entry) override {
      if (entry.hidden || run_.Excluded(path, true, run_.walk_base_) || Ignored(path, true)) {
        return false;
      }
      std::string error;
      if (!run_.git_.EnterDirectory(path, error)) {
        run_.Fail(path, error);
        return false;
      }
      return true;
    }
    void Entry(const platform::WalkedFile& file, const platform::DirectoryEntry& entry) override {
      const std::string& path = file.path;
      // Links are not followed in a walk; hidden names (an editor's lock file ".#prog.src", say)
      // are not the user's programs.
      if (entry.kind != platform::DirectoryEntry::kFile || entry.hidden ||
          !HasSourceExtension(entry.name)) {
        return;
      }
      if (!run_.Excluded(path, false, run_.walk_base_) && !Ignored(path, false)) run_.Add(file);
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

  // ---- [Files] Exclude

  // The folder brenvik's default patterns are relative to for a path named on the command line:
  // the working directory when the path lies below it, else the path's own folder.
  static std::string NamedBase(const std::string& path) {
    const std::string full = platform::AbsolutePath(path);
    const std::string working = platform::AbsolutePath(".");
    std::string relative;
    return RelativeTo(full, working, relative) ? working : platform::ParentPath(full);
  }

  // `full` below the folder `folder` (both absolute), with its names separated by "/".
  static bool RelativeTo(const std::string& full, const std::string& folder,
                         std::string& relative) {
    if (folder.empty() || !full.starts_with(folder) || full.size() <= folder.size()) return false;
    std::size_t start = folder.size();
    if (folder.find_last_of(platform::kDirectoryDelimiters) != folder.size() - 1) {
      if (platform::kDirectoryDelimiters.find(full[start]) == std::string_view::npos) return false;
      ++start;
    }
    relative = full.substr(start);
    for (char& c : relative) {
      if (platform::kDirectoryDelimiters.find(c) != std::string_view::npos) c = '/';
    }
    return !relative.empty();
  }

  // Whether the [Files] Exclude of its settings excludes `path` (a folder when `is_directory`);
  // brenvik's default patterns are relative to `base`. Said under -v.
  bool Excluded(const std::string& path, bool is_directory, const std::string& base) {
    const std::string full = platform::AbsolutePath(path);
    SettingsSource& source =
        is_directory ? lookup_.ForDirectory(platform::ParentPath(full)) : lookup_.ForFile(full);
    if (!source.usable) return false;  // said when the file's settings are needed
    std::string relative;
    if (!RelativeTo(full, source.exclude_folder.empty() ? base : source.exclude_folder, relative)) {
      return false;
    }
    auto& patterns = exclude_patterns_[source.exclude];
    if (!patterns) patterns = std::make_unique<ExcludePatterns>(source.exclude);
    std::string pattern;
    if (!patterns->Excludes(relative, is_directory, pattern)) return false;
    Verbose(path, "skipped: excluded by " + pattern + " (" +
                      platform::EscapeForDisplay(source.exclude_origin) + ")");
    return true;
  }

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

  // A file of the run in place: the lines said of it before the job has it (its settings, its
  // changed lines), and its number in the job when it is formatted.
  struct InPlace {
    std::string path;
    const SettingsSource* source = nullptr;
    std::vector<std::string> lines = {};
    std::optional<std::size_t> in_job = {};
  };

  // Formats the files in place through one FileJob, which makes their flushes together: a
  // changed file waits, written but not yet flushed, and its lines come out once it is finished
  // and every file before it too. So the messages, their order and the exit status are those of
  // a run that finishes each file before it reads the next.
  //
  // Once the messages cannot be written, no further file is begun (as a program that the loss of
  // its reader ends would stop), but the files already written and waiting are finished: each is
  // then formatted whole, and the status says that not everything was done.
  void WriteFiles() {
    FileJob job(FileJob::kIfChanged, {}, console_.Files());
    job_ = &job;
    for (const platform::WalkedFile& file : files_) {
      if (stopped_) break;
      in_place_.push_back({.path = file.path});
      held_ = &in_place_.back().lines;
      File(file);
      held_ = nullptr;
      TellInOrder();
    }
    job.Close();
    TellInOrder();
    job_ = nullptr;
  }

  // Says what is known of the files in place, in their order: each file's own lines, then what
  // the job tells of it, up to the first file whose outcome needs more of the job's work than it
  // can do before more files are added.
  void TellInOrder() {
    while (!in_place_.empty()) {
      InPlace& file = in_place_.front();
      for (const std::string& line : file.lines) Say(line);
      file.lines.clear();
      if (file.in_job) {
        FileEvent event;
        bool done = false;
        while (!done && job_->Next(event)) done = Told(file, event);
        if (!done) return;
      }
      in_place_.pop_front();
    }
  }

  // Says one event of `file`; true for its outcome, the last.
  bool Told(const InPlace& file, const FileEvent& event) {
    switch (event.kind) {
      case FileEvent::kNote:
        Message(file.path, event.note);
        return false;
      case FileEvent::kDiagnostic:
        Diagnosed(file.path, event.diagnostic);
        return false;
      case FileEvent::kDone:
        if (event.outcome.failure) {
          try {
            std::rethrow_exception(event.outcome.failure);
          } catch (const std::bad_alloc&) {
            Fail(file.path, "out of memory");
          } catch (const std::exception& e) {
            Fail(file.path, e.what());
          }
        } else {
          Told(file.path, event.outcome, *file.source);
        }
        return true;
      default:
        return false;
    }
  }

  // ---- One file

  // `file`: a file a walk found, or (no folder) one named, by its path.
  void File(const platform::WalkedFile& file) {
    const std::string& path = file.path;
    SettingsSource& source = lookup_.ForFile(path);
    if (!Usable(source, path)) return;
    try {
      if (options_.changed_given) {
        std::string bytes;
        const platform::Status read = file.folder ? platform::ReadWalkedFileBytes(file, bytes)
                                                  : platform::ReadFileBytes(path, bytes);
        if (!read) {
          NotRead(path, read.message());
          return;
        }
        if (!LinesChanged(path, bytes)) return;
      }
      switch (options_.mode) {
        case BrenvikOptions::kWrite:
          Write(file, source);
          break;
        case BrenvikOptions::kCheck:
        case BrenvikOptions::kDiff: {
          std::string bytes;
          const platform::Status read = file.folder ? platform::ReadWalkedFileBytes(file, bytes)
                                                    : platform::ReadFileBytes(path, bytes);
          if (!read) {
            NotRead(path, read.message());
          } else if (LinesWithin(path, bytes)) {
            TextDiagnostics diagnostics(*this, path);
            if (options_.mode == BrenvikOptions::kCheck) {
              CheckedText(path, bytes, source, diagnostics);
            } else {
              Diffed(path, bytes, source, diagnostics);
            }
          }
          break;
        }
      }
    } catch (const OutputFailed& failed) {
      OutputGone(path, failed.error);
    } catch (const std::bad_alloc&) {
      Fail(path, "out of memory");
    } catch (const std::exception& e) {
      Fail(path, e.what());
    }
  }

  // Hands the file to the job, with what is asked of it besides formatting it.
  void Write(const platform::WalkedFile& file, const SettingsSource& source) {
    InPlace& in_place = in_place_.back();
    in_place.source = &source;
    in_place.in_job = jobs_++;
    job_->Add({.file = file,
               .settings = &source.settings,
               .lines = lines_in_hand_,
               .diagnostics = !options_.quiet || options_.strict,
               .strict = options_.strict});
  }

  void Told(const std::string& path, const FileOutcome& outcome, const SettingsSource& source) {
    switch (outcome.status) {
      case FileOutcome::kUnchanged:
        Tell(path, "unchanged", source);
        return;
      case FileOutcome::kFormatted:
        Tell(path,
             source.settings.Backup ? "formatted, backup " + platform::EscapeForDisplay(path + "~")
                                    : "formatted",
             source);
        return;
      case FileOutcome::kFailed:
        switch (outcome.step) {
          case FileOutcome::kRead:
            NotRead(path, outcome.error);
            return;
          case FileOutcome::kBackup:
            Fail(path, "cannot write the backup " + platform::EscapeForDisplay(path + "~") + ": " +
                           outcome.error + " (the file is untouched)");
            return;
          case FileOutcome::kWrite:
            Fail(path, "cannot write: " + outcome.error + " (the file keeps its text)");
            return;
          case FileOutcome::kFlush:
            Fail(path, "written, but not known to be on the disk: " + outcome.error);
            return;
          case FileOutcome::kStructure:
            Fail(path, "not formatted: " + outcome.error + " (--strict)");
            return;
          case FileOutcome::kRange:
            Fail(path, "--lines: " + outcome.error);
            return;
        }
    }
  }

  // A file that could not be read, and why. One that is no longer the file the walk listed is
  // skipped: it is not formatted, and the status says so (2), as for a file that cannot be read.
  void NotRead(const std::string& path, const std::string& error) {
    if (error == platform::kNotAsListed) {
      Fail(path, "skipped: " + error);
    } else {
      Fail(path, "cannot read: " + error);
    }
  }

  void Checked(const std::string& path, bool changes, const SettingsSource& source) {
    ++checked_;
    if (changes) {
      would_change_ = true;
      ++changing_;
      if (!options_.quiet)
        Output(platform::EscapeForDisplay(path) + std::string(platform::kStdoutLineEnd));
    }
    Tell(path, changes ? "would change" : "unchanged", source);
  }

  // --check of a text read whole: its diagnostics first (FormattingChanges stops at the first
  // difference), then whether it changes.
  void CheckedText(const std::string& path, std::string_view bytes, const SettingsSource& source,
                   TextDiagnostics& diagnostics) {
    FormatOptions options = OptionsFor(path, diagnostics);
    if (options.diagnostics != nullptr) {
      CheckStructure(bytes, source.settings, options.kind, diagnostics);
      options.diagnostics = nullptr;
    }
    if (options_.strict && diagnostics.warned) Fail(path, "its structure has faults (--strict)");
    Checked(path, FormattingChanges(bytes, source.settings, {}, options), source);
  }

  void Diffed(const std::string& path, std::string_view bytes, const SettingsSource& source,
              TextDiagnostics& diagnostics) {
    const std::string after = FormattedText(bytes, source.settings, OptionsFor(path, diagnostics));
    if (options_.strict && diagnostics.warned) Fail(path, "its structure has faults (--strict)");
    const bool changes = after != bytes;
    ++checked_;
    if (changes) {
      would_change_ = true;
      ++changing_;
      WriteUnifiedDiff(bytes, after, platform::EscapeForDisplay(path),
                       [this](std::string_view piece) { Output(piece); });
    }
    Tell(path, changes ? "would change" : "unchanged", source);
  }

  // The last line of --check and --diff, when files would change: how many of how many.
  void Summary() {
    // After standard output went, what was told is all there is to tell.
    if (changing_ == 0 || options_.quiet || stopped_) return;
    Say("brenvik: " + std::to_string(changing_) + " of " + std::to_string(checked_) +
        (checked_ == 1 ? " file" : " files") + " would change");
  }

  // ---- Diagnostics and ranges of lines

  // The diagnostics of one text, told as compilers tell them, for editors' lists of errors:
  // "PATH:LINE: warning: MESSAGE [code]" ("note" for a note), in the order they were found.
  class TextDiagnostics final : public DiagnosticSink {
   public:
    TextDiagnostics(Run& run, const std::string& path) : run_(run), path_(path) {}
    void Report(const Diagnostic& d) override {
      warned = warned || d.severity != Diagnostic::Severity::kNote;
      run_.Diagnosed(path_, d);
    }
    bool warned = false;  // a diagnostic more than a note was found

   private:
    Run& run_;
    const std::string& path_;
  };

  // The line of a diagnostic, unless -q.
  void Diagnosed(const std::string& path, const Diagnostic& d) {
    if (options_.quiet) return;
    const bool note = d.severity == Diagnostic::Severity::kNote;
    Line(platform::EscapeForDisplay(path) + ":" + std::to_string(d.line) + ": " +
         (note ? "note: " : "warning: ") + d.message + " [" + std::string(d.code) + "]");
  }

  // The engine's options for the text of `path`: its kind, where its diagnostics go (nowhere
  // under -q, unless --strict needs them), and the lines that may change.
  FormatOptions OptionsFor(const std::string& path, TextDiagnostics& diagnostics) const {
    return {.kind = SourceKindOf(path),
            .diagnostics = options_.quiet && !options_.strict ? nullptr : &diagnostics,
            .lines = lines_in_hand_};
  }

  // --changed: sets the lines of the text in hand to those that differ from the commit. False
  // when there are none (the text is left as it is, and -v says so) or they cannot be found
  // (said, status 2).
  bool LinesChanged(const std::string& path, std::string_view bytes) {
    std::string error;
    if (!ChangedLines(path, bytes, options_.changed_since, lines_in_hand_, error)) {
      Fail(path, error);
      return false;
    }
    if (lines_in_hand_.empty()) {
      Verbose(path, "unchanged: no line differs from " + options_.changed_since);
      return false;
    }
    return true;
  }

  // False, after saying so, when a range of --lines begins beyond the text's last line.
  bool LinesWithin(const std::string& path, std::string_view bytes) {
    if (options_.lines.empty()) return true;
    const std::size_t lines = CountLines(bytes);
    for (const LineRange& range : options_.lines) {
      if (range.first > lines) {
        Fail(path, "--lines: lines " + std::to_string(range.first) + ":" +
                       std::to_string(range.last) + " lie beyond its " + std::to_string(lines) +
                       " lines");
        return false;
      }
    }
    return true;
  }

  // ---- Settings, messages, status

  // False, after saying so once for the settings file, when its settings cannot be used.
  bool Usable(SettingsSource& source, const std::string& path) {
    if (source.usable) {
      // The values passed over, said under -v once for the settings that have them.
      if (!source.reported) {
        for (const std::string& note : source.notes) Verbose(path, "settings: " + note);
        source.reported = true;
      }
      return true;
    }
    if (!source.reported) {
      Fail(source.path, "cannot read the settings: " + source.error);
      source.reported = true;
    }
    Verbose(path, "not formatted: its settings file " + platform::EscapeForDisplay(source.path) +
                      " cannot be read");
    failed_ = true;
    return false;
  }

  void Output(std::string_view bytes) {
    if (const platform::Status written = console_.WriteOutput(bytes); !written) {
      throw OutputFailed{written.message()};
    }
  }

  // Standard output cannot be written: says so, once, and the run begins nothing more, for none
  // of it could be told.
  void OutputGone(const std::string& path, const std::string& error) {
    if (stopped_) return;
    Fail(path, "cannot write to standard output: " + error);
    stopped_ = true;
  }

  // One line on standard error. A line that cannot be written there (its reader has gone) stops
  // the run as a lost standard output does, silently: there is nowhere left to say it.
  void Say(const std::string& line) {
    if (messages_lost_) return;
    if (!console_.WriteErrorLine(line)) {
      messages_lost_ = true;
      stopped_ = true;
      failed_ = true;
    }
  }

  void Message(const std::string& path, const std::string& text) {
    Line("brenvik: " + platform::EscapeForDisplay(path) + ": " + text);
  }
  // One line on standard error; while a file in place is looked at, held until the files before
  // it are told (TellInOrder).
  void Line(const std::string& line) {
    if (held_ != nullptr) {
      held_->push_back(line);
    } else {
      Say(line);
    }
  }
  void Fail(const std::string& path, const std::string& text) {
    failed_ = true;
    Message(path, text);
  }
  void Verbose(const std::string& path, const std::string& text) {
    if (options_.verbose && !options_.quiet) Message(path, text);
  }
  void Tell(const std::string& path, const std::string& what, const SettingsSource& source) {
    if (!options_.verbose || options_.quiet) return;
    Message(path, what + " (settings: " +
                      (source.path.empty() ? std::string("brenvik's defaults")
                                           : platform::EscapeForDisplay(source.path)) +
                      ")");
  }

  int Status() const {
    if (failed_) return kBrenvikError;
    return would_change_ ? kBrenvikWouldChange : kBrenvikDone;
  }

  const BrenvikOptions& options_;
  BrenvikConsole& console_;
  SettingsLookup lookup_;
  // The lines that may change in the text in hand: those of --lines, or of --changed.
  std::vector<LineRange> lines_in_hand_;
  GitIgnore git_;
  std::string walk_base_;  // the folder being walked, absolute
  std::map<std::string, std::unique_ptr<ExcludePatterns>> exclude_patterns_;  // by their text
  std::vector<platform::WalkedFile> files_;  // named files have no folder
  std::set<std::string> seen_;
  bool failed_ = false;
  bool would_change_ = false;
  std::size_t checked_ = 0, changing_ = 0;  // --check, --diff: the files read, those that change
  bool stopped_ = false;                    // the output is gone: no further file is begun
  bool messages_lost_ = false;              // standard error cannot be written
  // While files are formatted in place: the job, the files not yet told whole, the lines of the
  // file at hand (messages go there), and the number of files handed to the job.
  FileJob* job_ = nullptr;
  std::deque<InPlace> in_place_;
  std::vector<std::string>* held_ = nullptr;
  std::size_t jobs_ = 0;
};

}  // namespace

int RunBrenvik(const std::vector<std::string>& args, BrenvikConsole& console) {
  if (args.size() == 1 && args.front() == "--lsp") {
    StandardChannel channel;
    return ServeLanguageServer(channel);
  }
  BrenvikOptions options;
  std::string error;
  if (!ParseBrenvikArguments(args, options, error)) {
    (void)console.WriteErrorLine("brenvik: " + error + " (brenvik --help says how to use it)");
    return kBrenvikError;
  }
  // The lines of --help and --version; the first that cannot be written ends them.
  const auto print = [&console](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      const platform::Status written =
          console.WriteOutput(line + std::string(platform::kStdoutLineEnd));
      if (!written) {
        (void)console.WriteErrorLine("brenvik: cannot write to standard output: " +
                                     written.message());
        return kBrenvikError;
      }
    }
    return kBrenvikDone;
  };
  if (options.help) return print(BrenvikUsage());
  if (options.version) return print({"brenvik " + std::string(kVersion)});
  Run run(options, console);
  if (options.print_config_given) return run.PrintConfig(options.print_config);
  if (!options.paths.empty() && options.paths.front() != "-") return run.Files();
  // Standard input only when asked for: a CI step whose folder was forgotten would check the
  // empty input and pass.
  if (options.paths.empty() && !options.stdin_filepath_given) {
    (void)console.WriteErrorLine(
        "brenvik: name the files or folders, or - for standard input (brenvik --help says how to "
        "use it)");
    return kBrenvikError;
  }
  if (options.paths.empty() && console.InputIsTerminal()) {
    (void)console.WriteErrorLine(
        "brenvik: --stdin-filepath without \"-\", and standard input is a terminal: pipe a text "
        "in, or add - (brenvik --help says how to use it)");
    return kBrenvikError;
  }
  return run.StandardInput();
}

}  // namespace brenvik
