// Block reading of a file's lines: large positioned reads and memchr, no
// allocation per line. Used for the compile's sort passes, the bucket index
// rebuild and the matcher's scan of the pattern file, and with a small block
// for the single template line a match reads.
//
// The block grows to hold a long line, up to `max_line` bytes: a line longer
// than that (its line feed included) is handed out cut to its first max_line
// bytes, and the rest of it is skipped, so that a reader's memory stays
// bounded whatever the file holds. Lines within the bound are handed out
// whole, whatever the block size.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "text/files.h"

namespace orven {

class BlockLineReader {
 public:
  // Reads the file behind `f` through its descriptor, with positioned reads
  // that leave the stream's own position alone. Without `max_line`, lines
  // are handed out whole whatever their length.
  explicit BlockLineReader(std::FILE* f, std::size_t block_size = 64 * 1024, std::size_t max_line = npos);

  // Continues reading at byte `pos` of the file. With `reuse_buffer`, bytes
  // already read that hold `pos` are not read again; without it, everything
  // from `pos` on is read anew from the file.
  void seek(FilePos pos, bool reuse_buffer = false);

  // The next line, its line feed included when it has one, and the position
  // of its first byte. False at the end of the file. The line stays valid
  // until the next call.
  bool next(std::string_view& line, FilePos* line_pos = nullptr) {
    // The common case inline: the whole line is in the buffer.
    if (const void* lf = std::memchr(buffer_.data() + begin_, '\n', end_ - begin_)) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
      line = std::string_view(buffer_.data() + begin_, stop - begin_);
      if (line_pos) *line_pos = buffer_pos_ + static_cast<FilePos>(begin_);
      begin_ = stop;
      return true;
    }
    return next_after_fill(line, line_pos);
  }

  // Bytes read from the file so far.
  long long bytes_read() const { return bytes_read_; }

 private:
  bool fill();
  bool next_after_fill(std::string_view& line, FilePos* line_pos);
  bool cut_line(std::string_view& line, FilePos* line_pos);

  int fd_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;   // first unread byte in buffer_
  std::size_t end_ = 0;     // end of valid bytes in buffer_
  FilePos buffer_pos_ = 0;  // file position of buffer_[0]
  bool at_end_ = false;
  long long bytes_read_ = 0;
  std::size_t max_line_;
  std::string cut_;  // the kept part of the last line that was cut
};

}  // namespace orven
