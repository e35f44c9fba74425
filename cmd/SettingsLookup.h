// Where brenvik takes the settings of a file from, key by key: the .brenvik.ini files in the
// file's folder and the folders above it, the nearest first, each key from the nearest file that
// sets it (a file with [Files] Root=1 is the last one looked at); then, for *.src, *.dat and *.sub,
// the .editorconfig properties (cmd/EditorConfig.h); then brenvik's own defaults. With --config,
// that file alone, then the defaults. The command line's overrides win over all.
// Each settings file is read once per run, and each folder's answer is kept. A .brenvik.ini that
// another user has put there, or one in a folder every user may write to (such as /tmp), is
// passed over (platform::CheckSettingsPlace), and the looking goes on upward; so is .editorconfig,
// whose files libeditorconfig reads itself: when one of them on the way up is passed over, none
// is read.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/U_Config.h"

namespace brenvik {

// The name of the settings file brenvik looks for beside the files it formats.
inline constexpr std::string_view kProjectSettingsName = ".brenvik.ini";

// brenvik's own defaults: the start-up defaults' formatting, the line ends of each file kept,
// empty lines empty, no trailing blanks, the controller's lines as read, and a backup only
// outside a git work tree (there git keeps the old text).
TSettings BrenvikDefaults(bool in_git_work_tree);
// The default of [Files] Exclude: the controller's machine data.
inline constexpr std::string_view kDefaultExclude = "Mada/";

// What the command line sets, winning over every settings file.
struct SettingsOverrides {
  std::optional<TLineEnd> line_end;
  std::optional<bool> backup;
};

// The settings one file gets, and where they come from.
struct SettingsSource {
  std::string path;  // the nearest settings file read, or the one that cannot be read; or empty
  TSettings settings;
  std::array<std::string, kSettingsKeyCount> origin;  // where each key's value comes from
  TSettingsKeySet fixed;       // the keys a settings file or the command line sets
  std::string exclude;         // [Files] Exclude: gitignore patterns separated by blanks
  std::string exclude_folder;  // the folder they are relative to; empty: brenvik's default
  std::string exclude_origin;
  std::vector<std::string> notes;  // values passed over, as "KEY=VALUE in PATH"
  bool usable = true;  // false: a settings file exists but cannot be read (`error` says why)
  std::string error;
  bool reported = false;  // the failure, or the notes, were told to the user already
};

// Where a key's value comes from when no file and no option sets it, and when the command line
// does.
inline constexpr std::string_view kOriginDefault = "brenvik's default";
inline constexpr std::string_view kOriginCommandLine = "command line";
inline constexpr std::string_view kOriginEditorConfig = ".editorconfig";

class SettingsLookup {
 public:
  // Told once for each .brenvik.ini passed over: its path, and why.
  using PassedOver = std::function<void(const std::string& path, const std::string& why)>;

  // `config`: the file given with --config, or empty.
  SettingsLookup(std::string config, SettingsOverrides overrides, PassedOver passed_over = {});

  // The settings for the file at `path` (any path, relative to the working directory or not;
  // the file need not exist).
  SettingsSource& ForFile(const std::string& path);
  // The settings for a text in the directory `dir` (standard input without a name: the working
  // directory).
  SettingsSource& ForDirectory(const std::string& dir);

 private:
  // A settings file as read.
  struct File {
    std::string path;
    TSettingsFileKeys keys;
    bool usable = true;
    std::string error;
  };
  // What a folder sees of the files above it: its settings files, the nearest first, up to a
  // Root=1 one or one that cannot be read; and whether it lies in a git work tree.
  struct Chain {
    std::vector<const File*> files;
    bool in_git = false;
    bool editorconfig = false;              // a .editorconfig in the folder or one above
    bool editorconfig_passed_over = false;  // one of them is passed over
  };

  const File& Read(const std::string& path);
  const Chain& ChainOf(const std::string& dir);
  SettingsSource Merge(const std::vector<const File*>& files, bool in_git) const;

  const std::string config_;
  const SettingsOverrides overrides_;
  const PassedOver passed_over_;
  std::map<std::string, std::unique_ptr<File>> files_;               // by settings-file path
  std::map<std::string, std::unique_ptr<Chain>> chains_;             // by full directory path
  std::map<std::string, std::unique_ptr<SettingsSource>> settings_;  // by full directory path
  std::map<std::string, std::unique_ptr<SettingsSource>> with_editorconfig_;  // by full file path
  std::map<std::string, std::unique_ptr<SettingsSource>> editorconfig_failures_;  // by its path
};

}  // namespace brenvik
