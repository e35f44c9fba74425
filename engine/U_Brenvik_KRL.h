// The KRL formatting engine's file job as the programs call it: FormatSourceFile formats one
// source file in place with the settings and the report sink it is given, over the formatter
// (engine/Formatter.h, included here with the line pipeline) and the file job (engine/FileJob.h).
#pragma once

#include <span>
#include <string>

#include "config/Report.h"
#include "config/U_Config.h"
#include "engine/Formatter.h"
#include "platform/Platform.h"

namespace brenvik {

// Formats one file in place with `settings`: reads it (holding it against other formatters until
// the call ends), writes the backup path + "~" with the bytes as read (unless settings.Backup is
// false), rewrites and indents every line, and writes the file back with the line end of
// settings.LineEnd (FormatSourceText). Without a backup, a file that can only be written in place
// is not written (platform::SourceFile::BeginRewrite, InPlace::OnlyWithBackup). Returns true when
// the file was formatted. Every step and every problem is reported to `sink`; after a problem the
// file keeps its text as read (a failure to read it or to write the backup leaves it untouched, and
// the backup holds that text whenever the write-back was tried). Failures other than file access
// (exhausted memory) propagate to the caller. Paths in the reports have their control characters
// escaped. The result is written out as it is made (FormatText with `sizes`), never held whole.
bool FormatSourceFile(const std::string& path, const TSettings& settings, ReportSink& sink,
                      const FormatBufferSizes& sizes = {});
// The programs' form: FormatSourceFile(path, Settings, BoundReportSink()).
bool FormatSourceFile(const std::string& path);
// Formats the files at `paths` one after the other, each as FormatSourceFile does, with the same
// reports in the same order. The flushes of many files are made together (platform::FlushGroup):
// every file still changes only once its backup is on the disk, and its "Done" line comes only
// once its new text is there too, but a file's lines may come out after the next files were read.
// True when every file was formatted.
// `files`: the steps on the disk the files are rewritten through (a test's, or the system's own).
bool FormatSourceFiles(std::span<const std::string> paths, const TSettings& settings,
                       ReportSink& sink, const FormatBufferSizes& sizes = {},
                       platform::FileSystem& files = platform::RealFileSystem());
// The programs' form: FormatSourceFiles(paths, Settings, BoundReportSink()).
bool FormatSourceFiles(std::span<const std::string> paths);

}  // namespace brenvik
