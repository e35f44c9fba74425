// Rewriting files without loss, for every system: NewFile, SourceFile, FileRewrite and
// ReplaceFileBytes, the note of an interrupted write in place, and the steps an interruption
// undoes. Platform.h states the rules they keep; the comments here say how. Each step on the
// disk is a primitive of fileops.h, taken through the FileSystem the objects were given
// (FileSystem.h: the system's own unless a test gives another); which step comes when is decided
// here alone.
#include <algorithm>
#include <chrono>
#include <random>
#include <span>
#include <system_error>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/fileops.h"
#include "platform/interrupt.h"
#include "platform/text.h"

namespace brenvik::platform {

const std::string_view kHeldElsewhere = "Another program holds the file";

bool IsOutOfFiles(const Status& failure) { return os::IsOutOfFiles(failure); }

using os::File;
using os::FileStatus;
using os::Owned;

namespace {

// Appended to a backup path: the note that stands beside the backup while its file is written in
// place.
constexpr std::string_view kUnfinishedNote = ".brenvik-unfinished";

// From this size on, a backup's flush is begun on a thread of its own as soon as it is in place,
// and a new file's every few megabytes while it is written (os::EarlyFlush): a flush of its own
// per file would cost a small file more than it gains.
constexpr std::size_t kEarlyFlushFrom = std::size_t{8} << 20;

constexpr const char* kChangedSinceRead = "The file was changed since it was read";
constexpr const char* kReplacedSinceRead = "The file was replaced since it was read";
constexpr const char* kMovedSinceRead = "The file was moved or deleted since it was read";

// A path as output lines show it.
std::string Quoted(const std::string& path) {
  std::string text = "\"";
  text += EscapeForDisplay(path);
  text += '"';
  return text;
}

// The directory part of a path with its final delimiter ("" for a bare name), the name after it,
// and the directory ("." for a bare name).
std::string DirectoryPrefix(const std::string& path) {
  const std::size_t cut = path.find_last_of(os::kNameDelimiters);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}
std::string NameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of(os::kNameDelimiters);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
std::string DirectoryOf(const std::string& path) {
  const std::string prefix = DirectoryPrefix(path);
  return prefix.empty() ? "." : prefix;
}

std::string RandomCharacters() {
  static std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), device(), os::ProcessId(),
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string text(6, ' ');
  for (char& c : text) c = kCharacters[random() % kCharacters.size()];
  return text;
}

// Creates a new file exclusively beside `target` and sets `name` to its name: the target's name +
// ".brenvik-" + random characters, or, where that is too long for the file system, "brenvik-" +
// random characters. On failure `name` is empty. `folder`: the target's folder where it is held
// (fileops.h).
Status CreateBeside(FileSystem& fs, const std::string& target, os::NewFileUse use, File& file,
                    std::string& name, const File* folder) {
  bool short_name = false;
  Status status;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = DirectoryPrefix(target) + (short_name ? std::string() : NameOf(target) + ".") +
           "brenvik-" + RandomCharacters();
    status = fs.CreateExclusive(name, use, file, folder);
    if (status) return status;
    if (os::IsNameTooLong(status) && !short_name) {
      short_name = true;
      continue;
    }
    if (!os::IsTaken(status)) break;
  }
  name.clear();
  return status;
}

// Flushes the folder holding `path` to the disk, so that a name moved into it is on the disk too.
// Done, also where the folder cannot be flushed at all (a file system that flushes no folders) or
// cannot be opened to be flushed (a folder this user may write but not read: `unflushed` then gets
// the note that says so). Any other failure (an I/O error) is returned: the move may never
// reach the disk, and whatever depends on it must not be done. `folder`: that folder where it is
// held (a walked file's).
Status SyncDirectoryOf(FileSystem& fs, const std::string& path, std::string& unflushed,
                       const File* folder = nullptr) {
  const std::string directory = DirectoryOf(path);
  const Status synced = fs.SyncDirectory(directory, folder);
  if (synced || os::FolderCannotBeFlushed(synced)) return {};
  const std::string why =
      "Folder " + Quoted(directory) + " could not be flushed to disk: " + synced.message();
  if (os::FolderUnreadable(synced)) {
    unflushed = why + ".";
    return {};
  }
  return Status::Failed(why, synced.code());
}

// The failure of the flush of a file's folder after its new text was moved over it: the move
// stands (the text as read cannot be put back in one step that would fare better), and a crash
// may still undo it.
Status FailedAfterTheMove(const Status& folder_failure) {
  return Status::FailedAfterChange(
      folder_failure.message() + "; the file holds its new text, but a crash may still undo that",
      folder_failure.code());
}

// Puts the text as read back into a file written in place: `as_read` over its start, and right
// behind it whatever another program added behind the bytes this run may have written (those
// from max(size as read, `extent`) on), the file cut there; the set-ID bits of `read` are given
// back where this user may set them (a write takes them away). Nothing but primitives and a
// buffer on the stack: the interruption handler calls it too.
os::Error PutBackText(FileSystem& fs, const File& file, std::string_view as_read,
                      std::uint64_t extent, const FileStatus& read) noexcept {
  std::uint64_t end = 0;
  if (const os::Error e = fs.SizeOf(file, end)) return e;
  const std::uint64_t size = as_read.size();
  const std::uint64_t from = std::max(size, extent);
  std::uint64_t tail = end > from ? end - from : 0;
  if (tail > 0 && from > size) {  // moved to the left, piece by piece from its start
    char buffer[1 << 15];
    std::uint64_t moved = 0;
    while (moved < tail) {
      std::size_t got = 0;
      const auto piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, tail - moved));
      if (const os::Error e = fs.ReadAt(file, buffer, piece, from + moved, got)) return e;
      if (got == 0) break;  // cut short meanwhile
      if (const os::Error e = fs.WriteAt(file, buffer, got, size + moved)) return e;
      moved += got;
    }
    tail = moved;
  }
  if (const os::Error e = fs.WriteAt(file, as_read.data(), as_read.size(), 0)) return e;
  if (const os::Error e = fs.Truncate(file, size + tail)) return e;
  fs.GiveSetIdBits(file, read);  // refused to anyone but the owner
  return fs.Flush(file);
}

