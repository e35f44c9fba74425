// Where brenvik takes the settings of a file from: the nearest .brenvik.ini in the file's folder
// or a folder above it; or, with --config, that file for every file; then Brenvik.ini beside the
// program; then the start-up defaults. Each settings file is read once per run. A .brenvik.ini
// that another user has put there, or one in a folder every user may write to (such as /tmp),
// is passed over (platform::CheckSettingsPlace), and the looking goes on upward.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/U_Config.h"

namespace brenvik {

// The name of the settings file brenvik looks for beside the files it formats.
inline constexpr std::string_view kProjectSettingsName = ".brenvik.ini";

// The settings one file gets, and where they come from.
struct TSettingsSource {
  std::string path;  // the settings file read; empty for the start-up defaults
  TSettings settings;
  bool usable = true;  // false: the file exists but cannot be read (`error` says why)
  std::string error;
  bool reported = false;  // the failure was told to the user already
};

class TSettingsLookup {
 public:
  // Told once for each .brenvik.ini passed over: its path, and why.
  using PassedOver = std::function<void(const std::string& path, const std::string& why)>;

  // `config`: the file given with --config, or empty; `beside_program`: the path of Brenvik.ini
  // beside the program.
  TSettingsLookup(std::string config, std::string beside_program, PassedOver passed_over = {});

  // The settings for the file at `path` (any path, relative to the working directory or not;
  // the file need not exist).
  TSettingsSource& ForFile(const std::string& path);
  // The settings for a text in the directory `dir` (standard input without a name: the working
  // directory).
  TSettingsSource& ForDirectory(const std::string& dir);

 private:
  TSettingsSource& Read(const std::string& path);
  TSettingsSource& Fallback();

  const std::string config_;
  const std::string beside_program_;
  const PassedOver passed_over_;
  std::map<std::string, std::unique_ptr<TSettingsSource>> files_;  // by settings-file path
  std::map<std::string, TSettingsSource*> directories_;            // by full directory path
  TSettingsSource defaults_;
};

}  // namespace brenvik
