// brenvik_win32_tests ORACLE_DIR BIN_DIR SCRATCH_DIR: the tests of the Windows build that need the
// real system (run under Wine): case mapping against the reference tables, the command line as a
// started process receives it, share modes and error texts of the file functions, the profile
// functions through this layer, the causes the settings file's messages name, the console program
// end to end (a second run waiting for a held file, attributes and hard links kept), rewriting
// files without loss (only disk files read, a file changed meanwhile not written, backups
// replaced), files a walk found (refused when something was put in their place since), and its
// version resource. Prints one line per failed check and a summary; exits 1 when a check failed.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/U_Config.h"
#include "config/U_Constants.h"
#include "config/Version.h"
#include "engine/FileJob.h"
#include "engine/FormatIfChanged.h"
#include "engine/U_Brenvik_KRL.h"
#include "platform/CommandLine.h"
#include "platform/Platform.h"
#include "platform/handle-win32.h"
#include "tests/CommandLineCases.h"
#include "tests/FaultInjectingFileSystem.h"
#include "tests/OracleText.h"
#include "tests/win32/Checks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// <windows.h> maps these names to its A/W variants; here they name the platform layer's.
#undef GetPrivateProfileString
#undef WritePrivateProfileString

namespace {

using namespace brenvik;
using test::Check;
using test::CheckEq;
using test::EscapeBytes;
namespace fs = std::filesystem;

std::string ErrorText(DWORD code) { return platform::SystemErrorText(static_cast<int>(code)); }

std::string ReadAll(const std::string& path) {
  std::string bytes;
  test::ReadWholeFile(path, bytes);
  return bytes;
}

struct Run {
  DWORD exit_status = 0xFFFFFFFF;
  std::string output;
};

// A program started with the raw `command_line` in `directory`, standard output and standard
// error into one file (or, with `no_standard_handles`, without any standard handles);
// FinishRaw waits for it and collects what it wrote. `creation_flags` go to CreateProcessA.
struct Started {
  PROCESS_INFORMATION process{};
  HANDLE out = INVALID_HANDLE_VALUE;
  std::string out_path;
};

Started StartRaw(const std::string& program, const std::string& command_line,
                 const std::string& directory, const std::string& scratch, DWORD creation_flags = 0,
                 bool no_standard_handles = false) {
  Started started;
  started.out_path = scratch + "\\stdout.bin";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  started.out = CreateFileA(started.out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (started.out == INVALID_HANDLE_VALUE) {
    Check(false, "cannot create " + started.out_path);
    return started;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_standard_handles ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = no_standard_handles ? nullptr : started.out;
  startup.hStdError = no_standard_handles ? nullptr : started.out;
  std::string line = command_line;
  line.push_back('\0');
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, creation_flags, nullptr,
                      directory.c_str(), &startup, &started.process)) {
    Check(false, "CreateProcessA " + program + ": " + ErrorText(GetLastError()));
    started.process = PROCESS_INFORMATION{};
  }
  return started;
}

Run FinishRaw(Started& started) {
  Run run;
  if (started.process.hProcess != nullptr) {
    WaitForSingleObject(started.process.hProcess, INFINITE);
    GetExitCodeProcess(started.process.hProcess, &run.exit_status);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
  }
  if (started.out != INVALID_HANDLE_VALUE) CloseHandle(started.out);
  run.output = ReadAll(started.out_path);
  return run;
}

Run RunRaw(const std::string& program, const std::string& command_line,
           const std::string& directory, const std::string& scratch) {
  Started started = StartRaw(program, command_line, directory, scratch);
  return FinishRaw(started);
}

// ---- Case mapping --------------------------------------------------------------------------

void TestCaseMapping(const std::string& oracle_dir) {
  const auto rows = test::ReadOracleRows(oracle_dir + "\\cp1252_case.tsv");
  Check(rows.size() == 255, "cp1252_case.tsv holds 255 rows");
  for (const auto& row : rows) {
    const int c = std::stoi(row.at(0), nullptr, 16);
    const int upper = std::stoi(row.at(1), nullptr, 16);
    const int lower = std::stoi(row.at(2), nullptr, 16);
    Check(platform::UpperChar(static_cast<unsigned char>(c)) == upper, "UpperChar " + row[0]);
    Check(platform::LowerChar(static_cast<unsigned char>(c)) == lower, "LowerChar " + row[0]);
  }
  // The tables give what the system gives on a whole buffer of mixed text.
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
  }
  std::string by_table = text;
  std::string by_system = text;
  platform::UpperBuff(by_table);
  CharUpperBuffA(by_system.data(), static_cast<DWORD>(by_system.size()));
  CheckEq(by_table, by_system, "UpperBuff equals CharUpperBuffA on a whole buffer");
  by_table = by_system = text;
  platform::LowerBuff(by_table);
  CharLowerBuffA(by_system.data(), static_cast<DWORD>(by_system.size()));
  CheckEq(by_table, by_system, "LowerBuff equals CharLowerBuffA on a whole buffer");
}

// ---- Command line --------------------------------------------------------------------------

std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += a + '\0';
  return out;
}

void TestCommandLine(const std::string& scratch) {
  // The echo program is built beside this one.
  const std::string self = platform::ModuleFileName();
  const std::string echo = self.substr(0, self.rfind('\\') + 1) + "brenvik_echo_args.exe";
  auto cases = test::CommandLineCases();
  const std::string long_argument(5000, 'L');
  const std::string long_line = "prog " + long_argument + " \"x y\"";
  cases.push_back({"argument longer than 4096 characters", long_line, {long_argument, "x y"}});
  for (const test::CommandLineCase& c : cases) {
    const std::vector<std::string> expected(c.arguments.begin(), c.arguments.end());
    CheckEq(Joined(platform::SplitCommandLine(c.command_line)), Joined(expected),
            std::string("SplitCommandLine: ") + c.what);
    // The text as a started process receives it (a C string: it ends at a NUL).
    const std::string raw(c.command_line.substr(0, c.command_line.find('\0')));
    const Run run = RunRaw(echo, raw, scratch, scratch);
    CheckEq(run.output, Joined(expected), std::string("started process: ") + c.what);
  }
}

// ---- Files ---------------------------------------------------------------------------------

