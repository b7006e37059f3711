// The trace of a chat (orven_chat_set_trace): every step of an answer with
// the winning categories' source lines from the source map that the engine's
// own compile writes, nested <srai> steps, captures, predicates set, the
// evaluation limit, sentences nothing matches, "source unknown" without a map
// (or with one of another compile), and replies that tracing never changes.
#include <gtest/gtest.h>
#include <orven/orven.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

// A bot in a folder not named kavrel, so that the map's FILE is seen to lose
// the folder's own prefix.
std::string settings_text(bool with_map) {
  std::vector<SettingsLine> files = {{"datafile", "sarge/data/bot.txt"},
                                     {"substitutefile", "sarge/data/substitute.txt"}};
  if (with_map) files.push_back({"sourcemapfile", "sarge/data/sources.map"});
  return bot_settings("sarge", files);
}

constexpr const char* kSourceA =
    "<orven>\n"                                            // 1
    "<category>\n"                                         // 2
    "<pattern>HELLO</pattern>\n"                           // 3
    "<template>Hi. <srai>GREET ONE</srai></template>\n"    // 4
    "</category>\n"                                        // 5
    "<category>\n"                                         // 6
    "<pattern>GREET *</pattern>\n"                         // 7
    "<template><srai>WELCOME <star/></srai></template>\n"  // 8
    "</category>\n"                                        // 9
    "<category>\n"                                         // 10
    "<pattern>QUESTION</pattern>\n"                        // 11
    "<template>Do you like rockets?</template>\n"          // 12
    "</category>\n"                                        // 13
    "<category>\n"                                         // 14
    "<pattern>LOOP</pattern>\n"                            // 15
    "<template><srai>LOOP</srai></template>\n"             // 16
    "</category>\n"                                        // 17
    "</orven>\n";                                          // 18

constexpr const char* kSourceB =
    "<orven>\n"                                                        // 1
    "<topic name=\"ANY\">\n"                                           // 2
    "<category>\n"                                                     // 3
    "<pattern>WELCOME *</pattern>\n"                                   // 4
    "<template>Welcome, <set_guest><star/></set_guest>.</template>\n"  // 5
    "</category>\n"                                                    // 6
    "<category>\n"                                                     // 7
    "<pattern>YES</pattern>\n"                                         // 8
    "<that>DO YOU LIKE ROCKETS</that>\n"                               // 9
    "<template>Me too.</template>\n"                                   // 10
    "</category>\n"                                                    // 11
    "<category>\n"                                                     // 12
    "<pattern>THANK _</pattern>\n"                                     // 13
    "<template>Any time.</template>\n"                                 // 14
    "</category>\n"                                                    // 15
    "</topic>\n"                                                       // 16
    "</orven>\n";                                                      // 17

