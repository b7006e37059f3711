/*
 * Turns the lines of a settings file into a Settings object and works out where its paths lead.
 * Reading goes from the opened file through single lines to one key table, whose member pointers
 * say which field a line fills; the later steps walk the same table, so a new key needs only a
 * field and a row. A host that runs elsewhere calls bot_base_folder on the values as read and then
 * resolve_settings_paths, since resolving changes the first components that the search relies on.
 */
#include "text/settings.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "text/files.h"

namespace orven {
namespace {

using enum SettingUse;

// Each row sets exactly one of the two member pointers, path or state, and is_path tells the kinds
// apart by it.
constexpr SettingKey kSettingKeys[] = {
    {"druxfile", &Settings::druxfile, nullptr, "the source list", source_list, true},
    {"logfile", &Settings::logfile, nullptr, "the conversation log", append},
    {"datafile", &Settings::datafile, nullptr, "the data file", read},
    {"personfile", &Settings::personfile, nullptr, "the person substitutions", read},
    {"person2file", &Settings::person2file, nullptr, "the person2 substitutions", read},
    {"personffile", &Settings::personffile, nullptr, "the personf substitutions", read},
    {"substitutefile", &Settings::substitutefile, nullptr, "the input substitutions", read},
    {"patternfile", &Settings::patternfile, nullptr, "the pattern file", output, true},
    {"templatefile", &Settings::templatefile, nullptr, "the template file", output, true},
    {"unsortedfile", &Settings::unsortedfile, nullptr, "the unsorted pattern file", output, true},
    {"gossipfile", &Settings::gossipfile, nullptr, "the gossip file", append},
    {"errorfile", &Settings::errorfile, nullptr, "the error log", append},
    {"sourcemapfile", &Settings::sourcemapfile, nullptr, "the source map", output},
    {"logging", nullptr, &Settings::logging, "the conversation log", switch_on},
    {"log_error", nullptr, &Settings::log_error, "the error log", switch_on},
    {"index", nullptr, &Settings::index, "the index", switch_off},
};

bool is_path(const SettingKey& key) { return key.path != nullptr; }

constexpr std::string_view kPrefix = "kavrel/";

}  // namespace

std::span<const SettingKey> setting_keys() { return kSettingKeys; }

bool switch_value(SettingUse use, std::string_view value) {
  // Only the first character counts, and an empty value leaves either kind at its default: "no"
  // turns a switch_off key off while "off" leaves it on, and "true" does not turn a switch_on key
  // on.
  if (use == SettingUse::switch_off) return value.empty() || (value[0] != 'n' && value[0] != 'N' && value[0] != '0');
  return !value.empty() && (value[0] == 'y' || value[0] == 'Y' || value[0] == '1');
}

std::size_t find_bot_prefix(std::string_view line, std::string_view bot_folder, std::size_t* length) {
  std::size_t at = line.find(kPrefix);
  *length = kPrefix.size();
  // An empty folder name must stop here, or the prefix would be a bare "/" and match the first
  // slash of the line.
  if (at != std::string_view::npos || bot_folder.empty()) return at;
  std::string folder_prefix = std::string(bot_folder) + "/";
  *length = folder_prefix.size();
  return line.find(folder_prefix);
}

// For example, "patternfile = kavrel/data/p.txt # x" shrinks to "patternfile=kavrel/data/p.txt";
// the engine stores "kavrel/data/p.txt", the compile tool "data/p.txt".
void apply_settings_line(std::string line, SettingsReader reader, Settings& settings, std::string_view bot_folder) {
  // The cut comes first, so that an "=" or a prefix behind the "#" is never taken for part of the
  // setting.
  if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
  line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\n'; }), line.end());

  std::size_t equals = line.find('=');
  std::string_view key_part = std::string_view(line).substr(0, equals);
  std::optional<std::string_view> value;
  if (reader == SettingsReader::engine_start) {
    if (equals != std::string::npos) value = std::string_view(line).substr(equals + 1);
  } else {
    std::size_t length = 0;
    if (std::size_t prefix = find_bot_prefix(line, bot_folder, &length); prefix != std::string::npos)
      value = std::string_view(line).substr(prefix + length);
  }
  // A line without a value leaves earlier settings alone, whereas the engine's "logfile=" has an
  // empty value and clears the path.
  if (!value) return;

  // Paths for both readers; switches for the engine alone.
  for (const SettingKey& key : kSettingKeys) {
    // The search goes on after a match, so a key part that contains several key names sets each of
    // them.
    if (key_part.find(key.name) == std::string_view::npos) continue;
    if (is_path(key))
      settings.*key.path = std::string(*value);
    else if (reader == SettingsReader::engine_start)
      settings.*key.state = switch_value(key.use, *value);
  }
}

void read_settings(std::FILE* f, SettingsReader reader, Settings& settings, std::string_view bot_folder) {
  LineReader lines(f);
  std::string_view line;
  while (lines.next(line)) apply_settings_line(std::string(line), reader, settings, bot_folder);
}

bool read_settings_file(const std::string& path, SettingsReader reader, Settings& settings, std::string_view bot_folder,
                        std::string* reason) {
  // A refused file leaves the settings untouched, and the reason is written only then.
  Opened f = open_regular(path, "r");
  if (f.status != OpenStatus::opened) {
    if (reason) *reason = open_failure_text(f);
    return false;
  }
  read_settings(f.file.get(), reader, settings, bot_folder);
  return true;
}

// The pointers lead into the given settings, which must outlive the list.
std::vector<NamedFile> named_files(const Settings& settings) {
  std::vector<NamedFile> files;
  for (const SettingKey& key : kSettingKeys)
    if (is_path(key) && !(settings.*key.path).empty()) files.push_back({key.name, &(settings.*key.path)});
  return files;
}

bool check_named_files(const Settings& settings, std::string& reason) {
  for (const NamedFile& file : named_files(settings)) {
    if (!regular_or_absent(*file.path)) {
      reason = "the setting " + std::string(file.key) + " names \"" + *file.path + "\", which is not a regular file";
      return false;
    }
  }
  return true;
}

std::string bot_base_folder(const std::string& settings_path, const Settings& settings) {
  namespace fs = std::filesystem;
  // Absolute values and bare file names say nothing about the bot folder, so only relative values
  // with a slash add a component.
  std::set<std::string, std::less<>> first_components;
  for (const NamedFile& file : named_files(settings)) {
    const std::string& value = *file.path;
    std::size_t slash = value.find('/');
    if (value[0] != '/' && slash != std::string::npos && slash > 0) first_components.insert(value.substr(0, slash));
  }
  if (first_components.empty()) return {};
  // An optional result keeps "found, and the base is the working folder" apart from "not found":
  // for "kavrel/settings.txt" the match is "kavrel", whose parent is the empty path.
  auto search = [&](const fs::path& settings_file) -> std::optional<std::string> {
    for (fs::path folder = settings_file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
      const std::string name = folder.filename().string();
      // A value such as "./data/p.txt" adds ".", which names no particular folder and so must not
      // match.
      if (first_components.count(name) != 0 && name != "." && name != "..") return folder.parent_path().string();
      // The root is its own parent and never becomes empty, so without this the loop would not
      // end.
      if (folder == folder.parent_path()) break;  // the root
    }
    return std::nullopt;
  };
  if (auto found = search(fs::path(settings_path))) return *found;
  std::error_code failed;
  fs::path absolute = fs::absolute(fs::path(settings_path), failed);
  if (failed) return {};
  // Finds a bot folder that the given path does not spell out: "settings.txt" read inside
  // /srv/kavrel becomes "/srv/kavrel/settings.txt", which gives "/srv".
  if (auto found = search(absolute.lexically_normal())) return *found;
  return {};
}

std::string from_folder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty() || path[0] == '/') return path;
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

void resolve_settings_paths(Settings& settings, const std::string& folder) {
  for (const SettingKey& key : kSettingKeys) {
    if (!is_path(key)) continue;
    std::string& value = settings.*key.path;
    // With a relative folder this must run only once: "bots" turns "kavrel/a" into
    // "bots/kavrel/a", and a second run would put "bots/" in front again.
    value = from_folder(folder, value);
  }
}

}  // namespace orven
