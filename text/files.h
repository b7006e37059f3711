// Files: an owning handle for std::FILE*, 64-bit positions, and whole-line
// reading in which a carriage return and line feed end a line like a line feed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orven {

using FilePos = std::int64_t;

// Owns an open std::FILE*; closes it when it goes. Empty means not open.
class File {
 public:
  File() = default;
  explicit File(std::FILE* f) : f_(f) {}
  // Opens `path` with `mode` ("r", "w", "a", ...), closed on exec so that no
  // command the engine runs inherits it.
  File(const std::string& path, const char* mode) : f_(std::fopen(path.c_str(), (std::string(mode) + "e").c_str())) {}
  File(File&& other) noexcept : f_(other.release()) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { reset(); }

  std::FILE* get() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }
  std::FILE* release() {
    std::FILE* f = f_;
    f_ = nullptr;
    return f;
  }
  // Closes the file; false when the close reported an error (data not written).
  bool reset(std::FILE* f = nullptr);

  FilePos tell() const;
  bool seek(FilePos pos);

 private:
  std::FILE* f_ = nullptr;
};

// Reads lines whole, whatever their length. The line handed out lacks its
// end ("\n" or "\r\n") and stays valid until the next call.
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : f_(f) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // False at the end of the file, when nothing more could be read.
  // `ended` tells whether the line had a line end.
  bool next(std::string_view& line, bool* ended = nullptr);

 private:
  std::FILE* f_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

// Writes all of `text`; false on an error.
bool write_text(std::FILE* f, std::string_view text);

}  // namespace orven
