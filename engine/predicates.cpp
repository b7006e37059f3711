#include "engine/predicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/engine.h"
#include "engine/state.h"
#include "text/files.h"
#include "text/strings.h"

namespace orven {
namespace {

std::string lower_copy(std::string_view name) {
  std::string lower(name);
  to_lower(lower);
  return lower;
}

// Creates a new file beside `path` for writing and names it in `temp_path`.
// open() gives it the mode that fopen gives a new file (0666 less the umask);
// reading the umask would mean changing it for a moment, under the feet of
// the host's other threads.
int create_file_beside(const std::string& path, std::string& temp_path) {
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;  // EEXIST: left by a save that was killed
  }
  return -1;
}

}  // namespace

Predicate* predicate_find(std::string_view lower_name) {
  for (auto& p : engine.predicate_table)
    if (p->name == lower_name) return p.get();
  return nullptr;
}

int predicate_set(std::string_view name, std::string_view value) {
  std::string lower = lower_copy(name);
  Predicate* p = predicate_find(lower);
  if (p) {
    p->value.assign(value);
  } else {
    auto created = std::make_unique<Predicate>();
    created->name = std::move(lower);
    created->returns_value = !value.empty() && value[0] == '*';
    created->value.assign(created->returns_value ? value.substr(1) : value);
    p = created.get();
    engine.predicate_table.push_back(std::move(created));
  }
  return p->returns_value ? 2 : 1;
}

std::optional<std::string_view> predicate_get(std::string_view name, std::optional<std::string_view> default_value) {
  if (name.size() > kPredicateNameMax) return std::nullopt;
  std::string lower = lower_copy(name);
  if (Predicate* p = predicate_find(lower)) return std::string_view(p->value);
  if (!default_value || default_value->size() > kPredicateDefaultMax) return std::nullopt;
  predicate_set(lower, *default_value);
  return default_value;
}

bool load_variable_file(const std::string& path) {
  File f(path, "r");
  if (!f) return false;
  LineReader lines(f.get());
  std::string_view line;
  bool ended = false;
  engine.that_text.clear();
  if (lines.next(line, &ended)) {
    engine.that_text.assign(line.substr(0, kTextMax - (ended ? 1 : 0)));
    if (ended) engine.that_text += '\n';
  }
  std::string entry;
  while (lines.next(line)) {
    entry.assign(line);
    trim(entry);
    std::size_t equals = entry.find('=');
    if (entry.empty() || equals == npos) continue;
    std::string_view name = std::string_view(entry).substr(0, equals);
    std::string_view value = std::string_view(entry).substr(equals + 1);
    // The "*" of a flagged predicate is the file's marker, not part of the
    // value, also when the predicate already exists.
    if (Predicate* existing = predicate_find(lower_copy(name));
        existing && existing->returns_value && !value.empty() && value[0] == '*')
      value.remove_prefix(1);
    predicate_set(name, value);
  }
  return true;
}

bool save_variable_file(const std::string& path) {
  // Written beside the old file and renamed over it, so that a crash in the
  // middle of a save leaves the old state whole.
  std::string temp_path;
  int fd = create_file_beside(path, temp_path);
  if (fd < 0) return false;
  File f(fdopen(fd, "w"));
  if (!f) {
    close(fd);
    std::remove(temp_path.c_str());
    return false;
  }
  bool ok = write_text(f.get(), engine.that_text) && write_text(f.get(), "\n");
  for (const auto& p : engine.predicate_table) {
    ok = ok && write_text(f.get(), p->name) && write_text(f.get(), p->returns_value ? "=*" : "=") &&
         write_text(f.get(), p->value) && write_text(f.get(), "\n");
  }
  ok = ok && std::fflush(f.get()) == 0 && fsync(fileno(f.get())) == 0;
  ok = f.reset() && ok;
  ok = ok && std::rename(temp_path.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp_path.c_str());
  return ok;
}

}  // namespace orven

using namespace orven;

extern "C" void variables_save(const char* path) {
  if (!engine.started || !path) return;
  if (!save_variable_file(path)) error_log_write("Error opening varfile\n");
}

extern "C" void variables_load(const char* path) {
  if (!engine.started || !path) return;
  if (load_variable_file(path)) return;
  // A new conversation: seed it from the data file, then keep it at `path`.
  if (!load_variable_file(engine.data_file_path)) {
    engine.that_text.clear();
    error_log_write("Error opening datafile\n");
    return;
  }
  variables_save(path);
}

extern "C" const char* last_pattern(void) { return engine.started ? engine.matched_pattern.c_str() : ""; }
