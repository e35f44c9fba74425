#include "cmd/UnifiedDiff.h"

#include <algorithm>
#include <vector>

namespace brenvik {

namespace {

// The lines of a text as the formatter cuts them, each with its line end: CR LF, a lone CR or a
// lone LF; the last one may have none.
std::vector<std::string_view> FormatterLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A run of lines that ends where both texts end a diff line (an LF on both sides), or at the end:
// the smallest stretch that can be shown on its own.
struct Group {
  std::string_view before, after;
  bool changed() const { return before != after; }
};

std::vector<Group> Groups(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> old_lines = FormatterLines(before);
  const std::vector<std::string_view> new_lines = FormatterLines(after);
  std::vector<Group> groups;
  std::size_t old_at = 0, new_at = 0;  // where the group under way starts
  std::size_t old_end = 0, new_end = 0;
  const std::size_t pairs = std::min(old_lines.size(), new_lines.size());
  for (std::size_t i = 0; i < pairs; ++i) {
    old_end += old_lines[i].size();
    new_end += new_lines[i].size();
    if (old_lines[i].ends_with('\n') && new_lines[i].ends_with('\n')) {
      groups.push_back(
          {before.substr(old_at, old_end - old_at), after.substr(new_at, new_end - new_at)});
      old_at = old_end;
      new_at = new_end;
    }
  }
  // The rest (line counts only differ for texts the formatter did not make) is one group.
  if (old_at < before.size() || new_at < after.size()) {
    groups.push_back({before.substr(old_at), after.substr(new_at)});
  }
  return groups;
}

std::size_t CountLines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) +
         (text.empty() || text.ends_with('\n') ? 0 : 1);
}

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

// Every diff line of `text` behind `mark`, with the note diff gives a last line without LF.
void AppendLines(std::string& out, char mark, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out += mark;
    if (end == std::string_view::npos) {
      out.append(text);
      out += "\n\\ No newline at end of file\n";
      return;
    }
    out.append(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view path,
                        int context) {
  if (before == after) return std::string();
  const std::vector<Group> groups = Groups(before, after);
  const std::size_t n = groups.size();
  const std::size_t around = static_cast<std::size_t>(std::max(context, 0));

  std::string out = "--- a/" + std::string(path) + "\n+++ b/" + std::string(path) + "\n";
  std::size_t old_line = 1, new_line = 1;  // diff line numbers at the start of group `next`
  std::size_t next = 0;
  const auto advance = [&](std::size_t to) {
    for (; next < to; ++next) {
      old_line += CountLines(groups[next].before);
      new_line += CountLines(groups[next].after);
    }
  };
  for (std::size_t i = 0; i < n;) {
    if (!groups[i].changed()) {
      ++i;
      continue;
    }
    // A hunk: from `around` groups before the change to `around` groups after the last change
    // that lies closer than two contexts to the one before.
    const std::size_t first = i >= around ? i - around : 0;
    std::size_t last_change = i;
    for (std::size_t j = i + 1; j < n && j <= last_change + 2 * around; ++j) {
      if (groups[j].changed()) last_change = j;
    }
    const std::size_t end = std::min(n, last_change + around + 1);
    advance(first);
    std::size_t old_count = 0, new_count = 0;
    std::string body;
    for (std::size_t j = first; j < end;) {
      if (!groups[j].changed()) {
        old_count += CountLines(groups[j].before);
        new_count += CountLines(groups[j].after);
        AppendLines(body, ' ', groups[j].before);
        ++j;
        continue;
      }
      // A run of changed groups: all its old lines, then all its new ones, as diff shows them.
      std::size_t run_end = j;
      while (run_end < end && groups[run_end].changed()) ++run_end;
      for (std::size_t k = j; k < run_end; ++k) {
        old_count += CountLines(groups[k].before);
        AppendLines(body, '-', groups[k].before);
      }
      for (std::size_t k = j; k < run_end; ++k) {
        new_count += CountLines(groups[k].after);
        AppendLines(body, '+', groups[k].after);
      }
      j = run_end;
    }
    out +=
        "@@ " + Range('-', old_line, old_count) + " " + Range('+', new_line, new_count) + " @@\n";
    out += body;
    i = end;
  }
  return out;
}

}  // namespace brenvik
