#include "engine/staleness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <sstream>
#include <string_view>

#include "engine/bot.h"
#include "text/files.h"
#include "text/settings.h"

namespace orven {
namespace {

constexpr std::string_view kStampHeader = "orven compile stamp 1";

// How far a file system's times may lag the clock (they come from a coarse
// clock): an edit saved just after the compile began may carry a time this
// much earlier.
constexpr long long kClockMargin = 2'000'000'000;

std::string stamp_path_of(const Settings& settings) { return settings.patternfile + ".stamp"; }

std::string stamp_text(const FileStamp& stamp) {
  return stamp.exists ? std::to_string(stamp.modified_ns) + " " + std::to_string(stamp.size) : std::string("-");
}

// The template file's identity as a stamp line's fields.
std::optional<std::string> template_identity(const std::string& path) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::to_string(status.st_dev) + " " + std::to_string(status.st_ino) + " " + std::to_string(status.st_size);
}

bool modified_at(const std::string& path, timespec& when) {
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) return false;
  when = status.st_mtim;
  return true;
}

bool later(const timespec& a, const timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// The listed sources' paths, as the engine's compile opens them (one a line
// that names one).
std::vector<std::string> listed_sources(const Settings& settings, const std::string& bot_folder,
                                        const std::string& base_folder) {
  std::vector<std::string> paths;
  File list(settings.druxfile, "r");
  if (!list) return paths;
  LineReader lines(list.get());
  std::string_view line;
  while (lines.next(line)) {
    if (line.empty()) continue;
    // From the bot folder's prefix on, or whole when it has none.
    std::size_t length = 0;
    std::size_t prefix = find_bot_prefix(line, bot_folder, &length);
    paths.push_back(
        from_folder(base_folder, std::string(prefix == std::string_view::npos ? line : line.substr(prefix))));
  }
  return paths;
}

// The stamp's lines when it belongs to the template file in place.
std::optional<std::vector<std::string>> stamp_lines(const Settings& settings) {
  File f(stamp_path_of(settings), "r");
  auto identity = template_identity(settings.templatefile);
  if (!f || !identity) return std::nullopt;
  std::vector<std::string> lines;
  LineReader reader(f.get());
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  if (lines.size() < 4 || lines[0] != kStampHeader || lines[1] != "templates " + *identity ||
      !lines[2].starts_with("begun "))
    return std::nullopt;
  return lines;
}

// Whether a file stamped `now` changed after the compile read it as the
// stamp line `line` (beginning with `key`) says: written later, or to another
// size. A file gone since counts as unchanged, as the compile skips it; a
// file that changed while the compile read it (recorded as -1) has changed.
bool changed_since(const std::string& line, std::string_view key, const FileStamp& now, long long begun_ns) {
  if (!line.starts_with(key)) return true;
  std::istringstream fields(line.substr(key.size()));
  long long modified_ns = 0, size = 0;
  if (!now.exists) return false;
  if (!(fields >> modified_ns >> size)) return true;  // "-": it did not exist
  // A modification time set back to before the compile began (a copy that
  // keeps its times, a test) is no edit the compile could have missed.
  return modified_ns < 0 || now.size != size ||
         (now.modified_ns > modified_ns && now.modified_ns >= begun_ns - kClockMargin);
}

}  // namespace

void write_compile_stamp(const Settings& settings, const CompileStamp& stamp) noexcept {
  // Called once the compiled files are in place: a stamp that cannot be
  // written (memory or disk run out) leaves none, and staleness goes by
  // modification times, rather than failing a compile that succeeded.
  std::string scratch_path;
  try {
    const std::string path = stamp_path_of(settings);
    try {
      auto identity = template_identity(settings.templatefile);
      std::string text;
      if (identity) {
        text = std::string(kStampHeader) + "\ntemplates " + *identity + "\nbegun " + std::to_string(stamp.begun_ns) +
               "\nlist " + stamp_text(stamp.source_list) + "\n";
        for (const FileStamp& source : stamp.sources) text += "source " + stamp_text(source) + "\n";
      }
      File f = identity ? create_file_beside(path, scratch_path) : File();
      bool ok = f && write_text(f.get(), text) && std::fflush(f.get()) == 0;
      ok = f.reset() && ok;
      if (!ok || std::rename(scratch_path.c_str(), path.c_str()) != 0) {
        if (!scratch_path.empty()) std::remove(scratch_path.c_str());
        std::remove(path.c_str());
      }
    } catch (...) {
      if (!scratch_path.empty()) std::remove(scratch_path.c_str());
      std::remove(path.c_str());
    }
  } catch (...) {
    // No memory for the stamp's own name: a stamp left from an earlier
    // compile names another template file, so it is not taken for this one.
  }
}

Staleness knowledge_base_stale(const std::string& settings_path, std::string& why) {
  Settings settings;
  std::string reason;
  if (!read_settings_file(settings_path, SettingsReader::engine_start, settings, {}, &reason)) {
    why = "cannot read the settings file \"" + settings_path + "\": " + reason;
    return Staleness::unreadable;
  }
  const std::string base_folder = bot_base_folder(settings_path, settings);
  resolve_settings_paths(settings, base_folder);
  timespec compiled{}, other{};
  if (!modified_at(settings.patternfile, compiled)) {
    why = "the pattern file \"" + settings.patternfile + "\" does not exist";
    return Staleness::stale;
  }
  if (!modified_at(settings.templatefile, other)) {
    why = "the template file \"" + settings.templatefile + "\" does not exist";
    return Staleness::stale;
  }
  if (later(compiled, other)) compiled = other;
  if (!settings.sourcemapfile.empty() && !modified_at(settings.sourcemapfile, other)) {
    why = "the source map \"" + settings.sourcemapfile + "\" does not exist";
    return Staleness::stale;
  }
  const std::vector<std::string> sources = listed_sources(settings, bot_folder_of(settings_path), base_folder);
  if (modified_at(settings.druxfile, other) && later(other, compiled)) {
    why = settings.druxfile + " changed after the last compile";
    return Staleness::stale;
  }
  for (const std::string& path : sources) {
    if (modified_at(path, other) && later(other, compiled)) {
      why = path + " changed after the last compile";
      return Staleness::stale;
    }
  }
  // With a stamp, also each file against what the compile read: an edit
  // saved while the compile ran is older than the compiled files.
  auto lines = stamp_lines(settings);
  if (!lines) return Staleness::current;
  const long long begun_ns = std::stoll((*lines)[2].substr(6));
  if (changed_since((*lines)[3], "list ", stamp_file(settings.druxfile), begun_ns)) {
    why = settings.druxfile + " changed after the last compile";
    return Staleness::stale;
  }
  if (lines->size() - 4 != sources.size()) {
    why = settings.druxfile + " lists other sources than the last compile read";
    return Staleness::stale;
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (changed_since((*lines)[i + 4], "source ", stamp_file(sources[i]), begun_ns)) {
      why = sources[i] + " changed after the last compile";
      return Staleness::stale;
    }
  }
  return Staleness::current;
}

}  // namespace orven
