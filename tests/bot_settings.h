// The settings file of a normal bot, written in one place for the tests, the
// fuzz targets and the benchmarks, so that a change to what a bot's settings
// look like is made here. Header-only and the standard library alone: no
// test framework, so that every one of them can include it.
//
//   write_file("kavrel/data/orven.ini",
//              bot_settings("kavrel", {{"datafile", "kavrel/data/bot.txt"}}));
//
// Settings whose text is itself under test (comments, spacing, a key given
// twice, odd values, line numbers in a report) are written out where they are
// tested.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orven::test {

// One "key=value" line of a settings file.
struct SettingsLine {
  std::string key;
  std::string value;
};

// The settings of the bot in `folder` (the name its paths begin with, such as
// "kavrel" or "sarge"), one "key=value" a line. First the source list and the
// compiled files, in the folder's data/ subfolder and in this order:
//   druxfile=FOLDER/data/SOURCE_LIST
//   patternfile=FOLDER/data/patterns.txt
//   templatefile=FOLDER/data/templates.txt
//   unsortedfile=FOLDER/data/unsorted.txt
// then the `extra` lines in their order. An extra line with one of those four
// keys gives that line another value instead, so that each key is still
// named once.
inline std::string bot_settings(std::string_view folder, const std::vector<SettingsLine>& extra = {},
                                std::string_view source_list = "sources.txt") {
  const std::string data = std::string(folder) + "/data/";
  std::vector<SettingsLine> lines = {{"druxfile", data + std::string(source_list)},
                                     {"patternfile", data + "patterns.txt"},
                                     {"templatefile", data + "templates.txt"},
                                     {"unsortedfile", data + "unsorted.txt"}};
  const std::size_t own_lines = lines.size();
  for (const SettingsLine& line : extra) {
    std::size_t at = 0;
    while (at < own_lines && lines[at].key != line.key) ++at;
    if (at < own_lines)
      lines[at].value = line.value;
    else
      lines.push_back(line);
  }
  std::string text;
  for (const SettingsLine& line : lines) text += line.key + "=" + line.value + "\n";
  return text;
}

}  // namespace orven::test
