// TGitIgnore on libgit2: git_ignore_path_is_ignored asks the repository's own rules, the way
// `git check-ignore --no-index` does.
//
// The program loads libgit2 itself, the first time a walk meets a work tree. Linked to the
// program, the library and the fifteen it brings with it would be loaded at every start (some
// 10 ms, more than formatting a small file takes), for standard input and single files too; and
// its start reads the system's TLS certificates (some 20 ms).
#include <dlfcn.h>
#include <git2.h>

#include <vector>

#include "cmd/GitIgnore.h"
#include "config/Report.h"
#include "platform/Platform.h"

namespace brenvik {

namespace {

// The calls of libgit2 that the rules take, once the library is loaded.
struct LibGit2 {
  decltype(&git_libgit2_init) init = nullptr;
  decltype(&git_libgit2_shutdown) shutdown = nullptr;
  decltype(&git_libgit2_opts) opts = nullptr;
  decltype(&git_error_last) error_last = nullptr;
  decltype(&git_repository_open_ext) repository_open_ext = nullptr;
  decltype(&git_repository_free) repository_free = nullptr;
  decltype(&git_repository_workdir) repository_workdir = nullptr;
  decltype(&git_ignore_path_is_ignored) ignore_path_is_ignored = nullptr;
  std::string failure;  // why the library could not be loaded; empty once it is
};

template <typename Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  return call != nullptr;
}

// libgit2, loaded once (by the name the build was linked against) and kept to the end.
const LibGit2& Git() {
  static const LibGit2 git = [] {
    LibGit2 g;
    void* library = ::dlopen(BRENVIK_LIBGIT2, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr ||
        !(Find(library, "git_libgit2_init", g.init) &&
          Find(library, "git_libgit2_shutdown", g.shutdown) &&
          Find(library, "git_libgit2_opts", g.opts) &&
          Find(library, "git_error_last", g.error_last) &&
          Find(library, "git_repository_open_ext", g.repository_open_ext) &&
          Find(library, "git_repository_free", g.repository_free) &&
          Find(library, "git_repository_workdir", g.repository_workdir) &&
          Find(library, "git_ignore_path_is_ignored", g.ignore_path_is_ignored))) {
      const char* why = ::dlerror();
      g.failure = why != nullptr ? why : BRENVIK_LIBGIT2 " could not be loaded";
    }
    return g;
  }();
  return git;
}

struct RepositoryFree {
  void operator()(git_repository* repo) const { Git().repository_free(repo); }
};
using Repository = std::unique_ptr<git_repository, RepositoryFree>;

std::string LastGitError() {
  const git_error* error = Git().error_last();
  return error != nullptr && error->message != nullptr ? error->message : "unknown libgit2 error";
}

// A work tree, as the walk meets it.
struct Tree {
  std::string prefix;  // the directory where the walk entered it, as the walk names it
  std::string base;    // that directory relative to the work tree's top ("" at the top)
  Repository repo;
};

// Whether a work tree may hold `dir`: ".git" (a directory, or the file of a linked work tree or
// submodule) stands in it or in a directory above it, along its path as given or with its links
// resolved. Where none does, no repository has a work tree there, and libgit2 is not asked.
bool MayBeInWorkTree(const std::string& dir) {
  for (std::string path : {platform::AbsolutePath(dir), platform::RealPath(dir)}) {
    while (!path.empty()) {
      if (platform::NameExists(platform::JoinPath(path, ".git"))) return true;
      path = platform::ParentPath(path);
    }
  }
  return false;
}

}  // namespace

struct TGitIgnore::Impl {
  std::vector<Tree> trees;
  // libgit2 starts only for a walk that meets a work tree: its start reads the system's TLS
  // certificates, which takes longer than formatting a small file.
  bool started = false;

  ~Impl() {
    trees.clear();
    if (started) Git().shutdown();
  }

