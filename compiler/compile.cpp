#include "compiler/compile.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "compiler/extract.h"
#include "compiler/structure.h"
#include "text/block_reader.h"
#include "text/settings.h"

namespace orven {
namespace {

// The system's reason for a failure that set `error_number` (0: none was set).
std::string system_reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "input/output error";
}

// Compiles every listed source into the unsorted file and the template file.
bool compile_sources(CompileJob& job, std::FILE* unsorted) {
  CompileTarget target;
  target.unsorted_file = unsorted;
  target.template_file = job.template_file;
  target.template_offset = static_cast<FilePos>(ftello(job.template_file));
  target.console = job.console;
  target.diagnostics = job.diagnostics;
  target.listener = job.listener;
  target.overlay = job.overlay;

  LineReader lines(job.source_list_file);
  std::string_view line;
  long line_number = 0;
  while (lines.next(line)) {
    ++line_number;
    if (line.empty()) continue;
    std::optional<std::string> path = source_path_of(line, job.keep_prefix, job.bot_folder);
    if (!path) {
      std::string names = job.bot_folder.empty() || job.bot_folder == "kavrel"
                              ? std::string("\"kavrel/\"")
                              : "\"kavrel/\" or \"" + job.bot_folder + "/\"";
      send(job.diagnostics, "orven: source list line " + std::to_string(line_number) + " has no " + names +
                                " prefix; skipped: " + std::string(line) + "\n");
      continue;
    }
    if (!compile_source_file(target, *path, from_folder(job.base_folder, *path), job.source_stamps)) return false;
  }
  return true;
}

// Sorts the unsorted lines into the pattern file, each copied byte for byte
// into the bucket of its first byte, keeping their order inside a bucket. The
// result is that of one pass over the unsorted file per bucket; it takes two:
// the first adds up the bytes of each bucket, which places every bucket in
// the pattern file, the second copies each line to the end of its bucket so
// far, through one small write buffer per bucket.
bool sort_into_buckets(CompileJob& job, std::FILE* unsorted, BucketIndex& index) {
  constexpr std::size_t kBucketBuffer = 32 * 1024;
  std::fflush(job.pattern_file);
  const FilePos start = static_cast<FilePos>(ftello(job.pattern_file));
  BlockLineReader reader(unsorted, 1 << 20);
  std::string_view line;

  std::array<FilePos, kBucketCount> bucket_bytes{};
  while (reader.next(line))
    bucket_bytes[static_cast<std::size_t>(bucket_of(line[0]))] += static_cast<FilePos>(line.size());
  FilePos written = start;
  std::string letters;
  for (int bucket = 0; bucket < kBucketCount; ++bucket) {
    index[static_cast<std::size_t>(bucket)] = written;
    if (bucket != kOtherBucket) letters += static_cast<char>('A' + bucket);
    written += bucket_bytes[static_cast<std::size_t>(bucket)];
  }
  send(job.console, letters);

  std::array<FilePos, kBucketCount> next = index;  // where each bucket goes on
  std::vector<char> buffers(kBucketCount * kBucketBuffer);
  std::array<std::size_t, kBucketCount> held{};
  auto write_at = [&](FilePos& at, const char* bytes, std::size_t n) {
    if (n == 0) return true;
    if (fseeko(job.pattern_file, static_cast<off_t>(at), SEEK_SET) != 0) return false;
    if (std::fwrite(bytes, 1, n, job.pattern_file) != n) return false;
    at += static_cast<FilePos>(n);
    return true;
  };
  auto flush = [&](std::size_t b) {
    bool ok = write_at(next[b], buffers.data() + b * kBucketBuffer, held[b]);
    held[b] = 0;
    return ok;
  };
  reader.seek(0);
  while (reader.next(line)) {
    auto b = static_cast<std::size_t>(bucket_of(line[0]));
    if (held[b] + line.size() > kBucketBuffer && !flush(b)) return false;
    if (line.size() > kBucketBuffer) {
      if (!write_at(next[b], line.data(), line.size())) return false;
      continue;
    }
    std::memcpy(buffers.data() + b * kBucketBuffer + held[b], line.data(), line.size());
    held[b] += line.size();
  }
  for (std::size_t b = 0; b < kBucketCount; ++b)
    if (!flush(b)) return false;
  // Leave the stream where a sequential copy would have left it: at the end.
  return fseeko(job.pattern_file, static_cast<off_t>(written), SEEK_SET) == 0;
}

}  // namespace

std::optional<std::string> source_path_of(std::string_view line, bool keep_prefix, std::string_view bot_folder) {
  if (line.empty()) return std::nullopt;
  std::size_t length = 0;
  std::size_t prefix = find_bot_prefix(line, bot_folder, &length);
  // The engine takes every path as written, so a bot folder of any name
  // compiles on start.
  if (prefix == std::string_view::npos) return keep_prefix ? std::optional<std::string>(line) : std::nullopt;
  return std::string(line.substr(keep_prefix ? prefix : prefix + length));
}

bool compile_all(CompileJob& job, BucketIndex& bucket_index) {
  send(job.console, "Loading original ORVEN DRUX files:\n\n");
  File unsorted(job.unsorted_file_path, "w");
  if (!unsorted) {
    send(job.diagnostics,
         "orven: cannot create the unsorted file \"" + job.unsorted_file_path + "\": " + std::strerror(errno) + "\n");
    return false;
  }
  // Removed however the compile ends, memory run out included.
  RemovedUnlessKept unsorted_scratch(job.unsorted_file_path);
  bool ok = compile_sources(job, unsorted.get());
  errno = 0;
  if (ok && !unsorted.reset()) {
    send(job.diagnostics,
         "orven: cannot write the unsorted file \"" + job.unsorted_file_path + "\": " + system_reason(errno) + "\n");
    ok = false;
  }
  if (ok) {
    unsorted = File(job.unsorted_file_path, "r");
    const int open_error = unsorted ? 0 : errno;
    send(job.console, "\nSorting Patterns: ");
    BucketIndex index{};
    errno = 0;
    if (unsorted && sort_into_buckets(job, unsorted.get(), index)) {
      bucket_index = index;
    } else {
      send(job.diagnostics, "orven: cannot sort the patterns into the pattern file: " +
                                system_reason(open_error ? open_error : errno) + "\n");
      ok = false;
    }
  }
  unsorted.reset();
  return ok;
}

}  // namespace orven
