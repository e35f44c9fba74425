// Fixed names and texts of Brenvik: product and version, the maker's credit and addresses, and
// the settings file's name, sections and keys (the keys of the eight capitalization categories
// stand in kCapCategories, config/CapCategories.h). Constants only.
#pragma once

#include <string_view>

#include "config/Version.h"

namespace brenvik {

inline constexpr std::string_view kProductName = "Brenvik";
inline constexpr std::string_view kVersion = BRENVIK_VERSION;  // project(VERSION) of the build
inline constexpr std::string_view kVersionText = "V" BRENVIK_VERSION;  // in banner and dialog
inline constexpr std::string_view kAuthorCredit = "(c) 2026 The Brenvik developers";
inline constexpr std::string_view kWebAddress = "https://brenvik.example.org";
inline constexpr std::string_view kEmailAddress = "brenvik@example.org";
inline constexpr std::string_view kMailSubject = "Brenvik_V" BRENVIK_VERSION;

inline constexpr std::string_view kConfigFileName = "Brenvik.ini";

// Sections of the settings file.
inline constexpr std::string_view kSectionSpacing = "Spacing";
inline constexpr std::string_view kSectionIndent = "Indent";
inline constexpr std::string_view kSectionCapitalization = "Capitalization";
inline constexpr std::string_view kSectionFiles = "Files";

// Keys of the first two sections. The Settings fields bear the same names.
inline constexpr std::string_view kKeySpacingOperators = "SpacingOperators";
inline constexpr std::string_view kKeyIndentWidth = "IndentWidth";
// Keys of section Files, read by every program and set by hand: the line end written, and
// whether the backup is written.
inline constexpr std::string_view kKeyLineEnd = "LineEnd";
inline constexpr std::string_view kKeyBackup = "Backup";
inline constexpr std::string_view kLineEndCRLF = "CRLF";
inline constexpr std::string_view kLineEndLF = "LF";
inline constexpr std::string_view kLineEndKeep = "Keep";
// What the controller writes itself (inline forms, a data file's declarations): formatted, or
// kept as read.
inline constexpr std::string_view kKeyControllerLines = "ControllerLines";
inline constexpr std::string_view kControllerLinesFormat = "Format";
inline constexpr std::string_view kControllerLinesKeep = "Keep";
// Keys of section Indent set by hand: whether an empty line gets the indentation blanks, and
// whether blanks and tabs at the end of a line stay.
inline constexpr std::string_view kKeyEmptyLines = "EmptyLines";
inline constexpr std::string_view kEmptyLinesIndent = "Indent";
inline constexpr std::string_view kEmptyLinesEmpty = "Empty";
inline constexpr std::string_view kKeyTrailingBlanks = "TrailingBlanks";
inline constexpr std::string_view kTrailingBlanksKeep = "Keep";
inline constexpr std::string_view kTrailingBlanksRemove = "Remove";
// Keys of section Files that only brenvik reads: a project's settings file that ends the looking
// upward (Root=1), and the paths its walks pass over (Exclude, gitignore patterns).
inline constexpr std::string_view kKeyRoot = "Root";
inline constexpr std::string_view kKeyExclude = "Exclude";

// Texts of the capitalization modes as written, and the texts recognised on reading
// (compared ignoring letter case).
inline constexpr std::string_view kCapModeNone = "None";
inline constexpr std::string_view kCapModeUppercase = "Uppercase";
inline constexpr std::string_view kCapModeLowercase = "Lowercase";
inline constexpr std::string_view kCapModeUppercaseRead = "UpperCase";
inline constexpr std::string_view kCapModeLowercaseRead = "LowerCase";

}  // namespace brenvik
