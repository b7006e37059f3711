// Opening a bot: settings, files, the compiled knowledge base (compiled first
// when it is missing), the bucket index and the data file's seed.
#include "engine/bot.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>

#include "compiler/compile.h"
#include "compiler/outputs.h"
#include "compiler/source_map.h"
#include "engine/staleness.h"
#include "engine/substitutions.h"
#include "text/block_reader.h"
#include "text/settings.h"
#include "text/strings.h"

namespace orven {
namespace {

// One pass over the pattern file: each entry becomes the position of the first
// line of the last run of lines whose first characters map to it. Only first
// bytes matter, so lines are read bounded by the block.
void rebuild_bucket_index(const File& pattern_file, BucketIndex& bucket_index) {
  BlockLineReader reader(pattern_file.get(), 1 << 20, 1 << 20);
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

// Compiles into place (a failed compile leaves the compiled files as they
// were, the source map too) and opens the new files.
bool compile_knowledge_base(Bot& bot, const std::string& settings_path, const Settings& settings,
                            const std::string& bot_folder, const std::string& base_folder, BotStart& start,
                            std::string& error) {
  bot.pattern_file.reset();
  bot.template_file.reset();
  Opened source_list = open_regular(settings.druxfile, "r");
  if (!source_list.file) {
    error = "cannot open the source list \"" + settings.druxfile + "\"";
    return false;
  }
  // What the compile reads, stamped as it begins to read each file, so that
  // an edit saved while it runs still makes the bot stale.
  CompileStamp stamp;
  stamp.begun_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  stamp.source_list = stamp_open_file(source_list.file.get());
  StartSourceMap source_map(bot_folder);
  const bool mapped = !settings.sourcemapfile.empty();
  if (mapped && !source_map.open(settings.sourcemapfile)) {
    error = source_map.error();
    return false;
  }
  std::string last_diagnostic;
  OutputsJob job;
  job.settings_path = settings_path;
  job.settings = &settings;
  job.source_list_file = source_list.file.get();
  job.keep_prefix = true;
  job.bot_folder = bot_folder;
  job.base_folder = base_folder;
  if (start.from_bot_folder) job.source_stamps = &stamp.sources;
  if (mapped) job.listener = &source_map;
  job.console = start.console;
  job.diagnostics = [&](std::string_view text) {
    last_diagnostic.assign(text);
    send(start.diagnostics, text);
  };
  std::string reason;
  switch (compile_outputs(job, start.bucket_index, reason)) {
    case OutputsResult::output_names_input:
      error = reason;
      return false;
    case OutputsResult::cannot_create_patterns:
    case OutputsResult::cannot_create_templates:
      error = "cannot create the compiled files \"" + settings.patternfile + "\" and \"" + settings.templatefile + "\"";
      return false;
    case OutputsResult::failed:
      error = "the knowledge base did not compile: " + reason_of(last_diagnostic);
      return false;
    case OutputsResult::compiled:
      break;
  }
  bot.pattern_file = open_regular(settings.patternfile, "r").file;
  bot.template_file = open_regular(settings.templatefile, "r").file;
  struct stat status {};
  if (mapped && (!bot.template_file || fstat(fileno(bot.template_file.get()), &status) != 0 ||
                 !source_map.commit(static_cast<FilePos>(status.st_size)))) {
    error = source_map.error().empty() ? std::string("cannot write the source map") : source_map.error();
    return false;
  }
  // Without a stamp the staleness check goes by modification times.
  if (start.from_bot_folder) write_compile_stamp(settings, stamp);
  return true;
}

// The settings at `settings_path` for `start`: paths taken from the bot's
// own folder for the calls of orven.h. `base_folder` receives that folder.
bool read_bot_settings(const std::string& settings_path, const BotStart& start, Settings& settings,
                       std::string& base_folder, std::string* why) {
  if (!read_settings_file(settings_path, SettingsReader::engine_start, settings, {}, why)) return false;
  base_folder.clear();
  if (start.from_bot_folder) {
    base_folder = bot_base_folder(settings_path, settings);
    resolve_settings_paths(settings, base_folder);
  }
  return true;
}

}  // namespace

std::unique_ptr<Bot> open_bot(const std::string& settings_path, BotStart& start, std::string& error) {
  Settings settings;
  std::string why;
  std::string base_folder;
  if (!read_bot_settings(settings_path, start, settings, base_folder, &why)) {
    error = "cannot read the settings file \"" + settings_path + "\"";
    if (why == "not a regular file") error += ": " + why;
    return nullptr;
  }
  // Nothing named by the settings may be a directory, FIFO or device: the
  // engine would answer nothing from one or wait forever on another.
  if (!check_named_files(settings, error)) return nullptr;
  auto bot = std::make_unique<Bot>();
  bot->data_file_path = settings.datafile;
  bot->unsorted_file_path = settings.unsortedfile;
  if (settings.logging) start.logging_enabled = *settings.logging;
  if (settings.log_error) start.error_logging_enabled = *settings.log_error;
  bot->logging_enabled = start.logging_enabled;
  bot->error_logging_enabled = start.error_logging_enabled;

  // A file that turned into something else since the check is refused too.
  bool irregular = false;
  auto open_named = [&](std::string_view key, const std::string& path, const char* mode) {
    Opened opened = open_regular(path, mode);
    if (opened.status == OpenStatus::not_regular && !irregular) {
      irregular = true;
      error = "the setting " + std::string(key) + " names \"" + path + "\", which is not a regular file";
    }
    return std::move(opened.file);
  };
  if (bot->error_logging_enabled) bot->error_file = open_named("errorfile", settings.errorfile, "a");
  if (bot->logging_enabled) {
    bot->log_file = open_named("logfile", settings.logfile, "a");
    if (!bot->log_file) bot_error_write(*bot, "Error opening logfile\n");
  }
  bot->gossip_file = open_named("gossipfile", settings.gossipfile, "a");
  for (const auto& [key, path, file] :
       {std::tuple{"personfile", &settings.personfile, &bot->person_file},
        std::tuple{"person2file", &settings.person2file, &bot->person2_file},
        std::tuple{"personffile", &settings.personffile, &bot->personf_file},
        std::tuple{"substitutefile", &settings.substitutefile, &bot->substitute_file}}) {
    // Checked like every named file; kept parsed by the substitution file.
    file->adopt(open_named(key, *path, "r"));
  }
  bot->pattern_file = open_named("patternfile", settings.patternfile, "r");
  bot->template_file = open_named("templatefile", settings.templatefile, "r");
  if (irregular) return nullptr;

  if (bot->pattern_file && bot->template_file) {
    rebuild_bucket_index(bot->pattern_file, start.bucket_index);
  } else if (!compile_knowledge_base(*bot, settings_path, settings, bot_folder_of(settings_path), base_folder, start,
                                     error)) {
    return nullptr;
  } else if (!bot->pattern_file || !bot->template_file) {
    error = "cannot open the compiled files \"" + settings.patternfile + "\" and \"" + settings.templatefile + "\"";
    return nullptr;
  }
  bot->bucket_index = start.bucket_index;
  bot->source_map = read_source_map(settings, bot->template_file);
  // The index is built on a thread of its own: the start does not wait for
  // it. Until it is ready, and without one (switched off, or a file it cannot
  // describe), every sentence scans, with the same replies.
  if (settings.index.value_or(true))
    bot->pattern_index = std::make_unique<BackgroundPatternIndex>(bot->pattern_file.get(), bot->bucket_index);
  bot->seed_loaded =
      read_variable_file(bot->data_file_path, bot->seed_that_text, bot->seed_predicates) == VariableFileRead::read;
  return bot;
}

bool compile_bot(const std::string& settings_path, BotStart& start, std::string& error) {
  Settings settings;
  std::string base_folder;
  if (!read_bot_settings(settings_path, start, settings, base_folder, nullptr)) {
    error = "cannot read the settings file \"" + settings_path + "\"";
    return false;
  }
  Bot scratch;
  scratch.unsorted_file_path = settings.unsortedfile;
  return compile_knowledge_base(scratch, settings_path, settings, bot_folder_of(settings_path), base_folder, start,
                                error);
}

std::vector<FileStamp> bot_file_stamps(const std::string& settings_path, const BotStart& start) {
  Settings settings;
  std::string base_folder;
  if (!read_bot_settings(settings_path, start, settings, base_folder, nullptr)) return {};
  std::vector<FileStamp> stamps{stamp_file(settings_path)};
  for (const std::string* path :
       {&settings.patternfile, &settings.templatefile, &settings.sourcemapfile, &settings.personfile,
        &settings.person2file, &settings.personffile, &settings.substitutefile, &settings.datafile})
    stamps.push_back(stamp_file(*path));
  return stamps;
}

std::string bot_folder_path(const std::string& settings_path) {
  namespace fs = std::filesystem;
  Settings settings;
  if (!read_settings_file(settings_path, SettingsReader::engine_start, settings)) return {};
  const std::string base = bot_base_folder(settings_path, settings);
  // The bot folder is the folder under the base on the settings file's path.
  std::error_code failed;
  const fs::path settings_file = fs::absolute(fs::path(settings_path), failed).lexically_normal();
  const fs::path base_path = fs::absolute(fs::path(base.empty() ? "." : base), failed).lexically_normal();
  if (failed) return {};
  const fs::path relative = settings_file.lexically_relative(base_path);
  if (relative.empty() || *relative.begin() == "..") return {};
  const fs::path folder = fs::path(base) / *relative.begin();
  const std::string name = relative.begin()->string() + "/";
  bool named = false;
  for (const NamedFile& file : named_files(settings)) named = named || file.path->starts_with(name);
  if (!named) return {};  // no bot folder was found: the working folder
  // The working folder itself is named as the tool names it: not at all.
  if (fs::equivalent(folder, fs::current_path(failed), failed)) return {};
  return folder.string();
}

std::string bot_folder_of(const std::string& settings_path) {
  const std::filesystem::path folder = std::filesystem::path(settings_path).parent_path();
  if (folder.filename() == "data") return folder.parent_path().filename().string();
  return folder.filename().string();
}

void bot_error_write(const Bot& bot, std::string_view text) {
  if (!bot.error_logging_enabled) return;
  bot_shared_write(bot, SharedFile::error, text);
}

namespace {

// Writes and flushes one entry; false, with errno set, when either fails.
// The stream's error flag is cleared, so that a later entry can be written
// once the cause is gone.
bool append_entry(const File& file, std::string_view text) {
  bool ok = write_text(file.get(), text);
  ok = std::fflush(file.get()) == 0 && ok;
  if (!ok) std::clearerr(file.get());
  return ok;
}

}  // namespace

void bot_shared_write(const Bot& bot, SharedFile which, std::string_view text) {
  const File& file = which == SharedFile::log      ? bot.log_file
                     : which == SharedFile::gossip ? bot.gossip_file
                                                   : bot.error_file;
  if (!file) return;
  std::lock_guard<std::mutex> lock(bot.shared_files_mutex);
  errno = 0;
  const bool ok = append_entry(file, text);
  if (which == SharedFile::error) return;  // nowhere left to tell
  bool& failing = which == SharedFile::log ? bot.log_failing : bot.gossip_failing;
  if (ok || failing) {
    failing = !ok;
    return;
  }
  failing = true;
  if (!bot.error_logging_enabled || !bot.error_file) return;
  const char* reason = errno != 0 ? std::strerror(errno) : "write failed";
  append_entry(bot.error_file, std::string("Error writing ") + (which == SharedFile::log ? "logfile" : "gossipfile") +
                                   ": " + reason + "\n");
}

}  // namespace orven
