// brenvik where it is used, against the real programs (test.sh installs them): a headless Vim
// filtering a buffer through it, and running the format-on-save lines the README gives; a git
// repository made with git, whose ignore rules a walk honours, with --check's exit statuses and a
// diff that git applies; and the hooks of .pre-commit-hooks.yaml run by pre-commit try-repo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace brenvik {
namespace {

using test::ReadBytes;
using test::ScopedTempDir;
using test::WriteBytes;

// The last line of --check when every file it checked would change and `listed` names them.
std::string WouldChange(const std::string& listed) {
  const auto files = std::count(listed.begin(), listed.end(), '\n');
  if (files == 0) return "";
  const std::string count = std::to_string(files);
  return "brenvik: " + count + " of " + count + (files == 1 ? " file" : " files") +
         " would change\n";
}

// A scratch world for the real programs: a home of its own (no user's configuration read or
// written), a brenvik on the PATH, and a git identity.
class Integration : public ::testing::Test {
 protected:
  Integration() {
    std::filesystem::create_directories(home_.path() / "bin");
    std::filesystem::copy_file(BRENVIK_PATH, home_.path() / "bin/brenvik");
    const char* path = std::getenv("PATH");
    environment_ = {
        "HOME=" + home_.path().string(),
        "PATH=" + (home_.path() / "bin").string() + ":" +
            (path != nullptr ? path : "/usr/bin:/bin"),
        "XDG_CONFIG_HOME=" + (home_.path() / ".config").string(),
        "XDG_CACHE_HOME=" + (home_.path() / ".cache").string(),
        "PRE_COMMIT_HOME=" + (home_.path() / ".cache/pre-commit").string(),
        "GIT_CONFIG_NOSYSTEM=1",
        "GIT_AUTHOR_NAME=Brenvik Test",
        "GIT_AUTHOR_EMAIL=test@example.org",
        "GIT_COMMITTER_NAME=Brenvik Test",
        "GIT_COMMITTER_EMAIL=test@example.org",
        "TERM=dumb",
    };
  }

  // Runs an installed program (or brenvik) in `dir`.
  test::ProgramResult Run(std::string_view program, const std::vector<std::string>& args,
                          const std::string& dir) {
    test::RunOptions options;
    options.working_dir = dir;
    options.environment = environment_;
    // A run of brenvik here takes a fraction of a second: one that hangs fails the test.
    if (program == "brenvik") options.time_limit_seconds = 20;
    const std::string path = program == "brenvik" ? (home_.path() / "bin/brenvik").string()
                                                  : test::InstalledProgram(program);
    return test::RunProgram(path, args, options);
  }
  // Runs git and expects it to succeed.
  void Git(const std::vector<std::string>& args, const std::string& dir) {
    const test::ProgramResult result = Run("git", args, dir);
    ASSERT_EQ(0, result.exit_status) << "git " << testing::PrintToString(args) << "\n"
                                     << result.errors;
  }
  // Writes the files, making their folders.
  static void Files(const std::string& root,
                    const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories((std::filesystem::path(root) / name).parent_path());
      WriteBytes(root + "/" + name, bytes);
    }
  }

  ScopedTempDir home_;
  ScopedTempDir work_;
  std::vector<std::string> environment_;
};

const std::string kTyped = "def demo()\nif $in[1] then\nhalt\nendif\nend\n";

