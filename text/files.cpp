#include "text/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace orven {
namespace {

// Bytes read from the stream at a time by LineReader.
constexpr std::size_t kLineBlock = 16 * 1024;

}  // namespace

bool File::reset(std::FILE* f) {
  bool ok = true;
  if (f_) ok = std::fclose(f_) == 0;
  f_ = f;
  return ok;
}

FilePos File::tell() const { return f_ ? static_cast<FilePos>(ftello(f_)) : -1; }

bool File::seek(FilePos pos) { return f_ && fseeko(f_, static_cast<off_t>(pos), SEEK_SET) == 0; }

Opened open_regular(const std::string& path, const char* mode) {
  Opened result;
  int flags = O_RDONLY;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  // Looked at before opening, so that no device is opened at all.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    result.status = OpenStatus::not_regular;
    return result;
  }
  // Without O_NONBLOCK, opening a FIFO waits for its other end.
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    result.error_number = errno;
    // ENOTDIR and ENAMETOOLONG: no file can be at such a path either.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
      result.status = OpenStatus::missing;
    else
      result.status = errno == ENXIO ? OpenStatus::not_regular : OpenStatus::failed;
    return result;
  }
  // Looked at again through the descriptor: the path may have changed since.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    result.error_number = errno;
    result.status = OpenStatus::not_regular;
    close(fd);
    return result;
  }
  int fd_flags = fcntl(fd, F_GETFL);
  if (fd_flags < 0 || fcntl(fd, F_SETFL, fd_flags & ~O_NONBLOCK) != 0) {
    result.error_number = errno;
    close(fd);
    return result;
  }
  result.file = File(fdopen(fd, mode));
  if (!result.file) {
    result.error_number = errno;
    close(fd);
    return result;
  }
  result.status = OpenStatus::opened;
  return result;
}

bool regular_or_absent(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

std::string open_failure_text(const Opened& opened) {
  switch (opened.status) {
    case OpenStatus::opened:
      return "opened";
    case OpenStatus::missing:
      return std::strerror(opened.error_number ? opened.error_number : ENOENT);
    case OpenStatus::not_regular:
      return "not a regular file";
    case OpenStatus::failed:
      break;
  }
  return opened.error_number ? std::strerror(opened.error_number) : "cannot be opened";
}

FileIdentity identify_file(const std::string& path) {
  FileIdentity identity;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  identity.normal_path = (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
  struct stat status {};
  if (!path.empty() && stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
  }
  return identity;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  if (a.exists && b.exists && a.device == b.device && a.inode == b.inode) return true;
  return a.normal_path == b.normal_path;
}

std::string scratch_path_of(const std::string& path, std::string_view tag) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(path).substr(start);
  const std::size_t room = std::max(name.size(), kScratchNameShort);
  if (name.size() + tag.size() <= room) return path + std::string(tag);
  // FNV-1a of the whole name: two long names that share their start still
  // get scratch names of their own.
  std::uint32_t hash = 2166136261U;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  char digest[16];
  std::snprintf(digest, sizeof digest, "~%08x", static_cast<unsigned>(hash));
  const std::size_t extra = std::strlen(digest) + tag.size();
  std::size_t keep = room > extra ? room - extra : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return path.substr(0, start) + std::string(name.substr(0, keep)) + digest + std::string(tag);
}

unsigned next_serial() {
  static std::atomic<unsigned> serial{0};
  return serial.fetch_add(1);
}

File create_file_beside(const std::string& path, std::string& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = scratch_path_of(path, ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(next_serial()));
    // open() gives the file the mode that fopen gives a new file (0666 less
    // the umask); reading the umask would mean changing it for a moment,
    // under the feet of the host's other threads.
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;  // left by a writer that was killed
    if (fd < 0) break;
    File f(fdopen(fd, "w"));
    if (!f) {
      const int error_number = errno;
      close(fd);
      std::remove(temp_path.c_str());
      errno = error_number;
    }
    return f;
  }
  const int error_number = errno;
  temp_path.clear();
  errno = error_number;
  return File();
}

File open_locked_scratch(const std::string& path, std::string& scratch_path) {
  scratch_path = scratch_path_of(path, ".tmp");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Never through a symbolic link, and never waiting on a FIFO.
    int fd = open(scratch_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) break;
    // Another writer holds it: nobody waits, this one makes a file of its own.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      break;
    }
    // The lock holds the file, not its name: a writer that held it before
    // may have renamed it over `path` meanwhile. Then this is no longer the
    // scratch file, and the name is opened again.
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && lstat(scratch_path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // Something that no save made stands in its place (a device, or
      // another file's hard link, which emptying would empty too): it is
      // left alone, and a scratch file of its own is made instead.
      if (!S_ISREG(held.st_mode) || held.st_nlink != 1 || ftruncate(fd, 0) != 0) {
        close(fd);
        break;
      }
      File f(fdopen(fd, "w"));
      if (!f) close(fd);
      return f;
    }
    close(fd);
  }
  return create_file_beside(path, scratch_path);
}

bool LineReader::fill() {
  if (at_end_ || !f_) return false;
  if (!block_) block_.reset(new char[kLineBlock]);
  begin_ = 0;
  errno = 0;
  end_ = std::fread(block_.get(), 1, kLineBlock, f_);
  if (end_ == 0) {
    at_end_ = true;
    if (std::ferror(f_)) error_number_ = errno;
  }
  return end_ > 0;
}

// `raw` holds the line's first bytes (all of them when `length`, the line's
// whole length before its line feed, is at most max_ + 1).
bool LineReader::hand_out(std::string_view raw, std::size_t length, bool had_end, std::string_view& line,
                          bool* ended) const {
  if (had_end && length == raw.size() && !raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  line = raw.substr(0, max_);
  if (ended) *ended = had_end;
  return true;
}

bool LineReader::next(std::string_view& line, bool* ended) {
  pieces_.clear();
  std::size_t length = 0;
  for (;;) {
    if (begin_ == end_ && !fill()) {
      if (length == 0) return false;
      return hand_out(pieces_, length, false, line, ended);  // the last line, without a line end
    }
    const char* start = block_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t n = lf ? static_cast<std::size_t>(lf - start) : available;
    begin_ += lf ? n + 1 : n;
    if (lf && length == 0) return hand_out(std::string_view(start, n), n, true, line, ended);
    // Kept up to one byte past the limit: a carriage return there may belong
    // to the line end.
    if (pieces_.size() <= max_) pieces_.append(start, std::min(n, max_ + 1 - pieces_.size()));
    length += n;
    if (lf) return hand_out(pieces_, length, true, line, ended);
  }
}

bool write_text(std::FILE* f, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

bool append_entry(std::FILE* f, std::string_view text) {
  if (std::fflush(f) != 0) return false;
  const int fd = fileno(f);
  // One write() in all but failures: a short write (a full disk, a size
  // limit) goes on with the rest, which then says why it could not.
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

namespace {

FileStamp stamp_of(const struct stat& status) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.modified_ns = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
  stamp.size = static_cast<long long>(status.st_size);
  return stamp;
}

}  // namespace

FileStamp stamp_file(const std::string& path) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return {};
  return stamp_of(status);
}

FileStamp stamp_open_file(std::FILE* f) {
  struct stat status {};
  if (!f || fstat(fileno(f), &status) != 0) return {};
  return stamp_of(status);
}

}  // namespace orven
