// Settings file: the key/value lines that name every file of a bot and switch
// its two logs, read by the compile tool and by the engine.
//
// A line is cut at its first "#", loses every blank, and names a key when the
// key's name occurs before the line's first "=" (the whole line when it has
// none). The compile tool's value is the text behind the line's first
// "kavrel/"; the engine's is the text behind the first "=". A key named on
// several lines keeps the last value; a key named nowhere stays empty.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace orven {

enum class SettingsReader { compile_tool, engine_start };

struct Settings {
  std::string druxfile;
  std::string logfile;
  std::string datafile;
  std::string personfile;
  std::string person2file;
  std::string personffile;
  std::string substitutefile;
  std::string patternfile;
  std::string templatefile;
  std::string unsortedfile;
  std::string gossipfile;
  std::string errorfile;
  // The two switches (engine only); empty when no line sets them.
  std::optional<bool> logging;
  std::optional<bool> log_error;
  // Whether the engine indexes the pattern file at start (engine only): a
  // value beginning with "n", "N" or "0" switches the index off; empty when
  // no line names the key (the index is on).
  std::optional<bool> index;
};

// Applies one line of a settings file.
void apply_settings_line(std::string line, SettingsReader reader, Settings& settings);

// Reads a whole settings file from `f`.
void read_settings(std::FILE* f, SettingsReader reader, Settings& settings);

// Opens and reads the settings file at `path`; false when it cannot be opened.
bool read_settings_file(const std::string& path, SettingsReader reader, Settings& settings);

}  // namespace orven