// ---- The note of an interrupted write in place ------------------------------------------------

// The note's name for a backup named `backup_name` where `backup_name` + kUnfinishedNote is longer
// than `max_length` bytes: the backup's name cut short, with a digest of the whole name in place
// of its end, and kUnfinishedNote. Always the same for the same name, so that the next run finds
// the note again; at most `max_length` bytes where that leaves room for the digest and the suffix.
std::string ShortNoteName(std::string_view backup_name, std::size_t max_length) {
  // FNV-1a over the whole name: a different name almost never gives the same digest, and a cut
  // name then still has a note of its own.
  std::uint64_t digest = 14695981039346656037ull;
  for (const char c : backup_name) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tail = "-";
  for (int shift = 60; shift >= 0; shift -= 4) tail += kHex[(digest >> shift) & 15];
  tail += kUnfinishedNote;
  const std::size_t keep = max_length > tail.size() ? max_length - tail.size() : 0;
  return std::string(backup_name.substr(0, keep)) + tail;
}

// The note beside the backup at `backup`: the backup's path with kUnfinishedNote appended, or,
// where that is longer than the system takes, a shorter name (ShortNoteName); `state` is what
// stands there (os::InspectOwn). `folder`: the backup's folder where it is held.
std::string NotePath(FileSystem& fs, const std::string& backup, Owned& state,
                     const File* folder = nullptr) {
  const std::string full = backup + std::string(kUnfinishedNote);
  std::optional<std::size_t> longest;
  state = fs.InspectOwnOrLongest(full, longest, folder);
  if (!longest) return full;
  std::string shorter = DirectoryPrefix(backup) + ShortNoteName(NameOf(backup), *longest);
  state = fs.InspectOwn(shorter, folder);
  return shorter;
}

// The text of the note beside the backup named `backup_name`: what happened and what to do. It
// names the backup by its name alone, which the folder shows anyway, and no path.
std::string NoteText(std::string_view backup_name) {
  std::string text =
      "Brenvik was writing a file in place when it stopped: the file of the backup \"";
  text += EscapeText(backup_name, false);
  text += "\" beside this note, which holds the file's text as it was before.";
  text += os::kTextLineEnd;
  text +=
      "Check the file, copy the backup over it if the file is incomplete, then delete this note.";
  text += os::kTextLineEnd;
  return text;
}

// Why the backup beside a note may not be replaced, or nothing when it may (no note, or the file
// holds the backup's text again: `same_text`). `note` is the note's path as output lines show it.
std::string WhyNoteKeepsBackup(Owned note_state, Owned backup_state, bool same_text,
                               const std::string& note) {
  switch (note_state) {
    case Owned::kNothing:
      return {};
    case Owned::kOther:
      return "The note \"" + note + "\" beside the backup belongs to another user";
    case Owned::kNotRegular:
      return "The note \"" + note + "\" beside the backup is not a regular file";
    case Owned::kMine:
      break;
  }
  const std::string interrupted = "The note \"" + note +
                                  "\" says an earlier run was interrupted while it wrote the file "
                                  "in place, and the backup ";
  switch (backup_state) {
    case Owned::kNothing:
      return interrupted + "is missing";
    case Owned::kOther:
      return interrupted + "belongs to another user";
    case Owned::kNotRegular:
      return interrupted + "is not a regular file";
    case Owned::kMine:
      break;
  }
  if (same_text) return {};
  return "An earlier run was interrupted while it wrote the file in place: the backup holds the "
         "text as read, and the note beside it says what to do";
}

// Why a file with a note beside it (the backup the note protects) may not be formatted, or
// nothing when no note stands there. `folder`: the file's folder where it is held.
std::string WhyProtected(FileSystem& fs, const std::string& path, const File* folder = nullptr) {
  Owned state = Owned::kNothing;
  const std::string note = NotePath(fs, path, state, folder);
  const std::string shown = EscapeForDisplay(note);
  switch (state) {
    case Owned::kNothing:
      return {};
    case Owned::kMine:
      return "The file is the backup an interrupted run kept: the note \"" + shown +
             "\" beside it says what to do";
    case Owned::kOther:
      return "The note \"" + shown + "\" beside the file belongs to another user";
    case Owned::kNotRegular:
      break;
  }
  return "The note \"" + shown + "\" beside the file is not a regular file";
}

}  // namespace

// ---- NewFile ---------------------------------------------------------------------------------

struct NewFile::Impl final : interrupt::Undo {
  FileSystem& fs;  // the steps on the disk
  File file;
  std::string name;  // while it is not moved into place
  std::string target;
  std::uint64_t unstarted = 0;  // bytes written since the disk was last started on the file
  std::uint64_t written = 0;
  os::EarlyFlush early_flush;  // of what a large file holds so far, while the rest is written
  // The folder of the file and its target, where it is held (fileops.h); nullptr: their paths.
  const File* folder = nullptr;

  explicit Impl(FileSystem& file_system) : fs(file_system) {}
  ~Impl() {
    if (name.empty()) return;
    interrupt::Block block;
    file.Reset();
    fs.RemoveName(name, folder);
    interrupt::Unregister(*this);
  }
  // An interruption removes the file before it is moved into place.
  void Run() noexcept override {
    if (!name.empty()) fs.RemoveNewFile(file, name, folder);
  }