// The buffer Vim filters through `brenvik --stdin-filepath %` is what `brenvik FILE` writes: the
// same settings, found from the file's folder, and the same line ends as far as Vim keeps the
// buffer's own (a CR LF file, or LineEnd=Keep).
TEST_F(Integration, VimFilterGivesWhatBrenvikWritesToTheFile) {
  struct Case {
    const char* name;
    std::string text;
    std::string settings;  // .brenvik.ini beside the file
  };
  const Case cases[] = {
      {"a controller's file with CR LF, start-up settings",
       "def demo()\r\nif $in[1] then\r\nhalt\r\nendif\r\nend\r\n", ""},
      {"an LF file, LineEnd=Keep and a width of its own", kTyped,
       "[Indent]\r\nIndentWidth=3\r\n[Files]\r\nLineEnd=Keep\r\nBackup=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    const std::string root = dir.path().string();
    Files(root, {{"R1/vim.src", c.text}, {"R1/cli.src", c.text}});
    if (!c.settings.empty()) WriteBytes(root + "/R1/.brenvik.ini", c.settings);
    const test::ProgramResult vim =
        Run("vim",
            {"-N", "-u", "NONE", "-i", "NONE", "-n", "-es", "-c",
             "silent %!brenvik --stdin-filepath %", "-c", "w! buffer.out", "-c", "qa!", "vim.src"},
            root + "/R1");
    ASSERT_EQ(0, vim.exit_status) << vim.output << vim.errors;
    ASSERT_EQ(0, Run("brenvik", {"R1/cli.src"}, root).exit_status);
    EXPECT_EQ(ReadBytes(root + "/R1/cli.src"), ReadBytes(root + "/R1/buffer.out"));
    EXPECT_EQ(c.text, ReadBytes(root + "/R1/vim.src"));  // the filter writes no file
    EXPECT_NE(c.text, ReadBytes(root + "/R1/cli.src"));
  }
}

// The first ```vim block of the README, as a user would put it into .vimrc.
std::string ReadmeVimLines() {
  const std::string readme = ReadBytes(BRENVIK_SOURCE_DIR "/README.md");
  const std::size_t start = readme.find("```vim\n");
  const std::size_t end = readme.find("```\n", start + 7);
  if (start == std::string::npos || end == std::string::npos) return {};
  return readme.substr(start + 7, end - start - 7);
}

// The README's lines for Vim, in the real Vim and the real Neovim, on a path with blanks: a save
// formats the buffer as brenvik formats the file; gq on one line changes that line alone, at its
// depth in the file; and where brenvik fails (a settings file that cannot be read) the buffer
// stays as it was, nothing else is saved, and brenvik's message is shown.
TEST_F(Integration, ReadmeVimLinesFormatOnSaveAndSelection) {
  const std::string lines = ReadmeVimLines();
  ASSERT_NE("", lines) << "no ```vim block in the README";
  WriteBytes(home_ / "vimrc", lines);
  const std::string kNested =
      "DEF main()\nloop\nswitch mode\ncase 1\ncnt=1\nendswitch\nendloop\nEND\n";
  const std::string kCaseAlone =
      "DEF main()\nloop\nswitch mode\n      CASE 1\ncnt=1\nendswitch\nendloop\nEND\n";
  // The messages of the session, saved where the test reads them.
  const std::string kSaveMessages =
      "call writefile(split(execute('messages'), \"\\n\"), 'msgs.txt')";
  for (const std::string editor : {"vim", "nvim"}) {
    SCOPED_TRACE(editor);
    const std::string root = (work_.path() / editor).string();
    const std::string ok = root + "/Mill Lock Pocket", bad = root + "/bad";
    Files(root, {{"Mill Lock Pocket/prog.src", kTyped},
                 {"Mill Lock Pocket/copy.src", kTyped},
                 {"Mill Lock Pocket/nested.src", kNested},
                 {"bad/prog.src", kTyped}});
    std::filesystem::create_directory(bad + "/.brenvik.ini");
    const auto edit = [&](const std::string& dir, const std::string& file,
                          const std::vector<std::string>& commands) {
      std::vector<std::string> args = {"-u", home_ / "vimrc", "-i", "NONE", "-n"};
      if (editor == "vim") {
        args.insert(args.begin(), {"-N", "-es"});
      } else {
        args.insert(args.begin(), "--headless");
      }
      for (const std::string& command : commands) args.insert(args.end(), {"-c", command});
      args.insert(args.end(), {"-c", kSaveMessages, "-c", "qa!", file});
      const test::ProgramResult run = Run(editor, args, dir);
      EXPECT_EQ(0, run.exit_status) << dir << ": " << run.output << run.errors;
    };
    edit(ok, "prog.src", {"w"});
    ASSERT_EQ(0, Run("brenvik", {"copy.src"}, ok).exit_status);
    EXPECT_EQ(ReadBytes(ok + "/copy.src"), ReadBytes(ok + "/prog.src"));
    EXPECT_NE(kTyped, ReadBytes(ok + "/prog.src"));
    // gq on line 4 alone, saved without the save's formatting.
    edit(ok, "nested.src", {"4", "normal! gqq", "noautocmd w"});
    EXPECT_EQ(kCaseAlone, ReadBytes(ok + "/nested.src"));
    edit(bad, "prog.src", {"w"});
    EXPECT_EQ(kTyped, ReadBytes(bad + "/prog.src"));
    EXPECT_NE(std::string::npos, ReadBytes(bad + "/msgs.txt").find("cannot read the settings"))
        << ReadBytes(bad + "/msgs.txt");
  }
}

// A repository made with git: a walk skips what its ignore rules exclude (.gitignore files at
// the top and below, negations, .git/info/exclude), also from a folder below the top; a file
// named is taken all the same; --check says 1 before and 0 after formatting; the diff of --diff
// is what git applies; and with the settings a repository wants (Backup=0, LineEnd=Keep) git sees
// the formatted files changed and nothing else.
TEST_F(Integration, GitRepositoryIgnoreRulesAndCheck) {
  const std::string repo = work_.path().string();
  Git({"init", "-q", "."}, repo);
  Files(repo, {{".gitignore", "vendor/\n*.tmp.src\n!keep.tmp.src\n"},
               {".brenvik.ini", "[Files]\r\nBackup=0\r\nLineEnd=Keep\r\n"},
               {"KRC/R1/Program/a.src", kTyped},
               {"KRC/R1/Program/b.dat", kTyped},
               {"KRC/R1/Program/scratch.tmp.src", kTyped},
               {"KRC/R1/Program/keep.tmp.src", kTyped},
               {"KRC/R1/System/.gitignore", "local*.src\n"},
               {"KRC/R1/System/local1.src", kTyped},
               {"KRC/R1/System/sys.src", kTyped},
               {"vendor/lib.src", kTyped},
               {"excluded/x.src", kTyped}});
  std::ofstream(repo + "/.git/info/exclude", std::ios::app) << "excluded/\n";
  Git({"add", "-A"}, repo);
  Git({"commit", "-q", "-m", "robot archive"}, repo);

  const std::string kChanged =
      "KRC/R1/Program/a.src\nKRC/R1/Program/b.dat\nKRC/R1/Program/keep.tmp.src\n"
      "KRC/R1/System/sys.src\n";
  test::ProgramResult check = Run("brenvik", {"--check", "."}, repo);
  EXPECT_EQ(1, check.exit_status) << check.errors;
  EXPECT_EQ(kChanged, check.output);
  // From a folder below the top, the top's rules still apply.
  check = Run("brenvik", {"--check", "."}, repo + "/KRC/R1/System");
  EXPECT_EQ(1, check.exit_status);
  EXPECT_EQ("sys.src\n", check.output);
  // Named, an ignored file is checked.
  check = Run("brenvik", {"--check", "vendor/lib.src"}, repo);
  EXPECT_EQ(1, check.exit_status);
  EXPECT_EQ("vendor/lib.src\n", check.output);

  // The diff, applied by git, gives what formatting in place gives.
  const test::ProgramResult diff = Run("brenvik", {"--diff", "."}, repo);
  EXPECT_EQ(1, diff.exit_status);
  WriteBytes(home_ / "change.diff", diff.output);
  Git({"apply", "--whitespace=nowarn", home_ / "change.diff"}, repo);
  check = Run("brenvik", {"--check", "."}, repo);
  EXPECT_EQ(0, check.exit_status) << check.output;
  EXPECT_EQ("", check.output);
  Git({"stash", "-q"}, repo);

  const test::ProgramResult format = Run("brenvik", {"."}, repo);
  EXPECT_EQ(0, format.exit_status) << format.errors;
  EXPECT_EQ("", format.output + format.errors);
  check = Run("brenvik", {"--check", "."}, repo);
  EXPECT_EQ(0, check.exit_status);
  const test::ProgramResult status = Run("git", {"status", "--porcelain"}, repo);
  EXPECT_EQ(
      " M KRC/R1/Program/a.src\n M KRC/R1/Program/b.dat\n M KRC/R1/Program/keep.tmp.src\n"
      " M KRC/R1/System/sys.src\n",
      status.output);
  EXPECT_EQ(kTyped, ReadBytes(repo + "/vendor/lib.src"));
  EXPECT_EQ(kTyped, ReadBytes(repo + "/KRC/R1/System/local1.src"));
  // LineEnd=Keep: an LF file stays LF. (The capitalization keys the settings file leaves out
  // are brenvik's defaults.)
  EXPECT_EQ("DEF demo()\n  IF $IN[1] THEN\n    HALT\n  ENDIF\nEND\n",
            ReadBytes(repo + "/KRC/R1/Program/a.src"));
}

// --changed formats only the lines that differ from a commit, as `git clang-format` does: a team
// adopts brenvik without one commit that rewrites every line. A file the commit lacks is changed
// whole; a name that is no commit, and a file in no work tree, are errors.
TEST_F(Integration, ChangedFormatsOnlyTheLinesThatDifferFromACommit) {
  const std::string repo = (work_.path() / "repo").string();
  const std::string kCommitted = "def main()\nloop\nif ok then\ncnt=1\nendif\nendloop\nend\n";
  Files(repo, {{"R1/p.src", kCommitted}});
  Git({"init", "-q", "."}, repo);
  Git({"add", "-A"}, repo);
  Git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "archive"}, repo);
  Files(repo, {{"R1/p.src", "def main()\nloop\nif ok then\ncnt=2\nendif\nendloop\nend\n"},
               {"R1/new.src", "def n()\nhalt\nend\n"}});
  Files(work_.path().string(), {{"plain/q.src", kCommitted}});

  test::ProgramResult run = Run("brenvik", {"--changed", "--check", "R1"}, repo);
  EXPECT_EQ(1, run.exit_status) << run.errors;
  EXPECT_EQ("R1/new.src\nR1/p.src\n", run.output);
  run = Run("brenvik", {"--changed", "R1"}, repo);
  EXPECT_EQ(0, run.exit_status) << run.errors;
  EXPECT_EQ("def main()\nloop\nif ok then\n      cnt = 2\nendif\nendloop\nend\n",
            ReadBytes(repo + "/R1/p.src"));
  EXPECT_EQ("DEF n()\n  HALT\nEND\n", ReadBytes(repo + "/R1/new.src"));
  run = Run("brenvik", {"--changed", "--check", "R1"}, repo);
  EXPECT_EQ(0, run.exit_status) << run.output << run.errors;

  run = Run("brenvik", {"--changed=no-such-branch", "R1/p.src"}, repo);
  EXPECT_EQ(2, run.exit_status);
  EXPECT_NE(std::string::npos, run.errors.find("no-such-branch names no commit")) << run.errors;
  run = Run("brenvik", {"--changed", "q.src"}, (work_.path() / "plain").string());
  EXPECT_EQ(2, run.exit_status);
  EXPECT_EQ(kCommitted, ReadBytes((work_.path() / "plain/q.src").string()));
}

