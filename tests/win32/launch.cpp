// brenvik_launch COMMAND_LINE_FILE: starts a process with the exact command line held in the
// file (bytes up to the end or the first line end) through CreateProcessA, with this program's
// standard handles, waits for it and exits with its exit status. A shell and `wine prog ARGS`
// would re-quote the arguments; this hands the text over untouched.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: brenvik_launch COMMAND_LINE_FILE\n", stderr);
    return 125;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string command_line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = command_line.find_first_of("\r\n");
  if (end != std::string::npos) command_line.resize(end);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "brenvik_launch: CreateProcessA failed, error %lu\n", GetLastError());
    return 126;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 127;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
