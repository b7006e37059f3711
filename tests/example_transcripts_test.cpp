// The example bot's transcript suite, examples/kavrel/tests/*.txt: ctest
// plays every file through `orven test` (the example_transcripts test in
// tests/CMakeLists.txt; the runner's own tests are in reply_tests_test.cpp).
// Here: the suite keeps a file for each group of the bot's topics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace orven::test {
namespace {

namespace fs = std::filesystem;

TEST(TranscriptSuite, CoversTheTopicsOfTheExampleBot) {
  // A file lost in a rename would otherwise leave its topics untested
  // without a word.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel/tests"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().stem().string());
  for (const char* topic : {"greetings", "trash_talk", "compliments", "complaints", "team_play", "weapons",
                            "about_kavrel", "player", "follow_ups", "catch_all", "no_letters"})
    EXPECT_NE(std::find(files.begin(), files.end(), topic), files.end()) << topic;
}

}  // namespace
}  // namespace orven::test