extern "C" void collect_line(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

class Trace : public ScratchDir {
 protected:
  void TearDown() override {
    orven_chat_free(chat_);
    orven_bot_close(bot_);
    ScratchDir::TearDown();
  }

  static void write_bot(bool with_map) {
    write_file("sarge/data/orven.ini", settings_text(with_map));
    write_file("sarge/data/sources.txt", "sarge/kb/a.orv\nsarge/kb/b.orv\n");
    write_file("sarge/data/bot.txt", "\nguest=*nobody\n");
    write_file("sarge/data/substitute.txt", "' U ' ' YOU '\n");
    write_file("sarge/kb/a.orv", kSourceA);
    write_file("sarge/kb/b.orv", kSourceB);
  }

  // Opens the bot (which compiles it) and a traced chat of it.
  void start() {
    char* error = nullptr;
    bot_ = orven_bot_open("sarge/data/orven.ini", nullptr, nullptr, &error);
    ASSERT_NE(bot_, nullptr) << error;
    chat_ = orven_chat_new(bot_);
    ASSERT_NE(chat_, nullptr);
    orven_chat_seed(chat_, 1);
    orven_chat_set_trace(chat_, collect_line, &lines_);
  }

  // The trace of one input.
  std::vector<std::string> trace(const std::string& input) {
    lines_.clear();
    reply_ = orven_chat_respond(chat_, input.c_str());
    return lines_;
  }

  orven_bot* bot_ = nullptr;
  orven_chat* chat_ = nullptr;
  std::vector<std::string> lines_;
  std::string reply_;
};

using Lines = std::vector<std::string>;

TEST_F(Trace, TwoSraiStepsShowThreeWinnersWithTheirSourceLines) {
  write_bot(true);
  start();
  EXPECT_EQ(trace("Hello!"), (Lines{
                                 "input \"Hello!\"",
                                 "sentence \"HELLO\"",
                                 "  winner kb/a.orv:3: pattern \"HELLO\"",
                                 "  srai \"GREET ONE\"",
                                 "    winner kb/a.orv:7: pattern \"GREET *\"",
                                 "    capture \"ONE\"",
                                 "    srai \"WELCOME ONE\"",
                                 "      winner kb/b.orv:4: pattern \"WELCOME *\"",
                                 "      capture \"ONE\"",
                                 "      set guest \"one\"",
                                 "      reply \"Welcome, one.\"",
                                 "    reply \"Welcome, one.\"",
                                 "  reply \"Hi. Welcome, one.\"",
                             }));
  EXPECT_EQ(reply_, "Hi. Welcome, one. \n");
}

TEST_F(Trace, ThatConditionSubstitutionsSentencesAndNoMatch) {
  write_bot(true);
  start();
  trace("question");
  EXPECT_EQ(trace("yes. Thank u all! what now"),
            (Lines{
                "input \"yes. Thank u all! what now\"",
                "sentence \"YES\"",
                "  winner kb/b.orv:8: pattern \"YES\", that \"DO YOU LIKE ROCKETS\"",
                "  reply \"Me too.\"",
                "sentence \"THANK YOU ALL\"",
                "  winner kb/b.orv:13: pattern \"THANK _\"",
                "  capture \"YOU ALL\"",
                "  reply \"Any time.\"",
                "sentence \"WHAT NOW\"",
                "  no category matches",
            }));
}

// A follow-up after another reply: the category whose that-condition did
// not meet it is shown where it stands, after the previous reply as the
// condition met it (upper-cased, without punctuation).
TEST_F(Trace, AThatConditionThatDidNotMatchIsShownWithThePreviousReply) {
  for (bool with_map : {true, false}) {
    write_bot(with_map);
    start();
    trace("hello");
    EXPECT_EQ(trace("yes"),
              (Lines{"input \"yes\"", "sentence \"YES\"", "  previous reply \"HI WELCOME ONE\"",
                     with_map ? "  skipped kb/b.orv:8: pattern \"YES\", that \"DO YOU LIKE ROCKETS\""
                              : "  skipped (source unknown): pattern \"YES\", that \"DO YOU LIKE ROCKETS\"",
                     "  no category matches"}));
    orven_chat_free(chat_);
    orven_bot_close(bot_);
    chat_ = nullptr;
    bot_ = nullptr;
    std::filesystem::remove_all("sarge");
  }
}

// The tenth evaluation of one input gives way to the limit's text; the
// winners before it are nested one level deeper each time.
TEST_F(Trace, EvaluationLimitIsShownWhereItWasReached) {
  write_bot(true);
  start();
  Lines lines = trace("loop");
  ASSERT_EQ(lines.size(), 2u + 10 + 9 + 1 + 10) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[2], "  winner kb/a.orv:15: pattern \"LOOP\"");
  EXPECT_EQ(lines[3], "  srai \"LOOP\"");
  EXPECT_EQ(lines[4], "    winner kb/a.orv:15: pattern \"LOOP\"");
  EXPECT_EQ(lines[20], "                    winner kb/a.orv:15: pattern \"LOOP\"");
  EXPECT_EQ(lines[21], "                    evaluation limit reached: \"I'm not sure how to respond to that.\"");
  EXPECT_EQ(lines[22], "                    reply \"I'm not sure how to respond to that.\"");
  EXPECT_EQ(lines.back(), "  reply \"I'm not sure how to respond to that.\"");
}

