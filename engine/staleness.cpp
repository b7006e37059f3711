#include "engine/staleness.h"

#include <sys/stat.h>

#include <ctime>
#include <string_view>

#include "engine/bot.h"
#include "text/files.h"
#include "text/settings.h"

namespace orven {
namespace {

bool modified_at(const std::string& path, timespec& when) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return false;
  when = status.st_mtim;
  return true;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}  // namespace

int knowledge_base_stale(const std::string& settings_path, std::string& why) {
  Settings settings;
  std::string reason;
  if (!read_settings_file(settings_path, SettingsReader::engine_start, settings, {}, &reason)) {
    why = "cannot read the settings file \"" + settings_path + "\": " + reason;
    return -1;
  }
  timespec compiled{}, other{};
  if (!modified_at(settings.patternfile, compiled)) {
    why = "the pattern file \"" + settings.patternfile + "\" does not exist";
    return 1;
  }
  if (!modified_at(settings.templatefile, other)) {
    why = "the template file \"" + settings.templatefile + "\" does not exist";
    return 1;
  }
  if (later(compiled, other)) compiled = other;
  if (!settings.sourcemapfile.empty() && !modified_at(settings.sourcemapfile, other)) {
    why = "the source map \"" + settings.sourcemapfile + "\" does not exist";
    return 1;
  }
  if (modified_at(settings.druxfile, other) && later(other, compiled)) {
    why = settings.druxfile + " changed after the last compile";
    return 1;
  }
  File list(settings.druxfile, "r");
  if (!list) return 0;
  const std::string bot_folder = bot_folder_of(settings_path);
  LineReader lines(list.get());
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty()) continue;
    // As the compile on start takes the line: from the bot folder's prefix
    // on, or whole when it has none.
    std::size_t length = 0;
    std::size_t prefix = find_bot_prefix(line, bot_folder, &length);
    std::string path(prefix == std::string_view::npos ? line : line.substr(prefix));
    if (modified_at(path, other) && later(other, compiled)) {
      why = path + " changed after the last compile";
      return 1;
    }
  }
  return 0;
}

}  // namespace orven
