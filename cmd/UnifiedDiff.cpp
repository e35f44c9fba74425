#include "cmd/UnifiedDiff.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace brenvik {

namespace {

// The end of the line that starts at `at`, its line end included (CR LF, a lone CR or a lone LF;
// none at the end of the text).
std::size_t LineEnd(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
  if (at == text.size()) return at;
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
}

std::size_t CountLines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (text.empty() || text.ends_with('\n') ? 0 : 1);
}

// A run of lines that ends where both texts end a diff line (an LF on both sides), or at the end:
// the smallest stretch that can be shown on its own. With where it starts in both texts and in
// diff's line numbers.
struct Group {
  std::size_t old_at = 0, new_at = 0;      // offsets of its start
  std::size_t old_end = 0, new_end = 0;    // offsets of its end
  std::size_t old_line = 1, new_line = 1;  // diff line numbers of its start
  bool changed = false;
};

// The groups of two texts, one after the other.
class Groups {
 public:
  Groups(std::string_view before, std::string_view after) : before_(before), after_(after) {}
  // The groups from `from` on.
  Groups(std::string_view before, std::string_view after, const Group& from)
      : before_(before),
        after_(after),
        old_at_(from.old_at),
        new_at_(from.new_at),
        old_line_(from.old_line),
        new_line_(from.new_line) {}

  bool Next(Group& group) {
    if (old_at_ >= before_.size() && new_at_ >= after_.size()) return false;
    std::size_t o = old_at_, n = new_at_;
    for (;;) {
      if (o >= before_.size() || n >= after_.size()) {
        // One text ends before the other (only texts the formatter did not make): the rest of
        // both is one group.
        o = before_.size();
        n = after_.size();
        break;
      }
      o = LineEnd(before_, o);
      n = LineEnd(after_, n);
      if (before_[o - 1] == '\n' && after_[n - 1] == '\n') break;
    }
    group.old_at = old_at_;
    group.new_at = new_at_;
    group.old_end = o;
    group.new_end = n;
    group.old_line = old_line_;
    group.new_line = new_line_;
    group.changed = before_.substr(old_at_, o - old_at_) != after_.substr(new_at_, n - new_at_);
    old_line_ += CountLines(before_.substr(old_at_, o - old_at_));
    new_line_ += CountLines(after_.substr(new_at_, n - new_at_));
    old_at_ = o;
    new_at_ = n;
    return true;
  }

 private:
  std::string_view before_, after_;
  std::size_t old_at_ = 0, new_at_ = 0;
  std::size_t old_line_ = 1, new_line_ = 1;
};

// Collects the diff's text and hands it on in pieces. The last piece goes on with Flush, never
// from the destructor: a write that throws (a reader of the diff that has gone) would be tried
// again while that exception is under way, and end the program.
class Output {
 public:
  explicit Output(const std::function<void(std::string_view)>& write) : write_(write) {}
  void Put(std::string_view text) {
    if (buffer_.size() + text.size() > kPiece) Flush();
    if (text.size() >= kPiece) {
      write_(text);
    } else {
      buffer_.append(text);
    }
  }
  // Every diff line of `text` behind `mark`, with the note diff gives a last line without LF.
  void Lines(char mark, std::string_view text) {
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      Put(std::string_view(&mark, 1));
      if (end == std::string_view::npos) {
        Put(text);
        Put("\n\\ No newline at end of file\n");
        return;
      }
      Put(text.substr(0, end + 1));
      text.remove_prefix(end + 1);
    }
  }
  void Flush() {
    if (!buffer_.empty()) write_(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  const std::function<void(std::string_view)>& write_;
  std::string buffer_;
};

// "-3,2", or "-3" for one line; an empty range names the line before it.
std::string Range(char sign, std::size_t first, std::size_t count) {
  std::string text(1, sign);
  text += std::to_string(count == 0 ? first - 1 : first);
  if (count != 1) {
    text += ',';
    text += std::to_string(count);
  }
  return text;
}

}  // namespace

void WriteUnifiedDiff(std::string_view before, std::string_view after, std::string_view path,
                      const std::function<void(std::string_view)>& write, int context) {
  if (before == after) return;
  Output out(write);
  out.Put("--- a/");
  out.Put(path);
  out.Put("\n+++ b/");
  out.Put(path);
  out.Put("\n");

  // Prints the hunk from `first` to `last` (groups, both included): its header, its unchanged
  // groups as context, each run of changed groups as all its old lines, then all its new ones.
  const auto hunk = [&](const Group& first, const Group& last) {
    out.Put("@@ " +
            Range('-', first.old_line,
                  CountLines(before.substr(first.old_at, last.old_end - first.old_at))) +
            " " +
            Range('+', first.new_line,
                  CountLines(after.substr(first.new_at, last.new_end - first.new_at))) +
            " @@\n");
    Groups groups(before.substr(0, last.old_end), after.substr(0, last.new_end), first);
    Group group;
    std::size_t run_old = 0, run_new = 0;  // the start of a run of changed groups under way
    bool in_run = false;
    const auto end_run = [&](std::size_t old_end, std::size_t new_end) {
      if (!in_run) return;
      out.Lines('-', before.substr(run_old, old_end - run_old));
      out.Lines('+', after.substr(run_new, new_end - run_new));
      in_run = false;
    };
    while (groups.Next(group)) {
      if (group.changed) {
        if (!in_run) {
          run_old = group.old_at;
          run_new = group.new_at;
          in_run = true;
        }
        continue;
      }
      end_run(group.old_at, group.new_at);
      out.Lines(' ', before.substr(group.old_at, group.old_end - group.old_at));
    }
    end_run(last.old_end, last.new_end);
  };

  // One pass over the groups: a hunk starts `context` unchanged groups before a change and ends
  // `context` after the last change that follows the one before within two contexts.
  const std::size_t around = static_cast<std::size_t>(std::max(context, 0));
  std::deque<Group> before_change;  // the last unchanged groups, for the next hunk's start
  std::vector<Group> after_change;  // unchanged groups since the last change of the open hunk
  Group first, last_change, group;
  bool open = false;
  Groups groups(before, after);
  while (groups.Next(group)) {
    if (group.changed) {
      if (!open) {
        first = before_change.empty() ? group : before_change.front();
        open = true;
      }
      last_change = group;
      after_change.clear();
      before_change.clear();
      continue;
    }
    if (open) {
      after_change.push_back(group);
      if (after_change.size() > 2 * around) {
        hunk(first, around == 0 ? last_change : after_change[around - 1]);
        open = false;
      }
    }
    before_change.push_back(group);
    if (before_change.size() > around) before_change.pop_front();
  }
  if (open) {
    const std::size_t trailing = std::min(after_change.size(), around);
    hunk(first, trailing == 0 ? last_change : after_change[trailing - 1]);
  }
  out.Flush();
}

std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view path,
                        int context) {
  std::string diff;
  WriteUnifiedDiff(
      before, after, path, [&diff](std::string_view piece) { diff.append(piece); }, context);
  return diff;
}

}  // namespace brenvik
