/*
 * Supplies the lines for which the inline next() finds no line feed in the buffer.
 * next_after_fill() has fill() read more behind the unread bytes and searches just the new ones;
 * once max_line_ unread bytes hold no line feed, cut_line() takes over. begin_, end_ and
 * buffer_pos_ must change together, since a byte's file position is buffer_pos_ plus its index.
 */
#include "text/block_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace orven {

// The limit is raised to at least block_size: fill() resizes a full buffer to min(size * 2,
// max_line_), which would otherwise shrink it.
BlockLineReader::BlockLineReader(std::FILE* f, std::size_t block_size, std::size_t max_line)
    : fd_(f ? fileno(f) : -1), buffer_(block_size), max_line_(std::max(max_line, block_size)) {}

void BlockLineReader::seek(FilePos pos, bool reuse_buffer) {
  if (reuse_buffer && pos >= buffer_pos_ && pos < buffer_pos_ + static_cast<FilePos>(end_)) {
    begin_ = static_cast<std::size_t>(pos - buffer_pos_);
    return;
  }
  buffer_pos_ = pos;
  begin_ = end_ = 0;
  at_end_ = false;
}

bool BlockLineReader::fill() {
  if (at_end_ || fd_ < 0) return false;
  // Keep the unread part, moved to the front; grow when a line fills the block.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    buffer_pos_ += static_cast<FilePos>(begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(std::min(buffer_.size() * 2, max_line_));
  ssize_t n = pread(fd_, buffer_.data() + end_, buffer_.size() - end_,
                    static_cast<off_t>(buffer_pos_ + static_cast<FilePos>(end_)));
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  bytes_read_ += n;
  end_ += static_cast<std::size_t>(n);
  return true;
}

bool BlockLineReader::next_after_fill(std::string_view& line, FilePos* line_pos) {
  // No line feed in the unread bytes: read more behind them.
  std::size_t scanned = end_;
  for (;;) {
    if (scanned == end_) {
      std::size_t unread = end_ - begin_;
      if (unread >= max_line_) return cut_line(line, line_pos);
      if (!fill()) {
        if (end_ == begin_) return false;
        line = std::string_view(buffer_.data() + begin_, end_ - begin_);
        if (line_pos) *line_pos = buffer_pos_ + static_cast<FilePos>(begin_);
        begin_ = end_;
        return true;
      }
      // fill() may have moved the unread bytes to the front, so the old index no longer holds:
      // with begin_ 100 and end_ 150, the search goes on at 50.
      scanned = begin_ + unread;
    }
    const void* lf = std::memchr(buffer_.data() + scanned, '\n', end_ - scanned);
    if (lf) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
      line = std::string_view(buffer_.data() + begin_, stop - begin_);
      if (line_pos) *line_pos = buffer_pos_ + static_cast<FilePos>(begin_);
      begin_ = stop;
      return true;
    }
    scanned = end_;
  }
}

bool BlockLineReader::cut_line(std::string_view& line, FilePos* line_pos) {
  // Copied before the loop below, because fill() overwrites the buffer; the line handed out is a
  // view of cut_.
  cut_.assign(buffer_.data() + begin_, max_line_);
  if (line_pos) *line_pos = buffer_pos_ + static_cast<FilePos>(begin_);
  // Skip to the next line, a block at a time, without growing the buffer.
  begin_ = end_;
  while (fill()) {
    if (const void* lf = std::memchr(buffer_.data() + begin_, '\n', end_ - begin_)) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
      break;
    }
    begin_ = end_;
  }
  line = cut_;
  return true;
}

}  // namespace orven
