// The steps of fileops.h on POSIX systems: descriptors, flock, rename, fsync, and the file's mode,
// owner, group and extended attributes (access control lists among them on Linux).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "platform/fd-posix.h"
#include "platform/fileops.h"

namespace brenvik::platform::os {

using posix::Fd;

const std::string_view kNameDelimiters = "/";
const std::string_view kTextLineEnd = "\n";
const bool kTimesShowWritesAtOnce = true;
const std::string_view kWhyInPlace =
    "it has more than one link, or a new file cannot take its owner, group or attributes";

namespace {

constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

Status Errno() { return Status::System(errno); }

FileStatus StatusOf(const struct stat& st) {
  FileStatus status;
  status.kind = S_ISREG(st.st_mode)   ? FileStatus::kRegular
                : S_ISDIR(st.st_mode) ? FileStatus::kDirectory
                : S_ISLNK(st.st_mode) ? FileStatus::kLink
                                      : FileStatus::kOther;
  status.volume = static_cast<std::uint64_t>(st.st_dev);
  status.index = static_cast<std::uint64_t>(st.st_ino);
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.links = static_cast<std::uint64_t>(st.st_nlink);
  status.modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  status.changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
  status.mode = st.st_mode;
  status.owner = st.st_uid;
  status.group = st.st_gid;
  return status;
}

// The directory part of a path with its final "/" ("" for a bare name), the name after it, and
// the directory ("." for a bare name).
std::string DirectoryPrefix(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string DirectoryOf(const std::string& path) {
  const std::string prefix = DirectoryPrefix(path);
  return prefix.empty() ? "." : prefix;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool MineOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// Where a step looks a name up: inside the folder held (its descriptor, and the path's last part)
// or, without one, by the whole path from the working directory.
int FolderFd(const File* folder) noexcept { return folder != nullptr ? Fd(*folder) : AT_FDCWD; }
const char* NameIn(const std::string& path, const File* folder) noexcept {
  if (folder == nullptr) return path.c_str();
  const std::size_t slash = path.find_last_of('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// ---- Extended attributes

struct AttributeCopy {
  bool all = true;  // every extended attribute came over
  bool acl = true;  // the access control list came over, or there was none to bring
};

#if defined(__linux__)
// The access control list of a file is the extended attribute of this name on Linux, so copying
// the attributes copies the list without a library for it.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Reads a list or a value of unknown size: `call(buffer, size)` as flistxattr or fgetxattr. Most
// files have no attribute at all, or a short list: a first call into a buffer of some room
// answers those at once, without asking for the size first.
template <typename Call>
bool ReadAttributeBytes(Call&& call, std::string& bytes) {
  bytes.assign(256, '\0');
  if (const ssize_t got = call(bytes.data(), bytes.size()); got >= 0) {
    bytes.resize(static_cast<std::size_t>(got));
    return true;
  }
  if (errno != ERANGE) return false;
  for (;;) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return false;
    bytes.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = call(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown in between: ask again
  }
}

// Gives `to` the extended attributes of `from`: every one `from` has, and no access control list
// that `from` lacks (a new file inherits one from a directory's default list).
AttributeCopy CopyAttributes(int from, int to) {
  AttributeCopy copy;
  std::string list;
  if (!ReadAttributeBytes([from](char* b, std::size_t n) { return ::flistxattr(from, b, n); },
                          list)) {
    if (errno != ENOTSUP) copy.all = copy.acl = false;  // ENOTSUP: none on this file system
    list.clear();
  }
  bool has_acl = false;
  for (std::size_t pos = 0; pos < list.size();) {
    const std::string name = list.c_str() + pos;
    pos += name.size() + 1;
    std::string value;
    const bool ok =
        ReadAttributeBytes(
            [from, &name](char* b, std::size_t n) { return ::fgetxattr(from, name.c_str(), b, n); },
            value) &&
        ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0;
    if (name == kAccessAcl) {
      has_acl = true;
      copy.acl = ok;
    }
    copy.all = copy.all && ok;
  }
  if (!has_acl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    copy.all = copy.acl = false;
  }
  return copy;
}
#else
AttributeCopy CopyAttributes(int, int) { return {}; }
#endif

}  // namespace

// ---- Open files

void File::Reset(std::intptr_t handle) {
  if (valid()) ::close(Fd(*this));
  handle_ = handle;
}

Status File::Close() {
  const int fd = Fd(*this);
  handle_ = kInvalid;
  return ::close(fd) == 0 ? Status() : Errno();
}

Status Stat(const File& file, FileStatus& status) {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) return Errno();
  status = StatusOf(st);
  return {};
}

Error SizeOf(const File& file, std::uint64_t& size) noexcept {
  struct stat st;
  if (::fstat(Fd(file), &st) != 0) return errno;
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

Status Append(const File& file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(Fd(file), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (n == 0) return Status::System(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Error WriteAt(const File& file, const char* data, std::size_t size, std::uint64_t offset) noexcept {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pwrite(Fd(file), data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;  // a write that wrote nothing
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

Error ReadAt(const File& file, char* data, std::size_t size, std::uint64_t offset,
             std::size_t& got) noexcept {
  for (;;) {
    const ssize_t n = ::pread(Fd(file), data, size, static_cast<off_t>(offset));
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

Status ReadFromStart(const File& file, const FileStatus& status, std::string& bytes) {
  if (::lseek(Fd(file), 0, SEEK_SET) != 0) return Errno();
  return posix::ReadToEnd(Fd(file), status.size, bytes);
}

Status CopyInside(const File& from, const File& to, std::uint64_t size, bool& unsupported,
                  std::uint64_t& copied) {
  unsupported = false;
  copied = 0;
#if defined(__linux__)
  constexpr std::uint64_t kStartEvery = std::uint64_t{8} << 20;  // as a new file's writes
  loff_t in = 0, out = 0;  // offsets of their own: neither file's position moves
  while (static_cast<std::uint64_t>(in) < size) {
    const auto piece = static_cast<std::size_t>(std::min(size - in, kStartEvery));
    const ssize_t n = ::copy_file_range(Fd(from), &in, Fd(to), &out, piece, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (in == 0 &&
          (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
        unsupported = true;
        return {};
      }
      return Errno();
    }
    if (n == 0) break;  // `from` became shorter meanwhile: the caller sees it changed
    copied = static_cast<std::uint64_t>(out);
    StartFlush(to);
  }
  return {};
#else
  (void)from;
  (void)to;
  (void)size;
  copied = 0;
  unsupported = true;
  return {};
#endif
}

Error Truncate(const File& file, std::uint64_t size) noexcept {
  return ::ftruncate(Fd(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

Status Reserve(const File& file, std::uint64_t size) {
#if defined(__linux__)
  if (size == 0 || ::fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ||
      errno == EOPNOTSUPP || errno == ENOSYS) {
    return {};
  }
  return Errno();
#else
  (void)file;
  (void)size;
  return {};
#endif
}

void StartFlush(const File& file) {
#if defined(__linux__)
  ::sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
#endif
}

Error Flush(const File& file) noexcept { return ::fsync(Fd(file)) == 0 ? 0 : errno; }

EarlyFlush::~EarlyFlush() {
  if (thread_.joinable()) thread_.join();
}

Error EarlyFlush::Wait() {
  if (thread_.joinable()) thread_.join();
  return error_.load();
}

void EarlyFlush::Start(const File& file) {
  if (thread_.joinable()) {
    if (!done_) return;
    thread_.join();
  }
  done_ = false;
  const int fd = ::fcntl(Fd(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  // The thread takes no signal: an interruption is handled on the thread that registered the
  // steps it undoes. It inherits the mask it is started with.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    thread_ = std::thread([fd, this] {
      // The file's own handle is told of a failed write-back no more once this one was: the
      // error is kept for Wait.
      if (::fsync(fd) != 0) {
        Error none = 0;
        error_.compare_exchange_strong(none, errno);
      }
      ::close(fd);
      done_ = true;
    });
  } catch (const std::system_error&) {
    ::close(fd);  // no thread: the flush that must follow does it all
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void FlushAll(const std::vector<const File*>& files, std::vector<Error>& errors) {
  errors.assign(files.size(), 0);
  std::atomic<std::size_t> next{0};
  const auto flush = [&files, &errors, &next] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) errors[i] = Flush(*files[i]);
  };
  // A few flushes waiting at once are enough for the journal to take them together.
  constexpr std::size_t kMostHelpers = 7;
  std::vector<std::thread> helpers;
  if (files.size() > 1) {
    // The helpers take no signal: an interruption is handled on the thread that registered the
    // steps it undoes. They inherit the mask they are started with.
    sigset_t all, old;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
      while (helpers.size() < std::min(kMostHelpers, files.size() - 1)) helpers.emplace_back(flush);
    } catch (const std::system_error&) {
      // Fewer threads: the flushes still get done, on those there are.
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  flush();
  for (std::thread& helper : helpers) helper.join();
}

// ---- The file being rewritten

Status OpenSource(const std::string& path, File& file, bool& for_writing) {
  for_writing = false;
  struct stat st;
  return posix::OpenRegularFile(path, st, file);
}

Status Lock(const File& file, bool wait, bool& held_elsewhere) {
  held_elsewhere = false;
  for (;;) {
    if (::flock(Fd(file), wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    held_elsewhere = errno == EWOULDBLOCK;
    return Errno();
  }
}

bool FindNames(const std::string& path, const File& file, std::vector<std::string>& names) {
  // Symbolic link by symbolic link; a loop ends after 40 of them.
  names.assign(1, path);
  struct stat st;
  for (int hop = 0;; ++hop) {
    if (::lstat(names.back().c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) break;
    if (hop == 40) return false;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(names.back().c_str(), link.data(), link.size());
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    names.push_back(link.starts_with('/') ? link : DirectoryPrefix(names.back()) + link);
  }
  struct stat opened;
  return ::fstat(Fd(file), &opened) == 0 && SameInode(st, opened);
}

bool DeletePending(const File&) { return false; }  // a deleted file's name is gone at once

Status MayWrite(const std::string& path, const File* folder) {
  return ::faccessat(FolderFd(folder), NameIn(path, folder), W_OK, AT_EACCESS) == 0 ? Status()
                                                                                    : Errno();
}

Status MustWriteInPlace(const FileStatus& now, bool, bool& in_place) {
  in_place = now.links != 1;
  return {};
}

Status OpenInPlace(const std::string& path, bool, File& opened, const File* folder) {
  // Read too: what another program adds meanwhile is read back when the text is put back.
  opened.Reset(::openat(FolderFd(folder), NameIn(path, folder),
                        O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return opened.valid() ? Status() : Errno();
}

Error GiveSetIdBits(const File& file, const FileStatus& read) noexcept {
  if ((read.mode & kSetIdBits) == 0) return 0;
  return ::fchmod(Fd(file), read.mode & 07777) == 0 ? 0 : errno;
}

// ---- Files a walk found

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Status NotAsListed() { return Status::Failed(std::string(kNotAsListed)); }

}  // namespace

Status OpenWalkedFolder(const WalkedFolder& folder, File& opened) {
  std::vector<const WalkedFolder*> way;  // from the folder up to the root
  for (const WalkedFolder* step = &folder; step != nullptr; step = step->parent.get()) {
    way.push_back(step);
  }
  File current;
  for (auto step = way.rbegin(); step != way.rend(); ++step) {
    const WalkedFolder& at = **step;
    // The root is where its path leads, as the user named it; below it no link is followed.
    File next(at.parent == nullptr ? ::open(at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                   : ::openat(Fd(current), at.name.c_str(),
                                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return errno == ELOOP || errno == ENOTDIR ? NotAsListed() : Errno();
    struct stat st;
    if (::fstat(Fd(next), &st) != 0) return Errno();
    if (!(IdentityOf(st) == at.id)) return NotAsListed();
    current = std::move(next);
  }
  opened = std::move(current);
  return {};
}

Status OpenWalkedFile(const File& folder, const WalkedFile& file, bool as_listed, File& opened,
                      bool& for_writing) {
  for_writing = false;
  // A hard link made since to a file elsewhere has more than one link; a new file moved over the
  // file by another formatter has one.
  const auto expected = [&file, as_listed](const struct stat& st) {
    return S_ISREG(st.st_mode) && (as_listed ? IdentityOf(st) == file.id : st.st_nlink == 1);
  };
  // Looked at before it is opened, so that nothing but the file listed is opened (a FIFO swapped
  // in would let its writer go); and once more on the descriptor, for a swap in between.
  struct stat st;
  if (::fstatat(Fd(folder), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (!expected(st)) return NotAsListed();
  File next(::openat(Fd(folder), file.name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!next.valid()) return errno == ELOOP ? NotAsListed() : Errno();
  if (::fstat(Fd(next), &st) != 0) return Errno();
  if (!expected(st)) return NotAsListed();
  opened = std::move(next);
  return {};
}

// ---- New files

Status CreateExclusive(const std::string& name, NewFileUse use, File& file, const File* folder) {
  const mode_t mode = use == NewFileUse::kPlain ? 0666 : 0600;
  file.Reset(::openat(FolderFd(folder), NameIn(name, folder),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  return file.valid() ? Status() : Errno();
}

bool IsTaken(const Status& failure) { return failure.code() == EEXIST; }
bool IsNameTooLong(const Status& failure) { return failure.code() == ENAMETOOLONG; }

bool WriteInPlaceInstead(const Status& create_failure) {
  // A directory that cannot be written is one reason to write in place.
  return create_failure.code() == EACCES || create_failure.code() == EPERM;
}

Status GiveBackupMetadata(const File& from, const FileStatus& st, const File& to, bool owner_only) {
  // What it can of the file's metadata, but never more than the file granted: with a group other
  // than the file's, the group bits are cut to what the file gives everyone; without the file's
  // access control list (whose mask the group bits show), to nothing. Set-ID bits are not given
  // to a copy.
  const bool group = ::fchown(Fd(to), st.owner, st.group) == 0 ||
                     ::fchown(Fd(to), static_cast<uid_t>(-1), st.group) == 0;
  const AttributeCopy copy = CopyAttributes(Fd(from), Fd(to));
  mode_t mode = st.mode & 0777;
  const mode_t group_bits = (mode >> 3) & 07;
  const mode_t other_bits = mode & 07;
  if (owner_only) {
    mode &= 0700;
  } else if (!copy.acl) {
    mode &= 0707;
  } else if (!group) {
    mode = (mode & 0707) | ((group_bits & other_bits) << 3);
  }
  return ::fchmod(Fd(to), mode) == 0 ? Status() : Errno();
}

bool GiveRewriteMetadata(const File& from, const FileStatus& st, const File& to) {
  // The set-ID bits are given here to find out whether they can be; writing takes them away
  // again, and they are given once more after the last write. A new file is this process's, in
  // its group unless the folder hands down its own (set-group-ID): a file of those ids most
  // often needs no change of owner. The ids are those of the process when first asked, only a
  // guess: the status at the end decides, and the owner is changed after all where it differs.
  static const uid_t own_user = ::geteuid();
  static const gid_t own_group = ::getegid();
  const bool own_ids = st.owner == own_user && st.group == own_group;
  if (!own_ids && ::fchown(Fd(to), st.owner, st.group) != 0) return false;
  if (!CopyAttributes(Fd(from), Fd(to)).all) return false;
  const auto mode_and_check = [&st, &to] {
    // Last: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::fchmod(Fd(to), st.mode & 07777) != 0) return false;
    struct stat now;  // the system may drop bits without an error (set-group-ID)
    return ::fstat(Fd(to), &now) == 0 && now.st_uid == st.owner && now.st_gid == st.group &&
           (now.st_mode & 07777) == (st.mode & 07777);
  };
  if (mode_and_check()) return true;
  return own_ids && ::fchown(Fd(to), st.owner, st.group) == 0 && mode_and_check();
}

// ---- Names

Status StatName(const std::string& name, FileStatus& status, const File* folder) {
  struct stat st;
  if (::fstatat(FolderFd(folder), NameIn(name, folder), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Errno();
  }
  status = StatusOf(st);
  return {};
}

Status StatNameHeld(const std::string& name, FileStatus& status, File& held, const File* folder) {
  held.Reset();
#if defined(O_PATH)
  // A path descriptor: the entry itself (O_NOFOLLOW keeps a link a link), no open of its file.
  const int fd = ::openat(FolderFd(folder), NameIn(name, folder), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Errno();
    return StatName(name, status, folder);  // no descriptor left, say: the status alone
  }
  File path(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return StatName(name, status, folder);
  status = StatusOf(st);
  // Holds are a convenience: they must never take the descriptors a file needs.
  static const rlim_t kHoldBelow = [] {
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur / 2 : rlim_t{0};
  }();
  if (static_cast<rlim_t>(fd) < kHoldBelow) held = std::move(path);
  return {};
#else
  return StatName(name, status, folder);
#endif
}

bool NothingAt(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat da, db;
  return ::stat(DirectoryOf(a).c_str(), &da) == 0 && ::stat(DirectoryOf(b).c_str(), &db) == 0 &&
         SameInode(da, db);
}

bool SameEntry(const std::string& a, const std::string& b) {
  return NameOf(a) == NameOf(b) && SameDirectory(a, b);
}

Status Rename(const std::string& from, const std::string& to, const File* folder) {
  const int at = FolderFd(folder);
  return ::renameat(at, NameIn(from, folder), at, NameIn(to, folder)) == 0 ? Status() : Errno();
}

Status Replace(const std::string& from, const std::string& to, const File* folder) {
  return Rename(from, to, folder);
}

Status SyncDirectory(const std::string& dir, const File* folder) {
  File opened;
  if (folder == nullptr) opened.Reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const File& directory = folder != nullptr ? *folder : opened;
  if (directory.valid() && ::fsync(Fd(directory)) == 0) return {};
  return Errno();
}

bool FolderCannotBeFlushed(const Status& failure) {
  // EINVAL is what fsync says of an object that cannot be flushed; some network and FUSE file
  // systems say ENOTSUP (EOPNOTSUPP) or ENOSYS instead.
  const int code = failure.code();
  return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

bool FolderUnreadable(const Status& failure) { return failure.code() == EACCES; }

void RemoveName(const std::string& name, const File* folder) noexcept {
  ::unlinkat(FolderFd(folder), NameIn(name, folder), 0);
}

void RemoveNewFile(const File&, const std::string& name, const File* folder) noexcept {
  RemoveName(name, folder);
}

Status NotOpen() { return Status::System(EBADF); }
Status DirectoryInTheWay() { return Status::System(EISDIR); }
unsigned ProcessId() { return static_cast<unsigned>(::getpid()); }

std::size_t MostOpenFiles() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
  // RLIM_INFINITY is the largest value of its type.
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, SIZE_MAX));
}

bool IsOutOfFiles(const Status& failure) {
  return failure.code() == EMFILE || failure.code() == ENFILE;
}

// ---- The note and the backup beside it

Owned InspectOwnOrLongest(const std::string& path, std::optional<std::size_t>& longest,
                          const File* folder) {
  // A note is never opened: its name and owner say enough. (A name that cannot even be looked at
  // is no note: the backup beside it cannot be written either.)
  longest.reset();
  struct stat st;
  if (::fstatat(FolderFd(folder), NameIn(path, folder), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENAMETOOLONG) {
      const long max = folder != nullptr ? ::fpathconf(Fd(*folder), _PC_NAME_MAX)
                                         : ::pathconf(DirectoryOf(path).c_str(), _PC_NAME_MAX);
      longest = max > 0 ? static_cast<std::size_t>(max) : 255;
    }
    return Owned::kNothing;
  }
  if (!S_ISREG(st.st_mode)) return Owned::kNotRegular;
  return MineOrRoot(st) ? Owned::kMine : Owned::kOther;
}

Owned InspectOwn(const std::string& path, const File* folder) {
  std::optional<std::size_t> longest;
  return InspectOwnOrLongest(path, longest, folder);
}

Owned ReadOwn(const std::string& path, std::string& bytes, const File* folder) {
  // Only a regular file of this user (or root), which its status says before it is opened;
  // opened without following a link or waiting for a writer, in case something else stands there
  // by then.
  struct stat named;
  if (::fstatat(FolderFd(folder), NameIn(path, folder), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Owned::kNothing : Owned::kOther;
  }
  if (!S_ISREG(named.st_mode)) return Owned::kNotRegular;
  if (!MineOrRoot(named)) return Owned::kOther;
  File file(::openat(FolderFd(folder), NameIn(path, folder),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return Owned::kNothing;
    return errno == ELOOP ? Owned::kNotRegular : Owned::kOther;
  }
  struct stat st;
  if (::fstat(Fd(file), &st) != 0 || !S_ISREG(st.st_mode)) return Owned::kNotRegular;
  if (!MineOrRoot(st)) return Owned::kOther;
  return posix::ReadToEnd(Fd(file), static_cast<std::uint64_t>(st.st_size), bytes) ? Owned::kMine
                                                                                   : Owned::kOther;
}

}  // namespace brenvik::platform::os
