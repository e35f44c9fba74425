// Git through libgit2: GitIgnore, where git_ignore_path_is_ignored asks the repository's own
// rules the way `git check-ignore --no-index` does, and ChangedLines (cmd/GitChanges.h), git's
// diff of a file against a commit.
//
// The program loads libgit2 itself, the first time a walk meets a work tree. Linked to the
// program, the library and the fifteen it brings with it would be loaded at every start (some
// 10 ms, more than formatting a small file takes), for standard input and single files too; and
// its start reads the system's TLS certificates (some 20 ms). The Windows build loads the
// libgit2.dll beside the program the same way (scripts/libgit2-mingw.sh builds it).
//
// libgit2 names paths with "/" on every system; the walk names them with the system's delimiter
// (GitPath turns one into the other).
#include <git2.h>

#include <algorithm>
#include <vector>

#include "cmd/GitChanges.h"
#include "cmd/GitIgnore.h"
#include "platform/Platform.h"

namespace brenvik {

namespace {

// The calls of libgit2 that the rules take, once the library is loaded.
struct LibGit2 {
  decltype(&git_libgit2_init) init = nullptr;
  decltype(&git_libgit2_shutdown) shutdown = nullptr;
  decltype(&git_libgit2_opts) opts = nullptr;
  decltype(&git_error_last) error_last = nullptr;
  decltype(&git_buf_dispose) buf_dispose = nullptr;
  decltype(&git_repository_open_ext) repository_open_ext = nullptr;
  decltype(&git_repository_free) repository_free = nullptr;
  decltype(&git_repository_workdir) repository_workdir = nullptr;
  decltype(&git_repository_item_path) repository_item_path = nullptr;
  decltype(&git_repository_config_snapshot) repository_config_snapshot = nullptr;
  decltype(&git_config_get_path) config_get_path = nullptr;
  decltype(&git_config_free) config_free = nullptr;
  decltype(&git_ignore_path_is_ignored) ignore_path_is_ignored = nullptr;
  decltype(&git_revparse_single) revparse_single = nullptr;
  decltype(&git_object_peel) object_peel = nullptr;
  decltype(&git_object_free) object_free = nullptr;
  decltype(&git_diff_blob_to_buffer) diff_blob_to_buffer = nullptr;
  std::string failure;  // why the library could not be loaded; empty once it is
};

template <typename Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(platform::SharedLibraryFunction(library, name));
  return call != nullptr;
}

// libgit2, loaded once (by the name the build was linked against) and kept to the end.
const LibGit2& Git() {
  static const LibGit2 git = [] {
    LibGit2 g;
    void* library = nullptr;
    const platform::Status loaded = platform::OpenSharedLibrary(BRENVIK_LIBGIT2, library);
    if (!loaded) {
      g.failure = loaded.message();
    } else if (!(Find(library, "git_libgit2_init", g.init) &&
                 Find(library, "git_libgit2_shutdown", g.shutdown) &&
                 Find(library, "git_libgit2_opts", g.opts) &&
                 Find(library, "git_error_last", g.error_last) &&
                 Find(library, "git_buf_dispose", g.buf_dispose) &&
                 Find(library, "git_repository_open_ext", g.repository_open_ext) &&
                 Find(library, "git_repository_free", g.repository_free) &&
                 Find(library, "git_repository_workdir", g.repository_workdir) &&
                 Find(library, "git_repository_item_path", g.repository_item_path) &&
                 Find(library, "git_repository_config_snapshot", g.repository_config_snapshot) &&
                 Find(library, "git_config_get_path", g.config_get_path) &&
                 Find(library, "git_config_free", g.config_free) &&
                 Find(library, "git_ignore_path_is_ignored", g.ignore_path_is_ignored) &&
                 Find(library, "git_revparse_single", g.revparse_single) &&
                 Find(library, "git_object_peel", g.object_peel) &&
                 Find(library, "git_object_free", g.object_free) &&
                 Find(library, "git_diff_blob_to_buffer", g.diff_blob_to_buffer))) {
      g.failure = BRENVIK_LIBGIT2 " lacks a function brenvik calls";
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

// A git_buf's text, the buffer released.
std::string Take(git_buf& buf) {
  std::string text = buf.ptr != nullptr ? std::string(buf.ptr, buf.size) : std::string();
  Git().buf_dispose(&buf);
  return text;
}

// Whether the file of ignore rules at `path` can be read: absent (no rules), or a regular file
// that opens for reading. libgit2 opens such a file without looking at what it is, and takes one
// it cannot open or read as absent: a FIFO there would hold the walk for ever, and rules that
// cannot be read would let it format what they exclude. So each is looked at first, opened
// without waiting for a writer, and anything else than a readable file is an error.
bool CheckRulesFile(const std::string& path, std::string& error) {
  std::string bytes;
  const platform::Status read = platform::ReadFileBytes(path, bytes);
  if (read || platform::IsNotFound(read)) return true;
  error = "cannot read git's ignore rules " + platform::EscapeForDisplay(path) + ": " +
          read.message() + "; the folder is skipped";
  return false;
}

// `path` with "/" between its names, as libgit2 names paths.
std::string GitPath(std::string path) {
  std::replace(path.begin(), path.end(), platform::kPathDelimiter, '/');
  return path;
}

bool IsDelimiter(char c) {
  return platform::kDirectoryDelimiters.find(c) != std::string_view::npos;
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

struct GitIgnore::Impl {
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
                platform::EscapeForDisplay(top) +
                "' (another user owns it); to trust it, as for git: git config --global --add "
                "safe.directory " +
                platform::EscapeForDisplay(top);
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
    if (!CheckTreeRules(*repo, dir, top, base, error)) return false;
    trees.push_back({dir, std::move(base), std::move(repo)});
    return true;
  }

  // Checks the files of rules that libgit2 reads for every path in the work tree of `repo`
  // (CheckRulesFile), before the first is asked about: the repository's info/exclude, the
  // user's excludes file (core.excludesFile, or git/ignore in the XDG configuration folder), and
  // the .gitignore of each folder from the top `top` down to `dir` (`base` below the top).
  static bool CheckTreeRules(git_repository& repo, const std::string& dir, const std::string& top,
                             const std::string& base, std::string& error) {
    git_buf info = {};
    if (Git().repository_item_path(&info, &repo, GIT_REPOSITORY_ITEM_INFO) < 0) {
      error = "cannot read the git repository: " + LastGitError();
      return false;
    }
    if (!CheckRulesFile(platform::JoinPath(Take(info), "exclude"), error)) return false;
    if (!CheckExcludesFile(repo, error)) return false;
    // The folders above `dir` by their full names, `dir` itself as the walk names it.
    std::string folder = top;  // ends with "/"
    for (std::size_t at = 0; at < base.size(); ++at) {
      if (!CheckRulesFile(folder + ".gitignore", error)) return false;
      const std::size_t end = std::min(base.find('/', at), base.size());
      folder += base.substr(at, end - at) + "/";
      at = end;
    }
    return CheckRulesFile(platform::JoinPath(dir, ".gitignore"), error);
  }

  // The user's excludes file, where libgit2 looks for it: core.excludesFile ("~/" standing for
  // the home folder), or else the first of the XDG configuration folders that holds git/ignore.
  static bool CheckExcludesFile(git_repository& repo, std::string& error) {
    git_config* config = nullptr;
    if (Git().repository_config_snapshot(&config, &repo) < 0) {
      error = "cannot read the git configuration: " + LastGitError();
      return false;
    }
    git_buf path = {};
    const int result = Git().config_get_path(&path, config, "core.excludesFile");
    Git().config_free(config);
    if (result == 0) return CheckRulesFile(Take(path), error);
    Git().buf_dispose(&path);
    if (result != GIT_ENOTFOUND) {
      error = "cannot read the git configuration: " + LastGitError();
      return false;
    }
    git_buf folders = {};
    if (Git().opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, &folders) < 0) {
      error = "cannot read the git configuration: " + LastGitError();
      return false;
    }
    const std::string list = Take(folders);
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t end = std::min(list.find(GIT_PATH_LIST_SEPARATOR, at), list.size());
      if (end > at) {
        const std::string file = platform::JoinPath(list.substr(at, end - at), "ignore");
        if (platform::NameExists(file)) return CheckRulesFile(file, error);
      }
      at = end + 1;
    }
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
    const std::string real = GitPath(platform::RealPath(dir)) + "/";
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
        if (IsDelimiter(inside.front())) {
          inside.erase(0, 1);
        } else if (!IsDelimiter(tree->prefix.back())) {
          continue;  // "a/bc" is not below "a/b"
        }
        return &*tree;
      }
    }
    return nullptr;
  }
};

