#include "text/files.h"

#include <sys/types.h>

#include <cstdlib>

namespace orven {

bool File::reset(std::FILE* f) {
  bool ok = true;
  if (f_) ok = std::fclose(f_) == 0;
  f_ = f;
  return ok;
}

FilePos File::tell() const { return f_ ? static_cast<FilePos>(ftello(f_)) : -1; }

bool File::seek(FilePos pos) { return f_ && fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0; }

LineReader::~LineReader() { std::free(buffer_); }

bool LineReader::next(std::string_view& line, bool* ended) {
  ssize_t n = getline(&buffer_, &capacity_, f_);
  if (n <= 0) return false;
  auto length = static_cast<std::size_t>(n);
  bool had_end = buffer_[length - 1] == '\n';
  if (had_end) {
    --length;
    if (length > 0 && buffer_[length - 1] == '\r') --length;
  }
  if (ended) *ended = had_end;
  line = std::string_view(buffer_, length);
  return true;
}

bool write_text(std::FILE* f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace orven
