/*
 * Passes file system calls on to a real one, and can make chosen calls fail or run test code just
 * before them. A call first goes through Take, directly or by way of TakeOn for an open file; it
 * logs the step, matches it against the added faults and returns the error to report, or zero.
 * FlushAll does its own matching, because one call covers many files. Calls that open a file for
 * use record its name, so that a fault can later pick by name a call that is given just the open
 * file. One mutex guards the faults, their counters, the log and the names, and it is released
 * before test code or the real call runs.
 */
#include "tests/FaultInjectingFileSystem.h"

#include <cerrno>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace brenvik::test {

namespace {
using platform::Status;

// Indexed by the value of Step, so the order must be that of the enum. The assertion below
// compares the counts alone: two swapped names would still compile.
constexpr std::string_view kStepNames[] = {
    "Close",
    "Stat",
    "SizeOf",
    "Append",
    "WriteAt",
    "ReadAt",
    "ReadFromStart",
    "CopyInside",
    "Truncate",
    "Reserve",
    "StartFlush",
    "Flush",
    "FlushAll",
    "OpenSource",
    "Lock",
    "FindNames",
    "DeletePending",
    "MayWrite",
    "MustWriteInPlace",
    "OpenInPlace",
    "GiveSetIdBits",
    "HoldWalkedFolder",
    "OpenWalkedFile",
    "CreateExclusive",
    "GiveBackupMetadata",
    "GiveRewriteMetadata",
    "StatName",
    "StatNameHeld",
    "NothingAt",
    "SameEntry",
    "SameDirectory",
    "Rename",
    "Replace",
    "SyncDirectory",
    "RemoveName",
    "RemoveNewFile",
    "MostOpenFiles",
    "InspectOwn",
    "InspectOwnOrLongest",
    "ReadOwn",
};
static_assert(std::size(kStepNames) == static_cast<std::size_t>(Step::kCount));
}  // namespace

#ifdef _WIN32
// An I/O error in the system's own numbering, as the injected value goes through Status::System or
// out as a bare error code.
const int kInjectedError = ERROR_IO_DEVICE;
#else
const int kInjectedError = EIO;
#endif

// `step` must be a real step: kCount would read past the end of the table.
std::string_view StepName(Step step) { return kStepNames[static_cast<std::size_t>(step)]; }

// The steps listed are those whose wrapper drops the result of Take, having no way to report a
// failure. A fault on one of them still counts its calls and runs its `before`, but its error is
// ignored and Failed does not rise. Any other step lands in the default, so a new wrapper that
// drops the result must be listed here.
bool CanFail(Step step) {
  switch (step) {
    case Step::kStartFlush:
    case Step::kDeletePending:
    case Step::kNothingAt:
    case Step::kSameEntry:
    case Step::kSameDirectory:
    case Step::kRemoveName:
    case Step::kRemoveNewFile:
    case Step::kMostOpenFiles:
    case Step::kInspectOwn:
    case Step::kInspectOwnOrLongest:
    case Step::kReadOwn:
    case Step::kCount:
      return false;
    default:
      return true;
  }
}

// `real` is kept by reference and must outlive this object.
FaultInjectingFileSystem::FaultInjectingFileSystem(platform::FileSystem& real) : real_(real) {
  // Up to 1024 steps are logged without moving the vector; longer runs grow it as usual.
  taken_.reserve(1024);
}

// `faults_` and `matched_` run in parallel, one counter for each fault. Counting starts here, so
// calls made before the fault was added do not count towards its `call`.
void FaultInjectingFileSystem::Add(Fault fault) {
  const std::lock_guard<FaultMutex> lock(mutex_);
  faults_.push_back(std::move(fault));
  matched_.push_back(0);
}

// A copy made under the lock, so steps taken later do not change what the caller holds.
std::vector<Step> FaultInjectingFileSystem::Taken() const {
  const std::lock_guard<FaultMutex> lock(mutex_);
  return taken_;
}

// Counts failed calls, not faults: two faults that hit the same call add one, and so does a
// FlushAll that fails for several files.
int FaultInjectingFileSystem::Failed() const {
  const std::lock_guard<FaultMutex> lock(mutex_);
  return failed_;
}

