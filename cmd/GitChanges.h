// The lines of a file that differ from a commit of its git work tree, for `brenvik --changed`:
// formatting only them lets a team adopt the formatter without one commit that rewrites every
// line. Read through libgit2 where the build has it (GitIgnore-libgit2.cpp); a build without it
// (the Windows build) says so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/U_Brenvik_KRL.h"

namespace brenvik {

// Sets `lines` to the ranges of lines of `bytes`, the text of the file at `path` (as it stands, or
// as an editor holds it), that differ from that file in `rev` ("HEAD", a branch, a tag, a commit)
// of the git work tree it lies in: git's diff of the two, without context, sorted. A file that
// `rev` does not hold counts as changed whole. False with the reason in `error` when the file
// lies in no work tree, the repository cannot be read, or `rev` names no commit.
bool ChangedLines(const std::string& path, std::string_view bytes, const std::string& rev,
                  std::vector<LineRange>& lines, std::string& error);

}  // namespace brenvik
