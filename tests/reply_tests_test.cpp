// `orven test`: transcripts played against a small bot through the built
// tool, every kind of line, each failed expectation at its FILE:LINE, fresh
// conversations per file, the seed, a recompile when a source changed, and
// the exit statuses of a pass, a failure, a bot that cannot start, a file
// that cannot be read or is no regular file and a wrong command line, and
// regular expressions that end on any reply.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

// The settings of this bot in the folder `folder`.
std::string settings_in(const std::string& folder) {
  return bot_settings(folder,
                      {{"datafile", folder + "/data/bot.txt"}, {"substitutefile", folder + "/data/substitute.txt"}});
}

constexpr const char* kSource =
    "<orven>\n"
    "<category>\n"
    "<pattern>WHAT IS MY NAME</pattern>\n"
    "<template>As far as I know, you are <getname/>.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template><random><li>Hi.</li><li>Hey.</li><li>Yo.</li><li>Howdy.</li></random></template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>*</pattern>\n"
    "<template>What?</template>\n"
    "</category>\n"
    "</orven>\n";

class OrvenTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write_file("kavrel/data/orven.ini", settings_in("kavrel"));
    write_file("kavrel/data/sources.txt", "kavrel/kb/test.orv\n");
    write_file("kavrel/data/bot.txt", "\nname=*Rookie\n");
    write_file("kavrel/data/substitute.txt", "");
    write_file("kavrel/kb/test.orv", kSource);
  }

  RunResult orven_test(std::vector<std::string> args) {
    args.insert(args.begin(), "test");
    return run_program(bin_path("orven"), args, dir);
  }
};