// `call` counts the calls that fit both the step and the filter, from 1; zero means every such
// call. With `call` at 2 and a filter for "a", the calls on "a", "b", "a" leave the first two
// alone and hit the third.
int FaultInjectingFileSystem::Take(Step step, const std::string& name) {
  std::vector<std::function<void()>> before;
  int error = 0;
  {
    const std::lock_guard<FaultMutex> lock(mutex_);
    // Logged before the matching, so steps that are made to fail appear too.
    taken_.push_back(step);
    for (std::size_t i = 0; i < faults_.size(); ++i) {
      const Fault& fault = faults_[i];
      // The filter runs with the mutex held, so it should do no more than look at the name.
      if (fault.step != step || (fault.only && !fault.only(name))) continue;
      // Counted before the call number is compared; otherwise a fault meant for the second call
      // would never reach it.
      ++matched_[i];
      if (fault.call != 0 && fault.call != matched_[i]) continue;
      // Copied out, to be run once the lock is released.
      if (fault.before) before.push_back(fault.before);
      // The first fault added that carries an error decides the value. The loop still goes on, so
      // that later faults count this call and get their `before` run.
      if (fault.error != 0 && CanFail(step) && error == 0) error = fault.error;
    }
    if (error != 0) ++failed_;
  }
  // With the lock released, test code can use this file system itself. It runs ahead of the real
  // call, even one about to fail, and so can play another process that changes a file at that
  // moment.
  for (const auto& run : before) run();
  return error;
}

// A file that was not recorded gives an empty name, and that is what a filter then sees.
std::string FaultInjectingFileSystem::NameOf(const File& file) const {
  const std::lock_guard<FaultMutex> lock(mutex_);
  const auto found = names_.find(file.get());
  return found == names_.end() ? std::string() : found->second;
}

void FaultInjectingFileSystem::Named(const File& file, const std::string& name) {
  if (!file.valid()) return;
  const std::lock_guard<FaultMutex> lock(mutex_);
  // Close leaves the entry in place, so the assignment must replace what an earlier file with the
  // same key left behind; an insert would keep the old name.
  names_[file.get()] = name;
}

// ---- Open files

Status FaultInjectingFileSystem::Close(File& file) {
  const int error = TakeOn(Step::kClose, file);
  // The real close happens even when an error is injected, so a test of a failing Close leaks no
  // open file. The injected error then hides the real result.
  Status closed = real_.Close(file);
  if (error != 0) return Status::System(error);
  return closed;
}

Status FaultInjectingFileSystem::Stat(const File& file, FileStatus& status) {
  // The pattern of most wrappers: an injected error returns before the real call, so nothing
  // happens on disk and `status` stays as the caller had it.
  if (const int error = TakeOn(Step::kStat, file)) return Status::System(error);
  return real_.Stat(file, status);
}

FaultInjectingFileSystem::Error FaultInjectingFileSystem::SizeOf(const File& file,
                                                                 std::uint64_t& size) noexcept {
  // The noexcept calls return the bare error code, where zero is success, instead of a Status.
  if (const int error = TakeOn(Step::kSizeOf, file)) return error;
  return real_.SizeOf(file, size);
}

Status FaultInjectingFileSystem::Append(const File& file, std::string_view bytes) {
  if (const int error = TakeOn(Step::kAppend, file)) return Status::System(error);
  return real_.Append(file, bytes);
}

FaultInjectingFileSystem::Error FaultInjectingFileSystem::WriteAt(const File& file,
                                                                  const char* data,
                                                                  std::size_t size,
                                                                  std::uint64_t offset) noexcept {
  // An injected failure writes nothing at all; a write that stops halfway is not imitated.
  if (const int error = TakeOn(Step::kWriteAt, file)) return error;
  return real_.WriteAt(file, data, size, offset);
}

FaultInjectingFileSystem::Error FaultInjectingFileSystem::ReadAt(const File& file, char* data,
                                                                 std::size_t size,
                                                                 std::uint64_t offset,
                                                                 std::size_t& got) noexcept {
  // `got` is not set on an injected error, so the caller must look at the error first.
  if (const int error = TakeOn(Step::kReadAt, file)) return error;
  return real_.ReadAt(file, data, size, offset, got);
}

