#include "compiler/compile.h"

#include <string_view>

#include "compiler/extract.h"
#include "compiler/structure.h"
#include "text/block_reader.h"

namespace orven {
namespace {

constexpr std::string_view kPrefix = "kavrel/";

// Compiles every listed source into the unsorted file and the template file.
int compile_sources(CompileJob& job, std::FILE* unsorted) {
  CompileTarget target;
  target.unsorted_file = unsorted;
  target.template_file = job.template_file;
  target.template_offset = static_cast<FilePos>(ftello(job.template_file));
  target.console = job.console;
  target.diagnostics = job.diagnostics;

  LineReader lines(job.source_list_file);
  std::string_view line;
  long line_number = 0;
  while (lines.next(line)) {
    ++line_number;
    if (line.empty()) continue;
    std::size_t prefix = line.find(kPrefix);
    if (prefix == std::string_view::npos) {
      std::fprintf(job.diagnostics, "orven: source list line %ld has no \"kavrel/\" prefix; skipped: %.*s\n",
                   line_number, static_cast<int>(line.size()), line.data());
      continue;
    }
    std::string path(line.substr(job.keep_prefix ? prefix : prefix + kPrefix.size()));
    if (!compile_source_file(target, path)) return 0;
  }
  return 1;
}

// One sorting pass per bucket over the unsorted lines; each line is copied
// byte for byte into the bucket of its first byte.
bool sort_into_buckets(CompileJob& job, std::FILE* unsorted, BucketIndex& index) {
  std::fflush(job.pattern_file);
  FilePos written = static_cast<FilePos>(ftello(job.pattern_file));
  BlockLineReader reader(unsorted, 1 << 20);
  for (int bucket = 0; bucket < kBucketCount; ++bucket) {
    index[static_cast<std::size_t>(bucket)] = written;
    if (bucket != kOtherBucket) std::fputc('A' + bucket, job.console);
    reader.seek(0);
    std::string_view line;
    while (reader.next(line)) {
      if (bucket_of(line[0]) != bucket) continue;
      if (!write_text(job.pattern_file, line)) return false;
      written += static_cast<FilePos>(line.size());
    }
  }
  return true;
}

}  // namespace

int compile_all(CompileJob& job, BucketIndex& bucket_index) {
  // A compile that failed earlier in this process may have left flags set;
  // they must not reject the first pattern of this one.
  structure_state = StructureState{};
  std::fputs("Loading original ORVEN DRUX files:\n\n", job.console);
  File unsorted(job.unsorted_file_path, "w");
  if (!unsorted) {
    std::fprintf(job.diagnostics, "orven: cannot create the unsorted file \"%s\"\n", job.unsorted_file_path.c_str());
    return 0;
  }
  int ok = compile_sources(job, unsorted.get());
  if (ok && !unsorted.reset()) {
    std::fprintf(job.diagnostics, "orven: cannot write the unsorted file \"%s\"\n", job.unsorted_file_path.c_str());
    ok = 0;
  }
  if (ok) {
    unsorted = File(job.unsorted_file_path, "r");
    std::fputs("\nSorting Patterns: ", job.console);
    BucketIndex index{};
    if (unsorted && sort_into_buckets(job, unsorted.get(), index)) {
      bucket_index = index;
    } else {
      std::fprintf(job.diagnostics, "orven: cannot sort the patterns into the pattern file\n");
      ok = 0;
    }
  }
  unsorted.reset();
  std::remove(job.unsorted_file_path.c_str());
  return ok;
}

}  // namespace orven
