/*
 * Gives the fuzz targets their common ground: a scratch folder, whole-file reads and writes, a
 * private copy of the example bot, input splitting and one way to report a broken invariant. Paths
 * are mostly relative, so a target makes its folder, installs the bot there if it needs one, and
 * enters it before the engine starts or the logs are emptied. Errors found here end in fail(),
 * which aborts the process.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/strings.h"

namespace fs = std::filesystem;

namespace orven::fuzz {

std::string make_scratch_dir(const char* name) {
  std::string base = "/dev/shm";
  if (!fs::is_directory(base)) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  // mkdtemp overwrites the six X characters in place, so after the call this string is the path of
  // the new folder.
  std::string pattern = base + "/orven-" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) fail("cannot create a scratch folder", pattern);
  return pattern;
}

void enter(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) fail("cannot enter", dir);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A missing file and an empty one both come back as an empty string, so callers cannot tell them
  // apart.
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, std::string_view content) {
  fs::path p(path);
  // A bare name such as "bot.txt" has no parent folder to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) fail("cannot write", path);
}

bool install_example_bot(const std::string& dir) {
  const char* from_env = std::getenv("ORVEN_FUZZ_BOT");
  fs::path source = from_env && *from_env ? fs::path(from_env) : fs::path(ORVEN_SOURCE_DIR) / "examples/kavrel";
  if (!fs::exists(source / "data/orven.ini")) return false;
  fs::path target = fs::path(dir) / "kavrel";
  // The recursive copy has no overwrite option and would fail on files left in the target.
  fs::remove_all(target);
  fs::copy(source, target, fs::copy_options::recursive);
  // Compiled files of the source folder would stand in for the knowledge base.
  fs::remove(target / "data/patterns.txt");
  fs::remove(target / "data/templates.txt");
  std::string settings = read_file((target / "data/orven.ini").string());
  std::string kept;
  std::istringstream lines(settings);
  for (std::string line; std::getline(lines, line);) {
    // Without a "=", find gives npos and the whole line counts as the key.
    std::string key = line.substr(0, line.find('='));
    if (key.find("logfile") != npos || key.find("errorfile") != npos || key.find("gossipfile") != npos) continue;
    kept += line + "\n";
  }
  // The bot's own log settings were dropped above, so these are the ones left and logging stays
  // inside the copy.
  kept += kBotLogSettings;
  write_file((target / "data/orven.ini").string(), kept);
  fs::create_directories(target / "logs");
  return true;
}

const char* const kBotLogSettings =
    "logfile=kavrel/logs/fuzz-chat.log\nerrorfile=kavrel/logs/fuzz-errors.log\n"
    "gossipfile=kavrel/logs/fuzz-gossip.txt\n";

void empty_bot_logs() {
  // A log that does not exist yet is already empty, hence the pass for ENOENT.
  for (const char* path : {"kavrel/logs/fuzz-chat.log", "kavrel/logs/fuzz-errors.log", "kavrel/logs/fuzz-gossip.txt"})
    if (truncate(path, 0) != 0 && errno != ENOENT) fail("cannot empty a log file", path);
}

std::FILE* quiet_stream() {
  // Opened once and shared by later calls, so callers must not close it.
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

std::vector<std::string> split_at_nul(const unsigned char* data, std::size_t size, std::size_t max_parts) {
  // Starting with one part means empty input still yields one empty string, and parts[0] exists.
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    // Once max_parts is reached, further NUL bytes stay in the last part: with a limit of 2, a NUL
    // b NUL c gives "a" and "b NUL c".
    if (data[i] == 0 && parts.size() < max_parts) {
      parts.emplace_back();
      continue;
    }
    parts.back() += static_cast<char>(data[i]);
  }
  return parts;
}

// Does not return, so callers carry on as if their condition held.
void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "INVARIANT BROKEN: %s", what);
  if (!detail.empty())
    std::fprintf(stderr, " [%.*s]", static_cast<int>(std::min<std::size_t>(detail.size(), 300)), detail.data());
  std::fputc('\n', stderr);
  std::abort();
}

// A plain value "*calm" becomes "calm" with returns_value set; just one star is taken, and a
// predicate already flagged is left as it is.
Predicate saved_form(Predicate p) {
  if (!p.returns_value && !p.value().empty() && p.value()[0] == '*') {
    p.returns_value = true;
    p.set_value(p.value().substr(1));
  }
  return p;
}

}  // namespace orven::fuzz
