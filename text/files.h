// Files: an owning handle for std::FILE*, 64-bit positions, opening that
// accepts regular files only and never waits, file identity, scratch files
// beside a file, and bounded line reading in which a carriage return and line
// feed end a line like a line feed.
//
// Every file opened here is closed on exec, so that no command the engine runs
// inherits it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "text/strings.h"

namespace orven {

using FilePos = std::int64_t;

// Owns an open std::FILE*; closes it when it goes. Empty means not open.
class File {
 public:
  File() = default;
  explicit File(std::FILE* f) : f_(f) {}
  // Opens `path` with `mode` ("r", "w", "a", ...), closed on exec.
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

// --- regular files only -------------------------------------------------------

enum class OpenStatus {
  opened,
  missing,      // no file at the path, nor can there be one (only for reading)
  not_regular,  // a directory, FIFO, device or socket: never opened for use
  failed,       // anything else; error_number says why
};

struct Opened {
  File file;
  OpenStatus status = OpenStatus::failed;
  int error_number = 0;
};

// Opens `path` for reading ("r"), appending ("a", created when missing) or
// writing ("w", created or emptied) when it is a regular file. A FIFO, device,
// directory or socket is refused without waiting on it: the path is looked at
// first, opened without blocking, and looked at again through the open file.
Opened open_regular(const std::string& path, const char* mode);

// True when nothing at `path` stands in the way of a regular file: it is
// one, or nothing is there (or it cannot be looked at, which opening reports).
bool regular_or_absent(const std::string& path);

// The reason for a status, as a short phrase ("not a regular file",
// "Permission denied", ...).
std::string open_failure_text(const Opened& opened);

// --- file identity -------------------------------------------------------------

// What names a file: its device and inode when it exists, and its absolute
// path with "." and ".." resolved lexically.
struct FileIdentity {
  std::string normal_path;
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileIdentity identify_file(const std::string& path);

// A file's modification time and size as they were at one moment: two stamps
// of one file differ when it was written in between.
struct FileStamp {
  bool exists = false;
  long long modified_ns = 0;  // since the epoch
  long long size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (exists false when there is none) or of an
// open file.
FileStamp stamp_file(const std::string& path);
FileStamp stamp_open_file(std::FILE* f);

// True when `a` and `b` name the same file: the same device and inode, or the
// same normal path (so a path names itself also before its file exists).
bool same_file(const FileIdentity& a, const FileIdentity& b);

// --- scratch files -----------------------------------------------------------------

// A number no earlier call in this process gave (until the count wraps), also
// when several threads ask at once: it keeps apart the names of scratch files
// and the seeds of chats made in the same second. This counter is the one
// process-wide value of the library besides the classic calls' default bot
// and conversation, and it holds no state of any bot or conversation.
unsigned next_serial();

// The name of a scratch file of `path` in the same folder: the file's own name
// followed by `tag` (".tmp", ".tmp-PID-N", ...) while that is no longer than
// the file's name or than a short name (kScratchNameShort). Past that, the
// file's name is cut (at a character's start) to leave room for a digest of
// the whole name and the tag, so that the scratch name fits wherever the
// file's name fits, and scratch names of different files still differ.
std::string scratch_path_of(const std::string& path, std::string_view tag);
inline constexpr std::size_t kScratchNameShort = 32;

// Removes the file named `path` when it goes out of scope, unless keep() was
// called: a scratch file never outlives a job that failed half-way, memory
// run out included. `path` is read then, so it may be named later.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(const std::string& path) : path_(path) {}
  ~RemovedUnlessKept() {
    if (!kept_ && !path_.empty()) std::remove(path_.c_str());
  }
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  void keep() noexcept { kept_ = true; }

 private:
  const std::string& path_;
  bool kept_ = false;
};

// Creates a new, empty file beside `path` (same folder, a name of its own,
// mode 0666 less the umask) for writing, and names it in `temp_path`. Empty
// when it cannot be created.
File create_file_beside(const std::string& path, std::string& temp_path);

// Opens the scratch file of `path` tagged ".tmp" to write a new version of `path` into, emptied and
// held under an exclusive lock until the returned file is closed, and names
// it in `scratch_path`. The writer renames it over `path` before closing it.
// A writer killed half way leaves the scratch file unlocked, and the next one
// takes it over, so none is left behind for good. While another writer (in
// this process or another) holds it, or when that name holds something no
// writer made (a symbolic link, a hard link, a device), it is left alone and
// the file comes from create_file_beside: nobody waits. Empty when no file
// can be created.
File open_locked_scratch(const std::string& path, std::string& scratch_path);

// --- lines -----------------------------------------------------------------------

// The longest line that the readers hand out: the engine's text limit.
inline constexpr std::size_t kLineMax = kTextMax;

// Reads the lines of a file. A line handed out lacks its end ("\n" or "\r\n")
// and stays valid until the next call. A line longer than `max_length` is
// cut there and the rest of it skipped, so memory stays bounded whatever the
// file holds. Reads the stream through a block of its own: the stream's
// position afterwards is not that of the last line.
class LineReader {
 public:
  explicit LineReader(std::FILE* f, std::size_t max_length = kLineMax) : f_(f), max_(max_length) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False at the end of the file, when nothing more could be read.
  // `ended` tells whether the line had a line end.
  bool next(std::string_view& line, bool* ended = nullptr);

  // True when reading stopped on an error rather than at the end of the file.
  bool failed() const { return f_ && std::ferror(f_) != 0; }
  // The system's error number of that failure (0 when unknown).
  int error_number() const { return error_number_; }

 private:
  bool fill();
  bool hand_out(std::string_view raw, std::size_t length, bool had_end, std::string_view& line, bool* ended) const;

  std::FILE* f_;
  std::size_t max_;
  std::unique_ptr<char[]> block_;
  std::size_t begin_ = 0;  // first unread byte in block_
  std::size_t end_ = 0;    // end of the bytes read into block_
  bool at_end_ = false;
  int error_number_ = 0;
  std::string pieces_;  // a line that spans blocks, as far as it is kept
};

// Writes all of `text`; false on an error.
bool write_text(std::FILE* f, std::string_view text);

// Appends `text` to `f`, a file opened for appending, as one entry: whatever
// the stream holds is flushed first, then the entry goes in one write() of
// its own descriptor, so that entries of writers sharing the file (other
// streams, other processes) never interleave. False, with errno set, when it
// was not written whole.
bool append_entry(std::FILE* f, std::string_view text);

}  // namespace orven
