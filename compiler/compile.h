// Compile driver: compiles every source file of the source list and sorts the
// pattern lines into 27 buckets by their first byte.
//
// The pattern file holds the lines of bucket "A", then "B", ... "Z", then the
// other bucket (every other first byte) to the end of the file; inside a
// bucket the lines keep the order of the sources. bucket_index[k] is the
// offset of bucket k's first line, for an empty bucket the offset where the
// next bucket begins. Used by the compile tool and by the engine's start-up.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/extract.h"
#include "compiler/messages.h"
#include "text/files.h"

namespace orven {

inline constexpr int kBucketCount = 27;
inline constexpr int kOtherBucket = 26;
using BucketIndex = std::array<FilePos, kBucketCount>;

// The bucket of a pattern line's first byte: 0-25 for "A"-"Z", else 26.
constexpr int bucket_of(char first) { return first >= 'A' && first <= 'Z' ? first - 'A' : kOtherBucket; }

struct CompileJob {
  std::FILE* source_list_file = nullptr;  // open for reading, at its start
  std::FILE* pattern_file = nullptr;      // open for writing, empty
  std::FILE* template_file = nullptr;     // open for writing, empty
  std::string unsorted_file_path;         // the scratch file, created and removed here
  // The compile tool takes a source path behind the list line's "kavrel/"
  // (or "NAME/", NAME being `bot_folder`); the engine, which runs from the
  // folder holding the bot folder, keeps the prefix, and takes a line that
  // holds neither whole, as it takes every path of the settings.
  bool keep_prefix = false;
  std::string bot_folder;  // the name of the bot folder; empty: "kavrel/" alone
  // The folder the engine takes the source paths from (decision on paths
  // from the bot's own folder); empty: the working folder. Messages name
  // each source as the list does.
  std::string base_folder;
  // When not null, receives the stamp of each listed source as the compile
  // began to read it, in list order (not existing when it was skipped).
  std::vector<FileStamp>* source_stamps = nullptr;
  CompileListener* listener = nullptr;          // told of every line and category; may be null
  const TextOverlay* overlay = nullptr;         // source texts read in place of the files; may be null
  MessageSink console = file_sink(stdout);      // the compile's progress
  MessageSink diagnostics = file_sink(stderr);  // why it failed
};

// The source file that a line of the source list names: behind its first
// "kavrel/" (with the prefix when `keep_prefix`), or the whole line when it
// has none and `keep_prefix` is set. Nothing for an empty line, and for a
// line without the prefix when `keep_prefix` is not set.
std::optional<std::string> source_path_of(std::string_view line, bool keep_prefix, std::string_view bot_folder = {});

// Compiles the knowledge base. Returns true on success, with every entry of
// `bucket_index` set and the three files of the job still open, false on failure,
// with `bucket_index` unchanged and the reason on `job.diagnostics`. The
// scratch file is removed either way.
bool compile_all(CompileJob& job, BucketIndex& bucket_index);

}  // namespace orven