GitIgnore::GitIgnore() : impl_(std::make_unique<Impl>()) {}

GitIgnore::~GitIgnore() = default;

bool GitIgnore::Available() { return true; }

bool GitIgnore::BeginTree(const std::string& root, std::string& error) {
  impl_->trees.clear();
  return impl_->Open(root, true, error);
}

bool GitIgnore::EnterDirectory(const std::string& dir, std::string& error) {
  const std::size_t trees = impl_->trees.size();
  if (platform::NameExists(platform::JoinPath(dir, ".git")) && !impl_->Open(dir, false, error)) {
    return false;
  }
  if (impl_->trees.size() > trees) return true;  // a work tree of its own, its rules checked
  std::string inside;
  if (impl_->TreeOf(dir, inside) == nullptr) return true;  // no work tree, no rules
  return CheckRulesFile(platform::JoinPath(dir, ".gitignore"), error);
}

bool GitIgnore::IsIgnored(const std::string& path, bool is_directory, bool& ignored,
                          std::string& error) {
  ignored = false;
  std::string inside;
  const Tree* tree = impl_->TreeOf(path, inside);
  if (tree == nullptr) return true;
  std::string relative = tree->base.empty() ? GitPath(inside) : tree->base + "/" + GitPath(inside);
  if (is_directory) relative += '/';  // so that rules for directories ("build/") apply
  int answer = 0;
  if (Git().ignore_path_is_ignored(&answer, tree->repo.get(), relative.c_str()) < 0) {
    error = "cannot read git's ignore rules: " + LastGitError();
    return false;
  }
  ignored = answer == 1;
  return true;
}