// libgit2 is loaded only when a walk meets a work tree. Where it cannot be loaded (here a
// broken file in its place), such a walk is an error that says why, and everything else works:
// a file named in the repository, a folder outside any work tree, standard input.
TEST_F(Integration, LibGit2LoadedOnlyForAWorkTree) {
  const std::string repo = work_.path() / "repo";
  const std::string plain = work_.path() / "plain";
  Files(repo, {{"a.src", kTyped}});
  Files(plain, {{"b.src", kTyped}});
  Git({"init", "-q", "."}, repo);
  Files(home_.path() / "broken", {{BRENVIK_LIBGIT2, "not a library"}});
  environment_.push_back("LD_LIBRARY_PATH=" + (home_.path() / "broken").string());

  test::ProgramResult walk = Run("brenvik", {"--check", "."}, repo);
  EXPECT_EQ(2, walk.exit_status);
  EXPECT_NE(std::string::npos, walk.errors.find("cannot read the git repository: ")) << walk.errors;
  EXPECT_NE(std::string::npos, walk.errors.find(BRENVIK_LIBGIT2)) << walk.errors;
  const test::ProgramResult named = Run("brenvik", {"--check", "a.src"}, repo);
  EXPECT_EQ(1, named.exit_status) << named.errors;
  EXPECT_EQ("a.src\n", named.output);
  const test::ProgramResult outside = Run("brenvik", {"--check", "."}, plain);
  EXPECT_EQ(1, outside.exit_status) << outside.errors;
  EXPECT_EQ("b.src\n", outside.output);
  test::RunOptions options;
  options.working_dir = plain;
  options.environment = environment_;
  options.standard_input = kTyped;
  const test::ProgramResult piped =
      test::RunProgram((home_.path() / "bin/brenvik").string(), {"-"}, options);
  EXPECT_EQ(0, piped.exit_status) << piped.errors;
  EXPECT_NE(kTyped, piped.output);
}

