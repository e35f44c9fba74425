#include "config/U_Config.h"

#include <charconv>
#include <exception>
#include <stdexcept>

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

// ---- TIniFile ------------------------------------------------------------------------------

platform::Status TIniFile::Load() {
  loaded_ = std::make_unique<platform::ProfileFile>();
  return loaded_->Load(path_);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view default_value) const {
  if (loaded_) return loaded_->GetString(section, key, default_value, 2048);
  return platform::GetPrivateProfileString(section, key, default_value, path_, 2048);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                                   std::int32_t default_value) const {
  return StrToIntDef(ReadString(section, key, ""), default_value);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

namespace {

[[noreturn]] void ThrowUnableToWrite(const std::string& path, const std::string& error) {
  std::string message = "Unable to write to \"" + EscapeControlCharacters(path) + "\"";
  if (!error.empty()) message += ": " + error;
  throw std::runtime_error(message);
}

}  // namespace

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) const {
  if (updating_) {
    pending_.push_back({std::string(section), std::string(key), std::string(value)});
    return;
  }
  if (const platform::Status written =
          platform::WritePrivateProfileString(section, key, value, path_);
      !written) {
    ThrowUnableToWrite(path_, written.message());
  }
}

void TIniFile::BeginUpdate() {
  updating_ = true;
  pending_.clear();
}

void TIniFile::UpdateFile() {
  std::vector<platform::ProfileValue> values;
  for (const auto& [section, key, value] : pending_) values.push_back({section, key, value});
  updating_ = false;
  const platform::Status written = platform::WritePrivateProfileStrings(values, path_);
  pending_.clear();
  if (!written) ThrowUnableToWrite(path_, written.message());
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key,
                            std::int32_t value) const {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
  WriteString(section, key, value ? "1" : "0");
}

// ---- Capitalization modes ------------------------------------------------------------------

CapitalizationMode ReadCapMode(const TIniFile& ini, std::string_view section,
                               std::string_view key) {
  const std::string text = ini.ReadString(section, key, kCapModeNone);
  if (platform::IsEqualText(text, kCapModeUppercaseRead)) return CapitalizationMode::Uppercase;
  if (platform::IsEqualText(text, kCapModeLowercaseRead)) return CapitalizationMode::Lowercase;
  return CapitalizationMode::None;
}

void WriteCapMode(const TIniFile& ini, std::string_view section, std::string_view key,
                  CapitalizationMode mode) {
  switch (mode) {
    case CapitalizationMode::Uppercase:
      ini.WriteString(section, key, kCapModeUppercase);
      break;
    case CapitalizationMode::Lowercase:
      ini.WriteString(section, key, kCapModeLowercase);
      break;
    default:
      ini.WriteString(section, key, kCapModeNone);
      break;
  }
}

TLineEnd ReadLineEnd(const TIniFile& ini, std::string_view section, std::string_view key) {
  const std::string text = ini.ReadString(section, key, kLineEndCRLF);
  if (platform::IsEqualText(text, kLineEndLF)) return TLineEnd::LF;
  if (platform::IsEqualText(text, kLineEndKeep)) return TLineEnd::Keep;
  return TLineEnd::CRLF;
}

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

// ---- Load and save -------------------------------------------------------------------------

bool LoadConfigFile(const std::string& path, TSettings& settings, ReportSink& sink) {
  // Nothing at the path is no settings file, which is no failure. Anything else that stands
  // there and cannot be read (a directory, a link that leads nowhere or in a circle, a FIFO) is
  // a failed read, reported below.
  if (!platform::NameExists(path)) return false;
  TIniFile ini(path);
  try {
    // Read once: every value comes from the same bytes. The profile functions answer an
    // unreadable file with every default, which would format with settings nobody chose; such a
    // file is a failed read.
    if (const platform::Status loaded = ini.Load(); !loaded) {
      throw std::runtime_error(loaded.message());
    }
    settings.SpacingOperators = ini.ReadBool(kSectionSpacing, kKeySpacingOperators, true);
    settings.IndentWidth = ini.ReadInteger(kSectionIndent, kKeyIndentWidth, 2);
    for (const CapCategory& category : kCapCategories) {
      settings.*category.field = ReadCapMode(ini, kSectionCapitalization, category.key);
    }
    settings.LineEnd = ReadLineEnd(ini, kSectionFiles, kKeyLineEnd);
    settings.Backup = ini.ReadBool(kSectionFiles, kKeyBackup, true);
  } catch (const std::exception& e) {
    ReportError(sink, "Exception while reading from config file \"" +
                          EscapeControlCharacters(path) + "\". Message: " + e.what());
    return false;
  }
  return true;
}

bool LoadConfig() { return LoadConfigFile(ConfigFilePath(), Settings, BoundReportSink()); }

bool SaveConfigFile(const std::string& path, const TSettings& settings, ReportSink& sink) {
  TIniFile ini(path);
  try {
    ini.BeginUpdate();  // one replacement of the file: a full disk cannot leave it cut short
    ini.WriteBool(kSectionSpacing, kKeySpacingOperators, settings.SpacingOperators);
    ini.WriteInteger(kSectionIndent, kKeyIndentWidth, settings.IndentWidth);
    for (const CapCategory& category : kCapCategories) {
      WriteCapMode(ini, kSectionCapitalization, category.key, settings.*category.field);
    }
    // Section Files is set by hand and shown by no window: left in the file as it stands.
    ini.UpdateFile();
  } catch (const std::exception& e) {
    ReportError(sink, "Exception while writing to config file \"" + EscapeControlCharacters(path) +
                          "\". Message: " + e.what());
    return false;
  }
  return true;
}

bool SaveConfig() { return SaveConfigFile(ConfigFilePath(), Settings, BoundReportSink()); }

}  // namespace brenvik
