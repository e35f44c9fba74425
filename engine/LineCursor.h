// The lines of a text one at a time, as SplitLines cuts them (CR LF, a lone CR and a lone LF each
// end a line), without a list of lines: the formatter's loop over a file and the pairing's walks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace brenvik {

// True when `bytes` is already JoinLines(SplitLines(bytes)): every CR followed by LF, every LF
// preceded by CR, and a line end at the end unless empty.
bool IsInWrittenForm(std::string_view bytes);

// A copy goes on from where the original stands, so a look ahead is a copy. From the start of a
// text in its written form (CR LF after every line, the usual case for a file formatted before),
// a line costs one search for CR; otherwise, and from the middle of a text, the next CR and the
// next LF are each found once and kept until the lines pass them, so the text is searched once for
// each.
class LineCursor {
 public:
  // The lines of `bytes` from the line that starts at `from` on.
  explicit LineCursor(std::string_view bytes, std::size_t from = 0)
      : bytes_(bytes), written_form_(from == 0 && IsInWrittenForm(bytes)), pos_(from) {
    if (!written_form_) {
      next_cr_ = bytes.find('\r', from);
      next_lf_ = bytes.find('\n', from);
    }
  }

  // The next line, or false after the last.
  bool Next(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    if (written_form_) {
      const std::size_t end = bytes_.find('\r', pos_);
      line = bytes_.substr(pos_, end - pos_);
      pos_ = end + 2;
      return true;
    }
    if (next_cr_ < pos_) next_cr_ = bytes_.find('\r', pos_);
    if (next_lf_ < pos_) next_lf_ = bytes_.find('\n', pos_);
    const std::size_t end = std::min({next_cr_, next_lf_, bytes_.size()});
    line = bytes_.substr(pos_, end - pos_);
    pos_ = end;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return true;
  }

 private:
  std::string_view bytes_;
  bool written_form_;
  std::size_t pos_;
  std::size_t next_cr_ = std::string_view::npos;
  std::size_t next_lf_ = std::string_view::npos;
};

}  // namespace brenvik
