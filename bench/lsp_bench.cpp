// brenvik --lsp on a 50,000-line program (corpus files, formatted), in-process: the server is
// handed one message at a time through a channel that notes when it hands a message out and when
// the server asks for the next one, which is the time the server spent on it (its answer written,
// diagnostics included): the time on the clock, and the processor time of the process, which a
// busy machine disturbs less.
//
// The memory is the server's: the growth of the peak resident memory while it serves over the
// resident memory when it starts (the benchmark's own data, its copy of the messages among them,
// is resident already then; what the making of them freed is given back to the system first, so
// that the server cannot reuse it unseen).
//
//   build/bench/brenvik_lsp_bench [LINES]
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchData.h"
#include "cmd/LspServer.h"
#include "engine/FormatIfChanged.h"

namespace {

using Clock = std::chrono::steady_clock;

// The processor time of the process.
Clock::duration ProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 where there is none.
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

std::string Frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// JSON string contents: the corpus holds quotes, backslashes and control characters.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      out += '?';  // the corpus is Windows-1252; an editor would send UTF-8
    } else {
      out += c;
    }
  }
  return out + "\"";
}

struct Message {
  std::string kind;  // what it is timed as; empty: not timed
  std::string bytes;
};

class TimingChannel final : public brenvik::LspChannel {
 public:
  explicit TimingChannel(const std::vector<Message>& messages) : messages_(messages) {}

  std::size_t Read(char* into, std::size_t room) override {
    const Clock::time_point now = Clock::now();
    const Clock::duration processor = ProcessorTime();
    if (handed_out_ && at_ == 0) {  // the server is done with the message before
      const Message& done = messages_[index_ - 1];
      if (!done.kind.empty()) {
        times_[done.kind].push_back(now - started_);
        processor_times_[done.kind].push_back(processor - processor_started_);
      }
      handed_out_ = false;
    }
    if (index_ >= messages_.size()) return 0;
    const std::string& bytes = messages_[index_].bytes;
    const std::size_t n = std::min(room, bytes.size() - at_);
    std::memcpy(into, bytes.data() + at_, n);
    at_ += n;
    if (at_ == bytes.size()) {
      at_ = 0;
      ++index_;
      handed_out_ = true;
      processor_started_ = ProcessorTime();
      started_ = Clock::now();
    }
    return n;
  }
  bool Write(std::string_view) override { return true; }

  std::map<std::string, std::vector<Clock::duration>> times_;
  std::map<std::string, std::vector<Clock::duration>> processor_times_;

 private:
  const std::vector<Message>& messages_;
  std::size_t index_ = 0;
  std::size_t at_ = 0;
  bool handed_out_ = false;
  Clock::time_point started_;
  Clock::duration processor_started_{};
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t want = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  // Whole corpus files, one after the other, until the program has `want` lines.
  std::string text;
  std::size_t lines = 0;
  const auto& files = brenvik::bench::CorpusFiles();
  if (files.empty()) {
    std::fprintf(stderr, "no corpus beside the checkout\n");
    return 2;
  }
  for (std::size_t i = 0; lines < want; i = (i + 1) % files.size()) {
    for (const std::string& line : files[i]) {
      text += line;
      text += '\n';
      ++lines;
    }
  }
  // Formatted with the start-up settings: the server's for this path, brenvik's defaults, also
  // take the blanks off the empty lines, so formatting answers with about 6,000 line edits.
  text = brenvik::FormattedText(text, brenvik::TSettings{});
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  const std::string uri = "file:///bench/big.src";
  const std::string doc = "{\"uri\":\"" + uri + "\"}";
  std::vector<Message> messages;
  messages.push_back({"", Frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})")});
  messages.push_back(
      {"open", Frame(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":)"
                     R"({"uri":")" +
                     uri + R"(","languageId":"krl","version":1,"text":)" + Quoted(text) + "}}}")});
  int id = 2;
  for (int i = 0; i < 50; ++i) {
    const std::size_t line = (static_cast<std::size_t>(i) * 997) % lines;
    const std::string at = "{\"line\":" + std::to_string(line) + ",\"character\":0}";
    messages.push_back(
        {"didChange (one line) + diagnostics",
         Frame(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
               R"({"uri":")" +
               uri + R"(","version":)" + std::to_string(i + 2) +
               R"(},"contentChanges":[{"range":{"start":)" + at + ",\"end\":" + at +
               R"(},"text":" "}]}})")});
  }
  for (int i = 0; i < 10; ++i) {
    messages.push_back({"formatting", Frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
                                            R"(,"method":"textDocument/formatting","params":)"
                                            R"({"textDocument":)" +
                                            doc + "}}")});
  }
  for (int i = 0; i < 50; ++i) {
    const std::size_t line = (static_cast<std::size_t>(i) * 1009) % lines;
    messages.push_back(
        {"onTypeFormatting", Frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
                                   R"(,"method":"textDocument/onTypeFormatting","params":)"
                                   R"({"textDocument":)" +
                                   doc + R"(,"position":{"line":)" + std::to_string(line) +
                                   R"(,"character":1},"ch":"\n","options":{}}})")});
  }
  messages.push_back({"", Frame(R"({"jsonrpc":"2.0","id":999,"method":"shutdown"})")});
  messages.push_back({"", Frame(R"({"jsonrpc":"2.0","method":"exit"})")});

  TimingChannel channel(messages);
  malloc_trim(0);
  const long resident_before = StatusKiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const int status = brenvik::ServeLanguageServer(channel);
  const long peak = StatusKiB("VmHWM");
  std::printf("%zu lines, %zu bytes; exit status %d\n", lines, text.size(), status);
  for (auto& [kind, times] : channel.times_) {
    std::vector<Clock::duration>& processor = channel.processor_times_[kind];
    std::sort(times.begin(), times.end());
    std::sort(processor.begin(), processor.end());
    std::printf("%-36s median %7.2f ms  max %7.2f ms  processor %7.2f ms  max %7.2f ms  (%zu)\n",
                kind.c_str(), Ms(times[times.size() / 2]), Ms(times.back()),
                Ms(processor[processor.size() / 2]), Ms(processor.back()), times.size());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "server's peak resident memory %ld KiB over the %ld KiB before (%.1fx the document's %zu "
      "KiB); the process's peak %ld KiB\n",
      peak - resident_before, resident_before,
      static_cast<double>(peak - resident_before) / static_cast<double>(text.size() >> 10),
      text.size() >> 10, usage.ru_maxrss);
  return status;
}