  Status Create(const std::string& target_path, os::NewFileUse use) {
    target = target_path;
    interrupt::Block block;
    const Status created = CreateBeside(fs, target, use, file, name, folder);
    if (created) interrupt::Register(*this);
    return created;
  }
  // Every few megabytes the disk is started on what was written, so that a large file is mostly
  // on the disk by the time its last piece is written and its flush is waited for.
  static constexpr std::uint64_t kStartEvery = std::uint64_t{8} << 20;
  // A large text goes to the system in pieces of this size: one write of tens of megabytes costs
  // the page cache several times what the same bytes cost a megabyte at a time (48 MB: 90 ms in
  // one write, 20 ms in pieces).
  static constexpr std::size_t kLargestWrite = std::size_t{1} << 20;
  Status Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::string_view piece = bytes.substr(0, kLargestWrite);
      if (Status written = fs.Append(file, piece); !written) return written;
      bytes.remove_prefix(piece.size());
      unstarted += piece.size();
      written += piece.size();
      if (unstarted >= kStartEvery) {
        StartFlush();
        unstarted = 0;
        // A large file is flushed while it is written, so that its flush at the end has only its
        // last part left to write.
        if (written >= kEarlyFlushFrom) early_flush.Start(file);
      }
    }
    return {};
  }
  // Starts writing the file's data to the disk without waiting, so that the flush that must
  // follow finds the work done or under way.
  void StartFlush() { fs.StartFlush(file); }
  // Flushes the file to disk and waits for it: the error of this flush or of an early one.
  os::Error FlushError() {
    const os::Error e = fs.Flush(file);
    const os::Error early = early_flush.Wait();
    return e != 0 ? e : early;
  }
  // Flushes the file to disk and closes it.
  Status Flush() {
    if (const os::Error e = FlushError()) return Status::System(e);
    interrupt::Block block;  // the handler may use the handle until it is closed
    return fs.Close(file);
  }
  // Moves it, flushed and closed, over the target (`the_file_itself`: the file whose new text it
  // holds, carrying over what the system keeps of it). The folder is the caller's to flush.
  Status MoveIntoPlace(bool the_file_itself = false) {
    interrupt::Block block;
    const Status moved =
        the_file_itself ? fs.Replace(name, target, folder) : fs.Rename(name, target, folder);
    if (!moved) return moved;
    name.clear();
    interrupt::Unregister(*this);
    return {};
  }
};

NewFile::NewFile(FileSystem& fs) : fs_(&fs) {}
NewFile::~NewFile() = default;

Status NewFile::Create(const std::string& target) {
  impl_ = std::make_unique<Impl>(*fs_);
  const Status created = impl_->Create(target, os::NewFileUse::kPlain);
  if (!created) Abandon();
  return created;
}

Status NewFile::Write(std::string_view bytes) {
  const Status written = impl_ ? impl_->Write(bytes) : os::NotOpen();
  if (!written) Abandon();
  return written;
}

Status NewFile::Commit() {
  Status done = impl_ ? impl_->Flush() : os::NotOpen();
  if (done) done = impl_->MoveIntoPlace();
  if (done) {
    std::string unflushed;  // nobody to tell
    if (Status synced = SyncDirectoryOf(impl_->fs, impl_->target, unflushed, impl_->folder);
        !synced) {
      done = FailedAfterTheMove(synced);
    }
  }
  Abandon();  // moved: nothing left to remove; otherwise removed
  return done;
}

void NewFile::Abandon() { impl_.reset(); }

// ---- SourceFile --------------------------------------------------------------------------------

namespace {
Status BackupNotFlushed(os::Error failure) {
  return Status::Failed("The backup could not be flushed to disk: " + SystemErrorText(failure),
                        failure);
}
}  // namespace

// What a SourceFile holds from its reading on; a FileRewrite refers to it.
struct HeldSource {
  FileSystem& fs;                  // the steps on the disk
  File file;                       // open for reading and locked
  bool for_writing = false;        // opened for writing too (os::OpenSource)
  std::vector<std::string> names;  // from the path given to the file's own name
  FileStatus read;                 // the file's status when it was read
  std::string backup;              // the backup path, once a backup was written
  std::string note;                // the path of the note beside the backup
  // The new backup, under a name of its own beside the backup path until it is flushed to disk
  // and moved over that path: an old backup stays until the new one is on the disk.
  std::unique_ptr<NewFile::Impl> new_backup;
  // What stood at the backup path before the backup replaced it, held so that it is freed when
  // the file is closed (a group does that on a thread of its own) and not in the move.
  File replaced_backup;
  // What the file operations said on the way, for the caller to show (SourceFile::TakeNotes).
  std::vector<std::string> notes;
  bool folder_reported = false;  // a note said that a folder could not be flushed
  // The folder a walk found the file in, held: the steps on the names beside the file are taken
  // inside it (fileops.h). Files of one folder share it.
  std::shared_ptr<const File> folder;

  explicit HeldSource(FileSystem& file_system) : fs(file_system) {}
  HeldSource(const HeldSource&) = delete;
  HeldSource& operator=(const HeldSource&) = delete;
  // A backup written is completed even when the file is not changed after all (a failed write):
  // it holds the text as read, as promised. Nobody is told of its folder any more.
  ~HeldSource() {
    if (!new_backup) return;
    (void)FlushBackup();
  }

  void Note(const std::string& text) { notes.push_back(text); }
  // One note per file for folders that could not be flushed, however many moves it takes.
  void FolderNotSynced(const std::string& line) {
    if (line.empty() || folder_reported) return;
    folder_reported = true;
    Note(line);
  }
  // Flushes the folder of `path` (SyncDirectoryOf), with the note it may give.
  Status FlushFolderOf(const std::string& path) {
    std::string unflushed;
    const Status synced = SyncDirectoryOf(fs, path, unflushed, FolderFor(path));
    FolderNotSynced(unflushed);
    return synced;
  }

  // Moves the new backup, flushed to disk already, over the backup path; the folder is the
  // caller's to flush. On failure the new backup is removed and the old one stays.
  Status MoveNewBackup() {
    const std::unique_ptr<NewFile::Impl> copy = std::move(new_backup);  // removed unless moved
    Status closed;
    {
      interrupt::Block block;  // the handler may use the handle until it is closed
      closed = fs.Close(copy->file);
    }
    if (!closed) return closed;
    return copy->MoveIntoPlace();
  }

  // Completes the backup before the file itself may change: flushes the new backup to disk, moves
  // it over the backup path and flushes the folder. When the flush fails the new backup is
  // removed and the old one stays.
  Status FlushBackup() {
    if (!new_backup) return {};
    if (const os::Error failure = new_backup->FlushError()) {
      new_backup.reset();
      return BackupNotFlushed(failure);
    }
    if (Status moved = MoveNewBackup(); !moved) return moved;
    return FlushFolderOf(backup);
  }

  const std::string& Target() const { return names.back(); }