  // Opens the repository at or above `dir` (`search`), or only one in `dir` itself. No
  // repository is no failure: `trees` is left as it is.
  bool Open(const std::string& dir, bool search, std::string& error) {
    if (search && !MayBeInWorkTree(dir)) return true;
    if (!started) {
      const LibGit2& git = Git();
      if (!git.failure.empty()) {
        error = "cannot read the git repository: " + git.failure;
        return false;
      }
      if (const int result = git.init(); result < 0) {
        error = "cannot read the git repository: " + LastGitError();
        return false;
      }
      started = true;
    }
    Repository repo;
    const int result = OpenRepository(dir, search, repo);
    if (result == GIT_ENOTFOUND || result == GIT_EOWNER) {
      // libgit2 refuses a repository that another user owns, unless git's safe.directory names
      // it, as git does; and where no safe.directory is set at all, libgit2 1.5 says "not found"
      // for that. Walked as no repository, the files its rules exclude would be formatted: so the
      // repository is looked for once more without that check, and one found there is refused
      // loudly, the way git refuses it.
      const std::string refusal = LastGitError();
      Repository unchecked;
      int enabled = 1;
      if (Git().opts(GIT_OPT_GET_OWNER_VALIDATION, &enabled) == 0 &&
          Git().opts(GIT_OPT_SET_OWNER_VALIDATION, 0) == 0) {
        OpenRepository(dir, search, unchecked);
        (void)Git().opts(GIT_OPT_SET_OWNER_VALIDATION, enabled);
      }
      std::string top, base;
      if (unchecked && WorkTreeOf(*unchecked, dir, top, base)) {
        top.pop_back();  // as git names it: without the "/" at the end
        error = "cannot read the git repository: detected dubious ownership in repository at '" +
                EscapeControlCharacters(top) +
                "' (another user owns it); to trust it, as for git: git config --global --add "
                "safe.directory " +
                EscapeControlCharacters(top);
        return false;
      }
      if (unchecked || result == GIT_ENOTFOUND) return true;  // bare, or no repository at all
      error = "cannot read the git repository: " + refusal;
      return false;
    }
    if (result < 0) {
      error = "cannot read the git repository: " + LastGitError();
      return false;
    }
    std::string top, base;
    if (!WorkTreeOf(*repo, dir, top, base)) return true;
    trees.push_back({dir, std::move(base), std::move(repo)});
    return true;
  }

  // Opens the repository for `dir` as Open says into `repo`; libgit2's result.
  static int OpenRepository(const std::string& dir, bool search, Repository& repo) {
    git_repository* opened = nullptr;
    const int result = Git().repository_open_ext(
        &opened, dir.c_str(), search ? 0 : GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    repo.reset(opened);
    return result;
  }

  // Whether `dir` lies in the work tree of `repo`: then `top` is the work tree's top (its links
  // resolved, with a "/" at the end) and `base` the directory relative to it ("" at the top).
  static bool WorkTreeOf(git_repository& repo, const std::string& dir, std::string& top,
                         std::string& base) {
    const char* workdir = Git().repository_workdir(&repo);
    if (workdir == nullptr) return false;  // a bare repository has no files to ignore
    // The work tree's path comes with its links resolved; so must the directory's.
    top = workdir;  // ends with "/"
    const std::string real = platform::RealPath(dir) + "/";
    if (!real.starts_with(top)) return false;  // inside .git itself, say
    base = real.substr(top.size());
    if (!base.empty()) base.pop_back();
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

TGitIgnore::TGitIgnore() : impl_(std::make_unique<Impl>()) {}

TGitIgnore::~TGitIgnore() = default;

bool TGitIgnore::Available() { return true; }

bool TGitIgnore::BeginTree(const std::string& root, std::string& error) {
  impl_->trees.clear();
  return impl_->Open(root, true, error);
}

bool TGitIgnore::EnterDirectory(const std::string& dir, std::string& error) {
  if (!platform::NameExists(platform::JoinPath(dir, ".git"))) return true;
  return impl_->Open(dir, false, error);
}

bool TGitIgnore::IsIgnored(const std::string& path, bool is_directory, bool& ignored,
                           std::string& error) {
  ignored = false;
  std::string inside;
  const Tree* tree = impl_->TreeOf(path, inside);
  if (tree == nullptr) return true;
  std::string relative = tree->base.empty() ? inside : tree->base + "/" + inside;
  if (is_directory) relative += '/';  // so that rules for directories ("build/") apply
  int answer = 0;
  if (Git().ignore_path_is_ignored(&answer, tree->repo.get(), relative.c_str()) < 0) {
    error = "cannot read git's ignore rules: " + LastGitError();
    return false;
  }
  ignored = answer == 1;
  return true;
}

}  // namespace brenvik
