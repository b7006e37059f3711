// Staleness: whether a bot's compiled knowledge base is older than its
// sources, so that a host compiles it again before it answers from it.
//
// Modification times decide: the knowledge base is stale when a compiled file
// (or the source map the settings name) is missing, or when the source list
// or a source file it lists was modified after the older of the two compiled
// files. Source-list lines are taken as the engine's compile takes them; a
// listed source that does not exist counts as unchanged, as the compile skips
// it.
#pragma once

#include <string>

namespace orven {

// 1 when the knowledge base of the bot that `settings_path` names must be
// compiled, with the reason in `why` (for example "kavrel/kb/arena.orv changed
// after the last compile"); 0 when it is up to date; -1 when the settings
// file cannot be read, with the reason in `why`.
int knowledge_base_stale(const std::string& settings_path, std::string& why);

}  // namespace orven
