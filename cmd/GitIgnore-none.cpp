// TGitIgnore of a build without libgit2: no rules.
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

}  // namespace brenvik