HANDLE Open(const std::string& path, DWORD access, DWORD share) {
  return CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

void TestFiles(const std::string& scratch) {
  const std::string file = scratch + "\\file.src";
  test::WriteWholeFile(file, "DEF a()\r\nEND\r\n");
  std::string bytes;
  platform::Status done;

  Check(platform::FileExists(file), "FileExists: a file");
  Check(!platform::FileExists(scratch), "FileExists: a directory");
  Check(!platform::FileExists(scratch + "\\missing.src"), "FileExists: a missing file");
  // A directory search matches wildcards: the open that follows then fails.
  Check(platform::FileExists(scratch + "\\*.src"), "FileExists: a wildcard with a match");
  done = platform::ReadFileBytes(scratch + "\\*.src", bytes);
  Check(!done, "ReadFileBytes: wildcard");
  CheckEq(done.message(), ErrorText(ERROR_INVALID_NAME), "ReadFileBytes: wildcard message");

  done = platform::ReadFileBytes(scratch + "\\missing.src", bytes);
  Check(!done, "read missing");
  CheckEq(done.message(), ErrorText(ERROR_FILE_NOT_FOUND), "read missing: message");

  struct ShareCase {
    const char* what;
    DWORD access;
    DWORD share;
    bool read_ok;
    bool write_ok;
  };
  const ShareCase share_cases[] = {
      {"held for reading, read shared", GENERIC_READ, FILE_SHARE_READ, true, false},
      {"held for reading, all shared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true,
       false},
      {"held for writing, all shared", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false,
       false},
      {"held for writing, read shared", GENERIC_WRITE, FILE_SHARE_READ, false, false},
      {"held without sharing", GENERIC_READ, 0, false, false},
  };
  for (const ShareCase& c : share_cases) {
    const HANDLE other = Open(file, c.access, c.share);
    Check(other != INVALID_HANDLE_VALUE, std::string("open other handle: ") + c.what);
    const platform::Status read = platform::ReadFileBytes(file, bytes);
    Check(read.ok() == c.read_ok, std::string("ReadFileBytes while ") + c.what);
    if (read) CheckEq(bytes, "DEF a()\r\nEND\r\n", std::string("bytes read while ") + c.what);
    if (!read) CheckEq(read.message(), "The file is in use by another program.", c.what);
    const platform::Status replaced = platform::ReplaceFileBytes(file, "x");
    Check(replaced.ok() == c.write_ok, std::string("ReplaceFileBytes while ") + c.what);
    if (!c.write_ok) CheckEq(replaced.message(), ErrorText(ERROR_SHARING_VIOLATION), c.what);
    CloseHandle(other);
  }
  CheckEq(ReadAll(file), "DEF a()\r\nEND\r\n", "a refused write leaves the file alone");

  // While this layer holds a file for writing, nobody else may read it.
  const std::string out = scratch + "\\out.src";
  Check(platform::ReplaceFileBytes(out, std::string(100000, 'z')).ok(), "write 100000 bytes");
  CheckEq(ReadAll(out), std::string(100000, 'z'), "100000 bytes written in one write");
  Check(platform::ReplaceFileBytes(out, "").ok(), "write nothing");
  CheckEq(ReadAll(out), "", "an empty write leaves an empty file");

  // (Read-only files: Wine enforces the attribute through file modes, which bind no root.)
  done = platform::ReplaceFileBytes(scratch, "y");
  Check(!done, "write over a directory");
  CheckEq(done.message(), ErrorText(ERROR_ACCESS_DENIED), "write over a directory: message");
  done = platform::ReplaceFileBytes(scratch + "\\no\\dir.src", "y");
  Check(!done, "write, no directory");
  CheckEq(done.message(), ErrorText(ERROR_PATH_NOT_FOUND), "write, no directory: message");

  const std::string self = platform::ModuleFileName();
  Check(self.size() > 3 && self[1] == ':' && self[2] == '\\', "ModuleFileName is a full path");
  Check(self.size() >= 24 && self.substr(self.size() - 24) == "\\brenvik_win32_tests.exe",
        "ModuleFileName names this program: " + self);
}

// ---- Profile functions ---------------------------------------------------------------------

void TestProfiles(const std::string& oracle_dir, const std::string& scratch) {
  const std::string dir = scratch + "\\profiles";
  fs::create_directories(dir);
  int cases = 0;
  for (const auto& row : test::ReadOracleRows(oracle_dir + "\\profile_read.tsv")) {
    if (row.size() < 9 || row[3] == "<NULL>" || row[4] == "<NULL>" || row[5] == "<NULL>") continue;
    const std::string path = dir + "\\" + row[0] + ".ini";
    if (!test::PrepareOracleFile(path, row[2])) continue;
    ++cases;
    CheckEq(platform::GetPrivateProfileString(
                test::DecodeOracleText(row[3]), test::DecodeOracleText(row[4]),
                test::DecodeOracleText(row[5]), path, std::stoul(row[6])),
            test::DecodeOracleText(row[8]), "profile read " + row[0] + ": " + row[1]);
  }
  Check(cases > 80, "profile read cases found");

  // Writing goes through the system's function; spot checks of this layer's side of it.
  const std::string ini = dir + "\\written.ini";
  DeleteFileA(ini.c_str());
  Check(platform::WritePrivateProfileString("Indent", "IndentWidth", "2", ini).ok(), "write");
  Check(platform::WritePrivateProfileString("Spacing", "SpacingOperators", "1", ini).ok(),
        "write a second section");
  Check(platform::WritePrivateProfileString("indent", "INDENTWIDTH", "4", ini).ok(),
        "replace a key");
  CheckEq(ReadAll(ini), "[Indent]\r\nIndentWidth=4\r\n[Spacing]\r\nSpacingOperators=1\r\n",
          "written file");
  CheckEq(platform::GetPrivateProfileString("Indent", "IndentWidth", "", ini), "4", "read back");
  const platform::Status refused =
      platform::WritePrivateProfileString("A", "a", "1", dir + "\\no\\such.ini");
  Check(!refused, "write into a missing directory fails");
  CheckEq(refused.message(), ErrorText(ERROR_PATH_NOT_FOUND),
          "write into a missing directory: message");
}

// ---- Why a settings file cannot be used ---------------------------------------------------

// Windows answers a folder, a read-only file and a file the user may not use alike with "Access
// denied", and a file another program holds with its terse sharing text; the settings file's
// messages name the cause instead. The reason for each error code and what stands at the path,
// then the settings file's own operations on a folder and on a held file.
void TestFileReasons(const std::string& scratch) {
  const std::string folder = scratch + "\\Brenvik.ini";
  const std::string plain = scratch + "\\plain.ini";
  const std::string read_only = scratch + "\\read-only.ini";
  const std::string missing = scratch + "\\missing.ini";
  fs::create_directories(folder);
  test::WriteWholeFile(plain, "[Indent]\r\nIndentWidth=2\r\n");
  test::WriteWholeFile(read_only, "[Indent]\r\nIndentWidth=2\r\n");
  Check(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY) != 0, "make read-only");

  const std::string is_folder = "It is a folder, not a file.";
  const std::string in_use = "The file is in use by another program.";
  struct Case {
    const char* what;
    DWORD code;
    const std::string& path;
    bool writing;
    std::string reason;
  };
  const Case cases[] = {
      {"a folder, read", ERROR_ACCESS_DENIED, folder, false, is_folder},
      {"a folder, written", ERROR_ACCESS_DENIED, folder, true, is_folder},
      {"a read-only file, written", ERROR_ACCESS_DENIED, read_only, true, "The file is read-only."},
      {"a read-only file, read", ERROR_ACCESS_DENIED, read_only, false,
       "No permission to read the file."},
      {"a file, written", ERROR_ACCESS_DENIED, plain, true, "No permission to write to the file."},
      {"a file, read", ERROR_ACCESS_DENIED, plain, false, "No permission to read the file."},
      {"no file yet, written", ERROR_ACCESS_DENIED, missing, true,
       "No permission to create a file in its folder."},
      {"held by another program", ERROR_SHARING_VIOLATION, plain, true, in_use},
      {"a part locked by another program", ERROR_LOCK_VIOLATION, plain, false, in_use},
      {"any other error", ERROR_PATH_NOT_FOUND, missing, false, ErrorText(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    CheckEq(platform::win32::FileErrorText(c.code, c.path, c.writing), c.reason, c.what);
  }

  // The settings file's read and write, as the programs make them.
  std::string bytes;
  platform::Status done = platform::ReadFileBytes(folder, bytes);
  Check(!done, "read a folder");
  CheckEq(done.message(), is_folder, "read a folder: the reason");
  done = platform::WritePrivateProfileString("Indent", "IndentWidth", "4", folder);
  Check(!done, "write a folder");
  CheckEq(done.message(), is_folder, "write a folder: the reason");
  const HANDLE holder = CreateFileA(plain.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(holder != INVALID_HANDLE_VALUE, "hold plain.ini without sharing");
  done = platform::ReadFileBytes(plain, bytes);
  Check(!done, "read a held file");
  CheckEq(done.message(), in_use, "read a held file: the reason");
  done = platform::WritePrivateProfileString("Indent", "IndentWidth", "4", plain);
  Check(!done, "write a held file");
  CheckEq(done.message(), in_use, "write a held file: the reason");
  CloseHandle(holder);
  SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- The console program -------------------------------------------------------------------

const char kDefaultIni[] =
    "[Spacing]\r\nSpacingOperators=0\r\n[Indent]\r\nIndentWidth=2\r\n[Capitalization]\r\n";

void TestConsoleProgram(const std::string& bin_dir, const std::string& scratch) {
  // The program and its settings in a directory whose name holds a blank.
  const std::string app_dir = scratch + "\\app dir";
  const std::string data_dir = scratch + "\\data dir";
  const std::string bare_dir = scratch + "\\no settings";
  for (const std::string& d : {app_dir, data_dir, bare_dir}) fs::create_directories(d);
  const std::string cmd = app_dir + "\\Brenvik_CMD.exe";
  const std::string bare_cmd = bare_dir + "\\Brenvik_CMD.exe";
  Check(CopyFileA((bin_dir + "\\Brenvik_CMD.exe").c_str(), cmd.c_str(), FALSE), "copy program");
  Check(CopyFileA((bin_dir + "\\Brenvik_CMD.exe").c_str(), bare_cmd.c_str(), FALSE), "copy");
  test::WriteWholeFile(app_dir + "\\Brenvik.ini", kDefaultIni);

  const std::string source = "DEF a()\nIF x THEN\ny=1\nENDIF\nEND";
  const std::string formatted = "DEF a()\r\n  IF x THEN\r\n    y=1\r\n  ENDIF\r\nEND\r\n";
  const std::string file = data_dir + "\\prog one.src";
  const auto reset = [&] {
    test::WriteWholeFile(file, source);
    DeleteFileA((file + "~").c_str());
  };

  // The banner alone.
  Run run = RunRaw(cmd, "Brenvik_CMD", data_dir, scratch);
  const std::string banner = run.output.substr(0, run.output.find("\r\n") + 2);
  Check(banner.rfind("Brenvik " + std::string(kVersionText) + " ", 0) == 0,
        "banner: " + EscapeBytes(banner));
  CheckEq(run.output, banner, "no arguments: the banner alone, ended by CR LF");
  Check(run.exit_status == 0, "no arguments: exit status 0");

  const auto success = [&](const std::string& path) {
    return "Debug: Open file \"" + path + "\".\r\nDebug: Save file \"" + path +
           "~\".\r\nDebug: Process file \"" + path + "\".\r\nDebug: Save file \"" + path +
           "\".\r\nDebug: Done file \"" + path + "\".\r\n";
  };
  const auto missing = [](const std::string& path) {
    return "Debug: Open file \"" + path + "\".\r\nError: File \"" + path + "\" do not exist!\r\n";
  };

  // A quoted path with blanks, an empty quoted argument, a relative path, an option look-alike.
  reset();
  run = RunRaw(cmd, "\"" + cmd + "\" \"" + file + "\" \"\" -h \"prog one.src\"", data_dir, scratch);
  CheckEq(run.output, banner + success(file) + missing("-h") + success("prog one.src"),
          "quoted paths, empty argument, option look-alike");
  Check(run.exit_status == 2, "exit status 2 after a missing file");
  CheckEq(ReadAll(file), formatted, "formatted file");
  CheckEq(ReadAll(file + "~"), "DEF a()\r\n  IF x THEN\r\n    y=1\r\n  ENDIF\r\nEND\r\n",
          "backup holds the first run's result");

  // The same path unquoted falls apart at the blanks.
  reset();
  run = RunRaw(cmd, "Brenvik_CMD " + file, data_dir, scratch);
  CheckEq(run.output,
          banner + missing(scratch + "\\data") + missing("dir\\prog") + missing("one.src"),
          "unquoted path with blanks");
  CheckEq(ReadAll(file), source, "unquoted: file untouched");

  // An argument longer than any path the system takes is passed on whole; the directory
  // search finds nothing under that name, and the next argument is handled as usual.
  reset();
  const std::string long_name = std::string(5000, 'n') + ".src";
  run = RunRaw(cmd, "Brenvik_CMD " + long_name + " \"" + file + "\"", data_dir, scratch);
  CheckEq(run.output, banner + missing(long_name) + success(file), "argument of 5000 characters");

  // Wildcards are not expanded; the directory search finds a match, the open refuses the name.
  run = RunRaw(cmd, "Brenvik_CMD *.src", data_dir, scratch);
  CheckEq(run.output,
          banner + "Debug: Open file \"*.src\".\r\nError: Can not open file \"*.src\". Message: " +
              ErrorText(ERROR_INVALID_NAME) + "\r\n",
          "wildcard argument");

  // A file another process holds open for writing cannot be read.
  reset();
  HANDLE writer = Open(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  run = RunRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
  CloseHandle(writer);
  CheckEq(run.output,
          banner + "Debug: Open file \"" + file + "\".\r\nError: Can not open file \"" + file +
              "\". Message: " + ErrorText(ERROR_SHARING_VIOLATION) + "\r\n",
          "file held open for writing");
  Check(GetFileAttributesA((file + "~").c_str()) == INVALID_FILE_ATTRIBUTES,
        "held file: no backup written");

  // A file another process only reads is read, but the write-back asks for exclusive access.
  const std::string done_line = "Debug: Done file \"" + file + "\".\r\n";
  const std::string head_lines = "Debug: Open file \"" + file + "\".\r\nDebug: Save file \"" +
                                 file + "~\".\r\nDebug: Process file \"" + file +
                                 "\".\r\nDebug: Save file \"" + file + "\".\r\n";
  for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    reset();
    HANDLE reader = Open(file, GENERIC_READ, share);
    run = RunRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
    CloseHandle(reader);
    CheckEq(run.output,
            banner + head_lines + "Error: Can not save file \"" + file +
                "\". Message: " + ErrorText(ERROR_SHARING_VIOLATION) + "\r\n" + done_line,
            "file held open for reading: the write-back is refused");
  }
  CheckEq(ReadAll(file), source, "held for reading: file keeps its text");
  CheckEq(ReadAll(file + "~"), source, "held for reading: backup holds the bytes as read");

  // A backup that cannot be written: a directory of that name.
  reset();
  fs::create_directories(file + "~");
  run = RunRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
  CheckEq(run.output,
          banner + "Debug: Open file \"" + file + "\".\r\nDebug: Save file \"" + file +
              "~\".\r\nError: Can not save file \"" + file +
              "~\". Message: " + ErrorText(ERROR_ACCESS_DENIED) + "\r\n",
          "backup path is a directory");
  CheckEq(ReadAll(file), source, "backup failed: file untouched");
  fs::remove(file + "~");

  // Without a settings file beside the program nothing is formatted, and standard error (here
  // the same file as standard output) says why.
  reset();
  run = RunRaw(bare_cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
  CheckEq(run.output,
          banner + "Error: No file formatted: there is no settings file \"" + bare_dir +
              "\\Brenvik.ini\".\r\n",
          "no settings file: the banner and the reason");
  Check(run.exit_status == 2, "no settings file: exit status 2");
  CheckEq(ReadAll(file), source, "no settings file: file untouched");
  run = RunRaw(bare_cmd, "Brenvik_CMD", data_dir, scratch);
  CheckEq(run.output, banner, "no settings file, no file named: the banner alone");
  Check(run.exit_status == 0, "no settings file, no file named: exit status 0");

  // A second run on a file held by another (locked, LockFileEx) waits until it is released, and
  // then formats it. After a second it says once that it waits.
  reset();
  {
    std::optional<platform::SourceFile> held(std::in_place);
    std::string bytes;
    const platform::Status opened = held->Open(file, bytes);
    Check(opened.ok(), "hold the file: " + opened.message());
    Started waiting = StartRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
    const std::string wait_line =
        "Debug: Wait for file \"" + file + "\": another program holds it.\r\n";
    const DWORD start = GetTickCount();
    bool said = false;
    while (!said && GetTickCount() - start < 20000) {
      said = ReadAll(waiting.out_path).find(wait_line) != std::string::npos;
      if (!said) Sleep(20);
    }
    Check(said, "a held file: the second run says that it waits");
    Check(GetTickCount() - start >= 900, "a held file: after a second");
    Check(WaitForSingleObject(waiting.process.hProcess, 0) == WAIT_TIMEOUT,
          "a held file: the second run waits");
    CheckEq(ReadAll(file), source, "a held file: not written while held");
    held.reset();  // released
    run = FinishRaw(waiting);
    const std::string open_line = "Debug: Open file \"" + file + "\".\r\n";
    std::string expected = banner + success(file);
    expected.insert(banner.size() + open_line.size(), wait_line);
    CheckEq(run.output, expected, "a held file: formatted once released");
    Check(run.exit_status == 0, "a held file: exit status 0");
  }
  CheckEq(ReadAll(file), formatted, "a held file: formatted");
  CheckEq(ReadAll(file + "~"), source, "a held file: backup holds the bytes as read");

  // Started without standard handles, the program formats all the same.
  reset();
  {
    Started bare = StartRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch, 0, true);
    run = FinishRaw(bare);
    Check(run.exit_status == 0, "no standard handles: exit status 0");
    CheckEq(ReadAll(file), formatted, "no standard handles: formatted");
    CheckEq(ReadAll(file + "~"), source, "no standard handles: the backup");
  }

  // The result replaces the file through ReplaceFileA, which keeps its attributes; a file with
  // more than one link is written in place.
  reset();
  Check(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN) &&
            (GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0,
        "hidden file: made hidden");
  run = RunRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
  Check(run.exit_status == 0, "hidden file: formatted");
  Check((GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0,
        "hidden file: still hidden after the replacement");
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  reset();
  const std::string link = data_dir + "\\link.src";
  DeleteFileA(link.c_str());
  if (CreateHardLinkA(link.c_str(), file.c_str(), nullptr)) {
    run = RunRaw(cmd, "Brenvik_CMD \"" + file + "\"", data_dir, scratch);
    Check(run.exit_status == 0, "hard link: formatted");
    CheckEq(ReadAll(link), formatted, "hard link: the other name shows the result");
    DeleteFileA(link.c_str());
  } else {
    std::printf("(no hard links here: not checked)\n");
  }

  // Whatever fails, no new file is left behind (CREATE_NEW names hold "brenvik-").
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((data_dir + "\\*brenvik-*").c_str(), &found);
  Check(search == INVALID_HANDLE_VALUE,
        std::string("no new file left behind: ") +
            (search == INVALID_HANDLE_VALUE ? "" : found.cFileName));
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

// ---- Rewriting without loss ----------------------------------------------------------------

// What the engine reports, collected.
class Collect : public ReportSink {
 public:
  explicit Collect(std::function<void(const std::string&)> on_line = {})
      : on_line_(std::move(on_line)) {
    BindReportSink(this);
  }
  ~Collect() override { BindReportSink(nullptr); }
  void DebugLine(const std::string& text) override {
    lines += text + "\n";
    if (on_line_) on_line_(text);
  }
  void ErrorNotice(const std::string&) override {}
  std::string lines;

 private:
  std::function<void(const std::string&)> on_line_;
};

void TestRewriting(const std::string& scratch) {
  SetDefaultSettings();
  const std::string file = scratch + "\\prog.src";
  const std::string source = "def a()\nx=1\nend\n";

  // GetFileType: only disk files are read.
  std::string bytes;
  platform::Status done = platform::ReadFileBytes("NUL", bytes);
  Check(!done, "ReadFileBytes: NUL refused");
  CheckEq(done.message(), "Not a regular file", "ReadFileBytes: NUL");
  const std::string pipe_name = "\\\\.\\pipe\\brenvik-selftest";
  const HANDLE pipe = CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                       4096, 4096, 0, nullptr);
  if (pipe != INVALID_HANDLE_VALUE) {
    platform::SourceFile source_file;
    done = source_file.Open(pipe_name, bytes);
    Check(!done, "SourceFile: a pipe refused");
    CheckEq(done.message(), "Not a regular file", "SourceFile: a pipe");
    CloseHandle(pipe);
  }

  // The file changed between reading and writing back: nothing is written. (Held by this
  // process, the file cannot be written or replaced by others meanwhile, only renamed or
  // deleted; Wine keeps a deleted file's name until the last handle is closed without saying
  // so, where Windows marks it as deleted, so only the renaming is checked here.)
  struct Change {
    const char* what;
    std::function<void()> change;
    const char* reason;
  };
  const Change changes[] = {
      {"renamed away", [&] { MoveFileA(file.c_str(), (file + ".moved").c_str()); },
       "The file was moved or deleted since it was read"},
  };
  for (const Change& c : changes) {
    test::WriteWholeFile(file, source);
    DeleteFileA((file + ".moved").c_str());
    Collect sink([&](const std::string& line) {
      if (line.rfind("Debug: Process file", 0) == 0) c.change();
    });
    Check(!FormatSourceFile(file), std::string("changed file: not formatted, ") + c.what);
    Check(sink.lines.find(std::string("Error: Can not save file \"") + file +
                          "\". Message: " + c.reason) != std::string::npos,
          std::string("changed file: the reason, ") + c.what + ": " + sink.lines);
    CheckEq(ReadAll(file + "~"), source, std::string("changed file: backup, ") + c.what);
    Check(GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES,
          std::string("changed file: nothing at its name, ") + c.what);
  }
  DeleteFileA((file + ".moved").c_str());

  // The backup replaces an old one (MoveFileExA); a directory there is an error and leaves the
  // file untouched; the backup may not be the file itself.
  test::WriteWholeFile(file, source);
  test::WriteWholeFile(file + "~", "old backup");
  {
    Collect sink;
    Check(FormatSourceFile(file), "old backup replaced: formatted");
  }
  CheckEq(ReadAll(file + "~"), source, "old backup replaced by the bytes as read");

  // The old backup stays until the new one is on the disk: a flush of the new backup that fails
  // in the group leaves the old one, the file as read, and nothing behind.
  test::WriteWholeFile(file, source);
  test::WriteWholeFile(file + "~", "old backup");
  {
    Collect sink;
    test::FaultInjectingFileSystem files;
    files.Add({.step = test::Step::kFlushAll,
               .call = 0,
               .error = static_cast<int>(ERROR_CRC),
               .only = [&file](const std::string& name) {
                 return name.starts_with(file + "~.brenvik-");
               }});
    Check(!FormatSourceFiles(std::span<const std::string>(&file, 1), Settings, BoundReportSink(),
                             {}, files),
          "backup not flushed: not formatted");
    Check(sink.lines.find("Error: Can not save file \"" + file +
                          "\". Message: The backup could not be flushed to disk: " +
                          ErrorText(ERROR_CRC)) != std::string::npos,
          "backup not flushed: the reason: " + sink.lines);
  }
  CheckEq(ReadAll(file + "~"), "old backup", "backup not flushed: the old backup stays");
  CheckEq(ReadAll(file), source, "backup not flushed: the file keeps its text");
  {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((scratch + "\\prog.src*brenvik-*").c_str(), &found);
    Check(search == INVALID_HANDLE_VALUE, "backup not flushed: nothing left behind");
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
  const std::string itself = scratch + "\\self.src";
  test::WriteWholeFile(itself, source);
  {
    Collect sink;
    platform::SourceFile held;
    Check(held.Open(itself, bytes).ok(), "open for a backup onto itself");
    done = held.WriteBackup(itself, bytes);
    Check(!done, "a backup onto the file itself is refused");
    CheckEq(done.message(), "The backup file is the file itself", "backup onto itself: message");
  }
  CheckEq(ReadAll(itself), source, "backup onto itself: the file untouched");

  // ReplaceFileBytes: a new file, a replacement, and the failures.
  const std::string out = scratch + "\\out.src";
  Check(platform::ReplaceFileBytes(out, std::string(100000, 'z')).ok(), "write 100000 bytes");
  CheckEq(ReadAll(out), std::string(100000, 'z'), "100000 bytes written");
  Check(platform::ReplaceFileBytes(out, "").ok(), "replace by nothing");
  CheckEq(ReadAll(out), "", "an empty replacement leaves an empty file");
}

// ---- Files a walk found --------------------------------------------------------------------

// What a walk reported, with an action for a name at the moment the walk reaches it.
class WalkRecorder final : public platform::DirectoryVisitor {
 public:
  bool EnterDirectory(const std::string& path, const platform::DirectoryEntry&) override {
    if (const auto swap = swaps.find(path); swap != swaps.end()) swap->second();
    return true;
  }
  void Entry(const platform::WalkedFile& file, const platform::DirectoryEntry&) override {
    files.emplace(file.path, file);
  }
  void ListFailed(const std::string& path, const std::string& error) override {
    failed += path + ": " + error + "\n";
  }
  std::map<std::string, std::function<void()>> swaps;
  std::map<std::string, platform::WalkedFile> files;
  std::string failed;
};

// A walk's files are the files of its tree: whatever is put in the place of a walked file or of a
// folder on its way after the walk listed it (another file, another folder, a symbolic link where
// the system lets this user make one), it is refused, and nothing outside the tree is read or
// written. A walked file that nothing replaced is formatted with its backup beside it.
void TestWalk(const std::string& scratch) {
  const std::string kSecret = "secret=1\r\n";
  const auto make_tree = [&](const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir + "\\tree\\sub");
    fs::create_directories(dir + "\\outside\\sub");
    test::WriteWholeFile(dir + "\\tree\\a.src", "a=1\r\n");
    test::WriteWholeFile(dir + "\\tree\\sub\\b.src", "b=1\r\n");
    test::WriteWholeFile(dir + "\\outside\\secret.src", kSecret);
    test::WriteWholeFile(dir + "\\outside\\sub\\b.src", kSecret);
  };

  // Nothing swapped: read and formatted as the path is.
  {
    const std::string dir = scratch + "\\plain";
    make_tree(dir);
    WalkRecorder walk;
    platform::WalkDirectory(dir + "\\tree", walk);
    CheckEq(walk.failed, "", "walk: nothing failed");
    Check(walk.files.size() == 2, "walk: two files");
    std::string bytes;
    const platform::WalkedFile& b = walk.files[dir + "\\tree\\sub\\b.src"];
    Check(platform::ReadWalkedFileBytes(b, bytes).ok(), "walk: a walked file read");
    CheckEq(bytes, "b=1\r\n", "walk: the walked file's bytes");
    const FileOutcome outcome = FormatFileIfChanged(b, Settings);
    Check(outcome.status == FileOutcome::kFormatted, "walk: formatted: " + outcome.error);
    CheckEq(ReadAll(b.path), FormattedText("b=1\r\n", Settings), "walk: the formatted text");
    CheckEq(ReadAll(b.path + "~"), "b=1\r\n", "walk: the backup beside it");
  }

  struct Swap {
    const char* what;
    const char* file;                                  // below the tree
    std::function<bool(const std::string& dir)> swap;  // false: the system does not allow it
  };
  const Swap swaps[] = {
      {"file for another file", "a.src",
       [](const std::string& dir) {
         return MoveFileExA((dir + "\\outside\\secret.src").c_str(),
                            (dir + "\\tree\\a.src").c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
       }},
      {"folder for another folder", "sub\\b.src",
       [](const std::string& dir) {
         return MoveFileA((dir + "\\tree\\sub").c_str(), (dir + "\\sub.real").c_str()) &&
                MoveFileA((dir + "\\outside\\sub").c_str(), (dir + "\\tree\\sub").c_str());
       }},
      {"file for a symbolic link", "a.src",
       [&kSecret](const std::string& dir) {
         // Relative, the form Wine can make and follow.
         const std::string link = dir + "\\tree\\a.src";
         DeleteFileA(link.c_str());
         return CreateSymbolicLinkA(link.c_str(), "..\\outside\\secret.src", 0) != 0 &&
                ReadAll(link) == kSecret;
       }},
  };
  for (const Swap& c : swaps) {
    for (const bool format : {false, true}) {
      const std::string what = std::string("walk, ") + c.what + (format ? ", formatted" : ", read");
      const std::string dir = scratch + "\\swap";
      make_tree(dir);
      WalkRecorder walk;
      platform::WalkDirectory(dir + "\\tree", walk);
      const platform::WalkedFile& walked = walk.files[dir + "\\tree\\" + c.file];
      if (!c.swap(dir)) {
        std::printf("note: %s: not made here (%s)\n", what.c_str(),
                    ErrorText(GetLastError()).c_str());
        continue;
      }
      std::string message, bytes;
      if (format) {
        const FileOutcome outcome = FormatFileIfChanged(walked, Settings);
        Check(outcome.status == FileOutcome::kFailed && outcome.step == FileOutcome::kRead,
              what + ": refused when read");
        message = outcome.error;
      } else {
        message = platform::ReadWalkedFileBytes(walked, bytes).message();
      }
      CheckEq(message, std::string(platform::kNotAsListed), what + ": the reason");
      Check(bytes.find("secret") == std::string::npos, what + ": nothing read");
      CheckEq(ReadAll(walked.path), kSecret, what + ": what was swapped in keeps its text");
      Check(GetFileAttributesA((walked.path + "~").c_str()) == INVALID_FILE_ATTRIBUTES,
            what + ": no backup");
    }
  }

  // A junction or link put in the place of a folder while the walk is at its name is not walked
  // into: the walk opens the folder without following a reparse point.
  {
    const std::string dir = scratch + "\\during";
    make_tree(dir);
    WalkRecorder walk;
    bool made = false;
    walk.swaps[dir + "\\tree\\sub"] = [&] {
      made = MoveFileA((dir + "\\tree\\sub").c_str(), (dir + "\\sub.real").c_str()) &&
             CreateSymbolicLinkA((dir + "\\tree\\sub").c_str(), "..\\outside\\sub",
                                 SYMBOLIC_LINK_FLAG_DIRECTORY) != 0 &&
             ReadAll(dir + "\\tree\\sub\\b.src") == kSecret;
    };
    platform::WalkDirectory(dir + "\\tree", walk);
    if (!made) {
      std::printf("note: walk, folder for a link while walking: not made here (%s)\n",
                  ErrorText(GetLastError()).c_str());
    } else {
      CheckEq(walk.failed, dir + "\\tree\\sub: " + std::string(platform::kNotAsListed) + "\n",
              "walk, folder for a link while walking: refused");
      Check(walk.files.size() == 1, "walk, folder for a link while walking: nothing behind it");
    }
  }
}

// ---- The note of an interrupted write in place ---------------------------------------------

void TestNotes(const std::string& scratch) {
  SetDefaultSettings();
  const std::string file = scratch + "\\prog.src";
  const std::string backup = file + "~";
  const std::string note = backup + ".brenvik-unfinished";
  const std::string source = "def a()\r\nx=1\r\nend\r\n";
  const std::string cut = "def a()\r\n";  // as a killed write in place may leave it
  test::WriteWholeFile(file, cut);
  test::WriteWholeFile(backup, source);
  test::WriteWholeFile(note, "note");
  const auto failed = [](const std::string& lines, const std::string& line,
                         const std::string& what) {
    Check(lines.find(line + "\n") != std::string::npos, what + ": " + lines);
  };
  {
    Collect sink;
    Check(!FormatSourceFile(file), "a note of this user: not formatted");
    failed(sink.lines,
           "Error: Can not save file \"" + backup +
               "\". Message: An earlier run was interrupted while it wrote the file in place: the "
               "backup holds the text as read, and the note beside it says what to do",
           "a note of this user: the backup holds the text as read");
  }
  {
    Collect sink;
    Check(!FormatSourceFile(backup), "the backup a note protects: not formatted");
    failed(sink.lines,
           "Error: Can not open file \"" + backup +
               "\". Message: The file is the backup an interrupted run kept: the note \"" + note +
               "\" beside it says what to do",
           "the backup a note protects");
  }
  CheckEq(ReadAll(backup), source, "a note of this user: the backup kept");
  CheckEq(ReadAll(file), cut, "a note of this user: the file kept");

  // A backup that is no disk file of its own is never read through.
  const std::string interrupted = "Error: Can not save file \"" + backup +
                                  "\". Message: The note \"" + note +
                                  "\" says an earlier run was interrupted while it wrote the file "
                                  "in place, and the backup is not a regular file";
  DeleteFileA(backup.c_str());
  const std::string other = scratch + "\\other.src";
  test::WriteWholeFile(other, source);
  // (Wine's CreateSymbolicLinkA says it made a link and makes none.)
  if (CreateSymbolicLinkA(backup.c_str(), other.c_str(), 0) &&
      GetFileAttributesA(backup.c_str()) != INVALID_FILE_ATTRIBUTES) {
    Collect sink;
    Check(!FormatSourceFile(file), "a symbolic link as the backup: not formatted");
    failed(sink.lines, interrupted, "a symbolic link as the backup");
    DeleteFileA(backup.c_str());
  } else {
    std::printf("(no symbolic links here: a link as the backup not checked)\n");
  }
  CheckEq(ReadAll(file), cut, "the file kept");
  DeleteFileA(note.c_str());

  // Paths in output lines: control characters escaped; the backslash and the bytes 128 to 255
  // (letters and signs of the ANSI code page) as they are.
  CheckEq(platform::EscapeForDisplay("C:\\KRC\\R1\\Pr\x85"
                                     "f\xE9.src"),
          "C:\\KRC\\R1\\Pr\x85"
          "f\xE9.src",
          "escaped path: backslashes and ANSI letters kept");
  CheckEq(platform::EscapeForDisplay("a\nb\x1b"), "a\\nb\\x1b", "escaped path: control characters");
}

// ---- Interruptions ---------------------------------------------------------------------------

// Ctrl+C while a file is written: the new file is removed, or the text as read is put back in
// place, and the program ends as it would without a handler. The program gets a console of its
// own, to which this one attaches to press Ctrl+C there.
void TestInterruptions(const std::string& bin_dir, const std::string& scratch) {
  const std::string app_dir = scratch + "\\app";
  fs::create_directories(app_dir);
  const std::string cmd = app_dir + "\\Brenvik_CMD.exe";
  Check(CopyFileA((bin_dir + "\\Brenvik_CMD.exe").c_str(), cmd.c_str(), FALSE), "copy program");
  test::WriteWholeFile(app_dir + "\\Brenvik.ini", kDefaultIni);
  std::string source;
  for (int i = 0; i < 1000000; ++i) source += "DEF a()\r\nIF x THEN\r\ny=1\r\nENDIF\r\nEND\r\n";
  struct Case {
    const char* what;
    bool hard_link;
  };
  const Case cases[] = {{"through a new file", false}, {"in place", true}};
  for (const Case& c : cases) {
    const std::string dir = scratch + "\\" + (c.hard_link ? "in-place" : "new-file");
    fs::create_directories(dir);
    const std::string file = dir + "\\prog.src";
    test::WriteWholeFile(file, source);
    if (c.hard_link) CreateHardLinkA((dir + "\\link.src").c_str(), file.c_str(), nullptr);
    WIN32_FILE_ATTRIBUTE_DATA before{};
    GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &before);
    Started run = StartRaw(cmd, "Brenvik_CMD \"" + file + "\"", dir, scratch, CREATE_NEW_CONSOLE);
    // The moment: the result half written, or in place, begun (the file is locked meanwhile: its
    // time of last writing tells).
    const DWORD start = GetTickCount();
    bool reached = false;
    while (!reached && GetTickCount() - start < 60000 &&
           WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT) {
      if (c.hard_link) {
        WIN32_FILE_ATTRIBUTE_DATA now{};
        reached = GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &now) &&
                  CompareFileTime(&now.ftLastWriteTime, &before.ftLastWriteTime) != 0;
      } else {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA((file + ".brenvik-*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
          reached = found.nFileSizeLow > source.size() / 2;
          FindClose(search);
        }
      }
      if (!reached) Sleep(1);
    }
    Check(reached, std::string("interrupted ") + c.what + ": the moment came");
    FreeConsole();
    const bool pressed = AttachConsole(run.process.dwProcessId) &&
                         SetConsoleCtrlHandler(nullptr, TRUE) &&  // this program goes on
                         GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Check(pressed, std::string("interrupted ") + c.what + ": Ctrl+C pressed (" +
                       ErrorText(GetLastError()) + ")");
    const Run done = FinishRaw(run);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);  // programs started later inherit the ignoring
    Check(done.exit_status == STATUS_CONTROL_C_EXIT, std::string("interrupted ") + c.what +
                                                         ": ended as by Ctrl+C, status " +
                                                         std::to_string(done.exit_status));
    Check(ReadAll(file) == source, std::string("interrupted ") + c.what + ": the text as read");
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((dir + "\\*brenvik-*").c_str(), &found);
    Check(search == INVALID_HANDLE_VALUE,
          std::string("interrupted ") + c.what +
              ": nothing left behind: " + (search == INVALID_HANDLE_VALUE ? "" : found.cFileName));
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
  }
}

// ---- Version resource ----------------------------------------------------------------------

std::string VersionString(const std::vector<char>& data, const char* name) {
  char* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
  if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr) {
    return "<none>";
  }
  return std::string(value);
}

void TestVersionResource(const std::string& bin_dir) {
  struct Program {
    const char* file;
    const char* comment;
    WORD subsystem;
  };
  const Program programs[] = {
      {"Brenvik_CMD.exe", "Command Line Version", IMAGE_SUBSYSTEM_WINDOWS_CUI},
      {"Brenvik_GUI.exe", "GUI Version", IMAGE_SUBSYSTEM_WINDOWS_GUI},
      {"brenvik.exe", "Formatter for editors, git and CI", IMAGE_SUBSYSTEM_WINDOWS_CUI}};
  for (const Program& program : programs) {
    const std::string exe = bin_dir + "\\" + program.file;
    const std::string name = program.file;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    Check(size != 0, name + " has version information");
    if (size == 0) continue;
    std::vector<char> data(size);
    Check(GetFileVersionInfoA(exe.c_str(), 0, size, data.data()), "GetFileVersionInfoA");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    Check(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
              fixed != nullptr,
          name + ": fixed version information");
    // The version of the build (project() in CMakeLists.txt), in its four numbers.
    constexpr DWORD kVersionMS = MAKELONG(BRENVIK_VERSION_MINOR, BRENVIK_VERSION_MAJOR);
    constexpr DWORD kVersionLS = MAKELONG(BRENVIK_VERSION_TWEAK, BRENVIK_VERSION_PATCH);
    if (fixed != nullptr) {
      Check(fixed->dwFileVersionMS == kVersionMS && fixed->dwFileVersionLS == kVersionLS,
            name + ": file version " BRENVIK_FILE_VERSION);
      Check(fixed->dwProductVersionMS == kVersionMS && fixed->dwProductVersionLS == kVersionLS,
            name + ": product version " BRENVIK_FILE_VERSION);
    }
    CheckEq(VersionString(data, "ProductVersion"), BRENVIK_VERSION,
            name + ": product version text");
    CheckEq(VersionString(data, "FileVersion"), BRENVIK_FILE_VERSION, name + ": file version text");
    CheckEq(VersionString(data, "Comments"), program.comment, name + ": comment");

    // The subsystem: a console program, or a windowed one that opens no console.
    HMODULE image = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    Check(image != nullptr, name + ": loads as data");
    if (image == nullptr) continue;
    const std::string bytes = ReadAll(exe);
    const auto pe_offset = bytes.size() > 0x40 ? *reinterpret_cast<const DWORD*>(&bytes[0x3C]) : 0;
    const std::size_t subsystem_at =
        pe_offset + 4 + sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER, Subsystem);
    Check(subsystem_at + 2 <= bytes.size() &&
              *reinterpret_cast<const WORD*>(&bytes[subsystem_at]) == program.subsystem,
          name + ": subsystem");
    if (program.subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI) {
      // The manifest asks for version 6 of the common controls, for the system's visual style.
      HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
      const std::string manifest =
          found != nullptr
              ? std::string(static_cast<const char*>(LockResource(LoadResource(image, found))),
                            SizeofResource(image, found))
              : std::string();
      Check(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"") !=
                std::string::npos,
            name + ": manifest declares the common controls 6.0.0.0");
      Check(FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)) != nullptr,
            name + ": application icon");
    }
    FreeLibrary(image);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: brenvik_win32_tests ORACLE_DIR BIN_DIR SCRATCH_DIR\n", stderr);
    return 2;
  }
  const std::string oracle_dir = argv[1];
  const std::string bin_dir = argv[2];
  const std::string scratch = argv[3];
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch);

  struct Group {
    const char* name;
    void (*run)(const std::string&, const std::string&, const std::string&);
  };
  const Group groups[] = {
      {"case mapping",
       [](const std::string& o, const std::string&, const std::string&) { TestCaseMapping(o); }},
      {"command line",
       [](const std::string&, const std::string&, const std::string& s) { TestCommandLine(s); }},
      {"files", [](const std::string&, const std::string&, const std::string& s) { TestFiles(s); }},
      {"profile functions",
       [](const std::string& o, const std::string&, const std::string& s) { TestProfiles(o, s); }},
      {"settings reasons",
       [](const std::string&, const std::string&, const std::string& s) { TestFileReasons(s); }},
      {"console program", [](const std::string&, const std::string& b,
                             const std::string& s) { TestConsoleProgram(b, s); }},
      {"rewriting",
       [](const std::string&, const std::string&, const std::string& s) { TestRewriting(s); }},
      {"notes", [](const std::string&, const std::string&, const std::string& s) { TestNotes(s); }},
      {"walks", [](const std::string&, const std::string&, const std::string& s) { TestWalk(s); }},
      {"interruptions", [](const std::string&, const std::string& b,
                           const std::string& s) { TestInterruptions(b, s); }},
      {"version resource", [](const std::string&, const std::string& b,
                              const std::string&) { TestVersionResource(b); }},
  };
  for (const Group& g : groups) {
    const int before = test::FailedChecks();
    std::string dir = scratch + "\\" + g.name;
    for (char& c : dir) c = c == ' ' ? '_' : c;  // blanks only where a test puts them
    fs::create_directories(dir);
    g.run(oracle_dir, bin_dir, dir);
    std::printf("%-18s %s\n", g.name, test::FailedChecks() == before ? "ok" : "FAILED");
  }
  const int status = test::CheckSummary();
  fs::remove_all(scratch, ec);
  return status;
}
