// Formatting that touches only what changes, for the programs that work the way of today's
// formatters (brenvik): whether a text would change, and a file formatted in place only when
// its formatted text differs from its bytes. Each text is formatted once: the result is compared
// with the bytes as it is made, and only from the first difference on does anything get written.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik {

// True when FormatSourceText of `bytes` differs from `bytes`. Stops formatting at the first
// difference; holds no more of the result than a piece.
bool FormattingChanges(std::string_view bytes, const TSettings& settings,
                       const FormatBufferSizes& sizes = {}, const FormatOptions& options = {});

// The formatted text of `bytes`, whole (FormatSourceText into one string).
std::string FormattedText(std::string_view bytes, const TSettings& settings,
                          const FormatOptions& options = {});

// What became of one file.
struct TFileOutcome {
  enum Status {
    kUnchanged,  // its formatted text is its text: nothing was written, not even a backup
    kFormatted,  // written back with its formatted text (and its backup, when settings.Backup)
    kFailed,     // not formatted: `step` failed for the reason in `error`; see FormatFileIfChanged
  };
  // kFlush: the file holds its new text, but it may not be on the disk (its folder's flush
  // failed after the move). kStructure: not written, for its structure has faults
  // (FileFormatting::strict). kRange: not written, for a range of lines lies beyond its end.
  enum Step { kRead, kBackup, kWrite, kFlush, kStructure, kRange };
  Status status = kFailed;
  Step step = kRead;
  std::string error;
};

// What is asked of a file besides formatting it.
struct FileFormatting {
  // The faults of its structure go here (FormatOptions::diagnostics).
  DiagnosticSink* diagnostics = nullptr;
  // A file whose structure has a fault that is more than a note is not written (kStructure).
  bool strict = false;
  // Only these lines may change (FormatOptions::lines); one that begins beyond the file's last
  // line leaves it unwritten (kRange).
  std::span<const LineRange> lines = {};
};

// Formats the file at `path` in place with `settings`, by the same rules as FormatSourceFile
// (held against other formatters from reading to writing back; the backup path + "~" with the
// bytes as read first when settings.Backup; the file holds its text as read or all of the result
// at every moment), but only when its formatted text differs from its bytes: an unchanged file
// gets no backup and no write, and keeps its modification time. A failed read or backup leaves
// the file untouched; a failed write leaves it with its text as read. Failures other than file
// access (exhausted memory) propagate, and the file keeps its text as read. `trace` hears what
// the file operations say on the way (platform::SourceFile::Open: a long wait for another
// program, a lock or a flush the system refused).
TFileOutcome FormatFileIfChanged(const std::string& path, const TSettings& settings,
                                 const FormatBufferSizes& sizes = {},
                                 const platform::TraceFunction& trace = {});

// FormatFileIfChanged with the rewrite of a changed file finished in `group`
// (platform::FlushGroup): the file waits there, written but not yet flushed, and its outcome goes
// to `done` once the group has moved its new text into place (or failed to). Returns true when the
// file waits; false once `done` has had the outcome (an unchanged file, a failure before the
// rewrite was finished, a file written in place). A failure that propagates (exhausted memory)
// leaves nothing waiting and `done` uncalled. `trace` is held until the outcome is told. When
// another program holds the file and files wait in `group`, the group is committed first.
bool FormatFileIfChanged(const std::string& path, const TSettings& settings,
                         platform::FlushGroup& group, std::function<void(const TFileOutcome&)> done,
                         const FormatBufferSizes& sizes = {},
                         const platform::TraceFunction& trace = {}, const FileFormatting& how = {});

// The same for a file a walk found (platform::WalkedFile): opened, backed up and rewritten inside
// the folder the walk listed, never through a link swapped in since; a file that is no longer the
// one listed fails to be read (platform::kNotAsListed).
bool FormatFileIfChanged(const platform::WalkedFile& file, const TSettings& settings,
                         platform::FlushGroup& group, std::function<void(const TFileOutcome&)> done,
                         const FormatBufferSizes& sizes = {},
                         const platform::TraceFunction& trace = {}, const FileFormatting& how = {});

}  // namespace brenvik
