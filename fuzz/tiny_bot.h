// A small bot for the template fuzz target and the hostile-input tests' kin:
// a few categories that srai into each other (one into itself), person files
// with ordinary entries and one that would never stop, and a data file.
#pragma once

#include <string>

namespace orven::fuzz {

// Writes the bot under `dir`/kavrel; the settings file is kavrel/data/orven.ini,
// with its log, error and gossip files at kBotLogSettings (see empty_bot_logs).
void write_tiny_bot(const std::string& dir);

}  // namespace orven::fuzz
