// Git's ignore rules for the directories brenvik walks: what the work tree's .gitignore files,
// its .git/info/exclude and the user's core.excludesFile exclude, read through libgit2. A build
// without libgit2 (the Windows build) has no rules: IsIgnored is then always false.
#pragma once

#include <memory>
#include <string>

namespace brenvik {

class GitIgnore {
 public:
  GitIgnore();
  ~GitIgnore();
  GitIgnore(const GitIgnore&) = delete;
  GitIgnore& operator=(const GitIgnore&) = delete;

  // Whether this build reads git's rules at all.
  static bool Available();

  // Starts the rules for a walk of the directory `root` (as named on the command line): those of
  // the git work tree it lies in, if any. False with the reason in `error` when there is a
  // repository but it cannot be read (another user's, say, that git's safe.directory does not
  // name), or a file of rules that libgit2 would read for `root` cannot be read or is no regular
  // file (.gitignore from the top down, info/exclude, the user's excludes file): the folder is
  // then not to be walked, as its files may be ones the rules exclude.
  bool BeginTree(const std::string& root, std::string& error);
  // A directory below the root, before it is walked: a work tree of its own starts there when it
  // holds ".git" (a submodule, a repository inside another); its .gitignore is checked. False
  // like BeginTree.
  bool EnterDirectory(const std::string& dir, std::string& error);
  // Whether git's rules exclude `path` (below the root, as the walk names it), a directory when
  // `is_directory`: sets `ignored` (false outside any work tree). False with the reason in `error`
  // when libgit2 cannot say: the path may be one the rules exclude.
  bool IsIgnored(const std::string& path, bool is_directory, bool& ignored, std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brenvik
