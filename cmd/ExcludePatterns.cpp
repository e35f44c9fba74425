/*
 * Splits a blank-separated list into patterns once, then answers for each path whether they
 * exclude it. Excludes tests the folders on the way from the top down, then the path itself, and
 * for each asks Decides, which searches the patterns from last to first. GlobMatches does the
 * comparing, with SetMatches for bracketed sets. The pattern list is not changed after
 * construction.
 */
#include "cmd/ExcludePatterns.h"

namespace brenvik {

namespace {

// Matches a set "[...]" at the start of `pattern` against `c`; sets `length` to the set's length
// with its brackets. False with length 0 when the "[" opens no set (it is then a character).
bool SetMatches(std::string_view pattern, char c, std::size_t& length, bool& matched) {
  std::size_t i = 1;
  const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negated) ++i;
  matched = false;
  bool first = true;
  // A "]" in first place is a member and does not close the set: "[]a]" matches "]" or "a".
  for (; i < pattern.size() && (first || pattern[i] != ']'); ++i, first = false) {
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    // A "-" just before the closing "]" is no range, so "[a-]" matches "a" or "-".
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 2;
    }
    if (low <= c && c <= high) matched = true;
  }
  if (i >= pattern.size()) {
    length = 0;
    return false;
  }
  length = i + 1;
  matched = matched != negated;
  return true;
}

}  // namespace

// Consumes both texts from the front, one character at a time; at a star it calls itself for the
// rest of the pattern at each possible end of the star's run.
bool GlobMatches(std::string_view pattern, std::string_view text) {
  while (!pattern.empty()) {
    const char p = pattern.front();
    if (p == '*') {
      const bool double_star = pattern.starts_with("**");
      if (double_star && pattern.size() == 2) return true;  // "**" at the end: everything
      if (double_star && pattern.starts_with("**/")) {
        // Any number of whole names, none too.
        const std::string_view rest = pattern.substr(3);
        if (GlobMatches(rest, text)) return true;
        for (std::size_t i = 0; i < text.size(); ++i) {
          if (text[i] == '/' && GlobMatches(rest, text.substr(i + 1))) return true;
        }
        return false;
      }
      const std::string_view rest = pattern.substr(double_star ? 2 : 1);
      for (std::size_t i = 0; i <= text.size(); ++i) {
        if (GlobMatches(rest, text.substr(i))) return true;
        if (i < text.size() && text[i] == '/') return false;
      }
      return false;
    }
    if (text.empty()) return false;
    const char t = text.front();
    std::size_t used = 1;
    if (p == '?') {
      if (t == '/') return false;
    } else if (p == '[') {
      bool matched = false;
      std::size_t length = 0;
      if (SetMatches(pattern, t, length, matched)) {
        // Even a negated set such as "[!a]" must not match "/".
        if (!matched || t == '/') return false;
        used = length;
      } else if (t != '[') {
        return false;
      }
    } else if (p == '\\' && pattern.size() > 1) {
      if (pattern[1] != t) return false;
      used = 2;
    } else if (p != t) {
      return false;
    }
    pattern.remove_prefix(used);
    text.remove_prefix(1);
  }
  return text.empty();
}

ExcludePatterns::ExcludePatterns(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = text.find_first_of(" \t");
    Pattern pattern;
    pattern.text = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    std::string_view glob = pattern.text;
    // The order of stripping matters: "!/build/" becomes the glob "build", negated, for folders
    // only and anchored.
    if (glob.starts_with('!')) {
      pattern.negated = true;
      glob.remove_prefix(1);
    }
    if (glob.ends_with('/')) {
      pattern.folders_only = true;
      glob.remove_suffix(1);
    }
    if (glob.starts_with('/')) {
      pattern.anchored = true;
      glob.remove_prefix(1);
    }
    // The trailing "/" is gone by now, so "build/" stays unanchored while "docs/build" is
    // anchored.
    if (glob.find('/') != std::string_view::npos) pattern.anchored = true;
    // A pattern such as "!" or "/" has nothing left to match and is dropped.
    if (glob.empty()) continue;
    pattern.glob = glob;
    patterns_.push_back(std::move(pattern));
  }
}

// The pointer returned points into patterns_ and is valid only as long as this object.
const ExcludePatterns::Pattern* ExcludePatterns::Decides(std::string_view path,
                                                         bool is_directory) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->folders_only && !is_directory) continue;
    if (GlobMatches(it->glob, it->anchored ? path : name)) return &*it;
  }
  return nullptr;
}

bool ExcludePatterns::Excludes(std::string_view relative, bool is_directory,
                               std::string& pattern) const {
  // Each folder on the way first: what an excluded folder holds stays excluded.
  for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
       slash = relative.find('/', slash + 1)) {
    // With "build !build/keep.src", the path "build/keep.src" is excluded here through "build",
    // before the negated pattern is tried.
    const Pattern* decides = Decides(relative.substr(0, slash), true);
    if (decides != nullptr && !decides->negated) {
      pattern = decides->text;
      return true;
    }
  }
  const Pattern* decides = Decides(relative, is_directory);
  if (decides == nullptr || decides->negated) return false;
  pattern = decides->text;
  return true;
}

}  // namespace brenvik
