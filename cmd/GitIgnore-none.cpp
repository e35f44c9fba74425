// TGitIgnore of a build without libgit2: no rules.
#include "cmd/GitChanges.h"
#include "cmd/GitIgnore.h"

namespace brenvik {

struct TGitIgnore::Impl {};

TGitIgnore::TGitIgnore() = default;
TGitIgnore::~TGitIgnore() = default;
bool TGitIgnore::Available() { return false; }
bool TGitIgnore::BeginTree(const std::string&, std::string&) { return true; }
bool TGitIgnore::EnterDirectory(const std::string&, std::string&) { return true; }
bool TGitIgnore::IsIgnored(const std::string&, bool, bool& ignored, std::string&) {
  ignored = false;
  return true;
}

bool ChangedLines(const std::string&, std::string_view, const std::string&, std::vector<LineRange>&,
                  std::string& error) {
  error = "--changed: this build reads no git repository (it has no libgit2)";
  return false;
}

}  // namespace brenvik
