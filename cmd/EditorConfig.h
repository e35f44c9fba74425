// The .editorconfig properties brenvik takes for a file, read through libeditorconfig (Debian
// libeditorconfig-dev): indent_size (tab_width where indent_size is "tab") for IndentWidth,
// end_of_line (crlf, lf) for LineEnd, trim_trailing_whitespace for TrailingBlanks. A build
// without the library (the Windows build) reads none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/U_Config.h"

namespace brenvik {

// The name of the files the properties are read from.
inline constexpr std::string_view kEditorConfigName = ".editorconfig";

struct EditorConfig {
  std::optional<std::int32_t> indent_width;
  std::optional<TLineEnd> line_end;
  std::optional<TTrailingBlanks> trailing_blanks;
};

// Whether this build reads .editorconfig files at all.
bool EditorConfigAvailable();

// The properties for the file at the absolute path `path` (which need not exist), from the
// .editorconfig files of its folder and the folders above it. False, with the file at fault in
// `where` and the reason in `error`, when one of them cannot be read. Values that are none of a
// property's are left out.
bool ReadEditorConfig(const std::string& path, EditorConfig& config, std::string& where,
                      std::string& error);

}  // namespace brenvik
