// POSIX implementations of the directory and path services, and of standard input and output
// read and written whole.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/Platform.h"
#include "platform/fd-posix.h"
#include "platform/fileops.h"

namespace brenvik::platform {

namespace {

// The kind from a full mode word; ListOpenDirectory needs it for file systems whose readdir gives
// no type. Devices, sockets and pipes fall through to kOther.
DirectoryEntry::Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return DirectoryEntry::kFile;
  if (S_ISDIR(mode)) return DirectoryEntry::kDirectory;
  if (S_ISLNK(mode)) return DirectoryEntry::kLink;
  return DirectoryEntry::kOther;
}

// An inode number is unique within one file system alone, so the device number goes with it.
FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The names in the open directory `folder` (which stays open), as ListDirectory gives them.
Status ListOpenDirectory(const os::File& folder, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  // The duplicate shares its read position with `folder`. An earlier listing may have left that at
  // the end, which is why the stream is rewound before the first read.
  const int own = ::fcntl(posix::Fd(folder), F_DUPFD_CLOEXEC, 0);  // closedir closes it
  if (own < 0) return Status::System(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own), ::closedir);
  if (!dir) {
    // close may change errno, so the reason is saved first. A failed fdopendir has not taken over
    // the descriptor, so it must be closed here.
    const int error = errno;
    ::close(own);
    return Status::System(error);
  }
  ::rewinddir(dir.get());
  for (;;) {
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // it is cleared before the call.
    errno = 0;
    const dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      if (errno != 0) {
        // The names read so far stay in `entries`, unsorted; callers must go by the status.
        return Status::System(errno);
      }
      break;
    }
    // This view points into the stream's own buffer, which the next readdir may overwrite; the
    // entry takes a copy.
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    entry.hidden = name.starts_with('.');
    switch (d->d_type) {
      case DT_REG:
        entry.kind = DirectoryEntry::kFile;
        break;
      case DT_DIR:
        entry.kind = DirectoryEntry::kDirectory;
        break;
      case DT_LNK:
        entry.kind = DirectoryEntry::kLink;
        break;
      case DT_UNKNOWN: {  // file systems that do not say: ask
        struct stat st;
        // AT_SYMLINK_NOFOLLOW describes a link itself, as d_type does. If the name has gone
        // meanwhile, the entry is still listed, with the kind it was created with.
        if (::fstatat(::dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
          entry.kind = KindOf(st.st_mode);
        }
        break;
      }
      default:
        entry.kind = DirectoryEntry::kOther;
        break;
    }
    entries.push_back(std::move(entry));
  }
  // readdir gives names in whatever order the file system keeps them; sorting by bytes makes
  // listings and walks repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return {};
}

// Walks the open folder `folder`, found at `path`, that the walk knows as `walked`.
void WalkFolder(const os::File& folder, const std::string& path,
                const std::shared_ptr<const WalkedFolder>& walked, DirectoryVisitor& visitor) {
  std::vector<DirectoryEntry> entries;
  // A folder that cannot be listed completely is reported and none of its names are visited; the
  // walk goes on with its siblings.
  if (const Status listed = ListOpenDirectory(folder, entries); !listed) {
    visitor.ListFailed(path, listed.message());
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string entry_path = JoinPath(path, entry.name);
    struct stat st;
    if (entry.kind == DirectoryEntry::kDirectory) {
      // A visitor that answers false skips the whole subtree, which is then not even opened.
      if (!visitor.EnterDirectory(entry_path, entry)) continue;
      // Inside this folder and never through a link: a link swapped in for the folder since it
      // was listed leads the walk nowhere.
      const os::File sub(::openat(posix::Fd(folder), entry.name.c_str(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub.valid() || ::fstat(posix::Fd(sub), &st) != 0) {
        // ELOOP and ENOTDIR mean that the name no longer stands for a plain folder, so the visitor
        // gets kNotAsListed instead of the system's text.
        const int error = errno;
        visitor.ListFailed(entry_path, error == ELOOP || error == ENOTDIR
                                           ? std::string(kNotAsListed)
                                           : SystemErrorText(error));
        continue;
      }
      // `sub` stays open until the recursion returns, so a walk holds one descriptor for each
      // level of depth. The new node points to its parent's, and shared ownership lets a visitor
      // keep a WalkedFile after the walk has moved on.
      WalkFolder(
          sub, entry_path,
          std::make_shared<const WalkedFolder>(WalkedFolder{entry.name, IdentityOf(st), walked}),
          visitor);
    } else {
      // The id starts out empty and stays so if the lookup below fails; the entry is handed to the
      // visitor either way.
      WalkedFile file{entry_path, walked, entry.name, {}};
      // Which file stands there now; one that is gone by the time it is opened is reported then.
      if (::fstatat(posix::Fd(folder), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        file.id = IdentityOf(st);
      }
      visitor.Entry(file, entry);
    }
  }
}

}  // namespace

// A link at `path` itself is followed, as there is no O_NOFOLLOW. Clearing here too leaves the
// list empty when the open fails.
Status ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const os::File folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return Status::System(errno);
  return ListOpenDirectory(folder, entries);
}

// Walks depth first and returns when done; problems reach the caller through ListFailed alone. The
// root's node has no parent and carries the whole root path as its name.
void WalkDirectory(const std::string& root, DirectoryVisitor& visitor) {
  // The root as its path leads, as the user named it.
  const os::File folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!folder.valid() || ::fstat(posix::Fd(folder), &st) != 0) {
    visitor.ListFailed(root, SystemErrorText(errno));
    return;
  }
  WalkFolder(folder, root,
             std::make_shared<const WalkedFolder>(WalkedFolder{root, IdentityOf(st), nullptr}),
             visitor);
}

