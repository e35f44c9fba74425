// What the directory and standard-input services share on every system: reading a file a walk
// found, and the growing block of bytes standard input is read into.
#include <cstdlib>

#include "platform/Platform.h"
#include "platform/fileops.h"

namespace brenvik::platform {

const std::string_view kNotAsListed =
    "replaced after the walk listed it: a link, or another file or folder, stands at its name "
    "or at a folder's on the way";

namespace os {

Status HoldWalkedFolder(const std::shared_ptr<const WalkedFolder>& folder,
                        std::shared_ptr<const File>& held) {
  // Both were checked to be the folder the walk listed; the folder's path may lead elsewhere by
  // now, but the open folder is still the one listed.
  static std::weak_ptr<const WalkedFolder> last_walked;
  static std::weak_ptr<const File> last_held;
  if (std::shared_ptr<const File> last = last_held.lock(); last && last_walked.lock() == folder) {
    held = std::move(last);
    return {};
  }
  auto opened = std::make_shared<File>();
  if (Status done = OpenWalkedFolder(*folder, *opened); !done) return done;
  last_walked = folder;
  last_held = opened;
  held = std::move(opened);
  return {};
}

}  // namespace os

Status ReadWalkedFileBytes(const WalkedFile& file, std::string& bytes) {
  if (!file.folder) return os::NotOpen();
  std::shared_ptr<const os::File> folder;
  os::File opened;
  bool for_writing = false;
  Status done = os::HoldWalkedFolder(file.folder, folder);
  if (done) done = os::OpenWalkedFile(*folder, file, true, opened, for_writing);
  os::FileStatus status;
  if (done) done = os::Stat(opened, status);
  if (done) done = os::ReadFromStart(opened, status, bytes);
  return done;
}

ByteBlock::~ByteBlock() { std::free(data_); }

bool ByteBlock::Reserve(std::size_t size) {
  if (capacity_ - size_ >= size) return true;
  // Doubling keeps the number of moves logarithmic. A large block is a mapping of its own, which
  // realloc moves to a larger place in the address space without copying its pages.
  std::size_t capacity = capacity_ < 65536 ? 65536 : capacity_;
  while (capacity - size_ < size) {
    if (capacity > SIZE_MAX / 2) return false;
    capacity *= 2;
  }
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  AdviseLargeBuffer(data_, capacity_);  // before the pages are first touched
  return true;
}

}  // namespace brenvik::platform
