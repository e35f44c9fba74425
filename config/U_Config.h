// The settings: the TSettings record with its start-up defaults, and reading and writing the
// settings file Brenvik.ini beside the running program. Every operation takes the record and
// the report sink it works with; the process-wide Settings and the one-argument operations on
// it are a thin layer for the two programs.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/Report.h"
#include "platform/Status.h"

namespace brenvik {

// Letter case chosen for one keyword category. Held in one byte; values other than these three
// can only come from outside code and count as None wherever they are written or shown.
enum class CapitalizationMode : std::uint8_t { None = 0, Uppercase = 1, Lowercase = 2 };

// The line end written after every line of a formatted file: CR LF, LF, or the file's own (Keep:
// its first line end decides, CR LF for a file without any).
enum class TLineEnd : std::uint8_t { CRLF = 0, LF = 1, Keep = 2 };

// Whether a line that is empty, or blank, after the left trim gets the indentation blanks.
enum class TEmptyLines : std::uint8_t { Indent = 0, Empty = 1 };
// Whether blanks and tabs at the end of a formatted line stay, or go.
enum class TTrailingBlanks : std::uint8_t { Keep = 0, Remove = 1 };
// What becomes of the lines the controller writes itself: the lines of an inline form (from its
// fold opener to its partner) and a data file's lines from DEFDAT to ENDDAT. Keep writes them
// exactly as read, so that the controller's next write of them is no change.
enum class TControllerLines : std::uint8_t { Format = 0, Keep = 1 };

// What steers the formatting engine. Fields bear the names of their settings keys; the eight
// capitalization fields are listed with their keys and keyword tables in kCapCategories
// (config/CapCategories.h).
struct TSettings {
  bool SpacingOperators = true;  // put single spaces around operators; start-up default true
  std::int32_t IndentWidth = 2;  // blanks per indentation level; supported range 0..100
  // Letter case of the keywords of each category; start-up default Uppercase except Corvane.
  CapitalizationMode CAP_ProgramFlowStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_SetupCommandStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_MotionCommandStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_MathAndFunctionStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_IOCommandStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_TypeDefinitionStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_SystemVariableStrings = CapitalizationMode::Uppercase;
  CapitalizationMode CAP_CorvaneFunctionStrings = CapitalizationMode::None;
  // How files are written; section Files. No window shows them: they are set in the file.
  TLineEnd LineEnd = TLineEnd::CRLF;  // start-up default CR LF, as always before
  bool Backup = true;                 // write the backup path + "~" before a file changes
  TControllerLines ControllerLines = TControllerLines::Format;
  // Section Indent, set by hand like section Files: the window shows only IndentWidth.
  TEmptyLines EmptyLines = TEmptyLines::Indent;
  TTrailingBlanks TrailingBlanks = TTrailingBlanks::Keep;

