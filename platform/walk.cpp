// What the directory and standard-input services share on every system: walking a tree over
// ListDirectory, and the growing block of bytes standard input is read into.
#include <cstdlib>

#include "platform/Platform.h"

namespace brenvik::platform {

void WalkDirectory(const std::string& root, DirectoryVisitor& visitor) {
  std::vector<DirectoryEntry> entries;
  if (const Status listed = ListDirectory(root, entries); !listed) {
    visitor.ListFailed(root, listed.message());
    return;
  }
  for (const DirectoryEntry& entry : entries) {
    const std::string path = JoinPath(root, entry.name);
    if (entry.kind == DirectoryEntry::kDirectory) {
      if (visitor.EnterDirectory(path, entry)) WalkDirectory(path, visitor);
    } else {
      visitor.Entry(path, entry);
    }
  }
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
