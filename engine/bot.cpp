// Opening a bot: settings, files, the compiled knowledge base (compiled first
// when it is missing), the bucket index and the data file's seed.
#include "engine/bot.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

#include "compiler/compile.h"
#include "compiler/source_map.h"
#include "engine/substitutions.h"
#include "text/block_reader.h"
#include "text/settings.h"
#include "text/strings.h"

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

// The source map of a compile on start. It names each source as the source
// list writes it behind the bot folder's prefix, as the compile tool's map
// and `orven check` do, so that a trace and the check point at one FILE:LINE.
class StartSourceMap : public SourceMapWriter {
 public:
  explicit StartSourceMap(std::string bot_folder) : bot_folder_(std::move(bot_folder)) {}
  void file_begun(const std::string& path) override {
    std::size_t length = 0;
    std::size_t prefix = find_bot_prefix(path, bot_folder_, &length);
    SourceMapWriter::file_begun(prefix == npos ? path : path.substr(prefix + length));
  }

 private:
  std::string bot_folder_;
};

// The source map that `settings` name, when it belongs to the open template
// file; null otherwise (a trace then says "source unknown").
std::unique_ptr<const SourceMap> read_source_map(const Settings& settings, const File& template_file) {
  struct stat status {};
  if (settings.sourcemapfile.empty() || !template_file || fstat(fileno(template_file.get()), &status) != 0)
    return nullptr;
  auto map = std::make_unique<SourceMap>();
  if (!map->load(settings.sourcemapfile, static_cast<FilePos>(status.st_size))) return nullptr;
  return map;
}

bool compile_knowledge_base(Bot& bot, const Settings& settings, const std::string& bot_folder, BotStart& start,
                            std::string& error) {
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
  StartSourceMap source_map(bot_folder);
  const bool mapped = !settings.sourcemapfile.empty();
  if (ok && mapped && !source_map.open(settings.sourcemapfile)) {
    error = source_map.error();
    ok = false;
  }
  FilePos template_size = 0;
  if (ok) {
    std::string last_diagnostic;
    CompileJob job;
    job.source_list_file = source_list.get();
    job.pattern_file = bot.pattern_file.get();
    job.template_file = bot.template_file.get();
    job.unsorted_file_path = bot.unsorted_file_path;
    job.keep_prefix = true;
    job.bot_folder = bot_folder;
    if (mapped) job.listener = &source_map;
    job.console = start.console;
    job.diagnostics = [&](std::string_view text) {
      last_diagnostic.assign(text);
      send(start.diagnostics, text);
    };
    ok = compile_all(job, start.bucket_index) == 1;
    if (!ok) error = "the knowledge base did not compile: " + reason_of(last_diagnostic);
    template_size = bot.template_file.tell();
  }
  if (!bot.pattern_file.reset() || !bot.template_file.reset()) {
    if (ok) error = "cannot write the compiled files";
    ok = false;
  }
  if (ok && mapped && !source_map.commit(template_size)) {
    error = source_map.error();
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
  bot->person_file = File(settings.personfile, "r");
  bot->person2_file = File(settings.person2file, "r");
  bot->personf_file = File(settings.personffile, "r");
  bot->substitute_file = File(settings.substitutefile, "r");
  bot->pattern_file = File(settings.patternfile, "r");
  bot->template_file = File(settings.templatefile, "r");

  if (bot->pattern_file && bot->template_file) {
    rebuild_bucket_index(bot->pattern_file, start.bucket_index);
  } else if (!compile_knowledge_base(*bot, settings, bot_folder_of(settings_path), start, error)) {
    return nullptr;
  } else if (!bot->pattern_file || !bot->template_file) {
    error = "cannot open the compiled files \"" + settings.patternfile + "\" and \"" + settings.templatefile + "\"";
    return nullptr;
  }
  bot->bucket_index = start.bucket_index;
  bot->source_map = read_source_map(settings, bot->template_file);
  bot->seed_loaded = read_variable_file(bot->data_file_path, bot->seed_that_text, bot->seed_predicates);
  return bot;
}

bool compile_bot(const std::string& settings_path, BotStart& start, std::string& error) {
  Settings settings;
  if (!read_settings_file(settings_path, SettingsReader::engine_start, settings)) {
    error = "cannot read the settings file \"" + settings_path + "\"";
    return false;
  }
  Bot scratch;
  scratch.unsorted_file_path = settings.unsortedfile;
  return compile_knowledge_base(scratch, settings, bot_folder_of(settings_path), start, error);
}

std::string bot_folder_of(const std::string& settings_path) {
  const std::filesystem::path folder = std::filesystem::path(settings_path).parent_path();
  if (folder.filename() == "data") return folder.parent_path().filename().string();
  return folder.filename().string();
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

void bot_substitute(const Bot& bot, const File& file, std::string& text) {
  if (!file) return;
  std::lock_guard<std::mutex> lock(bot.substitution_mutex);
  apply_substitutions(file.get(), text);
}

}  // namespace orven