  // The folder held for the steps on `name`: a name beside the file in the folder a walk found it
  // in; nullptr for any other (the path serves).
  const File* FolderFor(const std::string& name) const {
    if (!folder || DirectoryPrefix(name) != DirectoryPrefix(Target())) return nullptr;
    return folder.get();
  }

  // Empty while the file's own name leads to the file read; else why not.
  std::string WhyNotAtItsName() const {
    FileStatus now;
    const Status named = fs.StatName(Target(), now, FolderFor(Target()));
    if (!named) return IsNotFound(named) ? kMovedSinceRead : named.message();
    if (now.kind != FileStatus::kRegular || !os::SameFile(now, read)) return kReplacedSinceRead;
    if (fs.DeletePending(file)) return kMovedSinceRead;
    return {};
  }

  // Empty while the file's own name leads to the file read and it is unchanged since; else why.
  // `now` gets the file's status.
  std::string WhyNotAsRead(FileStatus& now) const {
    std::string why = WhyNotAtItsName();
    if (!why.empty()) return why;
    if (const Status stat = fs.Stat(file, now); !stat) return stat.message();
    if (!os::SameContent(now, read)) return kChangedSinceRead;
    return {};
  }
  std::string WhyNotAsRead() const {
    FileStatus now;
    return WhyNotAsRead(now);
  }

  // Takes the lock on the file. While another program holds it: with Wait::kNo refused at once,
  // with kASecond after trying for a second (and a note that says so), with kUntilFree waited
  // for. Where the file system refuses such locks, says so and goes on without one.
  Status Lock(const std::string& path, SourceFile::Wait wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    bool waiting = wait == SourceFile::Wait::kUntilFree;
    Status locked;
    for (;;) {
      bool held_elsewhere = false;
      locked = fs.Lock(file, waiting, held_elsewhere);
      if (locked) return {};
      if (!held_elsewhere || waiting) break;
      if (wait == SourceFile::Wait::kASecond && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (wait == SourceFile::Wait::kASecond) {
        Note("Wait for file " + Quoted(path) + ": another program holds it.");
      }
      return Status::Failed(std::string(kHeldElsewhere));
    }
    Note("File " + Quoted(path) + " could not be locked (" + locked.message() +
         "): going on without the lock.");
    return {};
  }
};

struct SourceFile::Impl : HeldSource {
  using HeldSource::HeldSource;
  // Puts `bytes`, the file's text as read, into the new file `copy`: copied inside the system from
  // the file itself, which costs far less than writing the bytes from memory, where the system can
  // and the file is still as it was read when the copy is done (the same check as that of the
  // reading itself: a change moves the size, the modification time or the change time); otherwise
  // written from `bytes`. `started` says whether the disk was started on all of the copy (a copy
  // inside the system starts it on every piece).
  Status CopyText(std::string_view bytes, NewFile::Impl& copy, bool& started) const {
    started = false;
    bool unsupported = false;
    std::uint64_t copied = 0;
    if (Status done = fs.CopyInside(file, copy.file, bytes.size(), unsupported, copied); !done) {
      return done;
    }
    FileStatus now;
    if (!unsupported && copied == bytes.size() && fs.Stat(file, now) &&
        os::SameContent(now, read)) {
      started = true;
      return {};
    }
    if (const os::Error e = fs.Truncate(copy.file, 0)) return Status::System(e);
    return copy.Write(bytes);
  }
};

// ---- FileRewrite -------------------------------------------------------------------------------

struct FileRewrite::Impl final : interrupt::Undo {
  FileSystem& fs;  // the source's
  HeldSource* source = nullptr;
  std::string_view as_read;
  NewFile file;  // through a new file
  // In place:
  bool in_place = false;
  File opened;                // the file opened for writing in place, where not the held one
  const File* out = nullptr;  // the file written in place
  std::uint64_t written = 0;
  std::uint64_t extent = 0;  // the bytes from the start that may hold this run's text
  FileStatus expected;       // the file's status after this run's own last change to it
  std::string note;          // the note beside the backup, while it stands
  bool finished = false;
  const File* note_folder = nullptr;  // the note's folder, where it is held (fileops.h)

  explicit Impl(FileSystem& file_system) : fs(file_system) {}
  ~Impl() {
    if (!in_place || finished) return;
    interrupt::Block block;
    finished = true;
    if (extent > 0) {
      PutBack();
    } else {
      RemoveNote();
    }
    interrupt::Unregister(*this);
  }

  // An interruption puts the text as read back; the note goes once that worked.
  void Run() noexcept override {
    if (extent > 0 &&
        (out == nullptr || PutBackText(fs, *out, as_read, extent, source->read) != 0)) {
      return;
    }
    if (!note.empty()) fs.RemoveName(note, note_folder);
  }

  // Writes the note that tells a later run the file is being written in place: through a new
  // file of this user alone, so that it is whole whenever it exists.
  Status WriteNote() {
    if (source->backup.empty()) return {};
    NewFile::Impl note_file(fs);
    note_file.folder = source->FolderFor(source->note);
    Status done = note_file.Create(source->note, os::NewFileUse::kPrivate);
    if (done) done = note_file.Write(NoteText(NameOf(source->backup)));
    if (done) done = note_file.Flush();
    if (done) done = note_file.MoveIntoPlace();
    if (!done) return done;
    note = source->note;
    note_folder = note_file.folder;
    // A note that may not reach the disk would not protect the backup after a crash.
    if (done = source->FlushFolderOf(note); !done) RemoveNote();
    return done;
  }
  void RemoveNote() {
    if (!note.empty()) fs.RemoveName(note, note_folder);
    note.clear();
  }