namespace {

struct ObjectFree {
  void operator()(git_object* object) const { Git().object_free(object); }
};
using Object = std::unique_ptr<git_object, ObjectFree>;

}  // namespace

bool ChangedLines(const std::string& path, std::string_view bytes, const std::string& rev,
                  std::vector<LineRange>& lines, std::string& error) {
  lines.clear();
  const LibGit2& git = Git();
  if (!git.failure.empty()) {
    error = "--changed: cannot read the git repository: " + git.failure;
    return false;
  }
  // Started once for the run, and left started: each start reads the system's certificates.
  static const int started = git.init();
  if (started < 0) {
    error = "--changed: cannot read the git repository: " + LastGitError();
    return false;
  }
  const std::string full = platform::AbsolutePath(path);
  const std::string dir = platform::ParentPath(full);
  git_repository* opened = nullptr;
  if (git.repository_open_ext(&opened, dir.c_str(), 0, nullptr) < 0) {
    error = "--changed: not in a git work tree that can be read: " + LastGitError();
    return false;
  }
  const Repository repo(opened);
  const char* workdir = git.repository_workdir(repo.get());
  // The work tree's path comes with its links resolved; so must the file's folder.
  const std::string folder = GitPath(platform::RealPath(dir)) + "/";
  if (workdir == nullptr || !folder.starts_with(workdir)) {
    error = "--changed: not in a git work tree";
    return false;
  }
  const std::string relative =
      folder.substr(std::string_view(workdir).size()) + GitPath(full.substr(dir.size() + 1));
  // The commit first: a name that is none is an error, a file the commit lacks is new.
  git_object* commit = nullptr;
  if (git.revparse_single(&commit, repo.get(), (rev + "^{commit}").c_str()) < 0) {
    error = "--changed: " + platform::EscapeForDisplay(rev) + " names no commit: " + LastGitError();
    return false;
  }
  const Object commit_held(commit);
  git_object* found = nullptr;
  const int looked = git.revparse_single(&found, repo.get(), (rev + ":" + relative).c_str());
  const Object held(found);
  git_object* blob = nullptr;
  if (looked == GIT_ENOTFOUND ||
      (looked == 0 && git.object_peel(&blob, found, GIT_OBJECT_BLOB) < 0)) {
    const std::size_t count = CountLines(bytes);
    if (count > 0) lines.push_back({1, count});
    return true;
  }
  if (looked < 0) {
    error = "--changed: cannot read " + platform::EscapeForDisplay(relative) + " in " +
            platform::EscapeForDisplay(rev) + ": " + LastGitError();
    return false;
  }
  const Object blob_held(blob);
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.context_lines = 0;
  // Each hunk's lines of the new text; a hunk that only removes lines has none.
  const auto hunk = [](const git_diff_delta*, const git_diff_hunk* h, void* payload) -> int {
    auto& ranges = *static_cast<std::vector<LineRange>*>(payload);
    if (h->new_lines > 0) {
      const auto first = static_cast<std::size_t>(h->new_start);
      ranges.push_back({first, first + static_cast<std::size_t>(h->new_lines) - 1});
    }
    return 0;
  };
  if (git.diff_blob_to_buffer(reinterpret_cast<const git_blob*>(blob), relative.c_str(),
                              bytes.data(), bytes.size(), relative.c_str(), &options, nullptr,
                              nullptr, hunk, nullptr, &lines) < 0) {
    error =
        "--changed: cannot compare " + platform::EscapeForDisplay(relative) + ": " + LastGitError();
    return false;
  }
  return true;
}

}  // namespace brenvik
