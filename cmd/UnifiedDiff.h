// The unified diff brenvik --diff prints: what `diff -u` prints for a file and its formatted
// text, with the headers "--- a/PATH" and "+++ b/PATH" that `git apply` and `patch -p1` read.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brenvik {

// The diff of `before`, a file's bytes, and `after`, its formatted text, with `context` unchanged
// lines around each change; empty when they are equal. Lines are what diff takes them for: up to
// and including each LF. The formatter keeps a file's lines (cut at CR LF, a lone CR or a lone
// LF) and changes each on its own, so the two texts are compared line by line without a search
// for the longest common part: the cost is linear in their size. A file with lone CRs, or turned
// into one, differs in diff's lines as a whole between its LFs.
std::string UnifiedDiff(std::string_view before, std::string_view after, std::string_view path,
                        int context = 3);

// The same diff handed to `write` in pieces as it is made: besides the two texts it holds no more
// than a piece, whatever the number and size of the hunks.
void WriteUnifiedDiff(std::string_view before, std::string_view after, std::string_view path,
                      const std::function<void(std::string_view)>& write, int context = 3);

}  // namespace brenvik