Status FaultInjectingFileSystem::ReadFromStart(const File& file, const FileStatus& status,
                                               std::string& bytes) {
  if (const int error = TakeOn(Step::kReadFromStart, file)) return Status::System(error);
  return real_.ReadFromStart(file, status, bytes);
}

Status FaultInjectingFileSystem::CopyInside(const File& from, const File& to, std::uint64_t size,
                                            bool& unsupported, std::uint64_t& copied) {
  // Filters see the name of the target, not of the source.
  if (const int error = TakeOn(Step::kCopyInside, to)) {
    // Both results are set, so the caller sees a plain failure with nothing copied, not a system
    // that lacks this kind of copy.
    unsupported = false;
    copied = 0;
    return Status::System(error);
  }
  return real_.CopyInside(from, to, size, unsupported, copied);
}

FaultInjectingFileSystem::Error FaultInjectingFileSystem::Truncate(const File& file,
                                                                   std::uint64_t size) noexcept {
  if (const int error = TakeOn(Step::kTruncate, file)) return error;
  return real_.Truncate(file, size);
}

Status FaultInjectingFileSystem::Reserve(const File& file, std::uint64_t size) {
  if (const int error = TakeOn(Step::kReserve, file)) return Status::System(error);
  return real_.Reserve(file, size);
}

void FaultInjectingFileSystem::StartFlush(const File& file) {
  // There is no result to fail; the step is logged and test code can run before it.
  TakeOn(Step::kStartFlush, file);
  real_.StartFlush(file);
}

FaultInjectingFileSystem::Error FaultInjectingFileSystem::Flush(const File& file) noexcept {
  if (const int error = TakeOn(Step::kFlush, file)) return error;
  return real_.Flush(file);
}

void FaultInjectingFileSystem::FlushAll(const std::vector<const File*>& files,
                                        std::vector<Error>& errors) {
  // One call of the step; the files that `only` lets through fail together.
  std::vector<std::string> names;
  // Collected before the lock is taken, as NameOf locks the same mutex.
  for (const File* file : files) names.push_back(NameOf(*file));
  std::vector<std::function<void()>> before;
  int error = 0;
  // One flag for each file, gathered over all the faults.
  std::vector<bool> fails(files.size(), false);
  {
    const std::lock_guard<FaultMutex> lock(mutex_);
    taken_.push_back(Step::kFlushAll);
    for (std::size_t i = 0; i < faults_.size(); ++i) {
      const Fault& fault = faults_[i];
      if (fault.step != Step::kFlushAll) continue;
      // Without a filter the fault hits the whole batch, and it counts the call even when the
      // batch is empty. With one, at least one name must fit.
      std::vector<bool> hit(files.size(), !fault.only);
      bool any = !fault.only;
      for (std::size_t k = 0; fault.only && k < files.size(); ++k) {
        hit[k] = fault.only(names[k]);
        any = any || hit[k];
      }
      if (!any) continue;
      // Raised once for the batch, however many of its files fit.
      ++matched_[i];
      if (fault.call != 0 && fault.call != matched_[i]) continue;
      if (fault.before) before.push_back(fault.before);
      if (fault.error == 0) continue;
      // One error value serves the whole call. If one fault gives 5 for "a" and a later one 28 for
      // "b", both files report 5.
      error = error != 0 ? error : fault.error;
      for (std::size_t k = 0; k < files.size(); ++k) fails[k] = fails[k] || hit[k];
    }
    if (error != 0) ++failed_;
  }
  for (const auto& run : before) run();
  // The real flush covers the files meant to fail as well; their results are overwritten
  // afterwards. The loop relies on this call leaving one entry in `errors` for each file.
  real_.FlushAll(files, errors);
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (fails[k]) errors[k] = error;
  }
}

// ---- The file being rewritten

Status FaultInjectingFileSystem::OpenSource(const std::string& path, File& file,
                                            bool& for_writing) {
  // The file is not open yet, so the path itself is what filters see.
  if (const int error = Take(Step::kOpenSource, path)) return Status::System(error);
  Status opened = real_.OpenSource(path, file, for_writing);
  // Recorded on success alone; from then on, faults on calls such as ReadAt can pick this file by
  // its path.
  if (opened) Named(file, path);
  return opened;
}

