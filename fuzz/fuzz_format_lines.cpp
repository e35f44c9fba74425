// Fuzzer: the whole line pipeline (FormatLines) under fuzzed settings and text. It must not
// crash or hang, and it keeps the number of lines. The diagnostics of the text's structure are
// the same twice over, name lines inside the file, and leave the formatted text as it is. With
// spacing off and every mode None only the front of each line changes (or nothing, in a protected
// region); with any settings the comment of a line (from its first ";") keeps its bytes apart from
// letter case.
//
// Input: 10 bytes of settings (spacing, indent width as a signed byte, eight modes including
// the out-of-range value 3), then the file's bytes. Shorter inputs are text under the defaults.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/CapCategories.h"
#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"
#include "engine/WordTables.h"
#include "platform/Platform.h"

namespace {

using namespace brenvik;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TSettings settings;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size >= 10) {
    settings.SpacingOperators = (data[0] & 1) != 0;
    settings.IndentWidth = static_cast<std::int8_t>(data[1]);
    for (std::size_t i = 0; i < kCapCategories.size(); ++i) {
      settings.*kCapCategories[i].field = static_cast<CapitalizationMode>(data[2 + i] % 4);
    }
    text.remove_prefix(10);
  }
  const bool all_none = std::none_of(
      kCapCategories.begin(), kCapCategories.end(), [&settings](const CapCategory& category) {
        const CapitalizationMode mode = settings.*category.field;
        return mode == CapitalizationMode::Uppercase || mode == CapitalizationMode::Lowercase;
      });

  const std::vector<std::string> input = SplitLines(text);
  std::vector<std::string> lines = input;
  FormatLines(lines, settings);
  Check(lines.size() == input.size(), "the number of lines is kept");

  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view in = input[i];
    std::string_view out = lines[i];
    // The file's byte-order mark stays in front of the first line, which is formatted without it.
    if (i == 0 && in.starts_with(ByteOrderMark)) {
      Check(out.starts_with(ByteOrderMark), "the byte-order mark is kept");
      in.remove_prefix(ByteOrderMark.size());
      out.remove_prefix(ByteOrderMark.size());
    }
    Check(out.find_first_of("\r\n") == std::string::npos, "no line end inside a line");
    std::size_t start = 0;
    while (start < in.size() && IsBlankOrControl(in[start])) ++start;
    const std::string_view rest = in.substr(start);
    if (!settings.SpacingOperators && all_none) {
      Check(out.size() >= rest.size() && out.ends_with(rest), "only the front changes");
      Check(out == in || out.find_first_not_of(' ') >= out.size() - rest.size(),
            "the front is blanks, or the line is as read");
    }
    // The comment: from the first ";" of the line to its end. Spacing may put a blank in
    // front of it; the comment keeps every byte, except that a ";FOLD" or ";ENDFOLD" that opens
    // it as a whole word is a keyword and may change its letter case.
    const std::size_t semicolon = rest.find(';');
    if (semicolon != std::string_view::npos) {
      const std::string_view comment = rest.substr(semicolon);
      Check(out.size() >= comment.size(), "the comment is kept");
      const std::string_view kept = out.substr(out.size() - comment.size());
      const std::string word = FirstWord(comment);
      const bool fold =
          platform::IsEqualText(word, ";fold") || platform::IsEqualText(word, ";endfold");
      const std::size_t from = fold ? word.size() : 0;
      Check(kept.substr(from) == comment.substr(from), "the comment keeps its text");
      Check(platform::IsEqualText(kept.substr(0, from), comment.substr(0, from)),
            "a fold word keeps its letters");
    }
  }

  struct Collected final : DiagnosticSink {
    std::vector<std::string> told;
    std::size_t lines = 0;
    void Report(const Diagnostic& d) override {
      Check(d.line >= 1 && d.line <= lines, "a diagnostic's line is in the file");
      Check(d.other_line <= lines, "a diagnostic's other line is in the file or none");
      Check(!d.code.empty() && !d.message.empty(), "a diagnostic has a code and a message");
      told.push_back(std::to_string(d.line) + " " + std::to_string(d.other_line) + " " +
                     std::string(d.code) + " " + d.message);
    }
  };
  struct Text final : ByteSink {
    std::string text;
    void Write(std::string_view bytes) override { text.append(bytes); }
  };
  // FormatText counts the lines as the file format cuts them: a lone byte-order mark is one.
  const std::size_t line_count = std::max<std::size_t>(input.size(), text == ByteOrderMark ? 1 : 0);
  Collected first, second;
  first.lines = second.lines = line_count;
  Text with, without;
  FormatText(text, settings, with, {}, {.diagnostics = &first});
  FormatText(text, settings, without);
  CheckStructure(text, settings, SourceKind::kProgram, second);
  Check(first.told == second.told, "the same diagnostics for the same text");
  Check(with.text == without.text, "diagnostics change nothing of the text");
  return 0;
}
