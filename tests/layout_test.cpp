// The folders' dependencies point one way: what each folder's sources may
// include, read from the sources themselves.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support.h"

namespace orven {
namespace {

using test::read_file;

struct FolderRule {
  const char* folder;
  std::vector<std::string> may_include;  // folders of the tree, "orven" for the public headers
};

// Every project header a source of `folder` includes, as FOLDER/NAME ("orven/"
// for <orven/...>).
std::vector<std::string> project_includes(const std::string& folder) {
  static const std::regex kInclude(
      R"re(^\s*#\s*include\s*["<]((text|compiler|engine|tool|chat|orven|cfgconvert|lsp)/[^">]+)[">])re",
      std::regex::ECMAScript | std::regex::multiline);
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ORVEN_SOURCE_DIR) + "/" + folder)) {
    const std::string path = entry.path().string();
    if (!path.ends_with(".h") && !path.ends_with(".cpp")) continue;
    const std::string text = read_file(path);
    for (std::sregex_iterator m(text.begin(), text.end(), kInclude, std::regex_constants::match_default), end; m != end;
         ++m)
      found.push_back(entry.path().filename().string() + ": " + (*m)[1].str());
  }
  return found;
}

TEST(Layout, EachFolderIncludesOnlyTheFoldersBelowIt) {
  const FolderRule rules[] = {
      {"text", {"text"}},
      {"compiler", {"text", "compiler"}},
      {"engine", {"text", "compiler", "engine", "orven"}},
      {"lsp", {"text", "compiler", "engine", "lsp"}},
      {"tool", {"text", "compiler", "lsp", "tool", "orven"}},
      {"chat", {"orven"}},
      {"cfgconvert", {"cfgconvert"}},
  };
  for (const FolderRule& rule : rules) {
    const std::vector<std::string> includes = project_includes(rule.folder);
    EXPECT_FALSE(includes.empty()) << rule.folder;
    for (const std::string& include : includes) {
      const std::string target = include.substr(include.find(": ") + 2);
      const std::string target_folder = target.substr(0, target.find('/'));
      bool allowed = false;
      for (const std::string& folder : rule.may_include) allowed = allowed || folder == target_folder;
      EXPECT_TRUE(allowed) << rule.folder << "/" << include;
    }
  }
}

}  // namespace
}  // namespace orven