Status FaultInjectingFileSystem::Lock(const File& file, bool wait, bool& held_elsewhere) {
  if (const int error = TakeOn(Step::kLock, file)) {
    // Tells an injected error from a lock that somebody else holds.
    held_elsewhere = false;
    return Status::System(error);
  }
  return real_.Lock(file, wait, held_elsewhere);
}

bool FaultInjectingFileSystem::FindNames(const std::string& path, const File& file,
                                         std::vector<std::string>& names) {
  // The signature has no room for an error code, so an injected error becomes false and its value
  // is lost. `names` is left untouched.
  if (Take(Step::kFindNames, path) != 0) return false;
  return real_.FindNames(path, file, names);
}

bool FaultInjectingFileSystem::DeletePending(const File& file) {
  TakeOn(Step::kDeletePending, file);
  return real_.DeletePending(file);
}

Status FaultInjectingFileSystem::MayWrite(const std::string& path, const File* folder) {
  if (const int error = Take(Step::kMayWrite, path)) return Status::System(error);
  return real_.MayWrite(path, folder);
}

Status FaultInjectingFileSystem::MustWriteInPlace(const FileStatus& now, bool for_writing,
                                                  bool& in_place) {
  // Neither a path nor an open file comes with this call, so a fault here is best chosen by its
  // call number.
  if (const int error = Take(Step::kMustWriteInPlace)) return Status::System(error);
  return real_.MustWriteInPlace(now, for_writing, in_place);
}

Status FaultInjectingFileSystem::OpenInPlace(const std::string& path, bool held_for_writing,
                                             File& opened, const File* folder) {
  if (const int error = Take(Step::kOpenInPlace, path)) return Status::System(error);
  Status done = real_.OpenInPlace(path, held_for_writing, opened, folder);
  if (done) Named(opened, path);
  return done;
}

FaultInjectingFileSystem::Error FaultInjectingFileSystem::GiveSetIdBits(
    const File& file, const FileStatus& read) noexcept {
  if (const int error = TakeOn(Step::kGiveSetIdBits, file)) return error;
  return real_.GiveSetIdBits(file, read);
}

// ---- Files a walk found

Status FaultInjectingFileSystem::HoldWalkedFolder(
    const std::shared_ptr<const platform::WalkedFolder>& folder,
    std::shared_ptr<const File>& held) {
  // Filters get the folder's own name, not its path. A null folder gives an empty name here and is
  // still passed on to the real call. The held folder itself is not recorded under a name.
  if (const int error = Take(Step::kHoldWalkedFolder, folder ? folder->name : std::string())) {
    return Status::System(error);
  }
  return real_.HoldWalkedFolder(folder, held);
}

Status FaultInjectingFileSystem::OpenWalkedFile(const File& folder,
                                                const platform::WalkedFile& file, bool as_listed,
                                                File& opened, bool& for_writing) {
  if (const int error = Take(Step::kOpenWalkedFile, file.path)) return Status::System(error);
  Status done = real_.OpenWalkedFile(folder, file, as_listed, opened, for_writing);
  // Recorded under the full path, while the folder step before it goes by a single name; filters
  // for the two must differ.
  if (done) Named(opened, file.path);
  return done;
}

// ---- New files

Status FaultInjectingFileSystem::CreateExclusive(const std::string& name, NewFileUse use,
                                                 File& file, const File* folder) {
  if (const int error = Take(Step::kCreateExclusive, name)) return Status::System(error);
  Status created = real_.CreateExclusive(name, use, file, folder);
  // The name at creation stays with the open file. Rename and Replace do not update it, so later
  // faults on this file must still ask for the first name.
  if (created) Named(file, name);
  return created;
}

Status FaultInjectingFileSystem::GiveBackupMetadata(const File& from, const FileStatus& st,
                                                    const File& to, bool owner_only) {
  // Goes by `to`, the file that receives the metadata.
  if (const int error = TakeOn(Step::kGiveBackupMetadata, to)) return Status::System(error);
  return real_.GiveBackupMetadata(from, st, to, owner_only);
}

