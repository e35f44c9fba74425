// .editorconfig through libeditorconfig.
#include "cmd/EditorConfig.h"

#include <editorconfig/editorconfig.h>

#include <memory>
#include <string_view>

namespace brenvik {

namespace {

// Lets the unique_ptr destroy the handle on each way out of ReadEditorConfig.
struct HandleFree {
  void operator()(void* handle) const { editorconfig_handle_destroy(handle); }
};

}  // namespace

bool EditorConfigAvailable() { return true; }

bool ReadEditorConfig(const std::string& path, EditorConfig& config, std::string& where,
                      std::string& error) {
  config = {};
  const std::unique_ptr<void, HandleFree> handle(editorconfig_handle_init());
  if (!handle) {
    where = path;
    error = "out of memory";
    return false;
  }
  // The result is 0 on success, the number of the line at fault when positive, and an error code
  // with its own message when negative.
  const int parsed = editorconfig_parse(path.c_str(), handle.get());
  if (parsed != 0) {
    const char* file = editorconfig_handle_get_err_file(handle.get());
    where = file != nullptr ? file : path;
    error = parsed > 0 ? "not readable as .editorconfig at line " + std::to_string(parsed)
                       : std::string(editorconfig_get_error_msg(parsed));
    return false;
  }
  std::optional<std::int32_t> indent_size, tab_width;
  bool indent_tab = false;
  const auto width = [](std::string_view text) -> std::optional<std::int32_t> {
    std::int32_t value = 0;
    // A width outside 0 to 100 counts as not given, so "101" leaves the optional empty.
    if (!TryStrToInt(text, value) || value < 0 || value > 100) return std::nullopt;
    return value;
  };
  const int count = editorconfig_handle_get_name_value_count(handle.get());
  for (int i = 0; i < count; ++i) {
    const char* name_text = nullptr;
    const char* value_text = nullptr;
    editorconfig_handle_get_name_value(handle.get(), i, &name_text, &value_text);
    if (name_text == nullptr || value_text == nullptr) continue;
    const std::string_view name = name_text, value = value_text;
    if (name == "indent_size") {
      // With "tab" the width comes from tab_width, which may stand before or after this property,
      // so the choice waits until the loop has ended.
      indent_tab = value == "tab";
      indent_size = width(value);
    } else if (name == "tab_width") {
      tab_width = width(value);
    } else if (name == "end_of_line") {
      // Another value, such as "cr", leaves line_end empty.
      if (value == "crlf") config.line_end = TLineEnd::CRLF;
      if (value == "lf") config.line_end = TLineEnd::LF;
    } else if (name == "trim_trailing_whitespace") {
      if (value == "true") config.trailing_blanks = TTrailingBlanks::Remove;
      if (value == "false") config.trailing_blanks = TTrailingBlanks::Keep;
    }
  }
  // indent_size "tab" with tab_width 4 gives 4; indent_size 2 with tab_width 8 gives 2. A
  // tab_width without any indent_size is not used.
  config.indent_width = indent_tab ? tab_width : indent_size;
  return true;
}

}  // namespace brenvik
