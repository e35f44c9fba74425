// The patterns of [Files] Exclude: the gitignore syntax that matters for a robot archive, without
// libgit2 (which has no matcher of its own to lend). Patterns are separated by blanks; each is
// matched against a path relative to the folder of the settings file that sets it, names
// separated by "/":
//   *  any run of characters but "/";  ?  one character but "/";  [abc] [a-z] [!a]  one of a set;
//   ** as a whole name: any number of names ("**/x", "a/**/b", "a/**");  \x  x itself;
//   a trailing "/": folders only;  a "/" at the start or inside: anchored at the settings file's
//   folder, else the name is matched at any depth;  a leading "!": takes the path back in.
// The last pattern that matches decides, and what lies in an excluded folder stays excluded, as
// in git. Letter case counts, as in git on Linux.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brenvik {

class ExcludePatterns {
 public:
  explicit ExcludePatterns(std::string_view text);

  // Whether `relative` (a folder when `is_directory`) is excluded; `pattern` is then the pattern
  // that excludes it or its folder.
  bool Excludes(std::string_view relative, bool is_directory, std::string& pattern) const;

 private:
  struct Pattern {
    std::string text;  // as written
    std::string glob;  // without "!", the leading and the trailing "/"
    bool negated = false;
    bool folders_only = false;
    bool anchored = false;
  };
  // The last pattern that matches `path`, or nullptr.
  const Pattern* Decides(std::string_view path, bool is_directory) const;

  std::vector<Pattern> patterns_;
};

// Whether `text` matches the glob `pattern` (*, ?, [...], **, \ as above).
bool GlobMatches(std::string_view pattern, std::string_view text);

}  // namespace brenvik
