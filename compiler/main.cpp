// orven: the compile tool. Run inside a bot folder, it reads data/orven.ini
// and compiles the knowledge base named by the source list into the pattern
// file and the template file.
#include <cstdio>
#include <string>

#include "compiler/compile.h"
#include "compiler/outputs.h"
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
  Opened settings_file = open_regular(kSettingsPath, "r");
  if (settings_file.status == OpenStatus::not_regular)
    return refuse("the settings file is not a regular file: ", kSettingsPath);
  if (!settings_file.file) {
    std::printf("Init file not found - %s aborting\n", kSettingsPath);
    return 1;
  }
  Settings settings;
  read_settings(settings_file.file.get(), SettingsReader::compile_tool, settings);
  settings_file.file.reset();

  const std::pair<const char*, const std::string*> required[] = {{"druxfile", &settings.druxfile},
                                                                 {"patternfile", &settings.patternfile},
                                                                 {"templatefile", &settings.templatefile},
                                                                 {"unsortedfile", &settings.unsortedfile}};
  for (const auto& [key, value] : required)
    if (value->empty())
      return refuse("the settings file names no ", std::string(key) + " (a line '" + key + "=kavrel/...')");

  std::string reason;
  if (!check_named_files(settings, reason)) return refuse("", reason);

  Opened source_list = open_regular(settings.druxfile, "r");
  if (!source_list.file) return refuse("cannot open the source list ", settings.druxfile);
  OutputsJob job;
  job.settings_path = kSettingsPath;
  job.settings = &settings;
  job.source_list_file = source_list.file.get();
  BucketIndex bucket_index{};
  // The compiled files are replaced only by a compile that succeeds.
  switch (compile_outputs(job, bucket_index, reason)) {
    case OutputsResult::output_names_input:
      return refuse("", reason);
    case OutputsResult::cannot_create_patterns:
      return refuse("cannot create the pattern file ", settings.patternfile);
    case OutputsResult::cannot_create_templates:
      return refuse("cannot create the template file ", settings.templatefile);
    case OutputsResult::failed:
      std::fputs("Compile failed.", stdout);
      return 1;
    case OutputsResult::compiled:
      break;
  }
  std::fputs("\n\nCompile completed successfully.\n\n", stdout);
  return 0;
}
