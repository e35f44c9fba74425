// The text of a document open in an editor, as the language server holds it: the bytes the
// editor sent (UTF-8), their lines, and positions in the Language Server Protocol's terms (a line
// and a column counted in UTF-16 code units).
//
// The server keeps the editor's text as it comes and formats those bytes: the formatter changes
// only ASCII bytes (blanks, operators, the letter case of ASCII keywords) and moves every other
// byte as a whole, so a UTF-8 text stays valid UTF-8. A file in Windows-1252 on the disk reaches
// the server as the editor decoded it; the editor writes it back in its own encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik::lsp {

// A place in a document: `line` 0-based, `character` in UTF-16 code units from the line's start.
struct Position {
  std::size_t line = 0;
  std::size_t character = 0;
};

struct Range {
  Position start;
  Position end;
};

// A replacement of the text in `range` by `text`.
struct TextEdit {
  Range range;
  std::string text;
};

// The UTF-16 code units of UTF-8 `bytes`: one for each character below U+10000, two above. A byte
// that starts no valid sequence counts as one unit, so any bytes have a length.
std::size_t Utf16Length(std::string_view bytes);
// The byte offset in `line` of the UTF-16 column `character`: at the end of the line when it is
// past it; at the start of a character that `character` falls inside.
std::size_t ByteOffsetOfColumn(std::string_view line, std::size_t character);

class DocumentText {
 public:
  explicit DocumentText(std::string text = {});

  const std::string& text() const { return text_; }
  // Lines as the protocol counts them: CR LF, a lone CR and a lone LF each end one; the text
  // after the last line end is one more line, empty or not.
  std::size_t LineCount() const { return starts_.size(); }
  // Line `line` without its line end.
  std::string_view Line(std::size_t line) const;
  // The position just after the last character of line `line`.
  Position LineEnd(std::size_t line) const;
  // The byte offset of `position`, clamped to the text (a line past the last: the end; a column
  // past the line's end: the line's end).
  std::size_t Offset(Position position) const;
  // The document's first line end; "\n" when it has none.
  std::string_view LineEndText() const;

  // Replaces `range` with `text`.
  void Replace(Range range, std::string_view text);
  // Replaces the whole text.
  void Assign(std::string text);

 private:
  void FindLines();

  std::string text_;
  std::vector<std::size_t> starts_;  // byte offset of each line's start
};

// The edits that turn the lines of `document` into `formatted` (the formatter's result, one line
// for each line of the document, with any line ends). Only lines that differ get an edit, and of
// such a line only the bytes between what it shares at its start and at its end, so that a cursor
// on a line that only moves keeps its word. Line ends stay as the document has them. When the
// line counts differ, one edit covers the lines from the first difference to the last.
std::vector<TextEdit> LineEdits(const DocumentText& document,
                                const std::vector<std::string>& formatted);

// LineEdits made as the formatted lines come, one at a time, without holding them.
class LineEditCollector {
 public:
  explicit LineEditCollector(const DocumentText& document);
  // The next formatted line.
  void Line(std::string_view formatted);
  // LineEdits' edits, where the formatted lines were one for each line of the document; with
  // `rest_as_read`, the document's lines past those given count as formatted as they stand.
  // Nothing when the lines do not match so (the caller then makes LineEdits of them all).
  std::optional<std::vector<TextEdit>> Finish(bool rest_as_read);

 private:
  const DocumentText& document_;
  std::size_t next_ = 0;  // the number of formatted lines given
  std::vector<TextEdit> edits_;
};

}  // namespace brenvik::lsp