// A sentence after the limit is used up is not matched: the trace says why.
TEST_F(Trace, SentencesPastTheLimitShowTheLimit) {
  write_bot(true);
  start();
  Lines lines = trace("loop. loop");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "sentence \"LOOP\"");
  EXPECT_EQ(lines.back(), "  evaluation limit reached: \"I'm not sure how to respond to that.\"");
}

TEST_F(Trace, WithoutASourceMapTheSourceIsUnknown) {
  write_bot(false);
  start();
  EXPECT_EQ(trace("question"),
            (Lines{"input \"question\"", "sentence \"QUESTION\"", "  winner (source unknown): pattern \"QUESTION\"",
                   "  reply \"Do you like rockets?\""}));
  EXPECT_FALSE(path_exists("sarge/data/sources.map"));
}

// A map left from another compile (its template file was of another size)
// is not believed.
TEST_F(Trace, AMapOfAnotherCompileIsNotBelieved) {
  write_bot(true);
  start();
  orven_chat_free(chat_);
  orven_bot_close(bot_);
  chat_ = nullptr;
  bot_ = nullptr;
  const std::string old_map = read_file("sarge/data/sources.map");
  ASSERT_NE(old_map, "");
  write_file("sarge/kb/a.orv", std::string(kSourceA).replace(std::string(kSourceA).find("Do you"), 6, "Do you really"));
  ASSERT_EQ(orven_bot_compile("sarge/data/orven.ini", nullptr, nullptr, nullptr), 0);
  ASSERT_NE(read_file("sarge/data/sources.map"), old_map);
  write_file("sarge/data/sources.map", old_map);
  start();
  EXPECT_EQ(trace("question")[2], "  winner (source unknown): pattern \"QUESTION\"");
}

TEST_F(Trace, QuotedTextsStayOnOneLine) {
  write_bot(true);
  start();
  // An input is traced as far as it is answered: its first 16381 bytes.
  EXPECT_EQ(trace(std::string(100000, 'x'))[0].size(), 7u + 16381 + 1);
  EXPECT_EQ(trace("say \"hi\" \\ now\tor\x01")[0], "input \"say \\\"hi\\\" \\\\ now\\tor\\x01\"");
}

// The engine's compile writes the same compiled files with a map as without.
TEST_F(Trace, TheMapLeavesTheCompiledFilesAsTheyAre) {
  write_bot(false);
  start();
  const std::string patterns = read_file("sarge/data/patterns.txt");
  const std::string templates = read_file("sarge/data/templates.txt");
  write_bot(true);
  ASSERT_EQ(orven_bot_compile("sarge/data/orven.ini", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(read_file("sarge/data/patterns.txt"), patterns);
  EXPECT_EQ(read_file("sarge/data/templates.txt"), templates);
  EXPECT_NE(read_file("sarge/data/sources.map").find("\tkb/b.orv\t4\tWELCOME *\n"), std::string::npos)
      << read_file("sarge/data/sources.map");
}

// Tracing changes no reply, pattern or predicate; switched off, it says no
// more.
TEST_F(Trace, TracingChangesNothingAndCanBeSwitchedOff) {
  write_bot(true);
  start();
  orven_chat* plain = orven_chat_new(bot_);
  orven_chat_seed(plain, 1);
  for (const char* input : {"hello", "question", "yes", "loop", "thank you", "nothing here. greet two"}) {
    std::string traced = orven_chat_respond(chat_, input);
    EXPECT_EQ(traced, orven_chat_respond(plain, input)) << input;
    EXPECT_STREQ(orven_chat_last_pattern(chat_), orven_chat_last_pattern(plain)) << input;
  }
  EXPECT_STREQ(orven_chat_get(chat_, "guest"), "two");
  EXPECT_STREQ(orven_chat_get(plain, "guest"), "two");
  orven_chat_free(plain);

  orven_chat_set_trace(chat_, nullptr, nullptr);
  EXPECT_EQ(trace("hello"), Lines{});
  orven_chat_set_trace(nullptr, collect_line, &lines_);  // ignored
}

}  // namespace
}  // namespace orven::test
