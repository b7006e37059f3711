// Settings file: the key/value lines that name every file of a bot and switch
// its two logs, read by the compile tool and by the engine.
//
// A line is read up to the text limit (the rest of a longer line is skipped),
// cut at its first "#", loses every blank, and names a key when the
// key's name occurs before the line's first "=" (the whole line when it has
// none). The compile tool's value is the text behind the line's first
// "kavrel/" or, when the line holds none, behind its first "NAME/", NAME
// being the name of the bot folder the tool runs in; the engine's is the text
// behind the first "=". A key named on several lines keeps the last value; a
// key named nowhere stays empty.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  std::string sourcemapfile;  // optional: where the compile notes each category's source
  // The two switches (engine only); empty when no line sets them.
  std::optional<bool> logging;
  std::optional<bool> log_error;
  // Whether the engine indexes the pattern file at start (engine only): a
  // value beginning with "n", "N" or "0" switches the index off; empty when
  // no line names the key (the index is on).
  std::optional<bool> index;
};

// What a key's value is to the engine and the compile tool: a path of the
// source list, of a file read, of a compiled output or of a file appended to;
// or a switch that "y", "Y" or "1" turns on (off when no line sets it), or
// one that "n", "N" or "0" turns off (on when no line sets it).
enum class SettingUse { source_list, read, output, append, switch_on, switch_off };

struct SettingKey {
  std::string_view name;                 // "druxfile", "logging", ...
  std::string Settings::*path;           // the field of a path's key, else null
  std::optional<bool> Settings::*state;  // the field of a switch, else null
  std::string_view what;                 // what it names or switches, for messages: "the conversation log"
  SettingUse use;
  bool compile_needs = false;  // the compile tool refuses to compile without its path
};

// Every key of a settings file, in the order in which each line is tested
// for them: the paths first, then the switches. The readers here and the
// check of a bot folder know the keys from this list alone.
std::span<const SettingKey> setting_keys();

// The value a switch takes from the text behind its "=".
bool switch_value(SettingUse use, std::string_view value);

// The position of the bot folder's prefix in a settings or source-list line
// as the compile tool reads it: the first "kavrel/" or, when the line holds
// none, the first "`bot_folder`/" (never when `bot_folder` is empty). npos
// when there is neither; `length` receives the prefix's length.
std::size_t find_bot_prefix(std::string_view line, std::string_view bot_folder, std::size_t* length);

// Applies one line of a settings file. `bot_folder` is the name of the folder
// the compile tool runs in; the engine's reader does not use it.
void apply_settings_line(std::string line, SettingsReader reader, Settings& settings, std::string_view bot_folder = {});

// Reads a whole settings file from `f`.
void read_settings(std::FILE* f, SettingsReader reader, Settings& settings, std::string_view bot_folder = {});

// Opens and reads the settings file at `path`; false when it cannot be opened
// or is not a regular file, with the reason ("not a regular file", "No such
// file or directory", ...) in `reason`.
bool read_settings_file(const std::string& path, SettingsReader reader, Settings& settings,
                        std::string_view bot_folder = {}, std::string* reason = nullptr);
struct NamedFile {
  std::string_view key;     // "druxfile", "logfile", ...
  const std::string* path;  // the value, never empty
};

// The files that `settings` names, in the order of the keys above.
std::vector<NamedFile> named_files(const Settings& settings);

// Checks that every file the settings name is a regular file or does not
// exist: a directory, FIFO, device or socket would make the engine answer
// nothing or wait forever. False with a reason naming the setting and the
// path.
bool check_named_files(const Settings& settings, std::string& reason);

// The folder that the relative paths of the settings file at `settings_path`
// are taken from, for a host that may run anywhere: the folder that holds the
// bot folder, which is the nearest folder above the settings file whose name
// is the first component of one of the settings' relative path values
// ("kavrel" in "kavrel/data/patterns.txt"). The settings path is searched as
// given, then as an absolute path. "" (the working folder) when no such
// folder is found, and when it is the working folder given relatively.
std::string bot_base_folder(const std::string& settings_path, const Settings& settings);

// `path` taken from `folder`: unchanged when `folder` is empty or `path` is
// empty or absolute.
std::string from_folder(const std::string& folder, const std::string& path);

// Takes every relative path value of `settings` from `folder`.
void resolve_settings_paths(Settings& settings, const std::string& folder);

}  // namespace orven
