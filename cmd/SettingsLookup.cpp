/*
 * Works out which settings apply to a file or folder and remembers each answer for the life of the
 * lookup. ForFile asks ForDirectory for the folder's answer, which takes the settings files found
 * by ChainOf and lets Merge lay them over the defaults; ForFile then fills in .editorconfig
 * properties where they apply. The maps are caches whose null entries mean "not worked out yet".
 * They own the results, and chains point into the cached files, so entries must not be dropped
 * while a chain or a returned reference is in use.
 */
#include "cmd/SettingsLookup.h"

#include <utility>

#include "cmd/EditorConfig.h"
#include "config/U_Constants.h"
#include "platform/Platform.h"

namespace brenvik {

namespace {

// Whether the file's name ends in .src, .dat or .sub, in any letter case: the files .editorconfig
// is read for.
bool HasSourceName(std::string_view path) {
  // The last dot may belong to a folder: for "/a.b/main" the extension becomes "b/main", which
  // matches none of the three names.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = path.substr(dot + 1);
  return platform::IsEqualText(extension, "src") || platform::IsEqualText(extension, "dat") ||
         platform::IsEqualText(extension, "sub");
}

}  // namespace

TSettings BrenvikDefaults(bool in_git_work_tree) {
  TSettings settings;  // the start-up defaults' formatting
  settings.LineEnd = TLineEnd::Keep;
  // A backup is made only outside a git work tree, so the same file can get a different default
  // depending on its folder.
  settings.Backup = !in_git_work_tree;
  settings.ControllerLines = TControllerLines::Keep;
  settings.EmptyLines = TEmptyLines::Empty;
  settings.TrailingBlanks = TTrailingBlanks::Remove;
  return settings;
}

SettingsLookup::SettingsLookup(std::string config, SettingsOverrides overrides,
                               PassedOver passed_over)
    : config_(std::move(config)), overrides_(overrides), passed_over_(std::move(passed_over)) {}

const SettingsLookup::File& SettingsLookup::Read(const std::string& path) {
  // Creates an empty entry on first use. The File sits behind a unique_ptr, so the pointers kept
  // in chains stay valid as the map grows.
  auto& file = files_[path];
  if (!file) {
    file = std::make_unique<File>();
    file->path = path;
    // A failed read is kept like a good one, so the file is not tried again and every folder below
    // it sees the same error.
    if (const platform::Status read = LoadConfigFileKeys(path, file->keys); !read) {
      file->usable = false;
      file->error = read.message();
    }
  }
  return *file;
}

const SettingsLookup::Chain& SettingsLookup::ChainOf(const std::string& dir) {
  // This reference outlives the recursive call below, which adds entries to the same map: std::map
  // insertions do not move existing elements.
  auto& chain = chains_[dir];
  if (chain) return *chain;
  auto made = std::make_unique<Chain>();
  const std::string parent = platform::ParentPath(dir);
  // The recursion ends at the top, where the parent is empty or the folder itself.
  const Chain* above = parent.empty() || parent == dir ? nullptr : &ChainOf(parent);
  made->in_git =
      platform::NameExists(platform::JoinPath(dir, ".git")) || (above != nullptr && above->in_git);
  const File* own = nullptr;
  const std::string candidate = platform::JoinPath(dir, kProjectSettingsName);
  // With --config no settings file is looked for.
  if (config_.empty() && platform::NameExists(candidate)) {
    // Whatever stands there, a folder or a FIFO too, is not looked into when it is passed over.
    if (const platform::Status place = platform::CheckSettingsPlace(candidate); !place) {
      if (passed_over_) passed_over_(candidate, place.message());
    } else {
      own = &Read(candidate);
    }
  }
  if (own != nullptr) made->files.push_back(own);
  // Both flags come down from the folders above even when a Root=1 file here cuts off their
  // settings files.
  made->editorconfig = above != nullptr && above->editorconfig;
  made->editorconfig_passed_over = above != nullptr && above->editorconfig_passed_over;
  const std::string editorconfig = platform::JoinPath(dir, kEditorConfigName);
  if (config_.empty() && EditorConfigAvailable() && platform::NameExists(editorconfig)) {
    made->editorconfig = true;
    if (const platform::Status place = platform::CheckSettingsPlace(editorconfig); !place) {
      if (passed_over_) passed_over_(editorconfig, place.message());
      made->editorconfig_passed_over = true;
    }
  }
  // A file that cannot be read ends the looking: its keys are unknown, not missing.
  const bool last = own != nullptr && (!own->usable || own->keys.root);
  // The parent's list is already nearest first, so appending it keeps the order: for /p/a it gives
  // /p/a's file, then /p's, then any above.
  if (!last && above != nullptr) {
    made->files.insert(made->files.end(), above->files.begin(), above->files.end());
  }
  chain = std::move(made);
  return *chain;
}

SettingsSource SettingsLookup::Merge(const std::vector<const File*>& files, bool in_git) const {
  SettingsSource source;
  source.settings = BrenvikDefaults(in_git);
  source.origin.fill(std::string(kOriginDefault));
  source.exclude = kDefaultExclude;
  source.exclude_origin = kOriginDefault;
  if (!files.empty()) source.path = files.front()->path;
  TSettingsKeySet taken;
  bool exclude_taken = false;
  for (const File* file : files) {
    // Returns before the command line's overrides are applied, so callers must check `usable`
    // before relying on the settings.
    if (!file->usable) {
      source.path = file->path;
      source.usable = false;
      source.error = file->error;
      return source;
    }
    const TSettingsFileKeys& keys = file->keys;
    for (std::size_t index = 0; index < kSettingsKeyCount; ++index) {
      // The first file to set a key wins: with IndentWidth 2 in the nearest file and 4 in the one
      // above, the result is 2.
      if (taken[index]) continue;
      if (keys.set[index]) {
        CopySettingsKey(keys.settings, source.settings, index);
        source.origin[index] = file->path;
        taken.set(index);
        source.fixed.set(index);
      } else if (keys.unusable[index]) {
        // The key is not marked as taken, so a file further up can still supply it.
        const TSettingsKeyName name = SettingsKeyName(index);
        std::string note = "[";
        note.append(name.section).append("] ").append(name.key).append(" in ");
        note.append(file->path).append(" has no value brenvik knows: passed over");
        source.notes.push_back(std::move(note));
      }
    }
    if (!exclude_taken && keys.exclude) {
      source.exclude = *keys.exclude;
      // Patterns are relative to the folder of the file that sets them, which need not be the
      // folder being formatted.
      source.exclude_folder = platform::ParentPath(platform::AbsolutePath(file->path));
      source.exclude_origin = file->path;
      exclude_taken = true;
    }
  }
  // Applied after the files so that it replaces their values; marking the key as fixed also keeps
  // .editorconfig from changing it.
  if (overrides_.line_end) {
    source.settings.LineEnd = *overrides_.line_end;
    source.origin[kSettingsKeyLineEnd] = kOriginCommandLine;
    source.fixed.set(kSettingsKeyLineEnd);
  }
  if (overrides_.backup) {
    source.settings.Backup = *overrides_.backup;
    source.origin[kSettingsKeyBackup] = kOriginCommandLine;
    source.fixed.set(kSettingsKeyBackup);
  }
  return source;
}

SettingsSource& SettingsLookup::ForFile(const std::string& path) {
  const std::string full = platform::AbsolutePath(path);
  const std::string dir = platform::ParentPath(full);
  SettingsSource& folder = ForDirectory(dir);
  if (!folder.usable || !HasSourceName(full)) return folder;
  const Chain& chain = ChainOf(dir);
  if (!chain.editorconfig || chain.editorconfig_passed_over) return folder;
  // Kept per file, not per folder, because .editorconfig sections can match single file names.
  auto& settings = with_editorconfig_[full];
  if (!settings) {
    // Starts from a copy, so the properties of one file do not leak into the folder's shared
    // answer.
    settings = std::make_unique<SettingsSource>(folder);
    EditorConfig editorconfig;
    std::string where, error;
    if (!ReadEditorConfig(full, editorconfig, where, error)) {
      // One answer for every file the broken file would steer: its failure is told once.
      settings.reset();
      // Keyed by the path that failed, so files under the same broken file share one object and
      // its `reported` flag.
      auto& failed = editorconfig_failures_[where];
      if (!failed) {
        failed = std::make_unique<SettingsSource>();
        failed->usable = false;
        failed->path = where;
        failed->error = error;
      }
      return *failed;
    }
    // The properties set the keys no settings file and no option sets.
    const auto take = [&](std::size_t index, const auto& value, auto& field) {
      if (!value || settings->fixed[index]) return;
      field = *value;
      settings->origin[index] = kOriginEditorConfig;
    };
    take(kSettingsKeyIndentWidth, editorconfig.indent_width, settings->settings.IndentWidth);
    take(kSettingsKeyLineEnd, editorconfig.line_end, settings->settings.LineEnd);
    take(kSettingsKeyTrailingBlanks, editorconfig.trailing_blanks,
         settings->settings.TrailingBlanks);
  }
  return *settings;
}

SettingsSource& SettingsLookup::ForDirectory(const std::string& dir) {
  const std::string at = platform::AbsolutePath(dir);
  auto& settings = settings_[at];
  if (!settings) {
    const Chain& chain = ChainOf(at);
    // With --config the chain still matters: it tells whether the folder is in a git work tree,
    // which decides the backup default.
    const std::vector<const File*> files =
        config_.empty() ? chain.files : std::vector<const File*>{&Read(config_)};
    settings = std::make_unique<SettingsSource>(Merge(files, chain.in_git));
  }
  return *settings;
}

}  // namespace brenvik
