// orven: the compile tool. Run inside a bot folder, it reads data/orven.ini
// and compiles the knowledge base named by the source list into the pattern
// file and the template file (and, when the settings name one, the source
// map). `orven check [--strict]` reads the same bot, writes nothing and lists
// its faults. `orven test ... FILE...`, run from the folder that holds the bot
// folder, plays reply transcripts against the bot (compiler/reply_tests.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "compiler/check.h"
#include "compiler/compile.h"
#include "compiler/reply_tests.h"
#include "compiler/source_map.h"
#include "text/files.h"
#include "text/settings.h"

namespace {

// Turns the command line into one of three runs, each of which returns the process exit status.
// With no arguments, compile() reads the settings, refuses bad paths, opens the outputs, hands
// them to compile_all as one job, and then either keeps both compiled files or removes both. The
// check and test runs leave the work to the library and only pass on its result. Compile and check
// share the settings path, relative to the current folder, and the name of that folder.
constexpr const char* kSettingsPath = "data/orven.ini";

// Returns 1 so that a caller can report and leave in one statement. Nothing is put between the two
// parts, so `what` has to bring its own trailing space.
int refuse(const char* what, const std::string& detail) {
  std::fprintf(stderr, "orven: %s%s\n", what, detail.c_str());
  return 1;
}

int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [check [--strict]]\n"
               "       %s test [--seed N] [--settings PATH] FILE...\n"
               "  Run inside a bot folder: compiles the knowledge base named by %s.\n"
               "  check: reads the bot, writes nothing and lists its faults as FILE:LINE lines;\n"
               "  exit status 1 when there is an error (with --strict, also a warning).\n"
               "  test: run from the folder that holds the bot folder, plays each transcript\n"
               "  FILE in a fresh conversation and lists every expectation that fails;\n"
               "  exit status 1 when one fails, 2 when the bot or a file cannot be read.\n",
               program, program, kSettingsPath);
  return 1;
}

// The name of the folder the tool runs in: paths behind "NAME/" are the bot's.
std::string bot_folder_name() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.filename().string();
}

// With no errors and two warnings the status is 0, or 1 when strict.
int check(bool strict) {
  orven::CheckReport report = orven::check_bot(kSettingsPath, bot_folder_name());
  std::string text = orven::format_report(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return report.errors > 0 || (strict && report.warnings > 0) ? 1 : 0;
}

// Whatever can be refused from the settings alone is refused before the outputs are opened,
// because opening them with "w" empties the files of an earlier compile.
int compile() {
  using namespace orven;
  File settings_file(kSettingsPath, "r");
  if (!settings_file) {
    std::printf("Init file not found - %s aborting\n", kSettingsPath);
    return 1;
  }
  const std::string bot_folder = bot_folder_name();
  Settings settings;
  read_settings(settings_file.get(), SettingsReader::compile_tool, settings, bot_folder);
  settings_file.reset();

  const std::pair<const char*, const std::string*> required[] = {{"druxfile", &settings.druxfile},
                                                                 {"patternfile", &settings.patternfile},
                                                                 {"templatefile", &settings.templatefile},
                                                                 {"unsortedfile", &settings.unsortedfile}};
  // Stops at the first empty setting. The datafile is not required, which is why the loop over
  // paths below skips empty ones.
  for (const auto& [key, value] : required)
    if (value->empty())
      return refuse("the settings file names no ", std::string(key) + " (a line '" + key + "=kavrel/...')");

  // Declared outside the block because the job keeps a pointer to it while compile_all runs.
  SourceMapWriter source_map;
  const std::string& map_path = settings.sourcemapfile;
  if (!map_path.empty()) {
    namespace fs = std::filesystem;
    // Normalising works on the text alone, so "data/./map" and "data/map" count as the same path.
    const fs::path map = fs::path(map_path).lexically_normal();
    for (const std::string* other : {&settings.druxfile, &settings.patternfile, &settings.templatefile,
                                     &settings.unsortedfile, &settings.datafile})
      if (!other->empty() && map == fs::path(*other).lexically_normal())
        return refuse("the source map would overwrite ", *other);
    if (map == fs::path(kSettingsPath)) return refuse("the source map would overwrite ", kSettingsPath);
    if (!source_map.open(map_path)) return refuse("", source_map.error());
  }

  File source_list(settings.druxfile, "r");
  if (!source_list) return refuse("cannot open the source list ", settings.druxfile);
  File pattern_file(settings.patternfile, "w");
  if (!pattern_file) return refuse("cannot create the pattern file ", settings.patternfile);
  File template_file(settings.templatefile, "w");
  if (!template_file) {
    // Closed before it is removed, so that no empty pattern file stays behind without its template
    // file.
    pattern_file.reset();
    std::remove(settings.patternfile.c_str());
    return refuse("cannot create the template file ", settings.templatefile);
  }

  CompileJob job;
  job.source_list_file = source_list.get();
  job.pattern_file = pattern_file.get();
  job.template_file = template_file.get();
  job.unsorted_file_path = settings.unsortedfile;
  job.bot_folder = bot_folder;
  if (!map_path.empty()) job.listener = &source_map;
  BucketIndex bucket_index{};
  bool ok = compile_all(job, bucket_index) == 1;
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier.
  if (ok && (std::fflush(pattern_file.get()) != 0 || std::fflush(template_file.get()) != 0 ||
             std::ferror(pattern_file.get()) || std::ferror(template_file.get()))) {
    std::fprintf(stderr, "orven: cannot write the compiled files\n");
    ok = false;
  }
  // Runs after the flush and before the close, since the position in the template file can only be
  // asked while it is open.
  if (ok && !map_path.empty() && !source_map.commit(template_file.tell())) {
    std::fprintf(stderr, "orven: %s\n", source_map.error().c_str());
    ok = false;
  }
  std::fputs(ok ? "\n\nCompile completed successfully.\n\n" : "Compile failed.", stdout);

  source_list.reset();
  bool closed = pattern_file.reset();
  // reset() stands first so that the template file is closed even when closing the pattern file
  // failed.
  closed = template_file.reset() && closed;
  if (!ok || !closed) {
    // Half-written compiled files would pass for a knowledge base at the
    // engine's next start.
    std::remove(settings.patternfile.c_str());
    std::remove(settings.templatefile.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return compile();
  std::string_view command = argv[1];
  // With "test" alone both pointers are equal and the list is empty; options are passed on
  // unparsed.
  if (command == "test") return orven::run_reply_tests(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
  if (command == "check" && argc == 2) return check(false);
  if (command == "check" && argc == 3 && std::string_view(argv[2]) == "--strict") return check(true);
  return usage(argv[0]);
}
