// brenvik --lsp: a language server for KRL over standard input and output (the Language Server
// Protocol: JSON-RPC messages, each behind a Content-Length header). It keeps the documents the
// editor has open, answers formatting with the smallest line edits, and publishes the structure
// diagnostics of each document after every change. It never writes a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brenvik {

// Where the server's messages come from and go to: standard input and output for the program,
// anything else in a test.
class LspChannel {
 public:
  virtual ~LspChannel() = default;
  // Reads at least one byte and at most `room` into `into`; 0 at the end of the input (or when it
  // cannot be read any more).
  virtual std::size_t Read(char* into, std::size_t room) = 0;
  // Writes all of `bytes`; false when they cannot be written (the client has gone).
  virtual bool Write(std::string_view bytes) = 0;
};

// The program's standard input and output.
class StandardChannel final : public LspChannel {
 public:
  std::size_t Read(char* into, std::size_t room) override;
  bool Write(std::string_view bytes) override;
};

// Serves `channel` until the client sends `exit` or the input ends. Returns the exit status: 0
// after `shutdown` then `exit`, 1 when the server ends without a `shutdown` before (the
// protocol's rule; a client that dies counts so). A document's settings are found from its path
// as brenvik finds a file's.
int ServeLanguageServer(LspChannel& channel);

}  // namespace brenvik
