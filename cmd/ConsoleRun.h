// The console program's exit status, and the end of a run that a failure nothing caught cuts
// short.
#pragma once

#include <functional>
#include <string_view>

namespace brenvik {

// Exit status of Brenvik_CMD: 0 when every file named was formatted, 2 when one was not (or none
// could be, for want of a usable settings file), 1 when a failure nothing caught ended the run.
inline constexpr int kAllFormatted = 0;
inline constexpr int kAborted = 1;
inline constexpr int kNotAllFormatted = 2;

// Returns what `run` returns. A failure that escapes it (exhausted memory) ends the run instead:
// one line goes to `write_line`, "Error: Aborted: " and what the failure says, or "Error: Aborted
// by an unknown failure." for one that says nothing, and the status is kAborted. The file being
// formatted at that moment keeps its text as read (the rewrite is abandoned), and the files
// after it are not touched.
int RunToExitStatus(const std::function<int()>& run, void (*write_line)(std::string_view line));

}  // namespace brenvik
