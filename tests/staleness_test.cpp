// A fresh knowledge base: orven_bot_stale says when the compiled files are
// older than the source list or a listed source (or missing), and
// orven_bot_compile compiles them again. Modification times are set by the
// tests, so that no test depends on the clock's resolution.
#include <gtest/gtest.h>
#include <orven/orven.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSettings = "sarge/data/orven.ini";

constexpr const char* kSource =
    "<orven>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template>Hi.</template>\n"
    "</category>\n"
    "</orven>\n";

class Staleness : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write_file(kSettings, bot_settings("sarge", {{"datafile", "sarge/data/bot.txt"},
                                                 {"substitutefile", "sarge/data/substitute.txt"}}));
    // The second line has no prefix: the engine takes it whole.
    write_file("sarge/data/sources.txt", "sarge/kb/a.orv\n\nextra/b.orv\nsarge/kb/gone.orv\n");
    write_file("sarge/data/bot.txt", "\n");
    write_file("sarge/data/substitute.txt", "");
    write_file("sarge/kb/a.orv", kSource);
    write_file("extra/b.orv", "<orven>\n</orven>\n");
  }

  // Compiles, then dates every file of the bot an hour back and the compiled
  // files a minute back: up to date.
  static void compile_and_settle() {
    char* error = nullptr;
    ASSERT_EQ(orven_bot_compile(kSettings, nullptr, nullptr, &error), 0) << error;
    const auto now = fs::file_time_type::clock::now();
    for (const char* path : {"sarge/data/sources.txt", "sarge/kb/a.orv", "extra/b.orv"})
      fs::last_write_time(path, now - 1h);
    for (const char* path : {"sarge/data/patterns.txt", "sarge/data/templates.txt"})
      fs::last_write_time(path, now - 1min);
  }

  // orven_bot_stale's result and its reason ("" when none was given).
  static std::pair<int, std::string> stale() {
    char* why = nullptr;
    int result = orven_bot_stale(kSettings, &why);
    std::string reason = why ? why : "";
    orven_free(why);
    return {result, reason};
  }
};

TEST_F(Staleness, MissingCompiledFilesMustBeCompiled) {
  EXPECT_EQ(stale(), std::make_pair(1, std::string("the pattern file \"sarge/data/patterns.txt\" does not exist")));
  compile_and_settle();
  EXPECT_EQ(stale(), std::make_pair(0, std::string()));
  fs::remove("sarge/data/templates.txt");
  EXPECT_EQ(stale(), std::make_pair(1, std::string("the template file \"sarge/data/templates.txt\" does not exist")));
}

// Each file whose change makes the knowledge base stale, and the reason.
TEST_F(Staleness, AChangedSourceOrSourceListMustBeCompiled) {
  const std::pair<const char*, const char*> cases[] = {
      {"sarge/data/sources.txt", "sarge/data/sources.txt changed after the last compile"},
      {"sarge/kb/a.orv", "sarge/kb/a.orv changed after the last compile"},
      {"extra/b.orv", "extra/b.orv changed after the last compile"},
  };
  for (const auto& [path, reason] : cases) {
    compile_and_settle();
    ASSERT_EQ(stale().first, 0) << path;
    fs::last_write_time(path, fs::file_time_type::clock::now());
    EXPECT_EQ(stale(), std::make_pair(1, std::string(reason))) << path;
  }
}

// Only the source list and its sources count: the settings, the data file,
// the substitution files and a source that is gone do not.
TEST_F(Staleness, OtherFilesDoNotCount) {
  compile_and_settle();
  for (const char* path : {kSettings, "sarge/data/bot.txt", "sarge/data/substitute.txt"})
    fs::last_write_time(path, fs::file_time_type::clock::now());
  EXPECT_EQ(stale().first, 0);
  // Older than the older compiled file, newer than the other: still stale.
  fs::last_write_time("sarge/data/patterns.txt", fs::file_time_type::clock::now() - 2h);
  EXPECT_EQ(stale(), std::make_pair(1, std::string("sarge/data/sources.txt changed after the last compile")));
}

TEST_F(Staleness, AMissingSourceMapMustBeWritten) {
  compile_and_settle();
  write_file(kSettings, read_file(kSettings) + "sourcemapfile=sarge/data/sources.map\n");
  EXPECT_EQ(stale(), std::make_pair(1, std::string("the source map \"sarge/data/sources.map\" does not exist")));
  compile_and_settle();
  EXPECT_TRUE(path_exists("sarge/data/sources.map"));
  EXPECT_EQ(stale().first, 0);
}

TEST_F(Staleness, UnreadableSettingsAndNullArguments) {
  EXPECT_EQ(orven_bot_stale("nowhere/orven.ini", nullptr), -1);
  char* why = nullptr;
  EXPECT_EQ(orven_bot_stale("nowhere/orven.ini", &why), -1);
  EXPECT_STREQ(why, "cannot read the settings file \"nowhere/orven.ini\": No such file or directory");
  orven_free(why);
  why = nullptr;
  EXPECT_EQ(orven_bot_stale(nullptr, &why), -1);
  EXPECT_STREQ(why, "no settings file given");
  orven_free(why);
}

// A compile that fails says why, as orven_bot_open would; the bot then
// cannot be opened from half-written files.
TEST_F(Staleness, CompileFailuresGiveTheirReason) {
  write_file("sarge/kb/a.orv", "<orven>\n<category>\n<pattern>BROKEN</pattern>\n</category>\n</orven>\n");
  char* error = nullptr;
  std::string messages;
  auto collect = [](void* context, const char* message) { *static_cast<std::string*>(context) += message; };
  EXPECT_EQ(orven_bot_compile(kSettings, collect, &messages, &error), -1);
  EXPECT_STREQ(error, "the knowledge base did not compile: sarge/kb/a.orv:4: tag </category> is out of place");
  EXPECT_NE(messages.find("Adding sarge/kb/a.orv..."), std::string::npos) << messages;
  orven_free(error);
  error = nullptr;
  EXPECT_EQ(orven_bot_compile("nowhere/orven.ini", nullptr, nullptr, &error), -1);
  EXPECT_STREQ(error, "cannot read the settings file \"nowhere/orven.ini\": No such file or directory");
  orven_free(error);
  EXPECT_EQ(orven_bot_compile(nullptr, nullptr, nullptr, nullptr), -1);
}

// A compile replaces what an earlier one wrote: a bot opened afterwards
// answers from the sources as they are now.
TEST_F(Staleness, CompileReplacesTheKnowledgeBase) {
  compile_and_settle();
  write_file("sarge/kb/a.orv", std::string(kSource).replace(std::string(kSource).find("Hi."), 3, "Hello again."));
  ASSERT_EQ(stale().first, 1);
  ASSERT_EQ(orven_bot_compile(kSettings, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(stale().first, 0);
  orven_bot* bot = orven_bot_open(kSettings, nullptr, nullptr, nullptr);
  ASSERT_NE(bot, nullptr);
  orven_chat* chat = orven_chat_new(bot);
  EXPECT_STREQ(orven_chat_respond(chat, "hello"), "Hello again. \n");
  orven_chat_free(chat);
  orven_bot_close(bot);
}

}  // namespace
}  // namespace orven::test