  Status BeginInPlace(std::uint64_t size) {
    if (Status flushed = source->FlushBackup(); !flushed) return flushed;
    {
      interrupt::Block block;
      if (Status noted = WriteNote(); !noted) return noted;
      in_place = true;
      interrupt::Register(*this);
    }
    // The file opened must be the file read, unchanged, before a byte of it is reserved.
    const std::string why = OpenInPlace(size);
    if (why.empty()) return {};
    interrupt::Block block;
    finished = true;
    RemoveNote();
    interrupt::Unregister(*this);
    out = nullptr;
    opened.Reset();
    return Status::Failed(why);
  }
  // Opens the file for writing in place and reserves `size` bytes; empty when done, else why not.
  std::string OpenInPlace(std::uint64_t size) {
    if (const Status open = fs.OpenInPlace(source->Target(), source->for_writing, opened,
                                           source->FolderFor(source->Target()));
        !open) {
      return open.message();
    }
    out = opened.valid() ? &opened : &source->file;
    if (const Status stat = fs.Stat(*out, expected); !stat) return stat.message();
    if (!os::SameFile(expected, source->read)) return kReplacedSinceRead;
    if (!os::SameContent(expected, source->read)) return kChangedSinceRead;
    if (const Status reserved = fs.Reserve(*out, size); !reserved) return reserved.message();
    // Reserving may move the file's times, but never its size.
    return Changed(source->read.size);
  }

  // Whether the status `now` is the one this run's own last change left.
  bool AsLeft(const FileStatus& now) const {
    return os::kTimesShowWritesAtOnce ? os::SameContent(now, expected) : now.size == expected.size;
  }
  // Empty while nobody but this run changed the file since its last change (and, with
  // `at_its_name`, the file's name still leads to it); else why. Compared with the file's status
  // after this run's own last write, since those writes move its times too.
  std::string WhyChangedMeanwhile(bool at_its_name) const {
    FileStatus now;
    if (const Status stat = fs.Stat(*out, now); !stat) return stat.message();
    if (!AsLeft(now)) return kChangedSinceRead;
    return at_its_name ? source->WhyNotAtItsName() : std::string();
  }
  // Records the file's status after a change of this run's own, which leaves the file `size`
  // bytes long: a program that wrote behind it meanwhile shows in the size, whatever the times
  // say.
  std::string Changed(std::uint64_t size) {
    if (const Status stat = fs.Stat(*out, expected); !stat) return stat.message();
    if (expected.size != size) return kChangedSinceRead;
    return {};
  }

  Status Write(std::string_view bytes) {
    interrupt::Block block;  // the piece is written whole before an interruption puts back
    std::string why = WhyChangedMeanwhile(false);
    if (why.empty()) {
      extent = std::max<std::uint64_t>(extent, written + bytes.size());
      const std::uint64_t size = expected.size;
      if (const os::Error e = fs.WriteAt(*out, bytes.data(), bytes.size(), written)) {
        why = SystemErrorText(e);
      } else {
        written += bytes.size();
        why = Changed(std::max(size, written));
      }
    }
    if (why.empty()) return {};
    return FailedInPlace(why);
  }

  // Cuts the file to the text written, gives the set-ID bits back and flushes it; checked for
  // changes by others right before and after.
  Status Finish() {
    interrupt::Block block;
    std::string why = WhyChangedMeanwhile(true);
    if (why.empty()) {
      if (const os::Error e = fs.Truncate(*out, written)) {
        why = SystemErrorText(e);
      } else {
        fs.GiveSetIdBits(*out, source->read);  // where this user may
        why = Changed(written);
        if (why.empty()) {
          if (const os::Error e = fs.Flush(*out)) why = SystemErrorText(e);
        }
        if (why.empty()) why = WhyChangedMeanwhile(true);
      }
    }
    if (!why.empty()) return FailedInPlace(why);
    finished = true;
    RemoveNote();
    interrupt::Unregister(*this);
    return {};
  }

  // Puts the text as read back in place. Empty when that worked (the note is then removed);
  // otherwise the reason, and the note stays.
  std::string PutBack() {
    const os::Error failure = PutBackText(fs, *out, as_read, extent, source->read);
    if (failure != 0) return SystemErrorText(failure);
    RemoveNote();
    return {};
  }

  // The failure of a write in place, once the text as read is back (or not).
  Status FailedInPlace(const std::string& reason) {
    interrupt::Block block;
    finished = true;
    const std::string put_back = PutBack();
    interrupt::Unregister(*this);
    if (put_back.empty()) return Status::Failed(reason);
    return Status::Failed(reason + "; putting the text as read back failed too (" + put_back +
                          "), the backup holds it");
  }

  // Through a new file, once every byte of the new text is written: gives the new file the set-ID
  // bits that writing took away (the mode is whole once the last byte is written) and starts the
  // disk on it. On failure the new file is removed and the file keeps its text.
  Status PrepareToFinish() {
    NewFile::Impl* next = file.impl_.get();
    if (next == nullptr) return os::NotOpen();
    if (const os::Error e = fs.GiveSetIdBits(next->file, source->read)) {
      finished = true;
      file.Abandon();
      return Status::System(e);
    }
    next->StartFlush();
    as_read = {};  // the caller's, and no longer needed: nothing is written in place
    return {};
  }

