// Message framing of the language server protocol: each message is a header
// ("Content-Length: N", other fields ignored, each line ended by "\r\n",
// then an empty line) followed by N bytes of JSON.
//
// MessageReader takes one message at a time from a stream and never throws:
// a header that cannot be read gives `malformed` with the reason, after which
// the reader has skipped ahead to the next "Content-Length:", so that the
// next call goes on with the message after it.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace orven::lsp {

// Bodies larger than this are refused as malformed (and skipped).
inline constexpr std::size_t kMessageMax = 64 * 1024 * 1024;

enum class ReadResult { message, malformed, end };

class MessageReader {
 public:
  explicit MessageReader(std::istream& in) : in_(in) {}

  // Reads the next message's body into `body`. `end` when the stream ends
  // before a message begins; `malformed`, with the reason in `reason`, for a
  // header without a usable Content-Length or a body cut short.
  ReadResult next(std::string& body, std::string& reason);

 private:
  std::istream& in_;
  // A "Content-Length:" found while skipping a malformed message: it begins
  // the next header.
  std::string pending_;
};

// Writes `body` with its header, and flushes.
void write_message(std::ostream& out, std::string_view body);

}  // namespace orven::lsp
