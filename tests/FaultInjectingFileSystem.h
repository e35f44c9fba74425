// A platform::FileSystem for the tests of rewriting files without loss: it takes every step
// through the system's own (RealFileSystem), records which steps were taken in which order, and
// fails the steps it is told to: the Nth call of a step, or every call, or only the calls on
// certain names, with the system error chosen. So a test runs the one policy of rewrite.cpp over
// a real disk and makes any step of it fail, with nothing of the test in the product's code.
//
// A step that fails does nothing (a Close still closes the file: the failure is that of a
// delayed write; a FlushAll flushes the files that do not fail). A step may also run something
// of the test's right before it is taken (another program changes the file), failing or not.
// Only the steps that can fail are failed (those that return a Status or an error number, and
// FindNames and GiveRewriteMetadata, which say false); the others are recorded and run `before`.
//
// Built into the Linux test binary and into the Windows test programs. Its noexcept steps take a
// lock: never for a process whose interruption handler could run on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace brenvik::test {

#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
using FaultMutex = std::mutex;
#else
// Where the C++ library has no threads (MinGW's win32 thread model), the policy starts none.
struct FaultMutex {
  void lock() {}
  void unlock() {}
};
#endif

// The steps of platform::FileSystem.
enum class Step {
  kClose,
  kStat,
  kSizeOf,
  kAppend,
  kWriteAt,
  kReadAt,
  kReadFromStart,
  kCopyInside,
  kTruncate,
  kReserve,
  kStartFlush,
  kFlush,
  kFlushAll,
  kOpenSource,
  kLock,
  kFindNames,
  kDeletePending,
  kMayWrite,
  kMustWriteInPlace,
  kOpenInPlace,
  kGiveSetIdBits,
  kHoldWalkedFolder,
  kOpenWalkedFile,
  kCreateExclusive,
  kGiveBackupMetadata,
  kGiveRewriteMetadata,
  kStatName,
  kStatNameHeld,
  kNothingAt,
  kSameEntry,
  kSameDirectory,
  kRename,
  kReplace,
  kSyncDirectory,
  kRemoveName,
  kRemoveNewFile,
  kMostOpenFiles,
  kInspectOwn,
  kInspectOwnOrLongest,
  kReadOwn,
  kCount
};
std::string_view StepName(Step step);
// Whether the step can be failed (see above).
bool CanFail(Step step);

// The system error the faults fail with unless told otherwise: an I/O error of the device, which
// nothing in the policy takes for anything else (EIO; ERROR_IO_DEVICE on Windows).
extern const int kInjectedError;

// What to do at a step.
struct Fault {
  Step step = Step::kCount;
  // The call that fails, counted from 1 among the calls of the step that `only` lets through;
  // 0 for every one of them.
  int call = 1;
  // The system error it fails with; 0: it does not fail (`before` alone runs).
  int error = kInjectedError;
  // Only the calls on the names for which this is true: the name a step takes (the target's, for
  // Rename and Replace; the folder's, for SyncDirectory), or the name an open file was opened or
  // created under (for FlushAll, the files of it that fail). Empty: every call.
  std::function<bool(const std::string& name)> only = {};
  // Runs right before the call is taken.
  std::function<void()> before = {};
};

class FaultInjectingFileSystem final : public platform::FileSystem {
 public:
  explicit FaultInjectingFileSystem(platform::FileSystem& real = platform::RealFileSystem());
  FaultInjectingFileSystem(const FaultInjectingFileSystem&) = delete;
  FaultInjectingFileSystem& operator=(const FaultInjectingFileSystem&) = delete;
  ~FaultInjectingFileSystem() = default;

  void Add(Fault fault);
  // The steps taken so far, in order.
  std::vector<Step> Taken() const;
  // How many calls have failed as told.
  int Failed() const;