// stat follows links, so a link to a folder counts. A failed lookup, for instance for lack of
// permission, also gives false.
bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "." is dropped, so a walk from "." reports "a.src" and not "./a.src". "src/" and "a" give
// "src/a" with no second slash.
std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir == ".") return std::string(name);
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Works on the text alone: the path need not exist and links are not resolved, so ".." after a
// link may differ from RealPath. In "/home/u", "../b/./c" gives "/home/b/c". Empty when the
// current folder cannot be read.
std::string AbsolutePath(const std::string& path) {
  std::string joined;
  if (!path.starts_with('/')) {
    std::string cwd(4096, '\0');
    // ERANGE means the buffer is too small: 4096 bytes become 8192, and so on.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return std::string();
      cwd.resize(cwd.size() * 2);
    }
    joined = cwd.c_str();
    joined += '/';
  }
  joined += path;
  // The names one by one: "." and empty ones dropped, ".." taking away the one before.
  std::vector<std::string_view> names;
  // `rest` and the collected names are views into `joined`, which must not change from here on.
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // ".." at the root stays there: "/../a" gives "/a".
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  std::string full;
  for (const std::string_view name : names) {
    full += '/';
    full += name;
  }
  return full.empty() ? "/" : full;
}

// Expects a path as AbsolutePath gives it: "/a/b" gives "/a", "/a" gives "/", and "/" gives
// nothing. A trailing slash would count as a separator, so "/a/" gives "/a".
std::string ParentPath(const std::string& full_path) {
  if (full_path.size() <= 1) return std::string();  // "/" or nothing
  const std::size_t slash = full_path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : full_path.substr(0, slash);
}

// realpath allocates its result with malloc, hence std::free as the deleter. A path that does not
// resolve gives an empty string.
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

Status ReadStandardInput(ByteBlock& bytes) {
  // A file redirected to standard input says its size: one block of that size then does.
  struct stat st;
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The descriptor may already stand inside the file: at 200 of 1000 bytes, 800 are left and 801
    // are reserved.
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    const off_t left = at >= 0 && at < st.st_size ? st.st_size - at : 0;
    // The extra byte leaves room for the read that finds the end, without doubling the block. The
    // result may be ignored, as the loop reserves for itself.
    bytes.Reserve(static_cast<std::size_t>(left) + 1);
  }
  for (;;) {
    if (bytes.room() == 0 && !bytes.Reserve(1)) {  // doubles the block
      return Status::System(ENOMEM);
    }
    const ssize_t n = ::read(STDIN_FILENO, bytes.end(), bytes.room());
    // `room` is above zero here, so zero bytes read can only mean the end of the input.
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::System(errno);
    }
    bytes.Grow(static_cast<std::size_t>(n));
  }
}

// Makes one successful read, which may bring less than `room`. Success with `got` at zero means
// the end, provided `room` is not zero; on an error `got` is zero too.
Status ReadStandardInputSome(char* into, std::size_t room, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, into, room);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return {};
    }
    if (errno != EINTR) return Status::System(errno);
  }
}

namespace {
// write may take part of the bytes, as pipes do, so the rest is offered again until none is left.
// After an error, some bytes may already be out.
Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::System(errno);  // EPIPE: "Broken pipe"
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}
}  // namespace

Status WriteStandardOutput(std::string_view bytes) {
  // Writing nothing succeeds even when standard output was closed.
  if (StandardOutputWasClosed() && !bytes.empty()) return Status::System(EBADF);
  return WriteAll(STDOUT_FILENO, bytes);
}

Status WriteStandardError(std::string_view bytes) { return WriteAll(STDERR_FILENO, bytes); }

// True for "prog < a > a", where writing would change the file being read. Terminals and pipes are
// not regular files and give false, as does a failed fstat.
bool StandardInputIsOutput() {
  struct stat in, out;
  return ::fstat(STDIN_FILENO, &in) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
         S_ISREG(in.st_mode) && S_ISREG(out.st_mode) && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

}  // namespace brenvik::platform
