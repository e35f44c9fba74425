// What the POSIX and the Windows files of the platform layer share beyond Platform.h: the note of
// an interrupted write in place and its name, and the escaping of texts for output lines. The
// functions here are pure text work, the same on every system. Internal to platform/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvik::platform::shared {

// Appended to a backup path: the note that stands beside the backup while its file is written in
// place.
inline constexpr std::string_view kUnfinishedNote = ".brenvik-unfinished";

// The note's name for a backup named `backup_name` where `backup_name` + kUnfinishedNote is longer
// than `max_length` bytes: the backup's name cut short, with a digest of the whole name in place of
// its end, and kUnfinishedNote. Always the same for the same name, so that the next run finds the
// note again; at most `max_length` bytes where that leaves room for the digest and the suffix.
std::string ShortNoteName(std::string_view backup_name, std::size_t max_length);

// The text of the note beside the backup named `backup_name`: what happened and what to do. It
// names the backup by its name alone, which the folder shows anyway, and no path.
std::string NoteText(std::string_view backup_name, std::string_view line_end);

// What stands at the path of a note, or of the backup beside it, as far as it counts: nothing, a
// regular file of this user (or root, or the administrators), one of another user, or something
// that is no regular file (a link, a FIFO, a directory).
enum class Owned { kNothing, kMine, kOther, kNotRegular };

// Why the backup beside a note may not be replaced, or nothing when it may (no note, or the file
// holds the backup's text again: `same_text`). `note` is the note's path as output lines show it.
std::string WhyNoteKeepsBackup(Owned note_state, Owned backup_state, bool same_text,
                               const std::string& note);

// Why a file with a note beside it (the backup the note protects) may not be formatted, or
// nothing when no note stands there.
std::string WhyNoteProtects(Owned note_state, const std::string& note);

// A text escaped for an output line, see EscapeForDisplay in Platform.h. `utf8` chooses the POSIX
// rules (backslash, C1 controls and bytes outside valid UTF-8 sequences escaped too).
std::string EscapeText(std::string_view text, bool utf8);

}  // namespace brenvik::platform::shared
