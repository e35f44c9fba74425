// What the Windows files of the platform layer share: <windows.h>, the handle of an os::File, the
// system's message for the last error, and the reason a file could not be used told in plain
// words. Internal to platform/.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "platform/fileops.h"

namespace brenvik::platform::win32 {

inline HANDLE Handle(const os::File& file) { return reinterpret_cast<HANDLE>(file.get()); }
// An os::File that closes `handle` (INVALID_HANDLE_VALUE: none).
inline os::File Own(HANDLE handle) { return os::File(reinterpret_cast<std::intptr_t>(handle)); }

inline std::string LastErrorText() { return SystemErrorText(static_cast<int>(GetLastError())); }

// The reason why the file at `path` could not be opened for reading or (`writing`) writing, for
// the error `code` the system gave. Windows answers a folder, a read-only file and a file the
// user may not use alike with "Access denied", and its texts for a file held by another program
// are terse; for these the text names the cause: "It is a folder, not a file.", "The file is
// read-only.", "The file is in use by another program.", "No permission to read the file." and
// the like. Any other error keeps the system's text.
std::string FileErrorText(DWORD code, const std::string& path, bool writing);

// Opens the file at `path` with `access` into `file`, sharing read access only (and deletion, so
// that a new file can be moved over it while it is held). Anything but a disk file (a console, a
// pipe, a device) is refused with "Not a regular file"; a failure of the open itself carries the
// system's code.
Status OpenDiskFile(const std::string& path, DWORD access, os::File& file);

// Reads from the file's position to its end, appended to `bytes`.
Status ReadToEnd(HANDLE file, std::string& bytes);

}  // namespace brenvik::platform::win32
