// FormatSourceFile and what it is made of: the word tables of the indentation step, the source
// file format, the report sink, and the line loop with block level and case level.
#include "engine/U_Brenvik_KRL.h"

#include <algorithm>
#include <exception>

#include "engine/FastPipeline.h"
#include "engine/U_Basic.h"
#include "platform/Platform.h"

namespace brenvik {

const std::array<std::string_view, 23> Separators = {
    "(", ",", "-", "~", "*", "(", ")", "|", "{", "}", "\t", "[",
    "]", "<", ">", "=", "\"", "'", " ", ",", "?", ":", "+"};

const std::array<std::string_view, 11> BlockOpeners = {
    "def", "deffct", "DEFDAT", "if", "loop", "repeat", "for", ";fold", "switch", "while", "else"};
const std::array<std::string_view, 11> BlockClosers = {
    "endfor", "endif", "endwhile", "endloop", "end", "ENDDAT",
    ";endfold", "endfct", "endswitch", "else", "until"};
const std::array<std::string_view, 3> CaseOpeners = {"SWITCH", "case", "default"};
const std::array<std::string_view, 3> CaseClosers = {"case", "default", "endswitch"};

bool IsInList(std::string_view word, WordTable table) {
  return std::any_of(table.begin(), table.end(),
                     [word](std::string_view entry) { return IsEqualText(entry, word); });
}

std::string FirstWord(std::string_view line) {
  // IsInList of each one-character text in Separators, read from a table built from it.
  std::size_t end = 0;
  while (end < line.size() && !fast::IsSeparatorByte(static_cast<unsigned char>(line[end]))) ++end;
  return std::string(line.substr(0, end));
}

std::string Spaces(std::int32_t n) { return n > 0 ? std::string(n, ' ') : std::string(); }

// ---- Report sink ---------------------------------------------------------------------------

namespace {
ReportSink* g_sink = nullptr;
}  // namespace

void BindReportSink(ReportSink* sink) { g_sink = sink; }

void DebugLine(const std::string& text) {
  if (g_sink) g_sink->DebugLine(text);
}

void ErrorNotice(const std::string& text) {
  if (g_sink) g_sink->ErrorNotice(text);
}

namespace {

// Replaces each "%s" of `format`, in order, by the next argument.
std::string Format(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void ReportError(const std::string& message) {
  ErrorNotice(message);
  DebugLine("Error: " + message);
}

}  // namespace

// ---- Source files --------------------------------------------------------------------------

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(pos));
      break;
    }
    lines.emplace_back(bytes.substr(pos, end - pos));
    pos = end;
    if (pos < bytes.size() && bytes[pos] == '\r') ++pos;
    if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool LoadSourceFile(const std::string& path, std::vector<std::string>& lines) {
  DebugLine(Format("Debug: Open file \"%s\".", {path}));
  if (!platform::FileExists(path)) {
    ReportError(Format("File \"%s\" do not exist!", {path}));
    return false;
  }
  // Everything that goes wrong while the file is read is reported here, whatever its cause.
  std::string error;
  try {
    std::string bytes;
    if (platform::ReadFileBytes(path, bytes, error)) {
      lines = SplitLines(bytes);
      return true;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  lines.clear();
  ReportError(Format("Can not open file \"%s\". Message: %s", {path, error}));
  return false;
}

bool SaveSourceFile(const std::string& path, const std::vector<std::string>& lines) {
  DebugLine(Format("Debug: Save file \"%s\".", {path}));
  std::string error;
  try {
    if (platform::WriteFileBytes(path, JoinLines(lines), error)) return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  ReportError(Format("Can not save file \"%s\". Message: %s", {path, error}));
  return false;
}

// ---- The line pipeline ---------------------------------------------------------------------

std::string RewriteLine(std::string_view line, const TSettings& settings) {
  // Operator spacing and the eight keyword tables, fused (engine/FastPipeline.h).
  std::string text;
  fast::RewriteLineInto(line, settings, text);
  return text;
}

void FormatLines(std::vector<std::string>& lines, const TSettings& settings) {
  // Only a hand-edited settings file can hold a width outside the window's 0..100; limiting it
  // keeps every product below in 32 bits and stops a line from asking for gigabytes of blanks.
  const std::int32_t width = std::clamp<std::int32_t>(settings.IndentWidth, -100, 100);
  std::int32_t block_level = 0;
  std::int32_t case_level = 0;
  for (std::string& line : lines) {
    std::string text = RewriteLine(line, settings);
    std::size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
    text.erase(0, start);

    const std::string first_word = FirstWord(text);
    if (IsInList(first_word, BlockClosers)) --block_level;
    if (IsInList(first_word, CaseClosers)) case_level = std::max(case_level - 1, 0);
    // The block level moves by one per line, so it stays far inside 32 bits over any file that
    // fits in memory; the 64-bit product is exact and its clamped value equals the 32-bit one
    // wherever that does not overflow.
    const auto indent = [width](std::int32_t level) {
      const std::int64_t product = std::int64_t{width} * level;
      return Spaces(static_cast<std::int32_t>(std::clamp<std::int64_t>(product, INT32_MIN, INT32_MAX)));
    };
    line = indent(block_level) + indent(case_level) + text;
    if (IsInList(first_word, BlockOpeners)) ++block_level;
    if (IsInList(first_word, CaseOpeners)) ++case_level;
  }
}

// ---- FormatSourceFile ----------------------------------------------------------------------

void FormatSourceFile(const std::string& path) {
  std::vector<std::string> lines;
  if (!LoadSourceFile(path, lines)) return;
  if (!SaveSourceFile(path + "~", lines)) return;  // the file itself stays untouched
  DebugLine(Format("Debug: Process file \"%s\".", {path}));
  FormatLines(lines, Settings);
  SaveSourceFile(path, lines);  // reported inside; the backup holds the text as read
  DebugLine(Format("Debug: Done file \"%s\".", {path}));
}

}  // namespace brenvik
