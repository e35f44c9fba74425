// Every step of rewriting a file, failed in turn: the table of the ways a file is rewritten, each
// run once over a FaultInjectingFileSystem to find the steps it takes, then once more for each
// step that can fail, with that call of that step failing. After each run the contract of
// rewriting files without loss is checked:
// - each file holds its text as read or all of its new text, never anything else, and the new
//   text only where the run said so (done, or a failure after the move that says it holds it);
// - a backup, when written, holds the text as read; otherwise the old backup stays;
// - nothing is left behind: no new file, no note;
// - the failure is told (a Status not ok, with a reason), never success; only a step the policy
//   may do without by design (the table names them and why) may go untold, and the run must then
//   come to exactly what a run without the fault comes to.
//
// One source for both systems: the Linux test binary runs it under GoogleTest
// (robust_file_faults_test.cpp), the Windows build as a program of its own under Wine
// (win32/file_faults.cpp); each gives it its check.
#pragma once

#include <functional>
#include <string>

namespace brenvik::test {

// Counts a check: `ok`, or a failure described by `what`.
using FaultCheck = std::function<void(bool ok, const std::string& what)>;

// Runs the table in the folder `scratch` (which must exist and stays, emptied); returns the
// number of runs with a step failed.
int RunFileFaultTable(const std::string& scratch, const FaultCheck& check);

}  // namespace brenvik::test
