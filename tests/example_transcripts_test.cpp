// The example bot's transcript suite: every file examples/kavrel/tests/*.txt
// is one conversation with Kavrel, played through the classic calls on a
// fresh copy of the bot and checked line by line.
//
// Transcript format, one item a line:
//   # comment              (blank lines are skipped too)
//   > INPUT                one player line, answered with respond()
//   < REPLY                the reply equals REPLY, trailing blanks and line end aside
//   ~ REGEX                the reply holds a match of the ECMAScript regex
//   = PATTERN              last_pattern() equals PATTERN ("=" alone: the empty pattern)
//   ! NAME=VALUE           sets a predicate before the next input
// Each file starts a conversation seeded from the bot's data file, with the
// random generator seeded with 1 after the start.
#include <orven/engine.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/classic.h"
#include "engine/predicates.h"
#include "tests/support.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

const std::string kTranscriptDir = std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel/tests";
constexpr const char* kSettings = "kavrel/data/orven.ini";
constexpr const char* kConversation = "kavrel/data/transcript-conversation.txt";

// Copies the example bot into the working folder without its compiled files
// or conversations from a local run.
void copy_example_bot() {
  fs::copy(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", "kavrel", fs::copy_options::recursive);
  for (const char* stale :
       {"kavrel/data/patterns.txt", "kavrel/data/templates.txt", "kavrel/data/conversation.txt", kConversation})
    fs::remove(stale);
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// Plays the transcript `text` (named `name` in messages) on the bot in the
// working folder. Returns one "NAME:LINE: what went wrong" message per failed
// check or malformed line; none when the transcript passes.
std::vector<std::string> play_transcript(const std::string& name, const std::string& text) {
  std::vector<std::string> failures;
  if (engine_init(kSettings) != 0) return {name + ": the bot does not start"};
  fs::remove(kConversation);
  variables_load(kConversation);
  engine_seed(1);

  bool answered = false;
  std::string reply, pattern, input;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& what) { failures.push_back(name + ":" + std::to_string(number) + ": " + what); };
    if (line.empty() || line[0] == '#') continue;
    char kind = line[0];
    if (line.size() > 1 && line[1] != ' ') {
      fail("a marker is followed by one blank: " + line);
      continue;
    }
    std::string value = line.size() > 2 ? line.substr(2) : "";
    if (kind == '>') {
      input = value;
      reply = respond(input.c_str());
      pattern = last_pattern();
      answered = true;
      continue;
    }
    if (kind == '!') {
      std::size_t equals = value.find('=');
      if (equals == 0 || equals == std::string::npos)
        fail("a predicate line reads ! NAME=VALUE: " + line);
      else
        predicate_set(classic_conversation(), value.substr(0, equals), value.substr(equals + 1));
      continue;
    }
    if (kind != '<' && kind != '~' && kind != '=') {
      fail("not a transcript line: " + line);
      continue;
    }
    if (!answered) {
      fail("a check before the first input: " + line);
      continue;
    }
    std::string shown = without_trailing_blanks(reply);
    if (kind == '<' && shown != without_trailing_blanks(value)) {
      fail("to \"" + input + "\" the reply is \"" + shown + "\", expected \"" + value + "\"");
    } else if (kind == '=' && pattern != value) {
      fail("to \"" + input + "\" the pattern is \"" + pattern + "\", expected \"" + value + "\"");
    } else if (kind == '~') {
      try {
        if (!std::regex_search(shown, std::regex(value, std::regex::ECMAScript)))
          fail("to \"" + input + "\" the reply \"" + shown + "\" does not match /" + value + "/");
      } catch (const std::regex_error& e) {
        fail("not a valid regex: " + value + " (" + e.what() + ")");
      }
    }
  }
  engine_shutdown();
  return failures;
}

std::vector<std::string> transcript_files() {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kTranscriptDir, error))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().stem().string());
  std::sort(files.begin(), files.end());
  return files;
}

class Transcript : public ScratchDir, public ::testing::WithParamInterface<std::string> {};

TEST_P(Transcript, Passes) {
  copy_example_bot();
  std::string path = kTranscriptDir + "/" + GetParam() + ".txt";
  for (const std::string& failure : play_transcript(path, read_file(path))) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(ExampleBot, Transcript, ::testing::ValuesIn(transcript_files()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           std::string name = param_info.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) {
                                 return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
                               },
                               '_');
                           return name;
                         });

TEST(TranscriptSuite, CoversTheTopicsOfTheExampleBot) {
  // One file per group of topics; a file lost in a rename would otherwise
  // leave its topics untested without a word.
  std::vector<std::string> files = transcript_files();
  for (const char* topic : {"greetings", "trash_talk", "compliments", "complaints", "team_play", "weapons",
                            "about_kavrel", "player", "follow_ups", "catch_all", "no_letters"})
    EXPECT_NE(std::find(files.begin(), files.end(), topic), files.end()) << topic;
}

TEST_F(ScratchDir, TranscriptRunnerReportsEveryFailedCheckWithItsLine) {
  copy_example_bot();
  // The bot's answer to a name question is known; every check below but the
  // first two is wrong or malformed on purpose.
  std::vector<std::string> failures = play_transcript("t.txt",
                                                      "# a comment\n"
                                                      "\n"
                                                      "! name=Ana\n"
                                                      "> what is my name\n"
                                                      "< As far as I know, you are Ana.\n"
                                                      "~ you are A.a\\.$\n"
                                                      "< As far as I know, you are Bob.\n"
                                                      "~ Bob\n"
                                                      "= WHAT IS YOUR NAME\n"
                                                      "~ (\n"
                                                      "? what\n"
                                                      ">no blank\n"
                                                      "! novalue\n");
  ASSERT_EQ(failures.size(), 7u) << ::testing::PrintToString(failures);
  EXPECT_EQ(failures[0],
            "t.txt:7: to \"what is my name\" the reply is \"As far as I know, you are Ana.\", expected \"As far as I "
            "know, you are Bob.\"");
  EXPECT_EQ(failures[1],
            "t.txt:8: to \"what is my name\" the reply \"As far as I know, you are Ana.\" does not match /Bob/");
  EXPECT_EQ(failures[2],
            "t.txt:9: to \"what is my name\" the pattern is \"WHAT IS MY NAME\", expected \"WHAT IS YOUR NAME\"");
  EXPECT_EQ(failures[3].rfind("t.txt:10: not a valid regex: ( (", 0), 0u) << failures[3];
  EXPECT_EQ(failures[4], "t.txt:11: not a transcript line: ? what");
  EXPECT_EQ(failures[5], "t.txt:12: a marker is followed by one blank: >no blank");
  EXPECT_EQ(failures[6], "t.txt:13: a predicate line reads ! NAME=VALUE: ! novalue");

  // A check needs an answer to check; each file starts a fresh conversation.
  EXPECT_EQ(play_transcript("u.txt", "= *\n> what is my name\n< As far as I know, you are Rookie.\n"),
            std::vector<std::string>{"u.txt:1: a check before the first input: = *"});
}

}  // namespace
}  // namespace orven::test