// Gives everything from `path` down to the user `uid`.
void GiveTo(const std::filesystem::path& path, uid_t uid) {
  ASSERT_EQ(0, ::lchown(path.c_str(), uid, uid)) << path;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    ASSERT_EQ(0, ::lchown(entry.path().c_str(), uid, uid)) << entry.path();
  }
}

// Regression: root walking a checkout that another user owns (CI in a container) lost the ignore
// rules without a word (libgit2 refuses such a repository) and formatted what they exclude, with
// status 0. The repository is refused as git refuses it, at the top of the walk and as a
// repository met below it, for root and for an unprivileged user; and once git's safe.directory
// names it, its rules apply.
TEST_F(Integration, RepositoryOfAnotherUserIsRefusedUnlessSafeDirectoryNamesIt) {
  if (!test::RunningAsRoot()) {
    GTEST_SKIP() << "needs root to give a repository to another user; CI runs as root";
  }
  const std::string repo = work_.path() / "repo";
  Files(repo, {{".gitignore", "vendor/\n"}, {"vendor/lib.src", kTyped}, {"a.src", kTyped}});
  Files(work_.path().string(), {{"outside.src", kTyped}});
  Git({"init", "-q", "."}, repo);
  const std::string top = std::filesystem::canonical(repo).string();
  const std::string refused =
      ": cannot read the git repository: detected dubious ownership in repository at '" + top +
      "' (another user owns it); to trust it, as for git: git config --global --add "
      "safe.directory " +
      top + "\n";
  const auto expect_refused = [&](uid_t as, uid_t owner) {
    SCOPED_TRACE("run by " + std::to_string(as) + ", owned by " + std::to_string(owner));
    GiveTo(repo, owner);
    const bool as_expected = test::RunAsUser(as, [&] {
      const test::ProgramResult top_walk = Run("brenvik", {"--check", "."}, repo);
      const test::ProgramResult below = Run("brenvik", {"--check", "."}, work_.path().string());
      const bool ok = top_walk.exit_status == 2 && top_walk.output.empty() &&
                      top_walk.errors == "brenvik: ." + refused && below.exit_status == 2 &&
                      below.output == "outside.src\n" &&
                      below.errors == "brenvik: repo" + refused + WouldChange(below.output);
      if (!ok) {
        std::printf("at the top: %d\n%s%s\nbelow: %d\n%s%s\n", top_walk.exit_status,
                    top_walk.output.c_str(), top_walk.errors.c_str(), below.exit_status,
                    below.output.c_str(), below.errors.c_str());
      }
      return ok;
    });
    EXPECT_TRUE(as_expected);
  };
  // The unprivileged user needs to reach the program and the files.
  for (const std::filesystem::path& dir : {home_.path(), home_.path() / "bin", work_.path()}) {
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
  }
  expect_refused(0, test::kNobody);
  expect_refused(test::kNobody, test::kDaemon);

  GiveTo(repo, test::kNobody);
  Git({"config", "--global", "--add", "safe.directory", top}, work_.path().string());
  const test::ProgramResult check = Run("brenvik", {"--check", "."}, repo);
  EXPECT_EQ(1, check.exit_status) << check.errors;
  EXPECT_EQ("a.src\n", check.output);
  EXPECT_EQ(WouldChange(check.output), check.errors);
}

