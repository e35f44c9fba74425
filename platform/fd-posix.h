// What the POSIX files of the platform layer share: the descriptor of an os::File, opening a
// regular file for reading and reading an open file to its end. Internal to platform/.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/Status.h"
#include "platform/fileops.h"

namespace brenvik::platform::posix {

inline int Fd(const os::File& file) { return static_cast<int>(file.get()); }

// Opens the file at `path` for reading into `file` (following symbolic links; a FIFO without a
// writer is not waited for) and fills `st`. Anything but a regular file is refused: a directory
// with the system's EISDIR text, anything else (a device, a FIFO) with "Not a regular file".
Status OpenRegularFile(const std::string& path, struct stat& st, os::File& file);

// Reads from `fd` to the end into `bytes` (replacing its content). `size`, the file's size as
// known, only sizes the buffer: the file may grow while it is read, and files of /proc report a
// size of 0.
Status ReadToEnd(int fd, std::uint64_t size, std::string& bytes);

}  // namespace brenvik::platform::posix
