// The example game host: two bots, several players with lines interleaved,
// each player's conversation saved and taken up again in a later run.
#include <filesystem>
#include <string>

#include "tests/support.h"

namespace orven::test {
namespace {

class Arena : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* bot : {"kavrel", "vexa"})
      copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/" + bot, dir + "/" + bot);
  }
  RunResult arena(const std::string& lines) {
    return run_program(bin_path("orven-arena"), {"--seed", "1"}, dir, &lines);
  }
};

TEST_F(Arena, PlayersOfTwoBotsKeepTheirOwnConversations) {
  RunResult r = arena(
      "ann@kavrel: my name is Ann\n"
      "bob@vexa: my name is Bob\n"
      "cy@vexa: what is my name\n"
      "ann@kavrel: what is my name\n"
      "bob@vexa: want to team up\n"
      "cy@vexa: left\n"
      "bob@vexa: left\n"
      "bob@vexa: what is my name\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Kavrel's wording is his knowledge base's to choose; he must know Ann.
  const std::string out = r.out;
  const std::size_t kavrel_first = out.find("\n"), kavrel_second = out.find("ann@kavrel> ", kavrel_first);
  ASSERT_NE(kavrel_second, std::string::npos) << out;
  EXPECT_EQ(out.rfind("ann@kavrel> ", 0), 0u) << out;
  EXPECT_NE(out.substr(kavrel_second, out.find('\n', kavrel_second) - kavrel_second).find("Ann"), std::string::npos)
      << out;
  std::string vexa_lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at) + 1;
    if (out.compare(at, 4, "ann@") != 0) vexa_lines += out.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(vexa_lines,
            "bob@vexa> Noted, Bob. I never forget a target. \n"
            "cy@vexa> You are Stranger. Try not to stand still. \n"
            "bob@vexa> Fine. You run in front, I cover you. Do you want the left flank or the right? \n"
            "cy@vexa> I am counting the seconds until you respawn. \n"
            "bob@vexa> Left it is. I will have the doorway covered. \n"
            "bob@vexa> You are Bob. Try not to stand still. \n");
#ifdef ORVEN_ARENA_SQLITE
  // Kept in the database, created on this first run: the rows hold the
  // variable-file text, which SQLite stores as written.
  const std::string store = read_file(dir + "/arena.db");
  EXPECT_EQ(store.rfind("SQLite format 3", 0), 0u);
  EXPECT_NE(store.find("\nname=*bob\n"), std::string::npos);
  EXPECT_NE(store.find("\nname=*ann\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "/vexa/data/player-bob.txt"));
#else
  EXPECT_NE(read_file(dir + "/vexa/data/player-bob.txt").find("\nname=*bob\n"), std::string::npos);
  EXPECT_NE(read_file(dir + "/kavrel/data/player-ann.txt").find("\nname=*ann\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "/vexa/data/player-ann.txt"));
#endif

  // A later run takes each conversation up where it ended.
  r = arena("bob@vexa: what is my name\nann@vexa: what is my name\n");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out,
            "bob@vexa> You are Bob. Try not to stand still. \nann@vexa> You are Stranger. Try not to stand still. \n");
}

// Run from another folder with --bots, the arena finds the bots by absolute
// path; "/reload" brings a bot up to date while conversations go on.
TEST_F(Arena, ReloadsABotWhileItsPlayersTalk) {
  std::filesystem::create_directories(dir + "/server");
  const std::string first = "bob@vexa: my name is Bob\n/reload vexa\n";
  RunResult r = run_program(bin_path("orven-arena"), {"--seed", "1", "--bots", dir}, dir + "/server", &first);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "bob@vexa> Noted, Bob. I never forget a target. \nvexa unchanged\n");
  // An author edits Vexa's knowledge base: a new category in front.
  const std::string source = dir + "/vexa/kb/vexa.orv";
  std::string text = read_file(source);
  text.insert(text.find("<category>"),
              "<category>\n<pattern>WHAT IS MY NAME</pattern>\n<template>Names do not matter here.</template>\n"
              "</category>\n");
  write_file(source, text);
  const std::string second = "bob@vexa: what is my name\n/reload vexa\nbob@vexa: what is my name\n/reload nobody\n";
  r = run_program(bin_path("orven-arena"), {"--seed", "1", "--bots", dir}, dir + "/server", &second);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "orven-arena: no bot called nobody\n");
  // The open answers from the compiled files it finds; the reload compiles.
  EXPECT_EQ(r.out,
            "bob@vexa> You are Bob. Try not to stand still. \nvexa reloaded\nbob@vexa> Names do not matter here. \n");
}

TEST_F(Arena, RefusesLinesItCannotPlace) {
  RunResult r = arena("no separator here\nann@nobody: hi\n../x@vexa: hi\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "orven-arena: expected PLAYER@BOT: TEXT, got: no separator here\n"
            "orven-arena: no bot called nobody\n"
            "orven-arena: expected PLAYER@BOT: TEXT, got: ../x@vexa: hi\n");
}

}  // namespace
}  // namespace orven::test