  // A rewrite through a new file, prepared (PrepareToFinish), and what became of it.
  struct Together {
    Impl* rewrite;
    Status outcome = {};
  };
  // The one step that finishes rewrites through a new file, for one file (FileRewrite::Finish) or
  // many (FlushGroup::Flush): the new backups and the new files are flushed to disk at once
  // (os::FlushAll), the new backups moved over the old ones, the folders of the backups flushed
  // once each, every file checked once more and its new file moved over it, and the folders of the
  // files flushed once each. Each outcome goes into its entry; every rewrite is finished.
  static void FinishTogether(std::span<Together> entries);
};

void FileRewrite::Impl::FinishTogether(std::span<Together> entries) {
  const auto new_file = [](Together& entry) -> NewFile::Impl& {
    return *entry.rewrite->file.impl_;
  };
  const auto fail = [](Together& entry, Status failure) {
    if (entry.outcome) entry.outcome = std::move(failure);
  };
  // The rewrites finished together take their steps through one file system (their group's).
  FileSystem& fs = entries.front().rewrite->fs;

  // The new backups and the new files, all flushed at once.
  std::vector<const File*> files;
  std::vector<std::pair<std::size_t, bool>> whose;  // the entry, and whether it is the backup
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].rewrite->source->new_backup) {
      files.push_back(&entries[i].rewrite->source->new_backup->file);
      whose.emplace_back(i, true);
    }
    files.push_back(&new_file(entries[i]).file);
    whose.emplace_back(i, false);
  }
  std::vector<os::Error> errors;
  fs.FlushAll(files, errors);
  // A failed write-back that an early flush was told of is not told again.
  for (std::size_t k = 0; k < files.size(); ++k) {
    Together& entry = entries[whose[k].first];
    NewFile::Impl& flushed = whose[k].second ? *entry.rewrite->source->new_backup : new_file(entry);
    if (const os::Error early = flushed.early_flush.Wait(); errors[k] == 0) errors[k] = early;
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (errors[k] == 0) continue;
    Together& entry = entries[whose[k].first];
    if (whose[k].second) {
      fail(entry, BackupNotFlushed(errors[k]));
      entry.rewrite->source->new_backup.reset();  // removed: the old backup stays
    } else {
      fail(entry, Status::System(errors[k]));
    }
  }
  {
    interrupt::Block block;  // the handler may use the handles until they are closed
    for (Together& entry : entries) {
      if (Status closed = fs.Close(new_file(entry).file); !closed) fail(entry, std::move(closed));
    }
  }

  // Each folder once: the backups' names, then, after the moves, the files' new text. A folder
  // that cannot be flushed fails every file whose move depends on it.
  struct FolderFlush {
    std::string folder;
    Status status;
    std::string unflushed;  // the note of a folder left unflushed
  };
  const auto sync_folders = [&entries, &fail, &fs](const auto& path_of, const auto& failed) {
    std::vector<FolderFlush> done;
    for (Together& entry : entries) {
      const std::string* path = path_of(entry);
      if (path == nullptr) continue;
      const std::string folder = DirectoryOf(*path);
      auto synced = std::find_if(done.begin(), done.end(),
                                 [&folder](const FolderFlush& d) { return d.folder == folder; });
      if (synced == done.end()) {
        FolderFlush flush{folder, {}, {}};
        flush.status =
            SyncDirectoryOf(fs, *path, flush.unflushed, entry.rewrite->source->FolderFor(*path));
        done.push_back(std::move(flush));
        synced = done.end() - 1;
      }
      entry.rewrite->source->FolderNotSynced(synced->unflushed);
      if (!synced->status) fail(entry, failed(synced->status));
    }
  };
  // The new backups over the old ones, now that they are on the disk; also those of files that
  // fail, which hold the text as read all the same.
  std::vector<bool> backup_moved(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    HeldSource& source = *entries[i].rewrite->source;
    if (!source.new_backup) continue;
    if (Status moved = source.MoveNewBackup(); !moved) {
      fail(entries[i], std::move(moved));
    } else {
      backup_moved[i] = true;
    }
  }
  sync_folders(
      [&entries, &backup_moved](Together& entry) -> const std::string* {
        return backup_moved[&entry - entries.data()] ? &entry.rewrite->source->backup : nullptr;
      },
      [](const Status& failure) { return failure; });
  {
    // One block for all the moves, not one for each (an interruption waits for the last of them).
    interrupt::Block block;
    for (Together& entry : entries) {
      if (!entry.outcome) continue;
      // The last moment before the move: whatever changed the file while the new text was
      // written would be lost by the move.
      if (const std::string why = entry.rewrite->source->WhyNotAsRead(); !why.empty()) {
        fail(entry, Status::Failed(why));
      } else if (Status moved = new_file(entry).MoveIntoPlace(true); !moved) {
        fail(entry, std::move(moved));
      }
    }
  }
  sync_folders(
      [](Together& entry) -> const std::string* {
        return entry.outcome ? &entry.rewrite->source->Target() : nullptr;
      },
      FailedAfterTheMove);

  for (Together& entry : entries) {
    entry.rewrite->finished = true;
    entry.rewrite->file.Abandon();  // moved: nothing left to remove; otherwise removed
  }
}

FileRewrite::FileRewrite() = default;
FileRewrite::~FileRewrite() = default;

bool FileRewrite::in_place() const { return impl_ && impl_->in_place; }

Status FileRewrite::Write(std::string_view bytes) {
  if (!impl_ || impl_->finished) return os::NotOpen();
  if (!impl_->in_place) return impl_->file.Write(bytes);
  return impl_->Write(bytes);
}

Status FileRewrite::Finish() {
  if (!impl_ || impl_->finished) return os::NotOpen();
  Impl& r = *impl_;
  if (r.in_place) return r.Finish();
  if (Status prepared = r.PrepareToFinish(); !prepared) return prepared;
  Impl::Together one{&r};
  Impl::FinishTogether({&one, 1});
  return one.outcome;
}

// ---- FlushGroup --------------------------------------------------------------------------------

struct FlushGroup::Entry {
  std::unique_ptr<SourceFile::Impl> source;
  std::unique_ptr<FileRewrite::Impl> rewrite;
};

// The files a flush replaced are closed on a thread of their own, while the next files are read
// and formatted: closing a file whose name now leads to its new text frees the blocks of its old
// text, which some file systems do before close returns (ext4 without a journal, mounted with
// discard, waits for the disk to discard them), about a tenth of a millisecond per file. Where
// the C++ library has no threads, they are closed at once.
struct FlushGroup::Release {
  using Sources = std::vector<std::unique_ptr<SourceFile::Impl>>;
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
  std::thread closing;

  ~Release() { Wait(); }
  void Start(Sources sources) {
    Wait();
    try {
      interrupt::StartWithoutInterruptions([this, &sources] {
        closing = std::thread([closed = std::move(sources)]() mutable { closed.clear(); });
      });
    } catch (const std::system_error&) {
      // No thread: the files were closed with the function that was to close them.
    }
  }
  void Wait() {
    if (closing.joinable()) closing.join();
  }
  bool Pending() const { return closing.joinable(); }
#else
  void Start(Sources sources) { sources.clear(); }
  void Wait() {}
  bool Pending() const { return false; }
#endif
};

namespace {
// A file waiting in a group holds up to four descriptors: the file, its new backup, its new text,
// and what stood at the backup path (os::StatNameHeld).
constexpr std::size_t kDescriptorsPerFile = 4;
}  // namespace

// The files waiting take at most half of the descriptors the process may have, leaving the rest
// to the file at hand, the folders being walked and the libraries; one at least.
FlushGroup::FlushGroup(FileSystem& fs)
    : fs_(fs),
      most_files_(
          std::clamp<std::size_t>(fs.MostOpenFiles() / 2 / kDescriptorsPerFile, 1, kMostFiles)) {}
