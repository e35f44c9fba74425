// The operating-system services Brenvik needs, behind one header: ANSI case mapping, whole-file
// reading and writing, the settings-file (profile) functions, the program's own path, the
// command line and standard output. Each function has a POSIX implementation in a *-posix.cpp
// file; a Windows build supplies *-win32.cpp files with the same functions. Nothing outside
// platform/ asks which system it runs on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brenvik::platform {

// ---- Case mapping of the ANSI code page (Windows-1252) -------------------------------------
// One byte always maps to exactly one byte, so a converted text keeps its length and every
// position in it. Independent of the C locale.

unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);
// Converts the text in place, like CharUpperBuffA / CharLowerBuffA on the whole buffer.
void UpperBuff(std::string& text);
void LowerBuff(std::string& text);

// ---- Files ---------------------------------------------------------------------------------

// True when `path` names an existing file that is not a directory.
bool FileExists(const std::string& path);

// Reads the whole file into `bytes` (replacing its content). The file is opened for reading
// with read sharing only where the system supports share modes. Anything but a regular file (a
// directory, a device, a FIFO) is refused without reading. On failure returns false,
// leaves `bytes` unspecified and sets `error` to the system's message text for the failure.
bool ReadFileBytes(const std::string& path, std::string& bytes, std::string& error);

// Creates the file, or empties it when it exists, and writes `bytes` in one write. Writing fewer
// bytes than given is a failure. On failure returns false and sets `error` to the system's
// message text; the file may then be missing, empty or partly written.
bool WriteFileBytes(const std::string& path, std::string_view bytes, std::string& error);

// A hint for a large buffer that is about to be written through: back it with large pages where
// the system offers them, so that filling it takes far fewer page faults. Changes no content;
// does nothing where there is no such hint.
void AdviseLargeBuffer(void* data, std::size_t size);

// The system's message text for an error number (errno on POSIX).
std::string SystemErrorText(int error_number);

// ---- The running program -------------------------------------------------------------------

// Full path of the running program's own file (GetModuleFileNameA on Windows).
std::string ModuleFileName();

// The characters after the last of which a path's directory part ends: "\\:" on Windows, "/"
// on POSIX; and the one appended to a directory that does not end in one.
extern const std::string_view kDirectoryDelimiters;
extern const char kPathDelimiter;

// ---- Settings file (profile functions) -----------------------------------------------------

// Reads one value by section and key, as GetPrivateProfileStringA does into a buffer of
// `buffer_size` characters: the default when the file, the section or the key is missing; a
// longer value is cut to buffer_size - 1 characters. Section and key names match ignoring
// letter case; blanks around names and values are ignored; a value in matching quotes comes
// back without them.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view default_value, const std::string& path,
                                    std::size_t buffer_size = 2048);

// Writes one value by section and key, as WritePrivateProfileStringA does: creates the file,
// the section (appended at the end) or the key (appended at the end of its section), or replaces
// an existing key's value in place. Returns false when the file cannot be written; `error`, when
// given, then receives the system's message text.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path,
                               std::string* error = nullptr);

// ---- Console -------------------------------------------------------------------------------

// The file arguments of the program, in order, with the program's own name skipped and empty
// arguments (an empty quoted argument on the command line) dropped.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Line end of standard output lines: "\n" on POSIX, "\r\n" on Windows.
extern const std::string_view kStdoutLineEnd;

// Writes `text` followed by kStdoutLineEnd to standard output and flushes it, so that a trace
// line is out before anything that may go wrong next.
void WriteStdoutLine(std::string_view text);

}  // namespace brenvik::platform
