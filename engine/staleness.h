// Staleness: whether a bot's compiled knowledge base is older than its
// sources, so that a host compiles it again before it answers from it.
//
// Modification times decide first: the knowledge base is stale when a
// compiled file (or the source map the settings name) is missing, or when the
// source list or a source file it lists was modified after the older of the
// two compiled files. Source-list lines are taken as the engine's compile
// takes them; a listed source that does not exist counts as unchanged, as the
// compile skips it.
//
// A compile by the calls of orven.h also leaves a stamp beside the pattern
// file (PATTERNFILE.stamp): the modification time and size of the source
// list and of each listed source as the compile began to read it, and the
// template file it wrote. While that template file is in place, a file
// written after the compile read it (another size, or a later modification
// time not set back to before the compile began) makes the knowledge base
// stale too, so an edit saved while the compile ran counts although it is
// older than the compiled files. Format, one line each:
//   "orven compile stamp 1"
//   "templates DEVICE INODE SIZE"       the template file the compile wrote
//   "begun NS"                          the clock when the compile began
//   "list MTIME_NS SIZE" or "list -"    the source list ("-": none)
//   "source MTIME_NS SIZE" or "source -", one a listed source, in list order;
//                                       "-1 -1" when it changed while read
#pragma once

#include <string>
#include <vector>

#include "text/files.h"
#include "text/settings.h"

namespace orven {

// What one compile read.
struct CompileStamp {
  long long begun_ns = 0;  // the clock when the compile began, since the epoch
  FileStamp source_list;
  std::vector<FileStamp> sources;  // as CompileJob::source_stamps receives them
};

// Writes the stamp of a compile that has just put its files in place at the
// paths of `settings`. A stamp that cannot be written is removed, so that
// modification times decide.
void write_compile_stamp(const Settings& settings, const CompileStamp& stamp) noexcept;

enum class Staleness { current, stale, unreadable };

// `stale` when the knowledge base of the bot that `settings_path` names must
// be compiled, with the reason in `why` (for example "kavrel/kb/arena.orv
// changed after the last compile"); `current` when it is up to date;
// `unreadable` when the settings file cannot be read, with the reason in
// `why`. Paths are taken as the calls of orven.h take them (from the bot's
// own folder). orven_bot_stale gives these as 1, 0 and -1.
Staleness knowledge_base_stale(const std::string& settings_path, std::string& why);

}  // namespace orven