  platform::Status Close(File& file) override;
  platform::Status Stat(const File& file, FileStatus& status) override;
  Error SizeOf(const File& file, std::uint64_t& size) noexcept override;
  platform::Status Append(const File& file, std::string_view bytes) override;
  Error WriteAt(const File& file, const char* data, std::size_t size,
                std::uint64_t offset) noexcept override;
  Error ReadAt(const File& file, char* data, std::size_t size, std::uint64_t offset,
               std::size_t& got) noexcept override;
  platform::Status ReadFromStart(const File& file, const FileStatus& status,
                                 std::string& bytes) override;
  platform::Status CopyInside(const File& from, const File& to, std::uint64_t size,
                              bool& unsupported, std::uint64_t& copied) override;
  Error Truncate(const File& file, std::uint64_t size) noexcept override;
  platform::Status Reserve(const File& file, std::uint64_t size) override;
  void StartFlush(const File& file) override;
  Error Flush(const File& file) noexcept override;
  void FlushAll(const std::vector<const File*>& files, std::vector<Error>& errors) override;
  platform::Status OpenSource(const std::string& path, File& file, bool& for_writing) override;
  platform::Status Lock(const File& file, bool wait, bool& held_elsewhere) override;
  bool FindNames(const std::string& path, const File& file,
                 std::vector<std::string>& names) override;
  bool DeletePending(const File& file) override;
  platform::Status MayWrite(const std::string& path, const File* folder) override;
  platform::Status MustWriteInPlace(const FileStatus& now, bool for_writing,
                                    bool& in_place) override;
  platform::Status OpenInPlace(const std::string& path, bool held_for_writing, File& opened,
                               const File* folder) override;
  Error GiveSetIdBits(const File& file, const FileStatus& read) noexcept override;
  platform::Status HoldWalkedFolder(const std::shared_ptr<const platform::WalkedFolder>& folder,
                                    std::shared_ptr<const File>& held) override;
  platform::Status OpenWalkedFile(const File& folder, const platform::WalkedFile& file,
                                  bool as_listed, File& opened, bool& for_writing) override;
  platform::Status CreateExclusive(const std::string& name, NewFileUse use, File& file,
                                   const File* folder) override;
  platform::Status GiveBackupMetadata(const File& from, const FileStatus& st, const File& to,
                                      bool owner_only) override;
  bool GiveRewriteMetadata(const File& from, const FileStatus& st, const File& to) override;
  platform::Status StatName(const std::string& name, FileStatus& status,
                            const File* folder) override;
  platform::Status StatNameHeld(const std::string& name, FileStatus& status, File& held,
                                const File* folder) override;
  bool NothingAt(const std::string& path) override;
  bool SameEntry(const std::string& a, const std::string& b) override;
  bool SameDirectory(const std::string& a, const std::string& b) override;
  platform::Status Rename(const std::string& from, const std::string& to,
                          const File* folder) override;
  platform::Status Replace(const std::string& from, const std::string& to,
                           const File* folder) override;
  platform::Status SyncDirectory(const std::string& dir, const File* folder) override;
  void RemoveName(const std::string& name, const File* folder) noexcept override;
  void RemoveNewFile(const File& file, const std::string& name,
                     const File* folder) noexcept override;
  std::size_t MostOpenFiles() override;
  Owned InspectOwn(const std::string& path, const File* folder) override;
  Owned InspectOwnOrLongest(const std::string& path, std::optional<std::size_t>& longest,
                            const File* folder) override;
  Owned ReadOwn(const std::string& path, std::string& bytes, const File* folder) override;

 private:
  // Records a call of `step` on `name` and runs what it is to run before; the error it is to
  // fail with, or 0.
  int Take(Step step, const std::string& name = {});
  int TakeOn(Step step, const File& file) { return Take(step, NameOf(file)); }
  std::string NameOf(const File& file) const;
  void Named(const File& file, const std::string& name);

  platform::FileSystem& real_;
  mutable FaultMutex mutex_;
  std::vector<Fault> faults_;
  std::vector<int> matched_;  // for each fault, the calls it matched so far
  std::vector<Step> taken_;
  int failed_ = 0;
  std::map<std::intptr_t, std::string> names_;  // of the files opened or created
};

}  // namespace brenvik::test
