// Helpers shared by the fuzz targets and the soak program: a private scratch
// folder, whole-file reads and writes, a copy of a bot folder, and a quiet
// stream for the compiler's progress messages.
//
// Scratch folders live under /dev/shm when it exists (the variable file save
// syncs to disk on every call), else under $TMPDIR or /tmp.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/predicates.h"

namespace orven::fuzz {

// Creates a new empty folder and returns its absolute path.
std::string make_scratch_dir(const char* name);

// Makes `dir` the working folder.
void enter(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);

// The settings lines that put a fuzzed bot's log, error and gossip files in
// kavrel/logs/ (regular files: the engine refuses devices such as /dev/null).
extern const char* const kBotLogSettings;

// Empties those three files, so that millions of replies fill no disk: the
// engine appends to them, so it writes on from their new end.
void empty_bot_logs();

// Copies the example bot into `dir`/kavrel and points its log, error and
// gossip files at kBotLogSettings. The bot is taken from $ORVEN_FUZZ_BOT when
// set, else from the source tree. Returns false when no bot folder is found.
bool install_example_bot(const std::string& dir);

// /dev/null opened for writing, for the compiler's console and diagnostics.
std::FILE* quiet_stream();

// Splits `data` at each NUL byte, at most `max_parts` parts (the last one
// keeps the rest).
std::vector<std::string> split_at_nul(const unsigned char* data, std::size_t size, std::size_t max_parts);

// Number of commands that <system> elements tried to start in this process.
// Programs that link fuzz/no_spawn.cpp never start any.
long spawn_attempts();

// Aborts with `what` on stderr: a broken invariant is a crash for the fuzzer.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

// What a predicate reads back as from its saved line: the file marks a
// flagged predicate with a "*" in front of the value, so an unflagged one whose
// value begins with "*" comes back flagged, without that "*".
Predicate saved_form(Predicate p);

}  // namespace orven::fuzz
