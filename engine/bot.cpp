// Opening a bot: settings, files, the compiled knowledge base (compiled first
// when it is missing), the bucket index and the data file's seed.
#include "engine/bot.h"

#include "compiler/compile.h"
#include "engine/substitutions.h"
#include "text/block_reader.h"
#include "text/settings.h"

namespace orven {
namespace {

// One pass over the pattern file: each entry becomes the position of the first
// line of the last run of lines whose first characters map to it.
void rebuild_bucket_index(const File& pattern_file, BucketIndex& bucket_index) {
  BlockLineReader reader(pattern_file.get(), 1 << 20);
  int previous = -1;
  std::string_view line;
  FilePos position;
  while (reader.next(line, &position)) {
    int bucket = bucket_of(line[0]);
    if (bucket != previous) {
      previous = bucket;
      bucket_index[static_cast<std::size_t>(bucket)] = position;
    }
  }
}

// The last diagnostic of a failed compile, as one line without the tool's
// name, for the reason a host gets.
std::string reason_of(std::string diagnostic) {
  while (!diagnostic.empty() && (diagnostic.back() == '\n' || diagnostic.back() == '\r')) diagnostic.pop_back();
  if (diagnostic.starts_with("orven: ")) diagnostic.erase(0, 7);
  return diagnostic;
}

bool compile_knowledge_base(Bot& bot, const Settings& settings, BotStart& start, std::string& error) {
  bot.pattern_file.reset();
  bot.template_file.reset();
  File source_list(settings.druxfile, "r");
  bot.pattern_file = File(settings.patternfile, "w");
  bot.template_file = File(settings.templatefile, "w");
  bool ok = true;
  if (!source_list) {
    error = "cannot open the source list \"" + settings.druxfile + "\"";
    ok = false;
  } else if (!bot.pattern_file || !bot.template_file) {
    error = "cannot create the compiled files \"" + settings.patternfile + "\" and \"" + settings.templatefile + "\"";
    ok = false;
  }
  if (ok) {
    std::string last_diagnostic;
    CompileJob job;
    job.source_list_file = source_list.get();
    job.pattern_file = bot.pattern_file.get();
    job.template_file = bot.template_file.get();
    job.unsorted_file_path = bot.unsorted_file_path;
    job.keep_prefix = true;
    job.console = start.console;
    job.diagnostics = [&](std::string_view text) {
      last_diagnostic.assign(text);
      send(start.diagnostics, text);
    };
    ok = compile_all(job, start.bucket_index) == 1;
    if (!ok) error = "the knowledge base did not compile: " + reason_of(last_diagnostic);
  }
  if (!bot.pattern_file.reset() || !bot.template_file.reset()) {
    if (ok) error = "cannot write the compiled files";
    ok = false;
  }
  if (!ok) {
    // Half-written files would pass for a compiled knowledge base next time.
    if (!settings.patternfile.empty()) std::remove(settings.patternfile.c_str());
    if (!settings.templatefile.empty()) std::remove(settings.templatefile.c_str());
    return false;
  }
  bot.pattern_file = File(settings.patternfile, "r");
  bot.template_file = File(settings.templatefile, "r");
  return true;
}

}  // namespace

std::unique_ptr<Bot> open_bot(const std::string& settings_path, BotStart& start, std::string& error) {
  Settings settings;
  if (!read_settings_file(settings_path, SettingsReader::engine_start, settings)) {
    error = "cannot read the settings file \"" + settings_path + "\"";
    return nullptr;
  }
  auto bot = std::make_unique<Bot>();
  bot->data_file_path = settings.datafile;
  bot->unsorted_file_path = settings.unsortedfile;
  if (settings.logging) start.logging_enabled = *settings.logging;
  if (settings.log_error) start.error_logging_enabled = *settings.log_error;
  bot->logging_enabled = start.logging_enabled;
  bot->error_logging_enabled = start.error_logging_enabled;

  if (bot->error_logging_enabled) bot->error_file = File(settings.errorfile, "a");
  if (bot->logging_enabled) {
    bot->log_file = File(settings.logfile, "a");
    if (!bot->log_file) bot_error_write(*bot, "Error opening logfile\n");
  }
  bot->gossip_file = File(settings.gossipfile, "a");
  bot->person_file.open(settings.personfile);
  bot->person2_file.open(settings.person2file);
  bot->personf_file.open(settings.personffile);
  bot->substitute_file.open(settings.substitutefile);
  bot->pattern_file = File(settings.patternfile, "r");
  bot->template_file = File(settings.templatefile, "r");

  if (bot->pattern_file && bot->template_file) {
    rebuild_bucket_index(bot->pattern_file, start.bucket_index);
  } else if (!compile_knowledge_base(*bot, settings, start, error)) {
    return nullptr;
  } else if (!bot->pattern_file || !bot->template_file) {
    error = "cannot open the compiled files \"" + settings.patternfile + "\" and \"" + settings.templatefile + "\"";
    return nullptr;
  }
  bot->bucket_index = start.bucket_index;
  // The index is built on a thread of its own: the start does not wait for
  // it. Until it is ready, and without one (switched off, or a file it cannot
  // describe), every sentence scans, with the same replies.
  if (settings.index.value_or(true))
    bot->pattern_index = std::make_unique<BackgroundPatternIndex>(bot->pattern_file.get(), bot->bucket_index);
  bot->seed_loaded = read_variable_file(bot->data_file_path, bot->seed_that_text, bot->seed_predicates);
  return bot;
}

void bot_error_write(const Bot& bot, std::string_view text) {
  if (!bot.error_logging_enabled || !bot.error_file) return;
  bot_shared_write(bot, bot.error_file, text);
}

void bot_shared_write(const Bot& bot, const File& file, std::string_view text) {
  if (!file) return;
  std::lock_guard<std::mutex> lock(bot.shared_files_mutex);
  write_text(file.get(), text);
  std::fflush(file.get());
}

}  // namespace orven
