#include "config/U_Config.h"

#include <charconv>
#include <exception>
#include <initializer_list>
#include <span>
#include <vector>

#include "config/CapCategories.h"
#include "config/U_Constants.h"
#include "platform/Platform.h"

namespace brenvik {

TSettings Settings;

void SetDefaultSettings() { Settings = TSettings{}; }

std::string ConfigFilePath() {
  std::string path = platform::ModuleFileName();
  const std::size_t cut = path.find_last_of(platform::kDirectoryDelimiters);
  std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  if (!dir.empty() && dir.back() != platform::kPathDelimiter) dir += platform::kPathDelimiter;
  return dir + std::string(kConfigFileName);
}

bool ConfigFileExists() { return platform::FileExists(ConfigFilePath()); }

// ---- Integer rule --------------------------------------------------------------------------

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);

  std::string_view digits;
  bool hex = false;
  if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    hex = true;
    digits = text.substr(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    digits = text.substr(2);
  }

  if (hex) {
    // from_chars would accept a sign; the rule allows none after the prefix.
    if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
    std::uint32_t pattern = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), pattern, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    value = static_cast<std::int32_t>(pattern);
    return true;
  }

  bool negative = false;
  digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
  std::int64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{INT32_MAX} + 1) return false;  // keeps long texts in range
  }
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  value = static_cast<std::int32_t>(result);
  return true;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : default_value;
}

// ---- The settings file's values --------------------------------------------------------------

namespace {

// What the profile functions give for a value: cut to 2047 characters.
constexpr std::size_t kValueBuffer = 2048;

// The value by the integer rule, or `default_value` when missing or unconvertible.
std::int32_t ReadInteger(const platform::ProfileFile& file, std::string_view section,
                         std::string_view key, std::int32_t default_value) {
  return StrToIntDef(file.GetString(section, key, "", kValueBuffer), default_value);
}

// ReadInteger with 1 or 0 as default; true when the integer is not zero.
bool ReadBool(const platform::ProfileFile& file, std::string_view section, std::string_view key,
              bool default_value) {
  return ReadInteger(file, section, key, default_value ? 1 : 0) != 0;
}

// "UpperCase" or "LowerCase" ignoring letter case, else None.
CapitalizationMode ReadCapMode(const platform::ProfileFile& file, std::string_view key) {
  const std::string text = file.GetString(kSectionCapitalization, key, kCapModeNone, kValueBuffer);
  if (platform::IsEqualText(text, kCapModeUppercaseRead)) return CapitalizationMode::Uppercase;
  if (platform::IsEqualText(text, kCapModeLowercaseRead)) return CapitalizationMode::Lowercase;
  return CapitalizationMode::None;
}

// "Uppercase", "Lowercase", or "None" for every other value.
std::string_view CapModeText(CapitalizationMode mode) {
  switch (mode) {
    case CapitalizationMode::Uppercase:
      return kCapModeUppercase;
    case CapitalizationMode::Lowercase:
      return kCapModeLowercase;
    default:
      return kCapModeNone;
  }
}

// "CRLF", "LF" or "Keep" ignoring letter case; CRLF for anything else.
TLineEnd ReadLineEnd(const platform::ProfileFile& file) {
  const std::string text = file.GetString(kSectionFiles, kKeyLineEnd, kLineEndCRLF, kValueBuffer);
  if (platform::IsEqualText(text, kLineEndLF)) return TLineEnd::LF;
  if (platform::IsEqualText(text, kLineEndKeep)) return TLineEnd::Keep;
  return TLineEnd::CRLF;
}

// One of two texts ignoring letter case: `second` for the second, `first` for anything else.
template <typename Choice>
Choice ReadChoice(const platform::ProfileFile& file, std::string_view section, std::string_view key,
                  std::string_view second_text, Choice first, Choice second) {
  const std::string text = file.GetString(section, key, "", kValueBuffer);
  return platform::IsEqualText(text, second_text) ? second : first;
}

// Every field from the file as loaded; a key that is missing or unusable gives its default.
TSettings ParseSettings(const platform::ProfileFile& file) {
  TSettings settings;
  settings.SpacingOperators = ReadBool(file, kSectionSpacing, kKeySpacingOperators, true);
  settings.IndentWidth = ReadInteger(file, kSectionIndent, kKeyIndentWidth, 2);
  for (const CapCategory& category : kCapCategories) {
    settings.*category.field = ReadCapMode(file, category.key);
  }
  settings.LineEnd = ReadLineEnd(file);
  settings.Backup = ReadBool(file, kSectionFiles, kKeyBackup, true);
  settings.ControllerLines =
      ReadChoice(file, kSectionFiles, kKeyControllerLines, kControllerLinesKeep,
                 TControllerLines::Format, TControllerLines::Keep);
  settings.EmptyLines = ReadChoice(file, kSectionIndent, kKeyEmptyLines, kEmptyLinesEmpty,
                                   TEmptyLines::Indent, TEmptyLines::Empty);
  settings.TrailingBlanks =
      ReadChoice(file, kSectionIndent, kKeyTrailingBlanks, kTrailingBlanksRemove,
                 TTrailingBlanks::Keep, TTrailingBlanks::Remove);
  return settings;
}

// The keys a save writes, in the order they are written, with the texts they hold.
class SettingsValues {
 public:
  explicit SettingsValues(const TSettings& settings)
      : spacing_(settings.SpacingOperators ? "1" : "0"),
        indent_(std::to_string(settings.IndentWidth)) {
    values_.push_back({kSectionSpacing, kKeySpacingOperators, spacing_});
    values_.push_back({kSectionIndent, kKeyIndentWidth, indent_});
    for (const CapCategory& category : kCapCategories) {
      values_.push_back(
          {kSectionCapitalization, category.key, CapModeText(settings.*category.field)});
    }
    // The keys set by hand (section Files, and those of section Indent but IndentWidth) are
    // shown by no window: left in the file as they stand.
  }
  SettingsValues(const SettingsValues&) = delete;
  SettingsValues& operator=(const SettingsValues&) = delete;

