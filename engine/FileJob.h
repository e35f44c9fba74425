// The job of formatting files in place, for every program: each file read and held against other
// formatters, backed up, formatted and written back, the flushes of many files made together
// (platform::FlushGroup). The caller adds the files and pulls what happened to them, as values,
// in the order of the files: the steps as they begin, what the file operations said on the way,
// the faults of a text's structure, and last each file's outcome. FormatSourceFile(s) and brenvik
// turn those into their lines.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/U_Config.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/Platform.h"

namespace brenvik {

// What became of one file.
struct FileOutcome {
  enum Status {
    kUnchanged,  // its formatted text is its text: nothing was written, not even a backup
    kFormatted,  // written back with its formatted text (and its backup, when settings.Backup)
    kFailed,     // not formatted: `step` failed for the reason in `error`
  };
  // kFlush: the file holds its new text, but it may not be on the disk (its folder's flush
  // failed after the move). kStructure: not written, for its structure has faults
  // (FileRequest::strict). kRange: not written, for a range of lines lies beyond its end.
  enum Step { kRead, kBackup, kWrite, kFlush, kStructure, kRange };
  Status status = kFailed;
  Step step = kRead;
  std::string error;
  // A failed read (kAlways): nothing that is a file stands at the path (nothing at all, or a
  // folder).
  bool missing = false;
  // A failure other than file access (exhausted memory) that ended the file's formatting: the
  // file keeps its text as read. Only where the job goes on after it (FileJob::Mode kIfChanged).
  std::exception_ptr failure;
};

// One file for a FileJob.
struct FileRequest {
  // The file: one a walk found, or one named by its path (no folder).
  platform::WalkedFile file = {};
  const TSettings* settings = nullptr;  // must outlive the job's work on the file
  // Only these lines may change (FormatOptions::lines); one that begins beyond the file's last
  // line leaves it unwritten (FileOutcome::kRange).
  std::vector<LineRange> lines = {};
  // The faults of its structure are told (FileEvent::kDiagnostic).
  bool diagnostics = false;
  // A file whose structure has a fault that is more than a note is not written (kStructure).
  bool strict = false;
};

// Something that happened to a file, in the order of the files and, for each file, in the order
// it happened.
struct FileEvent {
  enum Kind {
    kOpen,        // the file is opened and read
    kBackup,      // its backup is written (FileJob::kAlways)
    kProcess,     // it is formatted and written back (FileJob::kAlways)
    kNote,        // what the file operations said on the way (platform::SourceFile::TakeNotes)
    kDiagnostic,  // a fault of its structure (FileRequest::diagnostics)
    kDone,        // its outcome: the last event of the file
  };
  std::size_t file = 0;  // the request's number, from 0 in the order they were added
  Kind kind = kOpen;
  std::string note = {};
  Diagnostic diagnostic = {};
  FileOutcome outcome = {};
};

// Formats the files added, one after the other, by the rules of FormatSourceFile: each file is
// held against other formatters from reading to writing back; its backup (the path + "~") holds
// the bytes as read before the file changes (when settings.Backup); the file holds its text as
// read or all of the result at every moment; without a backup, a file that can only be written in
// place is not written (platform::SourceFile::InPlace::OnlyWithBackup); a failure leaves the file
// with its text as read. A file written through a new file waits in a flush group, and is
// finished with up to platform::FlushGroup::kMostFiles others: every file still changes only once
// its backup is on the disk, and its outcome comes only once its new text is there too.
//
// Next does the work: a step of a file at a time, so that the events of the first file whose
// outcome is not yet told come out as its steps begin (each before the step), and those of the
// files after it once every file before them is told. When another program holds a file and
// files wait in the group, the group is flushed first (those files may hold it: one named twice,
// or through a link), their outcomes come out, and the file is opened again; after a second the
// note of the wait comes out while it goes on.
class FileJob {
 public:
  enum Mode {
    // FormatSourceFile: every file read is backed up and written back.
    kAlways,
    // brenvik: a file is backed up and written only when its formatted text differs from its
    // bytes, from the first difference on; an unchanged file keeps everything, its modification
    // time included.
    kIfChanged,
  };

  // `files`: the steps on the disk the files are rewritten through (a test's, or the system's own).
  explicit FileJob(Mode mode, const FormatBufferSizes& sizes = {},
                   platform::FileSystem& files = platform::RealFileSystem());
  // The files still waiting are abandoned: they keep their text as read.
  ~FileJob();
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;

  void Add(FileRequest request);
  // No file is added any more: the files waiting are finished when their outcomes are pulled.
  void Close();

  // The next event, in the order of the files. False when nothing more can happen before another
  // file is added or Close (the files waiting then stay waiting), and after the last event.
  //
  // A failure other than file access (exhausted memory) ends the file it hits, which keeps its
  // text as read. With kIfChanged it is that file's outcome (FileOutcome::failure) and the job
  // goes on. With kAlways it ends the job: the files waiting are abandoned (they keep their text),
  // the events so far come out, and then Next throws it.
  bool Next(FileEvent& event);
  // An event is at hand: Next gives it without any work on a file.
  bool Ready() const;
  // Every event made and not yet given, in the order of the files, the files whose events wait
  // for work included: what is left to show when the caller stops early.
  std::vector<FileEvent> TakeMade();

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// kIfChanged for one file, alone: its outcome, the events before it dropped.
FileOutcome FormatFileIfChanged(const platform::WalkedFile& file, const TSettings& settings,
                                const FormatBufferSizes& sizes = {});
FileOutcome FormatFileIfChanged(const std::string& path, const TSettings& settings,
                                const FormatBufferSizes& sizes = {});

}  // namespace brenvik
