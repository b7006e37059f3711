// The build's copy of an example bot: a rebuild after an edit of the
// example's sources answers the edit and loses nothing the bot or its user
// wrote in the copy. The build's own rule (cmake/example_bots.cmake) runs in
// a small project over a scratch copy of the example, so that the test never
// edits the repository.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"

namespace orven::test {
namespace {

constexpr const char* kPassword =
    "<category>\n<pattern>WHAT IS THE PASSWORD</pattern>\n<template>Swordfish.</template>\n</category>\n";

class ExampleCopy : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    std::filesystem::create_directories(dir + "/src");
    copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", dir + "/src/kavrel",
             {"data/conversation.txt", "logs/chat.log", "logs/errors.log", "logs/gossip.txt"});
    write_file(dir + "/project/CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.20)\n"
               "project(example_copy NONE)\n"
               "include(" ORVEN_SOURCE_DIR
               "/cmake/example_bots.cmake)\n"
               "orven_example_bot(kavrel " +
                   dir + "/src/kavrel " + dir + "/build/kavrel)\n");
    RunResult configured =
        run_program(ORVEN_CMAKE_COMMAND, {"-S", dir + "/project", "-B", dir + "/build"}, dir, nullptr, 120);
    ASSERT_EQ(configured.exit_status, 0) << configured.out << configured.err;
  }

  RunResult build() { return run_program(ORVEN_CMAKE_COMMAND, {"--build", dir + "/build"}, dir, nullptr, 120); }

  RunResult chat(const std::string& input) {
    return run_program(bin_path("orven-chat"), {"--seed", "1"}, dir + "/build", &input, 120);
  }
};

TEST_F(ExampleCopy, ARebuildAnswersTheEditAndTheConversationGoesOn) {
  RunResult built = build();
  ASSERT_EQ(built.exit_status, 0) << built.out << built.err;
  RunResult first = chat("my name is Ann\n");
  ASSERT_EQ(first.exit_status, 0) << first.err;
  const std::string kavrel = dir + "/build/kavrel/";
  // What a user and the bot keep in the copy besides the conversation.
  write_file(kavrel + "data/player-ann.txt", "a player file\n");
  write_file(kavrel + "notes.txt", "a note of the user's\n");
  const std::string log = read_file(kavrel + "logs/chat.log");
  ASSERT_NE(log, "");
  const std::string patterns = read_file(kavrel + "data/patterns.txt");
  ASSERT_NE(patterns, "");

  const std::string greetings = dir + "/src/kavrel/kb/greetings.orv";
  std::string source = read_file(greetings);
  const std::size_t end = source.rfind("</orven>");
  ASSERT_NE(end, std::string::npos);
  source.insert(end, kPassword);
  write_file(greetings, source);
  built = build();
  ASSERT_EQ(built.exit_status, 0) << built.out << built.err;

  EXPECT_EQ(read_file(kavrel + "kb/greetings.orv"), source);
  EXPECT_EQ(read_file(kavrel + "data/player-ann.txt"), "a player file\n");
  EXPECT_EQ(read_file(kavrel + "notes.txt"), "a note of the user's\n");
  EXPECT_EQ(read_file(kavrel + "logs/chat.log"), log);
  // The compiled files stay until the engine compiles the edit.
  EXPECT_EQ(read_file(kavrel + "data/patterns.txt"), patterns);

  RunResult second = chat("whats my name\nwhat is the password\n");
  EXPECT_EQ(second.exit_status, 0) << second.err;
  EXPECT_EQ(second.out, "As far as I know, you are Ann. \nSwordfish. \n");
  EXPECT_EQ(read_file(kavrel + "logs/chat.log").rfind(log, 0), 0u);
}

// An edit made in the copy stays through rebuilds until the example's own
// file changes; a file removed from the copy comes back.
TEST_F(ExampleCopy, AnEditInTheCopyStaysUntilTheExampleChangesThatFile) {
  ASSERT_EQ(build().exit_status, 0);
  const std::string copy = dir + "/build/kavrel/kb/greetings.orv";
  const std::string edited = read_file(copy) + "<!-- the user's edit -->\n";
  write_file(copy, edited);
  std::remove((dir + "/build/kavrel/kb/weapons.orv").c_str());
  ASSERT_EQ(build().exit_status, 0);
  EXPECT_EQ(read_file(copy), edited);
  EXPECT_EQ(read_file(dir + "/build/kavrel/kb/weapons.orv"), read_file(dir + "/src/kavrel/kb/weapons.orv"));

  const std::string example = read_file(dir + "/src/kavrel/kb/greetings.orv") + "\n";
  write_file(dir + "/src/kavrel/kb/greetings.orv", example);
  ASSERT_EQ(build().exit_status, 0);
  EXPECT_EQ(read_file(copy), example);
}

}  // namespace
}  // namespace orven::test
