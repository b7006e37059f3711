// The example bot, end to end: a scripted conversation through orven-chat.
#include <string>

#include "tests/support.h"

namespace orven::test {
namespace {

class ExampleBot : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // A clean bot: no compiled files or conversations from a local run.
    copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", dir + "/kavrel", {"data/conversation.txt"});
  }

  RunResult chat(const std::string& lines) {
    return run_program(bin_path("orven-chat"), {"--seed", "42"}, dir, &lines);
  }
};

TEST_F(ExampleBot, ScriptedConversationGivesTheExactTranscript) {
  // The greeting reduces to HELLO and asks for a name; the bare answer is taken
  // by the follow-up to that question and remembered; a question asked by the
  // bot is answered through its condition on the previous reply; a topic is
  // set and read back; an unknown sentence falls back.
  RunResult run = chat(
      "hi\n"
      "Sam\n"
      "what is my name\n"
      "do you like the shotgun\n"
      "yes\n"
      "let's talk about rockets\n"
      "what are we talking about?\n"
      "flibber gorp\n"
      "bye\n");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Oh, hi. I saved you a spot, right in front of my crosshair. What is your name? \n"
            "Sam? Good name. I will shout it when I frag you. \n"
            "As far as I know, you are Sam. \n"
            "I love it. Close range, no argument. Do you use it too? \n"
            "Of course you do. Everyone likes the shotgun until they are on the wrong end of mine. \n"
            "Sure, let us talk about rockets. You start. \n"
            "We are talking about rockets. At least, I am. \n"
            "My crosshair and I have discussed it, and we have no idea what you mean. \n"
            "Goodbye! The server will be quieter without you. And so will my kill feed. \n");
  EXPECT_NE(run.err.find("Sorting Patterns: ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
      << "the first start compiles the knowledge base";

  // The conversation is kept: a second session still knows the name and topic.
  RunResult again = chat("what is my name\nwhat are we talking about\n");
  EXPECT_EQ(again.out, "As far as I know, you are Sam. \nWe are talking about rockets. At least, I am. \n");
}

TEST_F(ExampleBot, AnEmptyNameIsAskedForNotGreeted) {
  // A conversation whose name is empty (as a host that seeds nothing has it)
  // is asked for the name, never greeted as "again, ." with an empty one.
  write_file(dir + "/kavrel/data/conversation.txt", "\nname=*\n");
  RunResult run = chat("hi\n");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "Oh, hi. I saved you a spot, right in front of my crosshair. What is your name? \n");
}

TEST_F(ExampleBot, NamesWithAccentsKeepTheirLetters) {
  // The capture keeps every letter and the reply capitalises the name's first
  // one, also when it is not a letter of ASCII.
  RunResult run = chat("my name is Zoë\nwhat is my name\ncall me ödön\nwhat is my name\n");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Welcome, Zoë. Please stand still while I aim. \n"
            "As far as I know, you are Zoë. \n"
            "Alright, from now on you are Ödön. \n"
            "As far as I know, you are Ödön. \n");
}

TEST_F(ExampleBot, CompilesWithoutAnyWarning) {
  RunResult run = run_program(bin_path("orven"), {}, dir + "/kavrel");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\n\nCompile completed successfully.\n\n"), std::string::npos);
}

}  // namespace
}  // namespace orven::test