  std::span<const platform::ProfileValue> values() const { return values_; }

 private:
  std::string spacing_;
  std::string indent_;
  std::vector<platform::ProfileValue> values_;  // views into the texts above and the constants
};

}  // namespace

std::string_view LineEndText(TLineEnd line_end) {
  switch (line_end) {
    case TLineEnd::LF:
      return kLineEndLF;
    case TLineEnd::Keep:
      return kLineEndKeep;
    default:
      return kLineEndCRLF;
  }
}

std::string_view EmptyLinesText(TEmptyLines empty_lines) {
  return empty_lines == TEmptyLines::Empty ? kEmptyLinesEmpty : kEmptyLinesIndent;
}

std::string_view TrailingBlanksText(TTrailingBlanks trailing_blanks) {
  return trailing_blanks == TTrailingBlanks::Remove ? kTrailingBlanksRemove : kTrailingBlanksKeep;
}

std::string_view ControllerLinesText(TControllerLines controller_lines) {
  return controller_lines == TControllerLines::Keep ? kControllerLinesKeep : kControllerLinesFormat;
}

// ---- Load and save -------------------------------------------------------------------------

namespace {

// Reads the settings file at `path` once and hands it to `parse`. Nothing at the path is no
// settings file: Status::Failed with kNoSettingsFile. Anything else that stands there and cannot
// be read (a directory, a link that leads nowhere or in a circle, a FIFO) is a failed read with
// its reason: the profile functions would answer it with every default, which would format with
// settings nobody chose.
template <typename Parse>
platform::Status ReadProfile(const std::string& path, Parse&& parse) {
  if (!platform::NameExists(path)) return platform::Status::Failed(std::string(kNoSettingsFile));
  try {
    // Read once: every value comes from the same bytes.
    platform::ProfileFile file;
    if (platform::Status loaded = file.Load(path); !loaded) return loaded;
    parse(file);
  } catch (const std::exception& e) {
    return platform::Status::Failed(e.what());
  }
  return {};
}

// ReadProfile with the failures of LoadConfigFile: reported, except for a missing file.
template <typename Parse>
bool LoadProfile(const std::string& path, ReportSink& sink, Parse&& parse) {
  if (!platform::NameExists(path)) return false;
  const platform::Status read = ReadProfile(path, parse);
  if (!read) {
    ReportError(sink, "Exception while reading from config file \"" +
                          platform::EscapeForDisplay(path) + "\". Message: " + read.message());
  }
  return read.ok();
}

// What GetString gives for a key that is missing: no value read from a line holds a line feed.
constexpr std::string_view kMissing = "\n";

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> values) {
  for (std::string_view value : values) {
    if (platform::IsEqualText(text, value)) return true;
  }
  return false;
}

// Whether `text` is a value of key number `index` (rather than one read as its default).
bool IsValueOfKey(std::size_t index, std::string_view text) {
  std::int32_t number = 0;
  switch (index) {
    case 0:   // SpacingOperators
    case 1:   // IndentWidth
    case 11:  // Backup
      return TryStrToInt(text, number);
    case 10:
      return IsOneOf(text, {kLineEndCRLF, kLineEndLF, kLineEndKeep});
    case 12:
      return IsOneOf(text, {kControllerLinesFormat, kControllerLinesKeep});
    case 13:
      return IsOneOf(text, {kEmptyLinesIndent, kEmptyLinesEmpty});
    case 14:
      return IsOneOf(text, {kTrailingBlanksKeep, kTrailingBlanksRemove});
    default:  // a capitalization key
      return IsOneOf(text, {kCapModeUppercaseRead, kCapModeLowercaseRead, kCapModeNone});
  }
}

}  // namespace

