// Bot: what one settings file names — the compiled knowledge base, the
// substitution files, the data file that seeds new conversations, and the
// log, gossip and error files that the bot's conversations share.
//
// open_bot reads the settings, opens every file (compiling the knowledge base
// first when a compiled file is missing), rebuilds the bucket index and reads
// the source map when the settings name one that belongs to the compiled
// files. After
// that a bot is read-only, so any number of conversations on any number of
// threads may use it at once: the files it shares are written a whole entry
// at a time under a lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/messages.h"
#include "compiler/source_map.h"
#include "engine/pattern_index.h"
#include "engine/predicates.h"
#include "engine/substitutions.h"
#include "text/files.h"

namespace orven {

// The most evaluations that one user input may cause.
inline constexpr int kTemplateCountLimit = 9;

struct Bot {
  std::string data_file_path;
  std::string unsorted_file_path;

  File error_file;
  File log_file;
  File gossip_file;
  // The substitution files, kept parsed while they do not change; any
  // number of threads may apply them at once.
  SubstitutionFile person_file;
  SubstitutionFile person2_file;
  SubstitutionFile personf_file;
  SubstitutionFile substitute_file;
  File pattern_file;
  File template_file;
  // The index of the pattern file, built on a thread of its own from the
  // start on unless the settings say index=no. The matcher scans until it is
  // ready, and for good when the file cannot be indexed. Declared after the
  // pattern file, so that it goes first.
  std::unique_ptr<BackgroundPatternIndex> pattern_index;

  bool logging_enabled = false;
  bool error_logging_enabled = false;
  BucketIndex bucket_index{};

  // Where each category came from, for traces; null without a source map,
  // or when the map was written for other compiled files.
  std::unique_ptr<const SourceMap> source_map;

  // The data file as read at start: what a new conversation begins with.
  // Conversations share its values until they set their own.
  bool seed_loaded = false;
  std::string seed_that_text;
  PredicateTable seed_predicates;

  mutable std::mutex shared_files_mutex;  // log, gossip and error file
  // Whether the last write to the log or gossip file failed; guarded by the
  // mutex. A failure is told in the error file once, not again until a write
  // to that file has worked.
  mutable bool log_failing = false;
  mutable bool gossip_failing = false;
};

// The files a bot's conversations share.
enum class SharedFile { log, gossip, error };

// What a bot starts from besides its settings: the two switches and the
// bucket index keep these values when the settings file or the index rebuild
// does not set them (the classic calls carry them from one start to the next).
struct BotStart {
  bool logging_enabled = false;
  bool error_logging_enabled = false;
  BucketIndex bucket_index{};
  MessageSink console;      // the compile's progress
  MessageSink diagnostics;  // why the compile failed
  // The calls of orven.h: relative paths are taken from the folder that holds
  // the bot folder (bot_base_folder), and a compile leaves a stamp of what it
  // read for the staleness check. The classic calls keep the working folder.
  bool from_bot_folder = false;
};

// Opens the bot that `settings_path` names. Null on failure, with a one-line
// reason in `error`. `start` gets the switches and the bucket index as far as
// the settings and the index rebuild set them, also on a failure.
std::unique_ptr<Bot> open_bot(const std::string& settings_path, BotStart& start, std::string& error);

// Compiles the knowledge base that `settings_path` names again, as open_bot
// does when a compiled file is missing: the compiled files and the source map
// are replaced. False on failure, with a one-line reason in `error`.
bool compile_bot(const std::string& settings_path, BotStart& start, std::string& error);

// The stamps of the files a bot reads when it opens (the settings file, the
// compiled files, the source map, the substitution files and the data file),
// with paths taken as open_bot takes them for `start`: equal stamps before two
// opens mean the second would read what the first read. Empty when the
// settings file cannot be read.
std::vector<FileStamp> bot_file_stamps(const std::string& settings_path, const BotStart& start);

// The bot folder that the check of the settings file at `settings_path`
// reads from, for the calls of orven.h: the folder that holds the bot folder
// (bot_base_folder) joined with the bot folder's name, or "" when that is the
// working folder or none is found.
std::string bot_folder_path(const std::string& settings_path);

// The name of the bot folder of the settings file at `settings_path`: the
// folder that holds its "data" folder ("sarge/data/orven.ini" gives "sarge"),
// else the settings file's own folder; "" when the path names no folder.
std::string bot_folder_of(const std::string& settings_path);

// Appends `text` to the error file when error logging is on.
void bot_error_write(const Bot& bot, std::string_view text);

// Appends `text` to one of the bot's shared files, as one entry. A reply is
// never held up by a file that cannot be written (a full disk, a file size
// limit): the first failure of the log or gossip file is told in the error
// file, with the system's reason, and writing goes on with the next entry.
void bot_shared_write(const Bot& bot, SharedFile which, std::string_view text);

}  // namespace orven
