// orven: the compile tool. Run inside a bot folder, it reads data/orven.ini
// and compiles the knowledge base named by the source list into the pattern
// file and the template file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "compiler/compile.h"
#include "text/files.h"
#include "text/settings.h"

namespace {

constexpr const char* kSettingsPath = "data/orven.ini";

int refuse(const char* what, const std::string& detail) {
  std::fprintf(stderr, "orven: %s%s\n", what, detail.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orven;
  if (argc > 1) {
    std::fprintf(stderr, "usage: %s\n  Run inside a bot folder: compiles the knowledge base named by %s.\n", argv[0],
                 kSettingsPath);
    return 1;
  }
  File settings_file(kSettingsPath, "r");
  if (!settings_file) {
    std::printf("Init file not found - %s aborting\n", kSettingsPath);
    return 1;
  }
  // The folder it runs in is the bot folder; its name may stand for "kavrel".
  std::error_code cwd_error;
  const std::string folder_name = std::filesystem::current_path(cwd_error).filename().string();
  Settings settings;
  read_settings(settings_file.get(), SettingsReader::compile_tool, settings, folder_name);
  settings_file.reset();

  const std::pair<const char*, const std::string*> required[] = {{"druxfile", &settings.druxfile},
                                                                 {"patternfile", &settings.patternfile},
                                                                 {"templatefile", &settings.templatefile},
                                                                 {"unsortedfile", &settings.unsortedfile}};
  for (const auto& [key, value] : required)
    if (value->empty())
      return refuse("the settings file names no ", std::string(key) + " (a line '" + key + "=kavrel/...')");

  File source_list(settings.druxfile, "r");
  if (!source_list) return refuse("cannot open the source list ", settings.druxfile);
  File pattern_file(settings.patternfile, "w");
  if (!pattern_file) return refuse("cannot create the pattern file ", settings.patternfile);
  File template_file(settings.templatefile, "w");
  if (!template_file) {
    pattern_file.reset();
    std::remove(settings.patternfile.c_str());
    return refuse("cannot create the template file ", settings.templatefile);
  }

  CompileJob job;
  job.source_list_file = source_list.get();
  job.pattern_file = pattern_file.get();
  job.template_file = template_file.get();
  job.unsorted_file_path = settings.unsortedfile;
  job.folder_name = folder_name;
  BucketIndex bucket_index{};
  bool ok = compile_all(job, bucket_index) == 1;
  if (ok && (std::fflush(pattern_file.get()) != 0 || std::fflush(template_file.get()) != 0 ||
             std::ferror(pattern_file.get()) || std::ferror(template_file.get()))) {
    std::fprintf(stderr, "orven: cannot write the compiled files\n");
    ok = false;
  }
  std::fputs(ok ? "\n\nCompile completed successfully.\n\n" : "Compile failed.", stdout);

  source_list.reset();
  bool closed = pattern_file.reset();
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