bool LoadConfigFile(const std::string& path, TSettings& settings, ReportSink& sink) {
  return LoadProfile(path, sink,
                     [&](const platform::ProfileFile& file) { settings = ParseSettings(file); });
}

platform::Status LoadConfigFileKeys(const std::string& path, TSettingsFileKeys& keys) {
  return ReadProfile(path, [&](const platform::ProfileFile& file) {
    TSettingsFileKeys read;
    read.settings = ParseSettings(file);
    for (std::size_t index = 0; index < kSettingsKeyCount; ++index) {
      const TSettingsKeyName name = SettingsKeyName(index);
      const std::string text = file.GetString(name.section, name.key, kMissing, kValueBuffer);
      if (text == kMissing) continue;
      (IsValueOfKey(index, text) ? read.set : read.unusable).set(index);
    }
    read.root = ReadBool(file, kSectionFiles, kKeyRoot, false);
    if (std::string text = file.GetString(kSectionFiles, kKeyExclude, kMissing, kValueBuffer);
        text != kMissing) {
      read.exclude = std::move(text);
    }
    keys = std::move(read);
  });
}

// ---- The keys one by one ---------------------------------------------------------------------

TSettingsKeyName SettingsKeyName(std::size_t index) {
  switch (index) {
    case 0:
      return {kSectionSpacing, kKeySpacingOperators};
    case 1:
      return {kSectionIndent, kKeyIndentWidth};
    case 10:
      return {kSectionFiles, kKeyLineEnd};
    case 11:
      return {kSectionFiles, kKeyBackup};
    case 12:
      return {kSectionFiles, kKeyControllerLines};
    case 13:
      return {kSectionIndent, kKeyEmptyLines};
    case 14:
      return {kSectionIndent, kKeyTrailingBlanks};
    default:
      return {kSectionCapitalization, kCapCategories[index - 2].key};
  }
}

std::string SettingsKeyText(const TSettings& settings, std::size_t index) {
  switch (index) {
    case 0:
      return settings.SpacingOperators ? "1" : "0";
    case 1:
      return std::to_string(settings.IndentWidth);
    case 10:
      return std::string(LineEndText(settings.LineEnd));
    case 11:
      return settings.Backup ? "1" : "0";
    case 12:
      return std::string(ControllerLinesText(settings.ControllerLines));
    case 13:
      return std::string(EmptyLinesText(settings.EmptyLines));
    case 14:
      return std::string(TrailingBlanksText(settings.TrailingBlanks));
    default:
      return std::string(CapModeText(settings.*kCapCategories[index - 2].field));
  }
}

void CopySettingsKey(const TSettings& from, TSettings& to, std::size_t index) {
  switch (index) {
    case 0:
      to.SpacingOperators = from.SpacingOperators;
      return;
    case 1:
      to.IndentWidth = from.IndentWidth;
      return;
    case 10:
      to.LineEnd = from.LineEnd;
      return;
    case 11:
      to.Backup = from.Backup;
      return;
    case 12:
      to.ControllerLines = from.ControllerLines;
      return;
    case 13:
      to.EmptyLines = from.EmptyLines;
      return;
    case 14:
      to.TrailingBlanks = from.TrailingBlanks;
      return;
    default: {
      const auto field = kCapCategories[index - 2].field;
      to.*field = from.*field;
      return;
    }
  }
}

bool LoadConfig() { return LoadConfigFile(ConfigFilePath(), Settings, BoundReportSink()); }

bool SaveConfigFile(const std::string& path, const TSettings& settings, ReportSink& sink) {
  const auto failed = [&](std::string_view why) {
    ReportError(sink, "Exception while writing to config file \"" +
                          platform::EscapeForDisplay(path) + "\". Message: " + std::string(why));
    return false;
  };
  try {
    // One batch: on POSIX one replacement of the file, which a full disk cannot leave cut short.
    const SettingsValues values(settings);
    const platform::Status written = platform::WritePrivateProfileStrings(values.values(), path);
    if (!written) {
      std::string why = "Unable to write to \"" + platform::EscapeForDisplay(path) + "\"";
      if (!written.message().empty()) why += ": " + written.message();
      return failed(why);
    }
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  return true;
}

bool SaveConfig() { return SaveConfigFile(ConfigFilePath(), Settings, BoundReportSink()); }

}  // namespace brenvik
