// Compile outputs: a compile of a bot's knowledge base that replaces its
// compiled files only when it succeeds. Used by the compile tool and by the
// engine's start-up.
//
// Before anything is written, the outputs (the pattern file, the template
// file and the compile's scratch file) are checked against the inputs: none
// may name the settings file, the source list, a source file, another file
// that the settings name, or another output (the same file by device and
// inode, or the same normal path). Then the pattern and template files are
// written to new files beside them and renamed over them when the compile
// has succeeded and its files are on disk. A failed compile leaves the
// earlier compiled files exactly as they were, and a running engine that has
// them open keeps reading the files it opened.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/messages.h"
#include "text/settings.h"

namespace orven {

enum class OutputsResult {
  compiled,
  output_names_input,      // refused before anything was written; `reason` says which
  cannot_create_patterns,  // no new file can be made beside the pattern file
  cannot_create_templates,
  failed,  // the compile failed or its files could not be written; diagnostics say why
};

struct OutputsJob {
  std::string settings_path;
  const Settings* settings = nullptr;               // the paths of the source list, outputs and other files
  std::FILE* source_list_file = nullptr;            // open for reading, at its start
  bool keep_prefix = false;                         // as in CompileJob
  std::string bot_folder;                           // as in CompileJob
  std::string base_folder;                          // as in CompileJob
  std::vector<FileStamp>* source_stamps = nullptr;  // as in CompileJob
  CompileListener* listener = nullptr;              // as in CompileJob
  MessageSink console = file_sink(stdout);
  MessageSink diagnostics = file_sink(stderr);
};

// Compiles into place. On `compiled`, `bucket_index` is set and the new files
// stand at the settings' paths; otherwise nothing at those paths has changed
// (and `reason` holds the refusal for output_names_input).
OutputsResult compile_outputs(const OutputsJob& job, BucketIndex& bucket_index, std::string& reason);

}  // namespace orven
