// GitIgnore of a build without libgit2: no rules.
#include "cmd/GitChanges.h"
#include "cmd/GitIgnore.h"

namespace brenvik {

// Stubs that let a directory walk go on with nothing excluded, while a request for changed lines
// fails with a message.
struct GitIgnore::Impl {};

GitIgnore::GitIgnore() = default;
// Needs Impl complete, as unique_ptr's deleter does; impl_ stays null here.
GitIgnore::~GitIgnore() = default;
bool GitIgnore::Available() { return false; }
bool GitIgnore::BeginTree(const std::string&, std::string&) { return true; }
bool GitIgnore::EnterDirectory(const std::string&, std::string&) { return true; }
bool GitIgnore::IsIgnored(const std::string&, bool, bool& ignored, std::string&) {
  // Clears a true left from an earlier path; the returned true means only that the query
  // succeeded.
  ignored = false;
  return true;
}

bool ChangedLines(const std::string&, std::string_view, const std::string&, std::vector<LineRange>&,
                  std::string& error) {
  error = "--changed: this build reads no git repository (it has no libgit2)";
  return false;
}

}  // namespace brenvik