bool FaultInjectingFileSystem::GiveRewriteMetadata(const File& from, const FileStatus& st,
                                                   const File& to) {
  // As in FindNames, the error's value is lost and the caller sees false.
  if (TakeOn(Step::kGiveRewriteMetadata, to) != 0) return false;
  return real_.GiveRewriteMetadata(from, st, to);
}

// ---- Names

Status FaultInjectingFileSystem::StatName(const std::string& name, FileStatus& status,
                                          const File* folder) {
  if (const int error = Take(Step::kStatName, name)) return Status::System(error);
  return real_.StatName(name, status, folder);
}

Status FaultInjectingFileSystem::StatNameHeld(const std::string& name, FileStatus& status,
                                              File& held, const File* folder) {
  // On success `held` is open but gets no name recorded here, so a filter on later steps with it
  // cannot count on this one.
  if (const int error = Take(Step::kStatNameHeld, name)) return Status::System(error);
  return real_.StatNameHeld(name, status, held, folder);
}

bool FaultInjectingFileSystem::NothingAt(const std::string& path) {
  // The result of Take is dropped on purpose. Test code can still put a file at `path` just before
  // the real check looks.
  Take(Step::kNothingAt, path);
  return real_.NothingAt(path);
}

bool FaultInjectingFileSystem::SameEntry(const std::string& a, const std::string& b) {
  // Filters see the second path, here and in SameDirectory.
  Take(Step::kSameEntry, b);
  return real_.SameEntry(a, b);
}

bool FaultInjectingFileSystem::SameDirectory(const std::string& a, const std::string& b) {
  Take(Step::kSameDirectory, b);
  return real_.SameDirectory(a, b);
}

Status FaultInjectingFileSystem::Rename(const std::string& from, const std::string& to,
                                        const File* folder) {
  // Filters see the new name; an injected error leaves both names as they were, since the real
  // rename is skipped. Replace works the same way.
  if (const int error = Take(Step::kRename, to)) return Status::System(error);
  return real_.Rename(from, to, folder);
}

Status FaultInjectingFileSystem::Replace(const std::string& from, const std::string& to,
                                         const File* folder) {
  if (const int error = Take(Step::kReplace, to)) return Status::System(error);
  return real_.Replace(from, to, folder);
}

Status FaultInjectingFileSystem::SyncDirectory(const std::string& dir, const File* folder) {
  if (const int error = Take(Step::kSyncDirectory, dir)) return Status::System(error);
  return real_.SyncDirectory(dir, folder);
}

void FaultInjectingFileSystem::RemoveName(const std::string& name, const File* folder) noexcept {
  // A removal cannot be made to fail here, but the log shows that it was asked for, and when.
  Take(Step::kRemoveName, name);
  real_.RemoveName(name, folder);
}

void FaultInjectingFileSystem::RemoveNewFile(const File& file, const std::string& name,
                                             const File* folder) noexcept {
  // Goes by the name passed in, not the one recorded for `file`.
  Take(Step::kRemoveNewFile, name);
  real_.RemoveNewFile(file, name, folder);
}

std::size_t FaultInjectingFileSystem::MostOpenFiles() {
  Take(Step::kMostOpenFiles);
  return real_.MostOpenFiles();
}

// ---- The note and the backup beside it

FaultInjectingFileSystem::Owned FaultInjectingFileSystem::InspectOwn(const std::string& path,
                                                                     const File* folder) {
  // As with the two calls below, the result comes from the real file system whatever the fault's
  // error says. To get a different answer, a test changes the file at `path` in the fault's
  // `before`.
  Take(Step::kInspectOwn, path);
  return real_.InspectOwn(path, folder);
}

FaultInjectingFileSystem::Owned FaultInjectingFileSystem::InspectOwnOrLongest(
    const std::string& path, std::optional<std::size_t>& longest, const File* folder) {
  Take(Step::kInspectOwnOrLongest, path);
  return real_.InspectOwnOrLongest(path, longest, folder);
}

FaultInjectingFileSystem::Owned FaultInjectingFileSystem::ReadOwn(const std::string& path,
                                                                  std::string& bytes,
                                                                  const File* folder) {
  Take(Step::kReadOwn, path);
  return real_.ReadOwn(path, bytes, folder);
}

}  // namespace brenvik::test
