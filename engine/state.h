// Engine state: everything the chat engine keeps between calls, in one place.
//
// engine_init establishes it, engine_shutdown releases it. The host calls one
// operation at a time; the only re-entry is the matcher inside the template
// evaluator and the evaluator inside itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "engine/pattern_index.h"
#include "engine/predicates.h"
#include "engine/substitutions.h"
#include "text/block_reader.h"
#include "text/files.h"

namespace orven {

// The most evaluations that one user input may cause.
inline constexpr int kTemplateCountLimit = 9;

struct Engine {
  bool started = false;

  // The four text buffers.
  std::string star_text;        // the wildcard text of the last match
  std::string that_text;        // the engine's previous reply
  std::string matched_pattern;  // the pattern text of the last match
  std::string line_buffer;      // the match result and the final reply

  std::string data_file_path;
  std::string unsorted_file_path;

  File error_file;
  File log_file;
  File gossip_file;
  // The substitution files, kept parsed while they do not change.
  SubstitutionFile person_file;
  SubstitutionFile person2_file;
  SubstitutionFile personf_file;
  SubstitutionFile substitute_file;
  File pattern_file;
  File template_file;

  // Readers of the two compiled files, made once per start.
  std::unique_ptr<BlockLineReader> pattern_reader;
  std::unique_ptr<BlockLineReader> template_reader;
  // The index of the pattern file, built from the start on unless the
  // settings say index=no. The matcher scans until it is ready, and for good
  // when the file cannot be indexed.
  std::unique_ptr<BackgroundPatternIndex> pattern_index;

  // Kept across starts: a settings file that does not name a switch leaves it
  // as it was, and the index rebuild writes only the entries it finds.
  bool logging_enabled = false;
  bool error_logging_enabled = false;
  BucketIndex bucket_index{};

  PredicateTable predicate_table;

  // Evaluations since the current input began.
  int template_count = 0;
};

extern Engine engine;

}  // namespace orven