  friend bool operator==(const TSettings&, const TSettings&) = default;
};

// The one settings record of the programs. Written only by SetDefaultSettings, LoadConfig and the
// window's StoreSettings; never while a file is being formatted.
extern TSettings Settings;

// Gives every field of Settings its start-up default. Called once at program start.
void SetDefaultSettings();

// Full path of the settings file: the running program's directory followed by Brenvik.ini.
std::string ConfigFilePath();

// True when a file (not a directory) exists at ConfigFilePath().
bool ConfigFileExists();

// Reads `settings` from the settings file at `path`. Returns false at once, touching nothing and
// reporting nothing, when nothing stands at the path. Missing or unusable keys take their
// defaults and are no failure. Anything at the path that cannot be read as a settings file (no
// permission, a directory, a FIFO) and any failure while reading is reported through `sink`
// (ReportError: "Exception while reading from config file ...") and gives false, leaving
// `settings` as it was. The file's bytes are read once and every field is taken from them.
bool LoadConfigFile(const std::string& path, TSettings& settings, ReportSink& sink);
// LoadConfigFile of ConfigFilePath() into Settings, reporting to BoundReportSink().
bool LoadConfig();

// Writes `settings` to the settings file at `path`, key by key as the profile functions do,
// creating the file as needed, in one batch (platform::WritePrivateProfileStrings): on POSIX one
// replacement of the file. The keys set by hand, which no window shows (section Files, and
// EmptyLines and TrailingBlanks of section Indent), are not written: a save leaves them in the
// file as they stand, so what was set there by hand stays. On a refused write reports it through
// `sink` (ReportError: "Exception while writing to config file ...", naming the file and the
// reason) and returns false; the file then keeps its old content (on POSIX; on Windows the keys
// written before the refused one stay).
bool SaveConfigFile(const std::string& path, const TSettings& settings, ReportSink& sink);
// SaveConfigFile of Settings to ConfigFilePath(), reporting to BoundReportSink().
bool SaveConfig();

// The integer rule of the settings file: leading blanks skipped; decimal with optional sign in
// 32-bit range; or one of the prefixes "$", "x", "X", "0x", "0X" and hex digits, taken as a 32-bit
// two's-complement pattern. Anything else fails. Returns true and sets `value` on success.
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t default_value);

// The text of a line-end setting as the settings file holds it: "CRLF", "LF" or "Keep".
std::string_view LineEndText(TLineEnd line_end);
// The same for the other keys set by hand: "Indent" or "Empty", "Keep" or "Remove", "Format" or
// "Keep".
std::string_view EmptyLinesText(TEmptyLines empty_lines);
std::string_view TrailingBlanksText(TTrailingBlanks trailing_blanks);
std::string_view ControllerLinesText(TControllerLines controller_lines);

// ---- The keys one by one ----------------------------------------------------------------------

// The keys of TSettings, numbered: SpacingOperators, IndentWidth, the eight capitalization keys in
// the order of kCapCategories, LineEnd, Backup, ControllerLines, EmptyLines, TrailingBlanks.
// brenvik takes each key of a file from the nearest settings file that sets it.
inline constexpr std::size_t kSettingsKeyCount = 15;
using TSettingsKeySet = std::bitset<kSettingsKeyCount>;
inline constexpr std::size_t kSettingsKeyIndentWidth = 1;
inline constexpr std::size_t kSettingsKeyLineEnd = 10;
inline constexpr std::size_t kSettingsKeyBackup = 11;
inline constexpr std::size_t kSettingsKeyTrailingBlanks = 14;

struct TSettingsKeyName {
  std::string_view section;
  std::string_view key;
};
// The section and key of key number `index`.
TSettingsKeyName SettingsKeyName(std::size_t index);
// The value of key number `index` in `settings`, as the settings file holds it.
std::string SettingsKeyText(const TSettings& settings, std::size_t index);
// Sets key number `index` of `to` to its value in `from`.
void CopySettingsKey(const TSettings& from, TSettings& to, std::size_t index);

// A settings file read key by key: which keys it sets, and brenvik's keys of section Files.
struct TSettingsFileKeys {
  TSettings settings;                  // the keys it sets; the others at their start-up defaults
  TSettingsKeySet set;                 // the keys it sets to a value of the key
  TSettingsKeySet unusable;            // the keys it sets to a value that is none of the key's
  bool root = false;                   // [Files] Root, not zero: no settings file above counts
  std::optional<std::string> exclude;  // [Files] Exclude as written, when it is there
};

// The reason LoadConfigFileKeys gives when nothing stands at the path.
inline constexpr std::string_view kNoSettingsFile = "There is no such file";

// Reads the settings file at `path` key by key. Fails like LoadConfigFile, with the reason in the
// result (kNoSettingsFile when nothing stands at the path), and reports nothing.
platform::Status LoadConfigFileKeys(const std::string& path, TSettingsFileKeys& keys);

}  // namespace brenvik