FlushGroup::~FlushGroup() = default;

bool FlushGroup::empty() const { return entries_.empty() && !(release_ && release_->Pending()); }

bool FlushGroup::full() const { return entries_.size() >= most_files_; }

Status FlushGroup::Add(SourceFile& file, FileRewrite& rewrite) {
  if (!file.impl_ || !rewrite.impl_ || rewrite.impl_->finished) return os::NotOpen();
  if (rewrite.impl_->in_place) {
    return Status::Failed("A file written in place is finished at once, not in a group");
  }
  if (full()) return Status::Failed("The group is full");
  if (Status prepared = rewrite.impl_->PrepareToFinish(); !prepared) {
    rewrite.impl_.reset();  // the file keeps its text
    return prepared;
  }
  entries_.push_back(Entry{std::move(file.impl_), std::move(rewrite.impl_)});
  return {};
}

std::vector<FlushGroup::Finished> FlushGroup::Flush() {
  if (release_) release_->Wait();  // the files the last flush replaced are closed
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  std::vector<Finished> finished(entries.size());
  if (entries.empty()) return finished;
  std::vector<FileRewrite::Impl::Together> together;
  together.reserve(entries.size());
  for (Entry& entry : entries) together.push_back({entry.rewrite.get()});
  FileRewrite::Impl::FinishTogether(together);
  Release::Sources sources;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    finished[i].status = std::move(together[i].outcome);
    finished[i].notes = std::move(entries[i].source->notes);
    entries[i].rewrite.reset();
    sources.push_back(std::move(entries[i].source));  // the lock goes once it is closed
  }
  if (!release_) release_ = std::make_unique<Release>();
  release_->Start(std::move(sources));
  return finished;
}

// ---- SourceFile --------------------------------------------------------------------------------

SourceFile::SourceFile(FileSystem& fs) : fs_(&fs) {}
SourceFile::~SourceFile() = default;

Status SourceFile::Open(const std::string& path, std::string& bytes, Wait wait) {
  FileSystem& fs = *fs_;
  impl_.reset();
  notes_.clear();
  auto held = std::make_unique<Impl>(*fs_);
  Status done;
  for (int attempt = 0;; ++attempt) {
    if (done = fs.OpenSource(path, held->file, held->for_writing); !done) break;
    // Wait while another formatter holds the file (or not: `wait`).
    if (done = held->Lock(path, wait); !done) break;
    // The formatter waited for may have moved its result over the file: then the path leads to
    // a new file, and that one is to be formatted (and locked).
    if (fs.FindNames(path, held->file, held->names)) break;
    if (attempt == 100) {
      done = Status::Failed("The file was replaced again and again while waiting for it");
      break;
    }
  }
  return Read(std::move(held), std::move(done), bytes);
}

Status SourceFile::Open(const WalkedFile& walked, std::string& bytes, Wait wait) {
  FileSystem& fs = *fs_;
  impl_.reset();
  notes_.clear();
  if (!walked.folder) return os::NotOpen();
  auto held = std::make_unique<Impl>(*fs_);
  held->names.assign(1, walked.path);
  if (Status opened = fs.HoldWalkedFolder(walked.folder, held->folder); !opened) return opened;
  const File* const folder = held->folder.get();
  Status done;
  for (int attempt = 0;; ++attempt) {
    // At first the file the walk listed; after a wait, what another formatter moved into its
    // place meanwhile (a file of one link, never a link).
    if (done = fs.OpenWalkedFile(*folder, walked, attempt == 0, held->file, held->for_writing);
        !done) {
      break;
    }
    if (done = held->Lock(walked.path, wait); !done) break;
    FileStatus named, opened;
    if (fs.StatName(walked.path, named, folder) && fs.Stat(held->file, opened) &&
        os::SameFile(named, opened)) {
      break;
    }
    if (attempt == 100) {
      done = Status::Failed("The file was replaced again and again while waiting for it");
      break;
    }
  }
  return Read(std::move(held), std::move(done), bytes);
}

std::vector<std::string> SourceFile::TakeNotes() {
  std::vector<std::string> notes = std::move(notes_);
  notes_.clear();
  if (impl_) {
    notes.insert(notes.end(), std::make_move_iterator(impl_->notes.begin()),
                 std::make_move_iterator(impl_->notes.end()));
    impl_->notes.clear();
  }
  return notes;
}

// Reads the file `held` opened (and locked) whole, and holds it from then on; `opened` says
// whether the opening was done. On failure only the notes are kept.
Status SourceFile::Read(std::unique_ptr<Impl> held, Status opened, std::string& bytes) {
  Status done = opened ? ReadHeld(*held, bytes) : std::move(opened);
  if (done) {
    impl_ = std::move(held);
  } else {
    notes_ = std::move(held->notes);
  }
  return done;
}

Status SourceFile::ReadHeld(Impl& held_source, std::string& bytes) {
  FileSystem& fs = held_source.fs;
  Impl* const held = &held_source;
  // A backup that a note protects holds the only complete text of its file: it is not formatted,
  // under whichever of its names it is given.
  for (const std::string& name : held->names) {
    if (!name.ends_with('~')) continue;
    if (std::string why = WhyProtected(held->fs, name, held->FolderFor(name)); !why.empty()) {
      return Status::Failed(why);
    }
  }
  // The status before and after reading must agree, or the file changed while it was read.
  for (int attempt = 0;; ++attempt) {
    FileStatus before, after;
    Status done = fs.Stat(held->file, before);
    if (done) done = fs.ReadFromStart(held->file, before, bytes);
    if (done) done = fs.Stat(held->file, after);
    if (!done) return done;
    if (os::SameContent(before, after)) {
      held->read = after;
      break;
    }
    if (attempt == 3) return Status::Failed("The file changed while it was read");
  }
  return {};
}