// Regression: a FIFO at .gitignore held the walk for ever (libgit2 opens it and waits for a
// writer). An ignore file that is no regular file, or a link to one, wherever libgit2 would read
// it, is refused without being opened, and the folder whose rules it holds is skipped (its files
// may be ones the rules exclude): status 2, a message, everything else walked.
TEST_F(Integration, IgnoreFileThatIsNoRegularFileSkipsItsFolderWithoutHanging) {
  const std::string home = home_.path().string();
  struct Case {
    const char* name;
    std::string fifo;          // planted; "@" stands for the repository, "~" for the home folder
    std::string link = {};     // a link to the FIFO, planted here
    std::string global = {};   // git config --global core.excludesFile, when given
    std::string from = ".";    // the folder walked, in the repository
    std::string checked = {};  // --check's output
    std::string errors;        // "@/" stands for the repository's full name
  };
  const Case cases[] = {
      {.name = "a FIFO at the top's .gitignore",
       .fifo = "@/.gitignore",
       .errors = "brenvik: .: cannot read git's ignore rules .gitignore: Not a regular file; the "
                 "folder is skipped\n"},
      {.name = "a link to a FIFO at a folder's .gitignore",
       .fifo = "~/fifo",
       .link = "@/R1/.gitignore",
       .checked = "top.src\n",
       .errors = "brenvik: R1: cannot read git's ignore rules R1/.gitignore: Not a regular file; "
                 "the folder is skipped\n"},
      {.name = "a FIFO at a .gitignore above the folder walked",
       .fifo = "@/R1/.gitignore",
       .from = "R1/sub",
       .errors = "brenvik: .: cannot read git's ignore rules @/R1/.gitignore: Not a regular "
                 "file; the folder is skipped\n"},
      {.name = "a FIFO at .git/info/exclude",
       .fifo = "@/.git/info/exclude",
       .errors = "brenvik: .: cannot read git's ignore rules @/.git/info/exclude: Not a regular "
                 "file; the folder is skipped\n"},
      {.name = "core.excludesFile a FIFO",
       .fifo = "~/excludes",
       .global = "~/excludes",
       .errors = "brenvik: .: cannot read git's ignore rules ~/excludes: Not a regular file; the "
                 "folder is skipped\n"},
      {.name = "the user's git/ignore a FIFO",
       .fifo = "~/.config/git/ignore",
       .errors = "brenvik: .: cannot read git's ignore rules ~/.config/git/ignore: Not a regular "
                 "file; the folder is skipped\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir scratch;
    const std::string repo = std::filesystem::canonical(scratch.path()).string();
    const auto at = [&](std::string text) {
      for (std::size_t i; (i = text.find_first_of("@~")) != std::string::npos;) {
        text.replace(i, 1, text[i] == '@' ? repo : home);
      }
      return text;
    };
    Git({"init", "-q", "."}, repo);
    Files(repo, {{"top.src", kTyped}, {"R1/a.src", kTyped}, {"R1/sub/b.src", kTyped}});
    std::filesystem::create_directories(std::filesystem::path(at(c.fifo)).parent_path());
    std::filesystem::remove(at(c.fifo));  // git's own info/exclude
    ASSERT_EQ(0, ::mkfifo(at(c.fifo).c_str(), 0600)) << at(c.fifo);
    if (!c.link.empty()) std::filesystem::create_symlink(at(c.fifo), at(c.link));
    std::filesystem::remove(home + "/.gitconfig");
    if (!c.global.empty()) Git({"config", "--global", "core.excludesFile", at(c.global)}, repo);

    const test::ProgramResult check = Run("brenvik", {"--check", "."}, repo + "/" + c.from);
    EXPECT_EQ(0, check.signal) << "brenvik hung";
    EXPECT_EQ(2, check.exit_status);
    EXPECT_EQ(c.checked, check.output);
    EXPECT_EQ(at(c.errors) + WouldChange(c.checked), check.errors);
    std::filesystem::remove(at(c.fifo));
  }
}

// git says "warning: unable to access '.gitignore': Permission denied" and goes on without the
// rules; libgit2 goes on without a word. brenvik cannot know what those rules exclude, so it
// skips their folder with a message, status 2, rather than format what they may exclude.
TEST_F(Integration, UnreadableGitignoreSkipsItsFolder) {
  const std::string repo = work_.path().string();
  Git({"init", "-q", "."}, repo);
  Files(repo, {{"top.src", kTyped},
               {"R1/.gitignore", "*.src\n"},
               {"R1/generated.src", kTyped},
               {"other/c.src", kTyped}});
  if (test::RunningAsRoot()) {
    GiveTo(work_.path(), test::kNobody);
    for (const std::filesystem::path& dir : {home_.path(), home_.path() / "bin"}) {
      std::filesystem::permissions(dir, std::filesystem::perms(0755));
    }
  }
  const bool as_expected = test::RunUnprivileged([&] {
    if (::chmod((repo + "/R1/.gitignore").c_str(), 0) != 0) return false;
    const test::ProgramResult check = Run("brenvik", {"--check", "."}, repo);
    const std::string kErrors =
        "brenvik: R1: cannot read git's ignore rules R1/.gitignore: Permission denied; the "
        "folder is skipped\n";
    if (check.exit_status == 2 && check.output == "other/c.src\ntop.src\n" &&
        check.errors == kErrors + WouldChange(check.output)) {
      return true;
    }
    std::printf("%d\n%s%s", check.exit_status, check.output.c_str(), check.errors.c_str());
    return false;
  });
  EXPECT_TRUE(as_expected);
}

// A first "brenvik ." in a controller archive under git, with no settings file at all: git sees
// modified files and nothing else (no backup, no line end changed), the machine data in Mada/ and
// what the controller writes (inline forms, a data file's declarations) are as read, no line
// keeps trailing blanks, and a second run changes nothing.
TEST_F(Integration, FirstRunInAnArchiveWithoutSettings) {
  const std::string repo = work_.path().string();
  Git({"init", "-q", "."}, repo);
  // The controller's shapes, in CR LF as it writes them.
  const auto crlf = [](std::string_view text) {
    std::string with;
    for (const char c : text) {
      if (c == '\n') with.push_back('\r');
      with.push_back(c);
    }
    return with;
  };
  const std::string inline_form =
      ";FOLD PTP P1 Vel=100 % PDAT1 Tool[1] Base[0];%{PE}%R 8.3.31,%MKUKATPBASIS,%CMOVE,%VPTP,"
      "%P 1:PTP, 2:P1, 3:, 5:100, 7:PDAT1\n"
      "$BWDSTART=FALSE\nPDAT_ACT=PPDAT1\nFDAT_ACT=FP1\nBAS(#PTP_PARAMS,100)\nPTP XP1 \n"
      ";ENDFOLD\n";
  std::string program = "&ACCESS RVP\n&REL 1\nDEF prog( )\nloop\n";
  program.append(inline_form).append("\n   \nwait sec 1   \nendloop\nEND\n");
  program = crlf(program);
  const std::string data = crlf(
      "&ACCESS RVP\n&REL 1\nDEFDAT  prog PUBLIC\nDECL E6POS XP1={X 1083.74,Y 0.0,Z 1500.0,A "
      "0.0,B 90.0,C 0.0,S 2,T 2,E1 0.0,E2 0.0,E3 0.0,E4 0.0,E5 0.0,E6 0.0}\n"
      "DECL GLOBAL INT counter=0 \nENDDAT\n");
  const std::string machine = crlf("DEFDAT  $machine PUBLIC\ndecl int x=1\nENDDAT\n");
  Files(repo, {{"KRC/R1/Program/prog.src", program},
               {"KRC/R1/Program/prog.dat", data},
               {"KRC/R1/Mada/$machine.dat", machine},
               {"KRC/R1/Mada/mada.src", program}});
  Git({"add", "-A"}, repo);
  Git({"commit", "-q", "-m", "archive"}, repo);

  const test::ProgramResult first = Run("brenvik", {"."}, repo);
  EXPECT_EQ(0, first.exit_status) << first.errors;
  EXPECT_EQ("", first.output + first.errors);
  EXPECT_EQ(" M KRC/R1/Program/prog.src\n", Run("git", {"status", "--porcelain"}, repo).output);
  const std::string formatted = ReadBytes(repo + "/KRC/R1/Program/prog.src");
  EXPECT_NE(std::string::npos, formatted.find(crlf(inline_form))) << formatted;
  // Outside the inline form, which keeps its trailing blank as read, no line keeps one.
  std::string outside = formatted;
  outside.erase(outside.find(crlf(inline_form)), crlf(inline_form).size());
  EXPECT_EQ(std::string::npos, outside.find(" \r\n")) << formatted;
  std::size_t lines = 0, crlf_lines = 0;
  for (std::size_t i = 0; i < formatted.size(); ++i) {
    if (formatted[i] != '\n') continue;
    ++lines;
    if (i > 0 && formatted[i - 1] == '\r') ++crlf_lines;
  }
  EXPECT_EQ(lines, crlf_lines);
  EXPECT_NE(std::string::npos, formatted.find("\r\n  LOOP\r\n")) << formatted;
  EXPECT_NE(std::string::npos, formatted.find("\r\n\r\n\r\n    WAIT SEC 1\r\n")) << formatted;
  EXPECT_EQ(data, ReadBytes(repo + "/KRC/R1/Program/prog.dat"));
  EXPECT_EQ(machine, ReadBytes(repo + "/KRC/R1/Mada/$machine.dat"));
  EXPECT_EQ(program, ReadBytes(repo + "/KRC/R1/Mada/mada.src"));

  const test::ProgramResult check = Run("brenvik", {"--check", "."}, repo);
  EXPECT_EQ(0, check.exit_status) << check.output << check.errors;
  const test::ProgramResult second = Run("brenvik", {"."}, repo);
  EXPECT_EQ(0, second.exit_status);
  EXPECT_EQ(formatted, ReadBytes(repo + "/KRC/R1/Program/prog.src"));
  EXPECT_EQ(" M KRC/R1/Program/prog.src\n", Run("git", {"status", "--porcelain"}, repo).output);
}

// The hooks of the project's .pre-commit-hooks.yaml, run by pre-commit itself: "brenvik" formats
// the files and fails the commit while it changes any, "brenvik-check" only reports them; both
// pass over what [Files] Exclude matches, though pre-commit names it.
TEST_F(Integration, PreCommitHooks) {
  // The hook repository: a copy of the project's hook file, committed.
  ScopedTempDir hooks;
  const std::string hook_repo = hooks.path().string();
  Git({"init", "-q", "."}, hook_repo);
  std::filesystem::copy_file(BRENVIK_SOURCE_DIR "/.pre-commit-hooks.yaml",
                             hook_repo + "/.pre-commit-hooks.yaml");
  Git({"add", "-A"}, hook_repo);
  Git({"commit", "-q", "-m", "hooks"}, hook_repo);

  const std::string repo = work_.path().string();
  Git({"init", "-q", "."}, repo);
  Files(repo, {{".brenvik.ini", "[Files]\r\nBackup=0\r\n"},
               {"R1/a.src", kTyped},
               {"R1/b.DAT", kTyped},
               {"R1/Mada/$machine.dat", kTyped},
               {"notes.txt", kTyped}});
  Git({"add", "-A"}, repo);

  test::ProgramResult run =
      Run("pre-commit", {"try-repo", hook_repo, "brenvik-check", "--all-files"}, repo);
  EXPECT_EQ(1, run.exit_status) << run.output << run.errors;
  EXPECT_NE(std::string::npos, run.output.find("R1/a.src\nR1/b.DAT\n")) << run.output;
  EXPECT_EQ(kTyped, ReadBytes(repo + "/R1/a.src"));

  run = Run("pre-commit", {"try-repo", hook_repo, "brenvik", "--all-files"}, repo);
  EXPECT_EQ(1, run.exit_status) << run.output << run.errors;
  EXPECT_NE(std::string::npos, run.output.find("files were modified by this hook")) << run.output;
  EXPECT_NE(kTyped, ReadBytes(repo + "/R1/a.src"));
  EXPECT_NE(kTyped, ReadBytes(repo + "/R1/b.DAT"));
  EXPECT_EQ(kTyped, ReadBytes(repo + "/notes.txt"));
  // pre-commit names the file; the hook's --force-exclude keeps brenvik's default Mada/.
  EXPECT_EQ(kTyped, ReadBytes(repo + "/R1/Mada/$machine.dat"));

  Git({"add", "-A"}, repo);
  for (const char* hook : {"brenvik", "brenvik-check"}) {
    run = Run("pre-commit", {"try-repo", hook_repo, hook, "--all-files"}, repo);
    EXPECT_EQ(0, run.exit_status) << hook << ": " << run.output << run.errors;
  }
}

}  // namespace
}  // namespace brenvik
