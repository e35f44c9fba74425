// POSIX implementations of rewriting files without loss: NewFile, FileRewrite, SourceFile and
// ReplaceFileBytes. Platform.h states the rules they keep; the comments here say how.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#include "platform/Platform.h"
#include "platform/fd-posix.h"

namespace brenvik::platform {

using posix::FileDescriptor;

namespace {

// Appended to a backup path: the note that stands beside the backup while its file is written
// in place.
constexpr std::string_view kUnfinishedNote = ".brenvik-unfinished";

std::string ErrnoText() { return SystemErrorText(errno); }

// The directory part of a path with its final "/" ("" for a bare name), and the name after it.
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
bool SameContentStamp(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string RandomCharacters() {
  static std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(), static_cast<unsigned>(::getpid()),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(6, ' ');
  for (char& c : text) c = kCharacters[random() % kCharacters.size()];
  return text;
}

// Creates a new file exclusively beside `target` with creation mode `mode` (less the umask) and
// sets `name` to its name: the target's name + ".brenvik-" + random characters, or, where that
// is too long for the file system, "brenvik-" + random characters. Returns the descriptor, or
// -1 with errno set.
int CreateBeside(const std::string& target, mode_t mode, std::string& name) {
  bool short_name = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = DirectoryPrefix(target) + (short_name ? std::string() : NameOf(target) + ".") +
           "brenvik-" + RandomCharacters();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (errno == ENAMETOOLONG && !short_name) {
      short_name = true;
      continue;
    }
    if (errno != EEXIST) break;
  }
  const int saved = errno;
  name.clear();
  errno = saved;
  return -1;
}

// Flushes the directory holding `path`, so that a name moved into it is on the disk too. Some
// file systems cannot flush a directory; the move has been made either way.
void SyncDirectoryOf(const std::string& path) {
  FileDescriptor dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// Writes all of `bytes` at `offset` (or at the current position when offset is negative).
bool WriteAll(int fd, std::string_view bytes, off_t offset, std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = offset < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                                 : ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                            offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = ErrnoText();
      return false;
    }
    if (n == 0) {
      error = SystemErrorText(ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reserves `size` bytes of disk space for the file without changing its length, so that a full
// disk shows before a byte of the file changed. True where the file system cannot reserve: the
// write then goes ahead without.
bool Reserve(int fd, std::uint64_t size) {
#if defined(__linux__)
  return size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ||
         errno == EOPNOTSUPP || errno == ENOSYS;
#else
  (void)fd;
  (void)size;
  return true;
#endif
}

// ---- Extended attributes -------------------------------------------------------------------

struct AttributeCopy {
  bool all = true;  // every extended attribute came over
  bool acl = true;  // the access control list came over, or there was none to bring
};

#if defined(__linux__)
// The access control list of a file is the extended attribute of this name on Linux, so copying
// the attributes copies the list without a library for it.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Reads a list or a value of unknown size: `call(buffer, size)` as flistxattr or fgetxattr.
template <typename Call>
bool ReadAttributeBytes(Call&& call, std::string& bytes) {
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

// The backup takes what it can of the file's metadata, but never grants more than the file did:
// with a group other than the file's, the group bits are cut to what the file gives everyone;
// without the file's access control list (whose mask the group bits show), to nothing.
bool GiveBackupMetadata(int from, const struct stat& st, int to, std::string& error) {
  const bool group = ::fchown(to, st.st_uid, st.st_gid) == 0 ||
                     ::fchown(to, static_cast<uid_t>(-1), st.st_gid) == 0;
  const AttributeCopy copy = CopyAttributes(from, to);
  mode_t mode = st.st_mode & 0777;
  const mode_t group_bits = (mode >> 3) & 07;
  const mode_t other_bits = mode & 07;
  if (!copy.acl) {
    mode &= 0707;
  } else if (!group) {
    mode = (mode & 0707) | ((group_bits & other_bits) << 3);
  }
  if (::fchmod(to, mode) != 0) {
    error = ErrnoText();
    return false;
  }
  return true;
}

// The new text of a file moved over it must carry all of its metadata; false when some of it
// cannot be given (another owner, a group the process is not in, an attribute it may not set).
bool GiveRewriteMetadata(int from, const struct stat& st, int to) {
  if (::fchown(to, st.st_uid, st.st_gid) != 0) return false;
  if (!CopyAttributes(from, to).all) return false;
  // Last: a change of owner clears the set-user-ID and set-group-ID bits.
  if (::fchmod(to, st.st_mode & 07777) != 0) return false;
  struct stat now;  // the system may drop bits without an error (set-group-ID)
  return ::fstat(to, &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid &&
         (now.st_mode & 07777) == (st.st_mode & 07777);
}

// ---- Names of a file -------------------------------------------------------------------------

// The names from `path` to the file it leads to, symbolic link by symbolic link: `path` first,
// the file's own name (no link) last. False with errno set when a name cannot be followed.
bool FollowLinks(const std::string& path, std::vector<std::string>& names) {
  names.assign(1, path);
  for (int hop = 0; hop <= 40; ++hop) {
    struct stat st;
    if (::lstat(names.back().c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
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
  errno = ELOOP;
  return false;
}

// True when `a` and `b` are the same directory entry: the same name in the same directory.
bool SameEntry(const std::string& a, const std::string& b) {
  if (NameOf(a) != NameOf(b)) return false;
  struct stat da, db;
  return ::stat(DirectoryOf(a).c_str(), &da) == 0 && ::stat(DirectoryOf(b).c_str(), &db) == 0 &&
         SameInode(da, db);
}

}  // namespace

// ---- NewFile ---------------------------------------------------------------------------------

struct NewFile::Impl {
  FileDescriptor fd;
  std::string name;  // while it is not moved into place
  std::string target;
  int create_errno = 0;  // why Create failed

  ~Impl() {
    if (!name.empty()) ::unlink(name.c_str());
  }

  // Creates it with creation mode `mode`; false with errno set.
  bool Create(const std::string& target_path, mode_t mode, std::string& error) {
    target = target_path;
    fd.reset(CreateBeside(target, mode, name));
    if (fd.get() >= 0) return true;
    create_errno = errno;
    error = SystemErrorText(create_errno);
    return false;
  }
  bool Write(std::string_view bytes, std::string& error) {
    return WriteAll(fd.get(), bytes, -1, error);
  }
  // Starts writing the file's data to the disk without waiting for it, so that the flush that
  // must follow finds the work done or under way.
  void StartFlush() {
#if defined(__linux__)
    ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }
  bool Flush(std::string& error) {
    if (::fsync(fd.get()) != 0 || !fd.Close()) {
      error = ErrnoText();
      return false;
    }
    return true;
  }
  // Moves it over the target; with `sync_directory` the move is flushed to disk as well.
  bool MoveIntoPlace(std::string& error, bool sync_directory = true) {
    if (::rename(name.c_str(), target.c_str()) != 0) {
      error = ErrnoText();
      return false;
    }
    name.clear();
    if (sync_directory) SyncDirectoryOf(target);
    return true;
  }
};

NewFile::NewFile() = default;
NewFile::~NewFile() = default;

bool NewFile::Create(const std::string& target, std::string& error) {
  impl_ = std::make_unique<Impl>();
  if (impl_->Create(target, 0666, error)) return true;
  Abandon();
  return false;
}

bool NewFile::Write(std::string_view bytes, std::string& error) {
  if (impl_ && impl_->Write(bytes, error)) return true;
  if (!impl_) error = SystemErrorText(EBADF);
  Abandon();
  return false;
}

bool NewFile::Commit(std::string& error) {
  if (impl_ && impl_->Flush(error) && impl_->MoveIntoPlace(error)) {
    impl_.reset();
    return true;
  }
  if (!impl_) error = SystemErrorText(EBADF);
  Abandon();
  return false;
}

void NewFile::Abandon() { impl_.reset(); }

// ---- SourceFile --------------------------------------------------------------------------------

namespace {

// What a SourceFile holds from its reading on; a FileRewrite refers to it.
struct HeldSource {
  FileDescriptor fd;               // open for reading and locked
  std::vector<std::string> names;  // from the path given to the file's own name
  struct stat read {};             // the file's status when it was read
  std::string backup;              // the backup path, once a backup was written
  FileDescriptor backup_fd;        // the backup, moved into place, until it is flushed

  // Completes the flush of the backup to disk: before the file itself may change.
  bool FlushBackup(std::string& error) {
    if (backup_fd.get() < 0) return true;
    const bool flushed = ::fsync(backup_fd.get()) == 0;
    const int reason = errno;
    backup_fd.reset();
    if (!flushed) {
      error = "The backup could not be flushed to disk: " + SystemErrorText(reason);
      return false;
    }
    SyncDirectoryOf(backup);
    return true;
  }

  const std::string& Target() const { return names.back(); }

  // Empty while the file's own name leads to the file read and it is unchanged since; else why.
  std::string WhyNotAsRead() const {
    struct stat now;
    if (::lstat(Target().c_str(), &now) != 0) {
      if (errno == ENOENT || errno == ENOTDIR)
        return "The file was moved or deleted since it was read";
      return ErrnoText();
    }
    if (!S_ISREG(now.st_mode) || !SameInode(now, read)) {
      return "The file was replaced since it was read";
    }
    if (::fstat(fd.get(), &now) != 0) return ErrnoText();
    if (!SameContentStamp(now, read)) return "The file was changed since it was read";
    return {};
  }
};

}  // namespace

struct SourceFile::Impl : HeldSource {};

// ---- FileRewrite -------------------------------------------------------------------------------

struct FileRewrite::Impl {
  HeldSource* source = nullptr;
  std::string_view as_read;
  NewFile file;  // through a new file
  // In place:
  FileDescriptor fd;
  std::uint64_t written = 0;
  std::string note;  // the note beside the backup, while it stands
  bool finished = false;

  bool InPlace() const { return fd.get() >= 0; }

  ~Impl() {
    if (!InPlace() || finished) return;
    if (written > 0) {
      PutBack();
    } else {
      RemoveNote();
    }
  }

  // Writes the note that tells a later run the file is being written in place: through a new
  // file, so that it is whole whenever it exists.
  bool WriteNote(std::string& error) {
    if (source->backup.empty()) return true;
    const std::string path = source->backup + std::string(kUnfinishedNote);
    const std::string text = "Brenvik was writing the file \"" + source->names.front() +
                             "\" in place when it stopped.\n\"" + source->backup +
                             "\" holds its text as read.\nCheck the file, copy the backup over "
                             "it if the file is incomplete, then delete this note.\n";
    NewFile note_file;
    if (!note_file.Create(path, error) || !note_file.Write(text, error) ||
        !note_file.Commit(error)) {
      return false;
    }
    note = path;
    return true;
  }
  void RemoveNote() {
    if (!note.empty()) ::unlink(note.c_str());
    note.clear();
  }

  bool BeginInPlace(std::uint64_t size, std::string& error) {
    if (!source->FlushBackup(error) || !WriteNote(error)) return false;
    fd.reset(::open(source->Target().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !Reserve(fd.get(), size)) {
      error = ErrnoText();
    } else if (!SameInode(st, source->read)) {
      error = "The file was replaced since it was read";
    } else {
      return true;
    }
    fd.reset();
    RemoveNote();
    return false;
  }

  // Puts the text as read back in place. Empty when that worked (the note is then removed);
  // otherwise the reason, and the note stays.
  std::string PutBack() {
    std::string error;
    if (WriteAll(fd.get(), as_read, 0, error)) {
      if (::ftruncate(fd.get(), static_cast<off_t>(as_read.size())) == 0 &&
          ::fsync(fd.get()) == 0) {
        RemoveNote();
        return {};
      }
      error = ErrnoText();
    }
    return error;
  }

  // The reason for a failed write in place, once the text as read is back (or not).
  std::string FailedInPlace(const std::string& reason) {
    finished = true;
    const std::string put_back = PutBack();
    if (put_back.empty()) return reason;
    return reason + "; putting the text as read back failed too (" + put_back +
           "), the backup holds it";
  }
};

FileRewrite::FileRewrite() = default;
FileRewrite::~FileRewrite() = default;

bool FileRewrite::Write(std::string_view bytes, std::string& error) {
  if (!impl_ || impl_->finished) {
    error = SystemErrorText(EBADF);
    return false;
  }
  if (!impl_->InPlace()) return impl_->file.Write(bytes, error);
  if (WriteAll(impl_->fd.get(), bytes, static_cast<off_t>(impl_->written), error)) {
    impl_->written += bytes.size();
    return true;
  }
  error = impl_->FailedInPlace(error);
  return false;
}

bool FileRewrite::Finish(std::string& error) {
  if (!impl_ || impl_->finished) {
    error = SystemErrorText(EBADF);
    return false;
  }
  Impl& r = *impl_;
  if (r.InPlace()) {
    if (::ftruncate(r.fd.get(), static_cast<off_t>(r.written)) != 0 || ::fsync(r.fd.get()) != 0) {
      error = r.FailedInPlace(ErrnoText());
      return false;
    }
    r.finished = true;
    r.RemoveNote();
    return true;
  }
  r.finished = true;
  NewFile::Impl* file = r.file.impl_.get();
  if (file == nullptr) {
    error = SystemErrorText(EBADF);
    return false;
  }
  file->StartFlush();  // the disk writes the new file while the backup's flush is waited for
  if (!r.source->FlushBackup(error) || !file->Flush(error)) {
    r.file.Abandon();
    return false;
  }
  // The last moment before the move: whatever changed the file while the new text was written
  // would be lost by the move.
  error = r.source->WhyNotAsRead();
  if (!error.empty() || !file->MoveIntoPlace(error)) {
    r.file.Abandon();
    return false;
  }
  r.file.Abandon();  // moved: nothing left to remove
  return true;
}

// ---- SourceFile --------------------------------------------------------------------------------

SourceFile::SourceFile() = default;
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const std::string& path, std::string& bytes, std::string& error) {
  impl_.reset();
  auto held = std::make_unique<Impl>();
  for (int attempt = 0;; ++attempt) {
    held->fd.reset(posix::OpenRegularFile(path, held->read, error));
    if (held->fd.get() < 0) return false;
    // Wait while another formatter holds the file. Where the file system offers no such lock,
    // the file is formatted without one.
    while (::flock(held->fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // The formatter waited for may have moved its result over the file: then the path leads to
    // a new file, and that one is to be formatted (and locked).
    struct stat named, opened;
    if (FollowLinks(path, held->names) && ::lstat(held->Target().c_str(), &named) == 0 &&
        ::fstat(held->fd.get(), &opened) == 0 && SameInode(named, opened)) {
      break;
    }
    if (attempt == 100) {
      error = "The file was replaced again and again while waiting for it";
      return false;
    }
  }
  // The status before and after reading must agree, or the file changed while it was read.
  for (int attempt = 0;; ++attempt) {
    struct stat before, after;
    if (::fstat(held->fd.get(), &before) != 0) {
      error = ErrnoText();
      return false;
    }
    if (!posix::ReadToEnd(held->fd.get(), before, bytes, error)) return false;
    if (::fstat(held->fd.get(), &after) != 0) {
      error = ErrnoText();
      return false;
    }
    if (SameContentStamp(before, after)) {
      held->read = after;
      break;
    }
    if (attempt == 3 || ::lseek(held->fd.get(), 0, SEEK_SET) != 0) {
      error = "The file changed while it was read";
      return false;
    }
  }
  impl_ = std::move(held);
  return true;
}

bool SourceFile::WriteBackup(const std::string& backup_path, std::string_view bytes,
                             std::string& error) {
  if (!impl_ || !impl_->FlushBackup(error)) {
    if (!impl_) error = SystemErrorText(EBADF);
    return false;
  }
  struct stat st;
  if (::lstat(backup_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = SystemErrorText(EISDIR);
    return false;
  }
  // A link or hard link standing at the backup path is simply replaced; but the name itself
  // must not be one the file is reached through (the file a link to its own backup path).
  for (const std::string& name : impl_->names) {
    if (SameEntry(name, backup_path)) {
      error = "The backup file is the file itself";
      return false;
    }
  }
  // A note left by a run interrupted while it wrote the file in place: unless the file holds all
  // of the backup's text again, the backup holds the only complete text and must stay.
  const std::string note = backup_path + std::string(kUnfinishedNote);
  if (::lstat(note.c_str(), &st) == 0) {
    std::string backed_up, ignored;
    if (!ReadFileBytes(backup_path, backed_up, ignored) || backed_up != bytes) {
      error =
          "An earlier run was interrupted while it wrote the file in place: the backup holds the "
          "text as read, and the note beside it says what to do";
      return false;
    }
    ::unlink(note.c_str());
  }
  NewFile::Impl copy;  // removed again unless moved into place
  if (!copy.Create(backup_path, 0600, error) ||
      !GiveBackupMetadata(impl_->fd.get(), impl_->read, copy.fd.get(), error) ||
      !copy.Write(bytes, error)) {
    return false;
  }
  // Moved into place unflushed: the flush is completed before the file itself changes, and until
  // then the file still holds the text the backup is a copy of.
  copy.StartFlush();
  if (!copy.MoveIntoPlace(error, false)) return false;
  impl_->backup = backup_path;
  impl_->backup_fd.reset(copy.fd.release());
  return true;
}

bool SourceFile::BeginRewrite(std::string_view as_read, const std::function<std::uint64_t()>& size,
                              FileRewrite& rewrite, std::string& error) {
  rewrite.impl_.reset();
  if (!impl_) {
    error = SystemErrorText(EBADF);
    return false;
  }
  error = impl_->WhyNotAsRead();
  if (!error.empty()) return false;
  // Permission to write the file itself, which a new file moved over it would not ask for.
  if (::faccessat(AT_FDCWD, impl_->Target().c_str(), W_OK, AT_EACCESS) != 0) {
    error = ErrnoText();
    return false;
  }
  struct stat st;
  if (::fstat(impl_->fd.get(), &st) != 0) {
    error = ErrnoText();
    return false;
  }
  auto r = std::make_unique<FileRewrite::Impl>();
  r->source = impl_.get();
  r->as_read = as_read;
  if (st.st_nlink == 1) {
    r->file.impl_ = std::make_unique<NewFile::Impl>();
    if (r->file.impl_->Create(impl_->Target(), 0600, error)) {
      if (GiveRewriteMetadata(impl_->fd.get(), st, r->file.impl_->fd.get())) {
        rewrite.impl_ = std::move(r);
        return true;
      }
    } else if (r->file.impl_->create_errno != EACCES && r->file.impl_->create_errno != EPERM) {
      return false;  // a directory that cannot be written is one reason to write in place
    }
    r->file.Abandon();
    error.clear();
  }
  if (!r->BeginInPlace(size(), error)) return false;
  rewrite.impl_ = std::move(r);
  return true;
}

// ---- ReplaceFileBytes --------------------------------------------------------------------------

bool ReplaceFileBytes(const std::string& path, std::string_view bytes, std::string& error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    NewFile file;
    return file.Create(path, error) && file.Write(bytes, error) && file.Commit(error);
  }
  SourceFile file;
  std::string as_read;
  FileRewrite rewrite;
  return file.Open(path, as_read, error) &&
         file.BeginRewrite(
             as_read, [&bytes] { return std::uint64_t{bytes.size()}; }, rewrite, error) &&
         rewrite.Write(bytes, error) && rewrite.Finish(error);
}

}  // namespace brenvik::platform
