// TGitIgnore on libgit2: git_ignore_path_is_ignored asks the repository's own rules, the way
// `git check-ignore --no-index` does.
#include <git2.h>

#include <vector>

#include "cmd/GitIgnore.h"
#include "platform/Platform.h"

namespace brenvik {

namespace {

struct RepositoryFree {
  void operator()(git_repository* repo) const { git_repository_free(repo); }
};
using Repository = std::unique_ptr<git_repository, RepositoryFree>;

std::string LastGitError() {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : "unknown libgit2 error";
}

// A work tree, as the walk meets it.
struct Tree {
  std::string prefix;  // the directory where the walk entered it, as the walk names it
  std::string base;    // that directory relative to the work tree's top ("" at the top)
  Repository repo;
};

}  // namespace

struct TGitIgnore::Impl {
  std::vector<Tree> trees;

  // Opens the repository at or above `dir` (`search`), or only one in `dir` itself. No
  // repository is no failure: `trees` is left as it is.
  bool Open(const std::string& dir, bool search, std::string& error) {
    git_repository* opened = nullptr;
    const int result = git_repository_open_ext(&opened, dir.c_str(),
                                               search ? 0 : GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    Repository repo(opened);
    if (result == GIT_ENOTFOUND) return true;
    if (result < 0) {
      error = "cannot read the git repository: " + LastGitError();
      return false;
    }
    const char* workdir = git_repository_workdir(repo.get());
    if (workdir == nullptr) return true;  // a bare repository has no files to ignore
    // The work tree's path comes with its links resolved; so must the directory's.
    const std::string top = workdir;  // ends with "/"
    const std::string real = platform::RealPath(dir) + "/";
    if (!real.starts_with(top)) return true;  // inside .git itself, say
    std::string base = real.substr(top.size());
    if (!base.empty()) base.pop_back();
    trees.push_back({dir, std::move(base), std::move(repo)});
    return true;
  }

  // The work tree `path` lies in: the one entered last on its way.
  const Tree* TreeOf(const std::string& path, std::string& inside) const {
    for (auto tree = trees.rbegin(); tree != trees.rend(); ++tree) {
      if (tree->prefix == ".") {
        inside = path;
        return &*tree;
      }
      if (path.size() > tree->prefix.size() && path.starts_with(tree->prefix)) {
        inside = path.substr(tree->prefix.size());
        if (inside.starts_with('/')) {
          inside.erase(0, 1);
        } else if (!tree->prefix.ends_with('/')) {
          continue;  // "a/bc" is not below "a/b"
        }
        return &*tree;
      }
    }
    return nullptr;
  }
};

TGitIgnore::TGitIgnore() : impl_(std::make_unique<Impl>()) { git_libgit2_init(); }

TGitIgnore::~TGitIgnore() {
  impl_.reset();
  git_libgit2_shutdown();
}

bool TGitIgnore::Available() { return true; }

bool TGitIgnore::BeginTree(const std::string& root, std::string& error) {
  impl_->trees.clear();
  return impl_->Open(root, true, error);
}

bool TGitIgnore::EnterDirectory(const std::string& dir, std::string& error) {
  if (!platform::NameExists(platform::JoinPath(dir, ".git"))) return true;
  return impl_->Open(dir, false, error);
}

bool TGitIgnore::IsIgnored(const std::string& path, bool is_directory) {
  std::string inside;
  const Tree* tree = impl_->TreeOf(path, inside);
  if (tree == nullptr) return false;
  std::string relative = tree->base.empty() ? inside : tree->base + "/" + inside;
  if (is_directory) relative += '/';  // so that rules for directories ("build/") apply
  int ignored = 0;
  return git_ignore_path_is_ignored(&ignored, tree->repo.get(), relative.c_str()) == 0 &&
         ignored == 1;
}

}  // namespace brenvik