TEST_F(OrvenTest, PassingTranscriptsExitWithZero) {
  write_file("t/a.txt",
             "# every kind of line\n"
             "\n"
             "> what is my name\r\n"
             "< As far as I know, you are Rookie.\n"
             "< As far as I know, you are Rookie.   \n"
             "~ you are R.+\\.$\n"
             "= WHAT IS MY NAME\n"
             "! name=Ana\n"
             "> what is my name\n"
             "< As far as I know, you are Ana.\n"
             "> \n"
             "<\n"
             "=\n");
  RunResult r = orven_test({"t/a.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "7 passed, 0 failed\n");
}

// Each failed expectation and each malformed line is one line with the
// transcript's FILE:LINE, the input, what was expected and what came.
// `orven test` and `orven check` take their bot the same way: the one they
// run inside, or the one --settings names, from anywhere. (orven test run
// from the folder that holds kavrel/ is covered above.)
TEST_F(OrvenTest, TestAndCheckTakeTheBotTheyRunInsideOrTheOneNamed) {
  write_file("t/a.txt", "> what is my name\n< As far as I know, you are Rookie.\n");
  const std::string transcript = dir + "/t/a.txt";
  const std::string settings = dir + "/kavrel/data/orven.ini";
  write_file("elsewhere/.keep", "");
  struct Run {
    const char* where;
    std::vector<std::string> args;
  };
  const Run runs[] = {{"kavrel", {"test", transcript}},
                      {"kavrel/kb", {"test", "--settings", "../data/orven.ini", transcript}},
                      {"elsewhere", {"test", "--settings", settings, transcript}},
                      {"elsewhere", {"test", "--settings=" + settings, transcript}}};
  for (const Run& run : runs) {
    RunResult r = run_program(bin_path("orven"), run.args, dir + "/" + run.where);
    EXPECT_EQ(r.exit_status, 0) << run.where << ": " << r.err;
    EXPECT_EQ(r.out, "1 passed, 0 failed\n") << run.where;
  }

  write_file("kavrel/kb/test.orv", std::string(kSource) + "<category>\n<pattern>lower</pattern>\n");
  const RunResult inside = run_program(bin_path("orven"), {"check"}, dir + "/kavrel");
  ASSERT_NE(inside.out.find("kb/test.orv:"), std::string::npos) << inside.out;
  for (const Run& run : {Run{"elsewhere", {"check", "--settings", settings}},
                         Run{"", {"check", "--settings", "kavrel/data/orven.ini"}}}) {
    RunResult r = run_program(bin_path("orven"), run.args, dir + "/" + run.where);
    EXPECT_EQ(r.exit_status, inside.exit_status) << run.where;
    EXPECT_EQ(r.out, inside.out) << run.where;
    EXPECT_EQ(r.err, inside.err) << run.where;
  }
}

// A bot that cannot be found: each tool says where it looked and how to name
// another.
TEST_F(OrvenTest, ASettingsFileNotFoundSaysWhereTheToolLooked) {
  write_file("elsewhere/t.txt", "> hello\n");
  const std::string elsewhere = dir + "/elsewhere";
  RunResult r = run_program(bin_path("orven"), {"test", "t.txt"}, elsewhere);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_NE(r.err.find("orven: looked for the settings file kavrel/data/orven.ini in " + elsewhere +
                       "; run orven test inside the bot folder or from the folder that holds kavrel/, or name the "
                       "settings file with --settings PATH\n"),
            std::string::npos)
      << r.err;
  r = run_program(bin_path("orven"), {"check"}, elsewhere);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "orven check: looked for the settings file data/orven.ini in " + elsewhere +
                       "; run orven check inside a bot folder, or name the settings file with --settings PATH\n");
}

TEST_F(OrvenTest, EveryFailureIsReportedAtItsLine) {
  write_file("t/wrong.txt",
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
             "! novalue\n"
             "! =value\n");
  RunResult r = orven_test({"t/wrong.txt"});
  EXPECT_EQ(r.exit_status, 1);
  const std::string regex_line = "t/wrong.txt:10: not a valid regular expression /(/: ";
  ASSERT_NE(r.out.find(regex_line), std::string::npos) << r.out;
  std::string out = r.out;
  const std::size_t regex_start = out.find(regex_line);
  out.erase(regex_start, out.find('\n', regex_start) + 1 - regex_start);  // the library's wording follows
  EXPECT_EQ(out,
            "t/wrong.txt:7: input \"what is my name\": expected reply \"As far as I know, you are Bob.\", got \"As far "
            "as I know, you are Ana.\"\n"
            "t/wrong.txt:8: input \"what is my name\": expected a reply matching /Bob/, got \"As far as I know, you "
            "are Ana.\"\n"
            "t/wrong.txt:9: input \"what is my name\": expected pattern \"WHAT IS YOUR NAME\", got \"WHAT IS MY "
            "NAME\"\n"
            "t/wrong.txt:11: not a transcript line: ? what\n"
            "t/wrong.txt:12: a marker is followed by one blank: >no blank\n"
            "t/wrong.txt:13: a predicate line reads \"! NAME=VALUE\": ! novalue\n"
            "t/wrong.txt:14: a predicate line reads \"! NAME=VALUE\": ! =value\n"
            "2 passed, 8 failed\n");
}

// Each file is a fresh conversation from the data file: what one file set,
// the next does not see; an expectation needs an input before it.
TEST_F(OrvenTest, EachFileStartsAFreshConversation) {
  write_file("t/one.txt", "! name=Ana\n> what is my name\n< As far as I know, you are Ana.\n");
  write_file("t/two.txt", "= *\n> what is my name\n< As far as I know, you are Rookie.\n");
  RunResult r = orven_test({"t/one.txt", "t/two.txt"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "t/two.txt:1: an expectation before the first input: = *\n2 passed, 1 failed\n");
}

// The seed fixes the random choices: each seed gives the same replies on
// every run, seed 1 is the default, and the seeds do not all agree.
TEST_F(OrvenTest, TheSeedMakesRandomChoicesRepeatable) {
  write_file("t/r.txt", "> hello\n< Hi.\n> hello\n< Hi.\n> hello\n< Hi.\n");
  std::vector<std::string> outputs;
  for (const char* seed : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
    RunResult first = orven_test({"--seed", seed, "t/r.txt"});
    RunResult again = orven_test({"--seed=" + std::string(seed), "t/r.txt"});
    EXPECT_EQ(first.out, again.out) << seed;
    outputs.push_back(first.out);
  }
  EXPECT_EQ(orven_test({"t/r.txt"}).out, outputs[0]);
  bool all_same = true;
  for (const std::string& out : outputs) all_same = all_same && out == outputs[0];
  EXPECT_FALSE(all_same) << outputs[0];
}

TEST_F(OrvenTest, AFileThatCannotBeReadExitsWithTwoAfterTheOthers) {
  write_file("t/good.txt", "> what is my name\n< As far as I know, you are Rookie.\n");
  fs::create_directories("t/folder.txt");
  RunResult r = orven_test({"t/missing.txt", "t/good.txt", "t/folder.txt"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "1 passed, 0 failed\n");
  EXPECT_NE(r.err.find("orven: cannot read the transcript t/missing.txt: No such file or directory\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("orven: cannot read the transcript t/folder.txt: Is a directory\n"), std::string::npos) << r.err;
}

TEST_F(OrvenTest, ABotThatCannotStartExitsWithTwo) {
  write_file("t/good.txt", "> hello\n");
  RunResult missing = orven_test({"--settings", "nowhere/orven.ini", "t/good.txt"});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "orven: the bot could not start on nowhere/orven.ini: cannot read the settings file "
            "\"nowhere/orven.ini\": No such file or directory\n"
            "orven: looked for the settings file nowhere/orven.ini in " +
                dir +
                "; run orven test inside the bot folder or from the folder that holds kavrel/, or name the "
                "settings file with --settings PATH\n");

  write_file("kavrel/kb/test.orv", "<orven>\n<category>\n<pattern>BROKEN</pattern>\n</category>\n</orven>\n");
  RunResult broken = orven_test({"t/good.txt"});
  EXPECT_EQ(broken.exit_status, 2);
  EXPECT_EQ(broken.out, "");
  const std::string last =
      "orven: the bot could not start on kavrel/data/orven.ini: the knowledge base did not compile: "
      "kavrel/kb/test.orv:4: tag </category> is out of place\n";
  ASSERT_GE(broken.err.size(), last.size()) << broken.err;
  EXPECT_EQ(broken.err.substr(broken.err.size() - last.size()), last);
}

// Regular expressions run in time linear in the reply: patterns that make a
// backtracking matcher recurse once per character or try every split of the
// reply end with their verdict, and patterns that cannot be run are reported
// at their line.
TEST_F(OrvenTest, RegularExpressionsEndWithAVerdictOnAnyReply) {
  std::string words;
  while (words.size() < 13000) words += "go team go ";
  words.pop_back();
  words[0] = 'G';  // as the engine gives it
  std::string source = kSource;
  source.insert(source.rfind("</orven>"), "<category>\n<pattern>LONG</pattern>\n<template>" + words +
                                              "</template>\n</category>\n<category>\n<pattern>AS</pattern>\n"
                                              "<template>AaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAa</template>\n</category>\n");
  write_file("kavrel/kb/test.orv", source);
  write_file("t/long.txt",
             "> long\n"
             "~ ^(\\w|\\s)+$\n"
             "~ ^(\\w|\\s)+!$\n"
             "> as\n"
             "~ ^(a|a|A)*b\n"
             "~ ^(a|a|A)*$\n"
             "~ (a)\\1\n"
             "~ a(?=A)\n"
             "~ [z-a]\n");
  RunResult r = orven_test({"t/long.txt"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const std::string expected[] = {
      "t/long.txt:3: input \"long\": expected a reply matching /^(\\w|\\s)+!$/, got \"" + words + "\"\n",
      "t/long.txt:5: input \"as\": expected a reply matching /^(a|a|A)*b/, got "
      "\"AaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAaAa\"\n",
      "t/long.txt:7: not a valid regular expression /(a)\\1/: invalid escape sequence: \\1\n",
      "t/long.txt:8: not a valid regular expression /a(?=A)/: invalid perl operator: (?=\n",
      "t/long.txt:9: not a valid regular expression /[z-a]/: invalid character class range: z-a\n",
      "2 passed, 5 failed\n"};
  std::string all;
  for (const std::string& line : expected) all += line;
  EXPECT_EQ(r.out, all);
}

// A transcript is a regular file: a FIFO (which would wait for a writer) and
// a device (which would never end) are refused at once, as a file that
// cannot be read, after the others have run.
TEST_F(OrvenTest, ATranscriptThatIsNoRegularFileIsRefusedUnread) {
  write_file("t/good.txt", "> what is my name\n< As far as I know, you are Rookie.\n");
  ASSERT_EQ(mkfifo("t/fifo.txt", 0600), 0);
  RunResult r = orven_test({"t/fifo.txt", "/dev/zero", "t/good.txt"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "1 passed, 0 failed\n");
  const std::string refused =
      "orven: cannot read the transcript t/fifo.txt: it is not a regular file\n"
      "orven: cannot read the transcript /dev/zero: it is not a regular file\n";
  ASSERT_GE(r.err.size(), refused.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - refused.size()), refused);  // after the compile's messages
}

// The knowledge base is compiled when it is missing or a source changed
// after the last compile, and the tool says so on standard error; otherwise
// nothing is printed there.
TEST_F(OrvenTest, AChangedSourceIsCompiledAgain) {
  write_file("t/a.txt", "> what is my name\n= WHAT IS MY NAME\n");
  RunResult first = orven_test({"t/a.txt"});
  EXPECT_EQ(first.out, "1 passed, 0 failed\n");
  EXPECT_EQ(first.err.rfind("orven: compiling the knowledge base: the pattern file \"kavrel/data/patterns.txt\" does "
                            "not exist\nLoading original ORVEN DRUX files:",
                            0),
            0u)
      << first.err;
  RunResult second = orven_test({"t/a.txt"});
  EXPECT_EQ(second.err, "");

  std::string source = kSource;
  source.replace(source.find("WHAT IS MY NAME"), 15, "WHO AM I");
  write_file("kavrel/kb/test.orv", source);
  fs::last_write_time("kavrel/kb/test.orv", fs::file_time_type::clock::now() + std::chrono::minutes(1));
  RunResult third = orven_test({"t/a.txt"});
  EXPECT_EQ(third.out,
            "t/a.txt:2: input \"what is my name\": expected pattern \"WHAT IS MY NAME\", got \"*\"\n"
            "0 passed, 1 failed\n");
  EXPECT_EQ(third.err.rfind("orven: compiling the knowledge base: kavrel/kb/test.orv changed after the last compile\n"
                            "Loading original ORVEN DRUX files:",
                            0),
            0u)
      << third.err;
  // The compile's last message ends its line.
  EXPECT_EQ(third.err.back(), '\n');
}

// --settings names a bot in a folder of any name.
TEST_F(OrvenTest, SettingsOfAnotherBotFolder) {
  fs::rename("kavrel", "sarge");
  write_file("sarge/data/orven.ini", settings_in("sarge"));
  write_file("sarge/data/sources.txt", "sarge/kb/test.orv\n");
  write_file("t/a.txt", "> what is my name\n< As far as I know, you are Rookie.\n");
  RunResult r = orven_test({"--settings=sarge/data/orven.ini", "t/a.txt"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "1 passed, 0 failed\n");
}

TEST_F(OrvenTest, WrongCommandLinesExitWithTwo) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "orven test: no transcript given\n"},
      {{"--seed", "x", "t.txt"}, "orven test: --seed needs a whole number from 0 to 4294967295, not 'x'\n"},
      {{"--seed", "4294967296", "t.txt"},
       "orven test: --seed needs a whole number from 0 to 4294967295, not '4294967296'\n"},
      {{"t.txt", "--seed"}, "orven test: option --seed needs a value\n"},
      {{"--settings=", "t.txt"}, "orven test: option --settings needs a path, not an empty text\n"},
      {{"--verbose", "t.txt"}, "orven test: unknown option '--verbose'\n"},
  };
  for (const auto& [args, message] : cases) {
    RunResult r = orven_test(args);
    EXPECT_EQ(r.exit_status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message + "usage: orven test [--seed N] [--settings PATH] FILE...\n");
  }
  // After "--" every argument is a file, even one that looks like an option.
  write_file("-t.txt", "> hello\n");
  RunResult dashed = orven_test({"--", "-t.txt"});
  EXPECT_EQ(dashed.exit_status, 0) << dashed.err;
  EXPECT_EQ(dashed.out, "0 passed, 0 failed\n");
}

}  // namespace
}  // namespace orven::test
