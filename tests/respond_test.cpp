/*
 * Starts a small bot for each reply test, passes it text with say() and compares the whole answer,
 * blanks and closing line feed included. Categories, substitutions and logging are set before the
 * bot starts, and predicates are loaded from a file after that. The time text is tested by itself
 * under a changed TZ, and the log tests read back the file the replies left.
 */
#include "engine/respond.h"

#include <gtest/gtest.h>
#include <orven/engine.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

#include "engine/classic.h"
#include "engine/predicates.h"
#include "tests/bot_fixture.h"

namespace orven {
namespace {

using test::Bot;
using test::BotTest;
using test::read_file;
using test::write_file;

using ::orven::test::case_name;

// --- log_time_text ----------------------------------------------------------------

struct TimeCase {
  const char* name;
  // A POSIX TZ text, whose sign runs against the usual one: "JST-9" lies nine hours east of UTC,
  // so second 0 reads 09:00:00.
  const char* zone;
  std::time_t when;
  const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class LogTimeText : public ::testing::TestWithParam<TimeCase> {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv gave; nullopt records an unset TZ,
    // which is not the same as an empty one.
    saved_zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
  }
  void TearDown() override {
    if (saved_zone_)
      setenv("TZ", saved_zone_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_zone_;
};

TEST_P(LogTimeText, IsTheLocalTimeIn24Characters) {
  const TimeCase& c = GetParam();
  setenv("TZ", c.zone, 1);
  tzset();
  EXPECT_EQ(log_time_text(c.when), c.text);
}

INSTANTIATE_TEST_SUITE_P(Times, LogTimeText,
                         ::testing::Values(TimeCase{"Epoch", "UTC0", 0, "Thu Jan 01 00:00:00 1970\n"},
                                           TimeCase{"LocalZone", "JST-9", 0, "Thu Jan 01 09:00:00 1970\n"},
                                           TimeCase{"SingleDigitDay", "UTC0", 1000000000, "Sun Sep 09 01:46:40 2001\n"},
                                           TimeCase{"LeapDay", "UTC0", 951782400, "Tue Feb 29 00:00:00 2000\n"},
                                           TimeCase{"LastSecondOfAYear", "UTC0", 1703980799,
                                                    "Sat Dec 30 23:59:59 2023\n"}),
                         case_name<TimeCase>);

// --- respond ----------------------------------------------------------------------

const std::vector<test::Category> kSmallTalk = {{"HELLO", "Hi."},           {"HELLOTHERE", "Joined."},
                                                {"HI THERE", "Hi to you."}, {"ONE", "first answer."},
                                                {"TWO", "second answer."},  {"*", "Pardon<star/>?"}};

TEST_F(BotTest, NothingToAnswerGivesALineFeed) {
  Bot bot;
  bot.categories = kSmallTalk;
  bot.logging = true;
  start_bot(bot);
  EXPECT_EQ(say(""), "\n");
  EXPECT_EQ(say(". . ."), "\n");
  EXPECT_EQ(say("?! "), "\n");
  EXPECT_EQ(read_file("kavrel/logs/chat.txt"), "");
}

// The templates start in lower case, so "First" and "Second" show the capital given to the start
// of the reply and after a full stop.
TEST_F(BotTest, QuestionAndExclamationMarksEndSentences) {
  start(kSmallTalk);
  for (const char* input : {"hello", "hello.", "hello?", "hello!", "Hello ", "HELLO!!"})
    EXPECT_EQ(say(input), "Hi. \n") << input;
  EXPECT_EQ(say("one? two!"), "First answer. Second answer. \n");
  EXPECT_EQ(say("one.two"), "First answer. Second answer. \n");
  EXPECT_EQ(say("  one .  two  "), "First answer. Second answer. \n");
}

// The third input settles the order. While its line feed is there, " HELLO " does not match;
// deleting the line feed afterwards leaves HELLO, answered "Hi.". Deleted first, the word would
// have become HI, which has no category here, and * would have answered. In the second input the
// line feed leaves no blank behind, so HELLOTHERE matches.
TEST_F(BotTest, LineFeedsAreDeletedAfterTheSubstituteStep) {
  Bot bot;
  bot.categories = kSmallTalk;
  bot.substitute = "' HELLO ' ' HI '\n";
  start_bot(bot);
  EXPECT_EQ(say("hello there"), "Hi to you. \n");
  EXPECT_EQ(say("hello\nthere"), "Joined. \n");
  EXPECT_EQ(say("hel\nlo"), "Hi. \n");
}

// Unlike a full stop, "#" does not end a sentence, so there is one to answer; nothing of it is
// left to match, and * answers with an empty star.
TEST_F(BotTest, PunctuationOnlySentenceIsAnsweredEmpty) {
  start(kSmallTalk);
  EXPECT_EQ(say("#"), "Pardon? \n");
  EXPECT_EQ(say("hello. ##. one"), "Hi. Pardon? first answer. \n") << "only a full stop starts a sentence";
}

// Without the substitute step nothing is put in capitals either, so "hello" misses the pattern
// HELLO and falls to *, whose star repeats it as typed.
TEST_F(BotTest, WithoutSubstituteFileTheInputStaysAsTyped) {
  Bot bot;
  bot.categories = kSmallTalk;
  bot.substitute = std::nullopt;
  start_bot(bot);
  EXPECT_EQ(say("hello"), "Pardonhello? \n");
  EXPECT_EQ(say("HELLO"), "Hi. \n");
  EXPECT_EQ(say("x"), "Pardonx? \n");
}

// Eleven sentences get nine answers; the tenth and eleventh get the fixed text. The count starts
// again with the next input, as the last line shows.
TEST_F(BotTest, EvaluationLimitCountsOverAllSentences) {
  start(kSmallTalk);
  EXPECT_EQ(say("hello. hello. hello. hello. hello. hello. hello. hello. hello. hello. hello"),
            "Hi. Hi. Hi. Hi. Hi. Hi. Hi. Hi. Hi. I'm not sure how to respond to that. "
            "I'm not sure how to respond to that. \n");
  EXPECT_EQ(classic_conversation().that_text, "Hi.") << "evaluations past the limit leave the previous reply";
  EXPECT_EQ(say("hello"), "Hi. \n");
}

TEST_F(BotTest, TheUsersNameIsCapitalisedOnce) {
  start({{"HELLO", "hello <getvar name=\"name\"/>, ann."}});
  write_file("kavrel/data/player.txt", "\nname=ann\n");
  variables_load("kavrel/data/player.txt");
  EXPECT_EQ(say("hello"), "Hello Ann, ann. \n");
}

// Of the 20000 letters 16375 come back: with "hello " in front, 16381 characters of input were
// kept.
TEST_F(BotTest, LongInputIsCutAtTheLimit) {
  start({{"HELLO *", "<star/>"}});
  std::string reply = say("hello " + std::string(20000, 'a'));
  EXPECT_EQ(reply, "A" + std::string(16374, 'a') + " \n");
}

// Three replies of 5000 with their blanks take 15003 characters, leaving 1376 for the fourth; its
// blank is lost, but the line feed still closes the reply.
TEST_F(BotTest, JoinedRepliesAreCutAtTheLimit) {
  start({{"LONG", std::string(5000, 'x')}});
  EXPECT_EQ(say("long. long. long. long"), "X" + std::string(4999, 'x') + " " + std::string(5000, 'x') + " " +
                                               std::string(5000, 'x') + " " + std::string(1376, 'x') + "\n");
}

// --- the conversation log -----------------------------------------------------------

class ConversationLog : public BotTest {
 protected:
  // The log with each entry's time line checked and replaced by "<time>".
  static std::string log_without_times() {
    static const std::regex time_line(
        "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "(0[1-9]|[12][0-9]|3[01]) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9] [0-9]{4}");
    std::string log = read_file("kavrel/logs/chat.txt");
    std::string out;
    std::size_t entry_line = 0;
    for (std::size_t from = 0; from < log.size();) {
      std::size_t end = log.find('\n', from);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(from, end - from);
      if (entry_line % 4 == 0) {
        EXPECT_TRUE(std::regex_match(line, time_line)) << line;
        line = "<time>";
      }
      out += line + "\n";
      ++entry_line;
      from = end + 1;
    }
    return out;
  }
};

TEST_F(ConversationLog, OneEntryPerSentence) {
  Bot bot;
  bot.categories = kSmallTalk;
  bot.logging = true;
  start_bot(bot);
  EXPECT_EQ(say("Hello. ##?"), "Hi. Pardon? \n");
  EXPECT_EQ(say("one"), "First answer. \n");
  // The log takes the reply before its first letter is capitalised. The second Robot line holds
  // all replies to this input so far, joined by two blanks, and its Client line is empty because
  // "##" leaves nothing to match.
  EXPECT_EQ(log_without_times(),
            "<time>\n'(null)' (null)/normal (null)/(null) (null)\nClient: HELLO\nRobot: Hi.\n"
            "<time>\n'(null)' (null)/normal (null)/(null) (null)\nClient: \nRobot: Hi.  Pardon?\n"
            "<time>\n'(null)' (null)/normal (null)/(null) (null)\nClient: ONE\nRobot: first answer.\n");
  std::string log = read_file("kavrel/logs/chat.txt");
  // 25 is the 24 characters of the time and its line feed; 11 is the length of "Robot: Hi." with
  // its line feed, so the second part starts at the next entry.
  EXPECT_EQ(log.substr(0, 25), log.substr(log.find("Robot: Hi.\n") + 11, 25)) << "one time for one input";
  variables_save("kavrel/data/player.txt");
  EXPECT_EQ(read_file("kavrel/data/player.txt"), "first answer.\npersonality=normal\n");
}

TEST_F(ConversationLog, ShowsThePredicates) {
  Bot bot;
  bot.categories = kSmallTalk;
  bot.logging = true;
  start_bot(bot);
  write_file("kavrel/data/player.txt",
             "\nname=ann\nage=30\ngender=she\nlocation=Oslo\nip=10.0.0.1\npersonality=*grumpy\n");
  variables_load("kavrel/data/player.txt");
  EXPECT_EQ(say("hello"), "Hi. \n");
  EXPECT_EQ(log_without_times(), "<time>\n'ann' 30/grumpy she/Oslo 10.0.0.1\nClient: HELLO\nRobot: Hi.\n");
}

TEST_F(ConversationLog, OffWritesNothing) {
  Bot bot;
  bot.categories = kSmallTalk;
  start_bot(bot);
  EXPECT_EQ(say("hello"), "Hi. \n");
  EXPECT_FALSE(test::path_exists("kavrel/logs/chat.txt"));
  // Saving shows the side effect of logging: with the log on, the same step also writes
  // personality=normal, as OneEntryPerSentence expects.
  variables_save("kavrel/data/player.txt");
  EXPECT_EQ(read_file("kavrel/data/player.txt"), "Hi.\n") << "no personality without a log";
}

TEST_F(ConversationLog, UnopenableLogLeavesTheReply) {
  Bot bot;
  bot.categories = kSmallTalk;
  bot.logging = true;
  bot.logfile = "kavrel/missing/chat.txt";
  start_bot(bot);
  EXPECT_EQ(say("hello. one"), "Hi. First answer. \n");
}

}  // namespace
}  // namespace orven
