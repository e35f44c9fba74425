#include "tests/FileFaultTable.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "tests/FaultInjectingFileSystem.h"

namespace brenvik::test {

namespace {

namespace stdfs = std::filesystem;
using platform::Status;

const std::string kAsRead = "def demo()\r\nx=1\r\nend\r\n";
// Longer than the text as read, in two pieces: a write in place grows the file, and can fail
// after its first piece.
const std::string kNewFirst = "DEF demo()\r\n";
const std::string kNewSecond = "  x = 1\r\nEND\r\n";
const std::string kNew = kNewFirst + kNewSecond;
const std::string kOldBackup = "; the backup of an earlier run\r\n";

// A way of rewriting files.
struct Way {
  const char* name;
  int files = 1;        // a.src, b.src, c.src...
  bool group = false;   // finished together in a FlushGroup; else each by FileRewrite::Finish
  bool backup = false;  // each written with a backup (an old one stands); else none
  int linked = -1;      // the file with a second hard link (written in place), or none
  bool create = false;  // a NewFile where nothing stands (files = 1)
};

const Way kWays[] = {
    {"a new file where nothing stands", 1, false, false, -1, true},
    {"through a new file, without a backup"},
    {"through a new file, with a backup", 1, false, true},
    {"in place (two links), without a backup", 1, false, false, 0},
    {"in place (two links), with a backup", 1, false, true, 0},
    {"a group of three through new files, with backups", 3, true, true},
    {"a group of three, the second in place (two links), with backups", 3, true, true, 1},
};

// The steps whose failure the policy does without by design (where `after` is not kCount, only
// when taken right after that step): the run comes to what it comes to without the fault.
struct Tolerated {
  Step step;
  Step after;
  const char* why;
};
const Tolerated kTolerated[] = {
    {Step::kLock, Step::kCount, "the file is formatted without the lock; a trace line says so"},
    {Step::kFindNames, Step::kCount,
     "the file is opened once more, as when another formatter moved its result over it"},
    {Step::kStatNameHeld, Step::kCount,
     "what stands at the backup path is replaced without being held until the file is closed"},
    {Step::kStat, Step::kCopyInside,
     "the backup is written from the bytes as read instead of copied inside the system"},
    {Step::kGiveRewriteMetadata, Step::kCount,
     "the file is written in place instead, which keeps all of its metadata"},
    {Step::kGiveSetIdBits, Step::kTruncate,
     "in place the set-ID bits are given back only where this user may set them"},
};

bool IsTolerated(Step step, Step after) {
  return std::any_of(std::begin(kTolerated), std::end(kTolerated),
                     [step, after](const Tolerated& t) {
                       return t.step == step && (t.after == Step::kCount || t.after == after);
                     });
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string FileName(int i) { return std::string(1, static_cast<char>('a' + i)) + ".src"; }
std::string LinkName(int i) { return std::string(1, static_cast<char>('a' + i)) + ".link"; }

// The folder of a run, as the way begins: its files with their text as read, an old backup
// each, and a second link where the way has one. The names that are to stand there after any
// run.
std::set<std::string> Prepare(const Way& way, const std::string& dir) {
  stdfs::create_directories(dir);
  std::set<std::string> names;
  if (way.create) {
    names.insert(FileName(0));
    return names;
  }
  for (int i = 0; i < way.files; ++i) {
    const std::string path = (stdfs::path(dir) / FileName(i)).string();
    WriteFile(path, kAsRead);
    names.insert(FileName(i));
    if (way.backup) {
      WriteFile(path + "~", kOldBackup);
      names.insert(FileName(i) + "~");
    }
    if (i == way.linked) {
      stdfs::create_hard_link(path, stdfs::path(dir) / LinkName(i));
      names.insert(LinkName(i));
    }
  }
  return names;
}

// Rewrites the files of `way` in `dir` through `fs`: each file's outcome.
std::vector<Status> Rewrite(const Way& way, const std::string& dir, platform::FileSystem& fs) {
  const auto path_of = [&dir](int i) { return (stdfs::path(dir) / FileName(i)).string(); };
  std::vector<Status> outcomes(way.files);
  if (way.create) {
    platform::NewFile file(fs);
    Status done = file.Create(path_of(0));
    if (done) done = file.Write(kNewFirst);
    if (done) done = file.Write(kNewSecond);
    if (done) done = file.Commit();
    outcomes[0] = done;
    return outcomes;
  }
  std::optional<platform::FlushGroup> group;
  if (way.group) group.emplace(fs);
  std::vector<int> waiting;  // the files waiting in the group, in order
  const auto flush = [&group, &waiting, &outcomes] {
    const std::vector<platform::FlushGroup::Finished> finished = group->Flush();
    for (std::size_t k = 0; k < finished.size(); ++k) outcomes[waiting[k]] = finished[k].status;
    waiting.clear();
  };
  for (int i = 0; i < way.files; ++i) {
    const std::string path = path_of(i);
    platform::SourceFile file(fs);
    platform::FileRewrite rewrite;
    std::string bytes;
    Status done = file.Open(path, bytes);
    if (done && bytes != kAsRead) done = Status::Failed("read other bytes than the file's");
    if (done && way.backup) done = file.WriteBackup(path + "~", bytes);
    if (done) {
      done = file.BeginRewrite(
          bytes, [] { return std::uint64_t{kNew.size()}; }, rewrite,
          way.backup ? platform::SourceFile::InPlace::OnlyWithBackup
                     : platform::SourceFile::InPlace::Allowed);
    }
    if (done) done = rewrite.Write(kNewFirst);
    if (done) done = rewrite.Write(kNewSecond);
    // In a group, as the programs do it: a file written through a new file waits there; one
    // written in place is finished at once, after the files waiting before it.
    if (done && group && !rewrite.in_place()) {
      done = group->Add(file, rewrite);
      if (done) {
        waiting.push_back(i);
        continue;
      }
    } else if (done) {
      if (group) flush();
      done = rewrite.Finish();
    }
    outcomes[i] = done;
  }
  if (group) flush();
  return outcomes;
}

// What a run left: each file's text (nullopt: nothing stands there), backup and second link.
struct Left {
  std::vector<std::optional<std::string>> files, backups, links;
  std::set<std::string> names;
};

Left Look(const Way& way, const std::string& dir) {
  Left left;
  for (int i = 0; i < way.files; ++i) {
    const stdfs::path path = stdfs::path(dir) / FileName(i);
    left.files.push_back(ReadFile(path.string()));
    left.backups.push_back(ReadFile(path.string() + "~"));
    left.links.push_back(ReadFile((stdfs::path(dir) / LinkName(i)).string()));
  }
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    left.names.insert(entry.path().filename().string());
  }
  return left;
}

std::string Shown(const std::optional<std::string>& text) {
  if (!text) return "nothing";
  if (*text == kAsRead) return "the text as read";
  if (*text == kNew) return "the new text";
  if (*text == kOldBackup) return "the old backup";
  return "other bytes (" + std::to_string(text->size()) + ")";
}

// Checks the contract after a run of `way` whose files had the outcomes `outcomes`.
void CheckContract(const Way& way, const std::vector<Status>& outcomes, const Left& left,
                   const std::set<std::string>& names, const std::string& run,
                   const FaultCheck& check) {
  for (int i = 0; i < way.files; ++i) {
    const std::string file = run + ", " + FileName(i) + ": ";
    const Status& outcome = outcomes[i];
    const std::optional<std::string>& text = left.files[i];
    const bool as_read = way.create ? !text.has_value() : text == kAsRead;
    const bool changed = text == kNew;
    check(as_read || changed, file + "holds " + Shown(text));
    if (outcome) {
      check(changed, file + "done, but holds " + Shown(text));
    } else {
      check(!outcome.message().empty(), file + "failed without a reason");
      check(!changed || outcome.after_change(),
            file + "holds the new text, but the failure does not say so: " + outcome.message());
    }
    if (way.backup) {
      const std::optional<std::string>& backup = left.backups[i];
      check(backup == kAsRead || backup == kOldBackup, file + "the backup holds " + Shown(backup));
      check(!changed || backup == kAsRead,
            file + "changed, while the backup holds " + Shown(backup));
      check(!outcome || backup == kAsRead, file + "done, while the backup holds " + Shown(backup));
    }
    if (i == way.linked) {
      check(left.links[i] == text, file + "its second link holds " + Shown(left.links[i]));
    }
  }
  for (const std::string& name : left.names) {
    check(names.count(name) == 1, run + ": left behind: " + name);
  }
}

std::string Described(const Way& way, Step step, int call) {
  return std::string(way.name) + ", " + std::string(StepName(step)) + " call " +
         std::to_string(call) + " failing";
}

}  // namespace

int RunFileFaultTable(const std::string& scratch, const FaultCheck& check) {
  int runs = 0;
  int number = 0;
  for (const Way& way : kWays) {
    // Without a fault: the steps the way takes, and what it comes to.
    const std::string clean_dir =
        (stdfs::path(scratch) / ("run" + std::to_string(++number))).string();
    const std::set<std::string> names = Prepare(way, clean_dir);
    FaultInjectingFileSystem recorder;
    const std::vector<Status> clean = Rewrite(way, clean_dir, recorder);
    const Left clean_left = Look(way, clean_dir);
    for (int i = 0; i < way.files; ++i) {
      check(clean[i].ok(), std::string(way.name) + ", without a fault: " + clean[i].message());
    }
    CheckContract(way, clean, clean_left, names, std::string(way.name) + ", without a fault",
                  check);
    stdfs::remove_all(clean_dir);
    const std::vector<Step> steps = recorder.Taken();

    std::vector<int> calls(static_cast<std::size_t>(Step::kCount), 0);
    for (std::size_t k = 0; k < steps.size(); ++k) {
      const Step step = steps[k];
      const int call = ++calls[static_cast<std::size_t>(step)];
      if (!CanFail(step)) continue;
      const std::string run = Described(way, step, call);
      const std::string dir = (stdfs::path(scratch) / ("run" + std::to_string(++number))).string();
      Prepare(way, dir);
      FaultInjectingFileSystem faulty;
      faulty.Add({.step = step, .call = call});
      const std::vector<Status> outcomes = Rewrite(way, dir, faulty);
      const Left left = Look(way, dir);
      ++runs;
      check(faulty.Failed() == 1,
            run + ": the fault was made " + std::to_string(faulty.Failed()) + " times, not once");
      CheckContract(way, outcomes, left, names, run, check);
      // Told, or (a step the policy may do without) come to what it comes to without the fault.
      const bool told = std::any_of(outcomes.begin(), outcomes.end(),
                                    [](const Status& outcome) { return !outcome.ok(); });
      if (!told && IsTolerated(step, k > 0 ? steps[k - 1] : Step::kCount)) {
        check(left.files == clean_left.files && left.backups == clean_left.backups,
              run + ": done without the step, but not as without the fault");
      } else {
        check(told, run + ": not told");
      }
      std::error_code ignored;
      stdfs::remove_all(dir, ignored);
    }
  }
  return runs;
}

}  // namespace brenvik::test