Status SourceFile::WriteBackup(const std::string& backup_path, std::string_view bytes) {
  FileSystem& fs = *fs_;
  if (!impl_) return os::NotOpen();
  Impl& held = *impl_;
  if (Status flushed = held.FlushBackup(); !flushed) return flushed;
  const File* const folder = held.FolderFor(backup_path);
  FileStatus standing;
  File standing_held;
  const Status looked = fs.StatNameHeld(backup_path, standing, standing_held, folder);
  // The new backup gets a shorter name where the backup's is too long; the move would fail.
  if (os::IsNameTooLong(looked)) return looked;
  const bool stands = looked.ok();
  if (stands && standing.kind == FileStatus::kDirectory) return os::DirectoryInTheWay();
  // A hard link of the file standing there loses a link when the backup replaces it, which
  // moves the file's change time: this run's own change, not another program's.
  const bool replaces_a_link_of_the_file = stands && os::SameFile(standing, held.read);
  // A link or hard link standing at the backup path is simply replaced; but the name itself
  // must not be one the file is reached through (the file a link to its own backup path).
  for (const std::string& name : held.names) {
    if (fs.SameEntry(name, backup_path))
      return Status::Failed("The backup file is the file itself");
  }
  // A note left by a run interrupted while it wrote the file in place: unless the file holds
  // all of the backup's text again, the backup holds the only complete text and must stay. Only
  // a note and a backup that this user (or root, or the administrators) made count; anything
  // else is reported as it is.
  Owned note_state = Owned::kNothing;
  const std::string note = NotePath(held.fs, backup_path, note_state, folder);
  if (note_state != Owned::kNothing) {
    std::string backed_up;
    const Owned backup_state =
        note_state == Owned::kMine ? fs.ReadOwn(backup_path, backed_up, folder) : Owned::kNothing;
    const std::string why =
        WhyNoteKeepsBackup(note_state, backup_state, backed_up == bytes, EscapeForDisplay(note));
    if (!why.empty()) return Status::Failed(why);
    fs.RemoveName(note, folder);  // stale: the file holds the backup's text again
  }
  // Beside a link in another folder than the file's, the backup shows nobody but the owner what
  // the file's own folder may have hidden.
  const bool owner_only = held.names.size() > 1 && !fs.SameDirectory(backup_path, held.Target());
  // Written under a name of its own; moved over the backup path once it is on the disk, before
  // the file itself changes (FlushBackup, or the flush of the group). Until then any old backup
  // stays, and the disk works on the new one while the text is formatted.
  auto copy = std::make_unique<NewFile::Impl>(held.fs);  // removed again unless moved into place
  copy->folder = folder;
  Status done = copy->Create(backup_path, os::NewFileUse::kCopy);
  if (done) done = fs.GiveBackupMetadata(held.file, held.read, copy->file, owner_only);
  bool started = false;
  if (done) done = held.CopyText(bytes, *copy, started);
  if (!done) return done;
  if (!started) copy->StartFlush();
  // A large backup is flushed while the file is formatted: the disk then takes its bytes before
  // those of the new text, and the flush of both that the new text waits for at the end has half
  // as much to write.
  if (bytes.size() >= kEarlyFlushFrom) copy->early_flush.Start(copy->file);
  held.new_backup = std::move(copy);
  held.replaced_backup = std::move(standing_held);
  held.backup = backup_path;
  held.note = note;
  if (replaces_a_link_of_the_file) {
    // The file loses a link when the backup replaces it, which decides how the file is written
    // (SourceFile::BeginRewrite): the backup is completed at once.
    if (done = held.FlushBackup(); !done) {
      held.backup.clear();
      return done;
    }
    FileStatus now;
    if (fs.Stat(held.file, now) && now.size == held.read.size &&
        now.modified == held.read.modified) {
      held.read.changed = now.changed;
    }
  }
  return {};
}

Status SourceFile::BeginRewrite(std::string_view as_read,
                                const std::function<std::uint64_t()>& size, FileRewrite& rewrite,
                                InPlace in_place) {
  FileSystem& fs = *fs_;
  rewrite.impl_.reset();
  if (!impl_) return os::NotOpen();
  HeldSource& held = *impl_;
  FileStatus now;
  if (const std::string why = held.WhyNotAsRead(now); !why.empty()) return Status::Failed(why);
  // Permission to write the file itself, which a new file moved over it would not ask for.
  if (Status may = fs.MayWrite(held.Target(), held.FolderFor(held.Target())); !may) return may;
  bool must_in_place = false;
  if (Status asked = fs.MustWriteInPlace(now, held.for_writing, must_in_place); !asked) {
    return asked;
  }
  auto r = std::make_unique<FileRewrite::Impl>(held.fs);
  r->source = &held;
  r->as_read = as_read;
  if (!must_in_place) {
    r->file.impl_ = std::make_unique<NewFile::Impl>(held.fs);
    r->file.impl_->folder = held.FolderFor(held.Target());
    const Status created = r->file.impl_->Create(held.Target(), os::NewFileUse::kPrivate);
    if (created) {
      if (fs.GiveRewriteMetadata(held.file, held.read, r->file.impl_->file)) {
        rewrite.impl_ = std::move(r);
        return {};
      }
    } else if (!os::WriteInPlaceInstead(created)) {
      return created;
    }
    r->file.Abandon();
  }
  if (in_place == InPlace::OnlyWithBackup && held.backup.empty()) {
    return Status::Failed("The file can only be written in place (" + std::string(os::kWhyInPlace) +
                          "), and that needs its backup");
  }
  if (Status started = r->BeginInPlace(size()); !started) return started;
  rewrite.impl_ = std::move(r);
  return {};
}

// ---- ReplaceFileBytes --------------------------------------------------------------------------

Status ReplaceFileBytes(const std::string& path, std::string_view bytes) {
  FileSystem& fs = RealFileSystem();
  if (fs.NothingAt(path)) {
    NewFile file;
    Status done = file.Create(path);
    if (done) done = file.Write(bytes);
    if (done) done = file.Commit();
    return done;
  }
  SourceFile file;
  std::string as_read;
  FileRewrite rewrite;
  Status done = file.Open(path, as_read);
  if (done)
    done = file.BeginRewrite(
        as_read, [&bytes] { return std::uint64_t{bytes.size()}; }, rewrite);
  if (done) done = rewrite.Write(bytes);
  if (done) done = rewrite.Finish();
  return done;
}

}  // namespace brenvik::platform
