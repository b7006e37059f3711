// orven: the compile tool. Run inside a bot folder, it reads data/orven.ini
// and compiles the knowledge base named by the source list into the pattern
// file and the template file (and, when the settings name one, the source
// map). `orven check [--strict]` reads the same bot, writes nothing and lists
// its faults. `orven test ... FILE...` plays reply transcripts against the bot
// (tool/reply_tests.h). Both take the bot they work on the same way: the
// one they run inside, or the one whose settings file --settings names.
#include <orven/orven.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "compiler/compile.h"
#include "compiler/outputs.h"
#include "compiler/source_map.h"
#include "lsp/server.h"
#include "text/files.h"
#include "text/settings.h"
#include "tool/reply_tests.h"
#include "version_text.h"

namespace {

constexpr const char* kSettingsPath = "data/orven.ini";

int refuse(const char* what, const std::string& detail) {
  std::fprintf(stderr, "orven: %s%s\n", what, detail.c_str());
  return 1;
}

constexpr const char* kUsage =
    "usage: orven [--help | --version]\n"
    "       orven check [--strict] [--settings PATH]\n"
    "       orven test [--seed N] [--settings PATH] FILE...\n";

int usage() {
  std::fputs(kUsage, stderr);
  std::fputs("Try 'orven --help' for more.\n", stderr);
  return 1;
}

int help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Compiles, checks and tests the knowledge base of an orven bot.\n"
      "\n"
      "  orven          run inside a bot folder (the folder that holds data/orven.ini):\n"
      "                 compiles the knowledge base named by data/orven.ini\n"
      "  orven check    reads the bot, writes nothing and lists its faults as\n"
      "                 FILE:LINE lines; exit status 1 when there is an error (with\n"
      "                 --strict, also a warning)\n"
      "  orven test     plays each transcript FILE in a fresh conversation and lists\n"
      "                 every expectation that fails; exit status 1 when one fails,\n"
      "                 2 when the bot or a file cannot be read\n"
      "  orven lsp      the language server for editors, on standard input and output;\n"
      "                 finds each file's bot from the file's folder upwards\n"
      "\n"
      "check and test work on the bot they run inside, else on kavrel/ below the\n"
      "working folder (test), or on the bot whose settings file --settings PATH\n"
      "names, from anywhere.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "  --version      show the version and exit\n",
      stdout);
  return 0;
}

int version() {
  std::fputs("orven " ORVEN_VERSION ORVEN_VERSION_NOTICE, stdout);
  return 0;
}

// The working folder, for the hints that say where the tool looked.
std::string working_folder() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

// The name of the folder the tool runs in: paths behind "NAME/" are the bot's.
std::string bot_folder_name() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.filename().string();
}

// Prints each diagnostic of the library's check as "FILE:LINE: error: TEXT".
void print_diagnostic(void* context, const orven_diagnostic* diagnostic) {
  auto* counts = static_cast<std::pair<int, int>*>(context);
  const bool error = diagnostic->severity == ORVEN_ERROR;
  ++(error ? counts->first : counts->second);
  std::printf("%s:%d: %s: %s\n", diagnostic->file ? diagnostic->file : "", diagnostic->line,
              error ? "error" : "warning", diagnostic->message);
}

