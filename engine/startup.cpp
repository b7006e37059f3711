// Engine start-up and shutdown, and the two small services of the call
// interface that need no conversation: file_exists and error_log_write.
#include <cstdio>
#include <ctime>

#include "compiler/compile.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/state.h"
#include "text/block_reader.h"
#include "text/settings.h"

namespace orven {
namespace {

// Closes every file and empties the buffers; keeps what outlives a start (the
// switches and bucket_index) and the predicates, which live until the next
// start.
void release_engine() {
  engine.started = false;
  engine.pattern_index.reset();
  engine.pattern_reader.reset();
  engine.template_reader.reset();
  for (File* f :
       {&engine.log_file, &engine.error_file, &engine.gossip_file, &engine.pattern_file, &engine.template_file})
    f->reset();
  for (SubstitutionFile* f : {&engine.person_file, &engine.person2_file, &engine.personf_file, &engine.substitute_file})
    f->close();
  for (std::string* s : {&engine.star_text, &engine.that_text, &engine.matched_pattern, &engine.line_buffer}) {
    s->clear();
    s->shrink_to_fit();
  }
}

// One pass over the pattern file: each entry becomes the position of the first
// line of the last run of lines whose first characters map to it.
void rebuild_bucket_index() {
  BlockLineReader reader(engine.pattern_file.get(), 1 << 20);
  int previous = -1;
  std::string_view line;
  FilePos position;
  while (reader.next(line, &position)) {
    int bucket = bucket_of(line[0]);
    if (bucket != previous) {
      previous = bucket;
      engine.bucket_index[static_cast<std::size_t>(bucket)] = position;
    }
  }
}

bool compile_knowledge_base(const Settings& settings) {
  engine.pattern_file.reset();
  engine.template_file.reset();
  File source_list(settings.druxfile, "r");
  engine.pattern_file = File(settings.patternfile, "w");
  engine.template_file = File(settings.templatefile, "w");
  bool ok = source_list && engine.pattern_file && engine.template_file;
  if (ok) {
    CompileJob job;
    job.source_list_file = source_list.get();
    job.pattern_file = engine.pattern_file.get();
    job.template_file = engine.template_file.get();
    job.unsorted_file_path = engine.unsorted_file_path;
    job.keep_prefix = true;
    ok = compile_all(job, engine.bucket_index) == 1;
  }
  ok = engine.pattern_file.reset() && ok;
  ok = engine.template_file.reset() && ok;
  if (!ok) {
    // Half-written files would pass for a compiled knowledge base next time.
    if (!settings.patternfile.empty()) std::remove(settings.patternfile.c_str());
    if (!settings.templatefile.empty()) std::remove(settings.templatefile.c_str());
    return false;
  }
  engine.pattern_file = File(settings.patternfile, "r");
  engine.template_file = File(settings.templatefile, "r");
  return engine.pattern_file && engine.template_file;
}

int start(const char* settings_path) {
  release_engine();
  engine.predicate_table.clear();
  engine.data_file_path.clear();
  engine.unsorted_file_path.clear();
  random_seed(static_cast<unsigned>(std::time(nullptr)));

  Settings settings;
  if (!settings_path || !read_settings_file(settings_path, SettingsReader::engine_start, settings)) return 1;
  engine.data_file_path = settings.datafile;
  engine.unsorted_file_path = settings.unsortedfile;
  if (settings.logging) engine.logging_enabled = *settings.logging;
  if (settings.log_error) engine.error_logging_enabled = *settings.log_error;

  if (engine.error_logging_enabled) engine.error_file = File(settings.errorfile, "a");
  if (engine.logging_enabled) {
    engine.log_file = File(settings.logfile, "a");
    if (!engine.log_file) error_log_write("Error opening logfile\n");
  }
  engine.gossip_file = File(settings.gossipfile, "a");
  engine.person_file.open(settings.personfile);
  engine.person2_file.open(settings.person2file);
  engine.personf_file.open(settings.personffile);
  engine.substitute_file.open(settings.substitutefile);
  engine.pattern_file = File(settings.patternfile, "r");
  engine.template_file = File(settings.templatefile, "r");

  if (engine.pattern_file && engine.template_file)
    rebuild_bucket_index();
  else if (!compile_knowledge_base(settings))
    return 1;

  engine.pattern_reader = std::make_unique<BlockLineReader>(engine.pattern_file.get());
  engine.template_reader = std::make_unique<BlockLineReader>(engine.template_file.get(), 4096);
  // The index is built on a thread of its own: the start does not wait for
  // it. Until it is ready, and without one (switched off, or a file it cannot
  // describe), every sentence scans, with the same replies.
  if (settings.index.value_or(true))
    engine.pattern_index = std::make_unique<BackgroundPatternIndex>(engine.pattern_file.get(), engine.bucket_index);
  engine.started = true;
  return 0;
}

}  // namespace
}  // namespace orven

using namespace orven;

extern "C" int engine_init(const char* settings_path) {
  int result = start(settings_path);
  if (result != 0) release_engine();
  return result;
}

extern "C" void engine_shutdown(void) { release_engine(); }

extern "C" int file_exists(const char* path) {
  if (!path) return 0;
  File f(path, "r");
  return f ? 1 : 0;
}

extern "C" void error_log_write(const char* text) {
  if (!engine.error_logging_enabled || !engine.error_file || !text) return;
  write_text(engine.error_file.get(), text);
  std::fflush(engine.error_file.get());
}

extern "C" void engine_seed(unsigned int seed) { random_seed(seed); }
