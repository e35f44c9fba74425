// The outline of a text: its lines read by ShapeReader, paired as the indentation pairs them.
#include "engine/Outline.h"

#include "engine/LineFormatter.h"
#include "engine/WordTables.h"
#include "platform/casemap.h"

namespace brenvik {
namespace {

bool IsNameByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}

// The words of a line's code part, up to its comment; a word is a run of name bytes.
std::vector<std::string_view> CodeWords(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ';') break;
    if (!IsNameByte(line[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < line.size() && IsNameByte(line[at])) ++at;
    words.push_back(line.substr(start, at - start));
  }
  return words;
}

bool Is(std::string_view word, std::string_view text) { return platform::IsEqualText(word, text); }

std::string FoldTitle(std::string_view line) {
  std::size_t at = line.find(';');
  at = at == std::string_view::npos ? line.size() : at + FoldOpener.size();
  std::string_view title = line.substr(std::min(at, line.size()));
  title = title.substr(0, title.find(";%"));
  while (!title.empty() && (title.front() == ' ' || title.front() == '\t')) title.remove_prefix(1);
  while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) title.remove_suffix(1);
  return std::string(title);
}

// A routine line's head and name: [GLOBAL] DEF name(, [GLOBAL] DEFFCT type name(, DEFDAT name.
bool ReadRoutine(std::string_view line, Outline::Routine& routine) {
  std::vector<std::string_view> words = CodeWords(line);
  std::size_t at = 0;
  if (at < words.size() && Is(words[at], GlobalWord)) {
    routine.global = true;
    ++at;
  }
  if (at >= words.size()) return false;
  routine.head = std::string(words[at]);
  std::size_t name = at + 1;
  if (Is(words[at], "DEFFCT")) {
    name = at + 2;
  } else if (Is(words[at], "DEFDAT")) {
    for (std::size_t i = at + 2; i < words.size(); ++i) routine.global |= Is(words[i], "PUBLIC");
  } else if (!Is(words[at], "DEF")) {
    return false;
  }
  if (name >= words.size()) return false;
  routine.name = std::string(words[name]);
  return true;
}

// A declaration line of a data file: [GLOBAL] [DECL] [CONST] type name, or SIGNAL/STRUC/ENUM
// name.
bool ReadDeclaration(std::string_view line, Outline::Declaration& declaration) {
  std::string_view code = line;
  while (!code.empty() && (code.front() == ' ' || code.front() == '\t')) code.remove_prefix(1);
  if (code.empty() || code.front() == '&' || code.front() == ';') return false;
  std::vector<std::string_view> words = CodeWords(code);
  std::size_t at = 0;
  if (at < words.size() && Is(words[at], GlobalWord)) {
    declaration.global = true;
    ++at;
  }
  if (at < words.size() && Is(words[at], "DECL")) ++at;
  if (at < words.size() && Is(words[at], "CONST")) ++at;
  if (at + 1 >= words.size()) return false;
  for (std::string_view not_a_type : {"DEFDAT", "ENDDAT", "IF", "FOR", "WHILE", "LOOP"}) {
    if (Is(words[at], not_a_type)) return false;
  }
  // "name = value" without a type is an assignment, not a declaration.
  const std::size_t after_type = code.find(words[at]) + words[at].size();
  const std::size_t next = code.find_first_not_of(" \t", after_type);
  if (next == std::string_view::npos || !IsNameByte(code[next])) return false;
  declaration.type = std::string(words[at]);
  declaration.name = std::string(words[at + 1]);
  return true;
}

}  // namespace

Outline OutlineOf(std::string_view bytes, const TSettings& settings, SourceKind kind) {
  Outline outline;
  const ShapeReader reader(settings.SpacingOperators);
  RegionState regions;
  struct Open {
    std::size_t line;
    std::size_t routine;  // index in outline.routines + 1, or 0
  };
  std::vector<Open> blocks;
  std::vector<std::size_t> folds;  // indices in outline.blocks
  bool in_data = false;
  std::size_t number = 0;
  std::size_t start = 0;
  if (bytes.substr(0, ByteOrderMark.size()) == ByteOrderMark) start = ByteOrderMark.size();
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    start = end;
    // CR LF, a lone CR and a lone LF each end one line, as SplitLines reads them.
    if (start < bytes.size() && bytes[start] == '\r') ++start;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
    ++number;

    const bool in_region = regions.open;
    std::size_t blanks = 0;
    const unsigned shape = reader.Shape(line, in_region, blanks);
    regions.Take(shape);

    if (shape & kStartsRoutine) {
      // Every code block still open ends here, as the indentation ends them.
      for (const Open& open : blocks) {
        if (open.routine != 0) outline.routines[open.routine - 1].last = number - 1;
      }
      blocks.clear();
    }
    if ((shape & kBlockCloser) && !blocks.empty()) {
      const Open open = blocks.back();
      blocks.pop_back();
      const bool middle = (shape & kBlockOpener) != 0;
      outline.blocks.push_back({open.line, middle ? number - 1 : number, false, {}});
      if (open.routine != 0) outline.routines[open.routine - 1].last = number;
      if (middle) blocks.push_back({number, 0});
    } else if ((shape & kBlockOpener) && !(shape & kBlockCloser)) {
      Open open{number, 0};
      Outline::Routine routine;
      if ((shape & kStartsRoutine) && ReadRoutine(line, routine)) {
        routine.first = number;
        outline.routines.push_back(std::move(routine));
        open.routine = outline.routines.size();
      }
      blocks.push_back(open);
    }
    if (shape & kFoldOpener) {
      folds.push_back(outline.blocks.size());
      outline.blocks.push_back({number, 0, true, FoldTitle(line)});
    } else if ((shape & kFoldCloser) && !folds.empty()) {
      outline.blocks[folds.back()].last = number;
      folds.pop_back();
    }
    if (kind == SourceKind::kData) {
      if (shape & kDataOpener) {
        in_data = true;
      } else if (shape & kDataCloser) {
        in_data = false;
      } else if (in_data && !(shape & (kBlockOpener | kBlockCloser | kFoldOpener | kFoldCloser))) {
        Outline::Declaration declaration;
        if (ReadDeclaration(line, declaration)) {
          declaration.line = number;
          outline.declarations.push_back(std::move(declaration));
        }
      }
    }
  }
  for (Outline::Routine& routine : outline.routines) {
    if (routine.last == 0) routine.last = number;
  }
  // Folds left open reach to the end; code blocks left open are not folded.
  for (Outline::Block& block : outline.blocks) {
    if (block.fold && block.last == 0) block.last = number;
  }
  return outline;
}

}  // namespace brenvik