std::string count(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// Checks the bot inside the working folder or, with `settings`, the bot
// whose settings file that is: the check runs in its bot folder (the folder
// above the settings file's data/ folder, else the settings file's folder).
// The findings come from the library's check and are printed as
// "FILE:LINE: error: TEXT", then a summary.
int check(bool strict, const std::string& settings) {
  std::string settings_path = kSettingsPath;
  if (!settings.empty()) {
    namespace fs = std::filesystem;
    const fs::path path = fs::absolute(settings).lexically_normal();
    fs::path folder = path.parent_path();
    if (folder.filename() == "data") folder = folder.parent_path();
    if (chdir(folder.c_str()) != 0) {
      std::fprintf(stderr, "orven check: cannot read the settings file %s: no folder %s\n", settings.c_str(),
                   folder.c_str());
      return 1;
    }
    settings_path = path.lexically_relative(folder).string();
  }
  std::pair<int, int> counts{0, 0};  // errors, warnings
  char* error = nullptr;
  const int found = orven_bot_check(settings_path.c_str(), strict ? 1 : 0, print_diagnostic, &counts, &error);
  if (found < 0) {
    std::fprintf(stderr, "orven: %s\n", error ? error : "the check could not run");
    orven_free(error);
    return 1;
  }
  std::printf("%s, %s\n", count(counts.first, "error").c_str(), count(counts.second, "warning").c_str());
  std::fflush(stdout);
  if (!orven::open_regular(settings_path, "r").file)
    std::fprintf(stderr,
                 "orven check: looked for the settings file %s in %s; run orven check inside a bot folder, "
                 "or name the settings file with --settings PATH\n",
                 settings_path.c_str(), working_folder().c_str());
  return found > 0 ? 1 : 0;
}

int compile() {
  using namespace orven;
  Opened settings_file = open_regular(kSettingsPath, "r");
  if (settings_file.status == OpenStatus::not_regular)
    return refuse("the settings file is not a regular file: ", kSettingsPath);
  if (!settings_file.file) {
    std::printf("Init file not found - %s aborting\n", kSettingsPath);
    std::fflush(stdout);
    std::fprintf(stderr,
                 "orven: looked for %s in %s; run orven inside a bot folder, the folder that holds "
                 "data/orven.ini (for example: cd kavrel && orven)\n",
                 kSettingsPath, working_folder().c_str());
    return 1;
  }
  const std::string bot_folder = bot_folder_name();
  Settings settings;
  read_settings(settings_file.file.get(), SettingsReader::compile_tool, settings, bot_folder);
  settings_file.file.reset();

  for (const SettingKey& key : setting_keys())
    if (key.compile_needs && (settings.*key.path).empty())
      return refuse("the settings file names no ",
                    std::string(key.name) + " (a line '" + std::string(key.name) + "=kavrel/...')");

  std::string reason;
  if (!check_named_files(settings, reason)) return refuse("", reason);

  SourceMapWriter source_map;
  const std::string& map_path = settings.sourcemapfile;
  if (!map_path.empty()) {
    namespace fs = std::filesystem;
    const fs::path map = fs::path(map_path).lexically_normal();
    for (const std::string* other : {&settings.druxfile, &settings.patternfile, &settings.templatefile,
                                     &settings.unsortedfile, &settings.datafile})
      if (!other->empty() && map == fs::path(*other).lexically_normal())
        return refuse("the source map would overwrite ", *other);
    if (map == fs::path(kSettingsPath)) return refuse("the source map would overwrite ", kSettingsPath);
    if (!source_map.open(map_path)) return refuse("", source_map.error());
  }

  Opened source_list = open_regular(settings.druxfile, "r");
  if (!source_list.file)
    return refuse("cannot open the source list ", settings.druxfile + ": " + open_failure_text(source_list));
  OutputsJob job;
  job.settings_path = kSettingsPath;
  job.settings = &settings;
  job.source_list_file = source_list.file.get();
  job.bot_folder = bot_folder;
  if (!map_path.empty()) job.listener = &source_map;
  BucketIndex bucket_index{};
  // The compiled files are replaced only by a compile that succeeds.
  switch (compile_outputs(job, bucket_index, reason)) {
    case OutputsResult::output_names_input:
      return refuse("", reason);
    case OutputsResult::cannot_create_patterns:
      return refuse("cannot create the pattern file ", settings.patternfile + ": " + reason);
    case OutputsResult::cannot_create_templates:
      return refuse("cannot create the template file ", settings.templatefile + ": " + reason);
    case OutputsResult::failed:
      std::fputs("Compile failed.", stdout);
      return 1;
    case OutputsResult::compiled:
      break;
  }
  std::error_code size_error;
  const auto template_size = std::filesystem::file_size(settings.templatefile, size_error);
  if (!map_path.empty() && (size_error || !source_map.commit(static_cast<FilePos>(template_size)))) {
    std::fprintf(stderr, "orven: %s\n", size_error ? size_error.message().c_str() : source_map.error().c_str());
    std::fputs("Compile failed.", stdout);
    return 1;
  }
  std::fputs("\n\nCompile completed successfully.\n\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return compile();
  const std::string_view command = argv[1];
  if (argc == 2 && (command == "--help" || command == "-h")) return help();
  if (argc == 2 && command == "--version") return version();
  if (argc == 2 && command == "lsp") return orven::lsp::serve_stdio();
  if (command == "test") return orven::run_reply_tests(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr);
  if (command != "check") return usage();
  bool strict = false;
  std::string settings;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--strict") {
      strict = true;
    } else if (arg == "--settings" && i + 1 < argc && argv[i + 1][0] != '\0') {
      settings = argv[++i];
    } else if (arg.starts_with("--settings=") && arg.size() > 11) {
      settings = arg.substr(11);
    } else {
      return usage();
    }
  }
  return check(strict, settings);
}
