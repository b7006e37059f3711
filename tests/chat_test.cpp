// orven-chat, the console host: scripted conversations compared byte for
// byte, the saved conversation, markup stripping, reproducible random
// choices, the quiet first start, the recompile of a changed source, the
// trace, the terminal mode with its commands and line editing, Ctrl-C and
// the command line's error paths. Each test builds a tiny bot of its own in
// its scratch folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven::test {
namespace {

const std::string kSettings = bot_settings("kavrel", {{"datafile", "kavrel/data/bot.txt"},
                                                      {"substitutefile", "kavrel/data/substitute.txt"},
                                                      {"gossipfile", "kavrel/data/gossip.txt"},
                                                      {"personfile", "kavrel/data/person.txt"}});

constexpr const char* kSources =
    "<orven>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template>Hi <getname/>, I am <name/>.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>MY NAME IS *</pattern>\n"
    "<template>Nice to meet you, <set_name><star/></set_name>.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>WHAT IS MY NAME</pattern>\n"
    "<template>Your name is <getname/>.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>LINK</pattern>\n"
    "<template>See <a href=\"http://x.example/\">the page</a><br>and <ul><li>one</li><li>two</li></ul> &lt;ok&gt;"
    "</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>SHELL</pattern>\n"
    "<template>Quiet.<system>echo from-the-shell</system></template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>LONG *</pattern>\n"
    "<template>Long indeed.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>VARS</pattern>\n"
    "<template>Vars is a word like any other.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>GREET *</pattern>\n"
    "<template><srai>HELLO</srai></template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>*</pattern>\n"
    "<template><random><li>What?</li><li>Huh?</li><li>Pardon?</li><li>Say again?</li></random></template>\n"
    "</category>\n"
    "</orven>\n";

constexpr const char* kVars = "kavrel/data/conversation.txt";
constexpr const char* kUsage =
    "usage: orven-chat [--settings PATH] [--vars PATH] [--raw] [--typing] [--seed N] [--trace]\n";
constexpr const char* kGreeting =
    "orven-chat: talking to the bot in kavrel/ (conversation kavrel/data/conversation.txt). "
    "End with Ctrl-D or Ctrl-C; /help lists the commands.\n";

// Undoes the typed corrections: each "\b \b" takes back the key before it.
std::string apply_backspaces(const std::string& typed) {
  std::string shown;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed.compare(i, 3, "\b \b") == 0) {
      if (!shown.empty()) shown.pop_back();
      i += 2;
    } else {
      shown += typed[i];
    }
  }
  return shown;
}

// orven-chat running in the background, its standard input a pipe or a
// terminal (the controller side of a pseudo-terminal), its standard output a
// pipe that the test reads as it goes, or, with `both_terminal`, the same
// terminal as its input.
class RunningChat {
 public:
  RunningChat(const std::string& dir, const std::vector<std::string>& args, bool terminal, bool both_terminal = false) {
    int out_pipe[2] = {-1, -1};
    if (!both_terminal && pipe(out_pipe) != 0) return;
    int in_child = -1;
    std::string follower_name;
    if (terminal || both_terminal) {
      input_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (input_fd_ < 0 || grantpt(input_fd_) != 0 || unlockpt(input_fd_) != 0) return;
      follower_name = ptsname(input_fd_);
      // No echo: the test types its lines without reading them back. (A
      // line editor sets the terminal's modes itself.)
      int follower = open(follower_name.c_str(), O_RDWR | O_NOCTTY);
      termios mode{};
      tcgetattr(follower, &mode);
      if (!both_terminal) mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(follower, TCSANOW, &mode);
      close(follower);
    } else {
      int in_pipe[2];
      if (pipe(in_pipe) != 0) return;
      in_child = in_pipe[0];
      input_fd_ = in_pipe[1];
    }
    std::string err_path = dir + "/chat.err";
    err_path_ = err_path;
    std::string program = bin_path("orven-chat");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (both_terminal) {
        // The terminal becomes the session's own, so that Ctrl-C typed on it
        // is a signal.
        setsid();
        in_child = open(follower_name.c_str(), O_RDWR);
      } else if (terminal) {
        in_child = open(follower_name.c_str(), O_RDWR | O_NOCTTY);
      }
      int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in_child, 0);
      dup2(both_terminal ? in_child : out_pipe[1], 1);
      dup2(err_fd, 2);
      // A plain terminal, and no line-editor settings of the user's.
      setenv("TERM", "dumb", 1);
      setenv("HOME", dir.c_str(), 1);
      std::vector<char*> argv{program.data()};
      std::vector<std::string> copies = args;
      for (auto& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    both_terminal_ = both_terminal;
    if (in_child >= 0) close(in_child);
    if (both_terminal) {
      output_fd_ = input_fd_;
    } else {
      close(out_pipe[1]);
      output_fd_ = out_pipe[0];
    }
  }

  ~RunningChat() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_fd_ >= 0) close(input_fd_);
    if (output_fd_ >= 0 && output_fd_ != input_fd_) close(output_fd_);
  }

  bool started() const { return pid_ > 0 && output_fd_ >= 0; }

  // Types `text` once the line editor has the terminal (canonical input off):
  // keys that arrive before are handled by the terminal's own line
  // discipline, which would echo an arrow key as "^[[A".
  void type_when_editing(const std::string& text) {
    termios mode{};
    for (int waited = 0; waited < kQuietMs; ++waited) {
      if (tcgetattr(input_fd_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) break;
      usleep(1000);
    }
    type(text);
  }

  void type(const std::string& text) {
    ASSERT_EQ(write(input_fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads the output until it ends with `end` (or the output ends, or nothing
  // comes for kQuietMs: a program that waits for input it will never get then
  // fails the test instead of hanging it); returns all read so far.
  std::string read_until(const std::string& end) {
    while (!ends_with(end) && read_one()) {
    }
    return output_;
  }

  // Everything written to standard output, once the program has ended.
  std::string all_output() {
    while (read_one()) {
    }
    return output_;
  }

  void signal(int number) { kill(pid_, number); }

  // Waits for the end; the exit status, or -1 when it did not exit normally.
  int wait() {
    if (reaped_) return status_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  std::string errors() const { return read_file(err_path_); }

 private:
  bool ends_with(const std::string& end) const {
    return output_.size() >= end.size() && output_.compare(output_.size() - end.size(), end.size(), end) == 0;
  }

  static constexpr int kQuietMs = 30000;

  // Reads one byte of the output; false at its end, or when nothing came for
  // kQuietMs.
  bool read_one() {
    for (;;) {
      pollfd ready{output_fd_, POLLIN, 0};
      int polled = poll(&ready, 1, kQuietMs);
      if (polled < 0 && errno == EINTR) continue;
      if (polled == 0) return false;
      char c;
      ssize_t got = read(output_fd_, &c, 1);
      if (got == 1) {
        output_ += c;
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      // The controller side of a terminal reads EIO while no program holds
      // the other side: before the program opened it, or after it ended.
      if (got < 0 && errno == EIO && both_terminal_ && !ended()) {
        usleep(10000);
        continue;
      }
      return false;
    }
  }

  bool ended() {
    if (reaped_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  bool both_terminal_ = false;
  std::string output_;
  std::string err_path_;
};

class ChatTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    write_bot(kSources);
  }

  void write_bot(const std::string& sources) {
    write_file("kavrel/data/orven.ini", kSettings);
    write_file("kavrel/data/sources.txt", "kavrel/kb/test.orv\n");
    write_file("kavrel/data/bot.txt", "\nbotname=Testbot\nname=*friend\n");
    write_file("kavrel/data/substitute.txt", "' DON`T ' ' DO NOT '\n");
    write_file("kavrel/data/person.txt", "' I ' ' YOU '\n");
    write_file("kavrel/kb/test.orv", sources);
  }

  RunResult chat(const std::vector<std::string>& args, const std::string& input) {
    return run_program(bin_path("orven-chat"), args, dir, &input);
  }
};

// The first start compiles the knowledge base; its progress goes to standard
// error, and standard output holds the replies alone: one line per input line,
// also for an empty line, a CR LF line and a last line without a line feed.
TEST_F(ChatTest, ScriptedConversationPrintsOneReplyPerLineAndNothingElse) {
  // A CR left on "ann." would make a second sentence, answered with "*".
  RunResult r = chat({}, "hello\nmy name is ann.\r\nwhat is my name?\n\nhello");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out,
            "Hi Friend, I am Testbot. \n"
            "Nice to meet you, Ann. \n"
            "Your name is Ann. \n"
            "\n"
            "Hi Ann, I am Testbot. \n");
  EXPECT_NE(r.err.find("Loading original ORVEN DRUX files:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Adding kavrel/kb/test.orv...Added."), std::string::npos) << r.err;
  EXPECT_TRUE(path_exists("kavrel/data/patterns.txt"));
  EXPECT_TRUE(path_exists("kavrel/data/templates.txt"));

  // The second start finds the compiled files: nothing is printed at all.
  RunResult again = chat({}, "what is my name\n");
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_EQ(again.out, "Your name is Ann. \n");
  EXPECT_EQ(again.err, "");
}

// Output of a <system> command belongs to the engine, not to the replies.
TEST_F(ChatTest, CommandOutputGoesToStandardError) {
  RunResult r = chat({}, "shell\nhello\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Quiet. \nHi Friend, I am Testbot. \n");
  EXPECT_NE(r.err.find("from-the-shell\n"), std::string::npos) << r.err;
}

// The reply stream is orven-chat's alone: a <system> command holds no
// descriptor of it, so it can neither write reply lines nor, left running in
// the background, hold the stream open after orven-chat ends.
TEST_F(ChatTest, CommandsInAScriptHoldNoDescriptorOfTheReplies) {
  write_file(
      "kavrel/kb/test.orv",
      "<orven>\n<category>\n<pattern>FDS</pattern>\n<template>Listed.<system>"
      "ls -l /proc/$$/fd > fds.txt; for fd in 3 4 5 6 7 8 9; do eval \"echo forged >&$fd\"; done 2>/dev/null; true"
      "</system></template>\n</category>\n</orven>\n");
  RunResult r = chat({}, "fds\nfds\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Listed. \nListed. \n");
  // run_program gives orven-chat a file named after the test's process as
  // its standard output.
  const std::string replies = "/orven-out-" + std::to_string(getpid());
  const std::string fds = read_file("fds.txt");
  ASSERT_NE(fds.find(" 0 -> "), std::string::npos) << fds;
  for (std::size_t line = 0, end; (end = fds.find('\n', line)) != std::string::npos; line = end + 1) {
    const std::string text = fds.substr(line, end - line);
    EXPECT_FALSE(text.size() >= replies.size() &&
                 text.compare(text.size() - replies.size(), std::string::npos, replies) == 0)
        << text;
  }
}

// Lines far past the engine's text limit are read whole: the next line is
// still a line of its own.
TEST_F(ChatTest, LongLinesKeepTheLinesApart) {
  std::string long_line = "long " + std::string(100000, 'a');
  RunResult r = chat({}, long_line + "\r\nhello\n" + long_line);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Long indeed. \nHi Friend, I am Testbot. \nLong indeed. \n");
}

TEST_F(ChatTest, ConversationIsSavedAndResumed) {
  RunResult r = chat({}, "my name is ann\nhello\n");
  ASSERT_EQ(r.exit_status, 0);
  // Line 1 is the previous reply as the evaluator left it; the learned name
  // is stored lower-cased, as <star/> gives it.
  EXPECT_EQ(read_file(kVars), "Hi ann, I am Testbot.\nbotname=Testbot\nname=*ann\n");

  RunResult resumed = chat({}, "what is my name\n");
  EXPECT_EQ(resumed.out, "Your name is Ann. \n");
  EXPECT_EQ(read_file(kVars), "Your name is ann.\nbotname=Testbot\nname=*ann\n");

  // Another variable file is another conversation, seeded from the data file.
  RunResult other = chat({"--vars", "kavrel/data/other.txt"}, "what is my name\n");
  EXPECT_EQ(other.out, "Your name is Friend. \n");
  EXPECT_EQ(read_file("kavrel/data/other.txt"), "Your name is friend.\nbotname=Testbot\nname=*friend\n");
  EXPECT_EQ(read_file(kVars), "Your name is ann.\nbotname=Testbot\nname=*ann\n");

  // An explicit settings path works like the default one.
  RunResult explicit_settings = chat({"--settings", "kavrel/data/orven.ini", "--vars", kVars}, "what is my name\n");
  EXPECT_EQ(explicit_settings.out, "Your name is Ann. \n");
}

// Saved after every reply, not only at the end: a session killed outright
// keeps what it learned.
TEST_F(ChatTest, ConversationIsSavedAfterEachReply) {
  ASSERT_EQ(chat({}, "").exit_status, 0);  // compiles the knowledge base
  RunningChat running(dir, {}, false);
  ASSERT_TRUE(running.started());
  running.type("my name is bob\n");
  EXPECT_EQ(running.read_until("\n"), "Nice to meet you, Bob. \n");
  EXPECT_EQ(read_file(kVars), "Nice to meet you, bob.\nbotname=Testbot\nname=*bob\n");
  running.signal(SIGKILL);
  EXPECT_EQ(running.wait(), -1);
  EXPECT_EQ(read_file(kVars), "Nice to meet you, bob.\nbotname=Testbot\nname=*bob\n");
}

// Ctrl-C while waiting for input ends the session cleanly: exit status 0, a
// line typed only in part is dropped, the conversation is saved.
TEST_F(ChatTest, InterruptEndsTheSessionCleanly) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {}, false);
  ASSERT_TRUE(running.started());
  running.type("my name is bob\n");
  EXPECT_EQ(running.read_until("\n"), "Nice to meet you, Bob. \n");
  running.type("hello");  // no line end yet
  running.signal(SIGINT);
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(running.all_output(), "Nice to meet you, Bob. \n");
  EXPECT_EQ(running.errors(), "");
  EXPECT_EQ(read_file(kVars), "Nice to meet you, bob.\nbotname=Testbot\nname=*bob\n");
}

struct MarkupCase {
  const char* name;
  std::vector<std::string> args;
  const char* expected;
};

void PrintTo(const MarkupCase& c, std::ostream* os) { *os << c.name; }

class ChatMarkupTest : public ChatTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(ChatMarkupTest, RepliesAreStrippedUnlessRaw) {
  RunResult r = chat(GetParam().args, "link\nhello\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChatMarkupTest,
    ::testing::Values(
        MarkupCase{"stripped", {}, "See the page and one two  <ok> \nHi Friend, I am Testbot. \n"},
        MarkupCase{"raw",
                   {"--raw"},
                   "See <a href=\"http://x.example/\">the page</a><br>and <ul><li>one</li><li>two</li></ul> "
                   "&lt;ok&gt; \nHi Friend, I am Testbot. \n"},
        // Without a terminal, --typing only sets the pace: the bytes are the same.
        MarkupCase{"typing", {"--typing"}, "See the page and one two  <ok> \nHi Friend, I am Testbot. \n"}),
    [](const ::testing::TestParamInfo<MarkupCase>& param) { return std::string(param.param.name); });

TEST_F(ChatTest, SeedMakesRandomChoicesReproducible) {
  const std::string input = "blah\nfoo\nbar\nbaz\nqux\nquux\n";
  const std::string seven = "What? \nHuh? \nPardon? \nHuh? \nPardon? \nHuh? \n";
  RunResult first = chat({"--seed", "7", "--vars", "one.txt"}, input);
  RunResult second = chat({"--seed=7", "--vars", "two.txt"}, input);
  RunResult eight = chat({"--seed", "8", "--vars", "three.txt"}, input);
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.out, seven);
  EXPECT_EQ(second.out, seven);
  EXPECT_EQ(eight.out, "Pardon? \nSay again? \nSay again? \nPardon? \nPardon? \nPardon? \n");
}

// On a terminal: a greeting, a prompt before each line, "bot> " replies and a
// line end after the last prompt.
TEST_F(ChatTest, TerminalSessionGreetsAndPrompts) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {}, true);
  ASSERT_TRUE(running.started());
  running.type("hello\nmy name is ann\n\x04");
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(running.all_output(), std::string(kGreeting) +
                                      "you> bot> Hi Friend, I am Testbot. \n"
                                      "you> bot> Nice to meet you, Ann. \n"
                                      "you> \n");
  EXPECT_EQ(running.errors(), "");
}

TEST_F(ChatTest, TerminalInterruptEndsAtThePrompt) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {"--vars", "talk.txt"}, true);
  ASSERT_TRUE(running.started());
  running.type("my name is ann\n");
  running.read_until("Ann. \nyou> ");
  running.signal(SIGINT);
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(running.all_output(),
            "orven-chat: talking to the bot in kavrel/ (conversation talk.txt). End with Ctrl-D or Ctrl-C; /help "
            "lists the commands.\n"
            "you> bot> Nice to meet you, Ann. \n"
            "you> \n");
  EXPECT_EQ(read_file("talk.txt"), "Nice to meet you, ann.\nbotname=Testbot\nname=*ann\n");
}

// --typing on a terminal shows the keystrokes as they come, corrections as
// "\b \b"; seed 5 makes two typos ("w" for "e", "b" for "n").
TEST_F(ChatTest, TerminalTypingShowsTheReplyKeyByKey) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {"--typing", "--seed", "5"}, true);
  ASSERT_TRUE(running.started());
  running.type("my name is ann\n\x04");
  EXPECT_EQ(running.wait(), 0);
  const std::string typed = running.all_output();
  const std::string greeting = kGreeting;
  EXPECT_EQ(typed, greeting + "you> bot> Nicw\b \be to meet you, Ab\b \bnn. \nyou> \n");
  // Taking the corrections back leaves the plain transcript.
  EXPECT_EQ(apply_backspaces(typed), greeting + "you> bot> Nice to meet you, Ann. \nyou> \n");
}

TEST_F(ChatTest, HelpExplainsTheOptions) {
  for (const char* flag : {"--help", "-h"}) {
    RunResult r = chat({flag}, "");
    EXPECT_EQ(r.exit_status, 0) << flag;
    EXPECT_EQ(r.err, "") << flag;
    EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
    for (const char* text :
         {"--settings PATH", "--vars PATH", "--raw", "--typing", "--seed N", "--trace", "kavrel/data/orven.ini",
          "kavrel/data/conversation.txt", "compiled from the sources", "relative\nto the working folder", "Ctrl-C",
          "/why", "/vars", "/reset", "/reload", "/quit", "no line is a command"})
      EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  // Help starts nothing: no variable file, no compile.
  EXPECT_FALSE(path_exists(kVars));
  EXPECT_FALSE(path_exists("kavrel/data/patterns.txt"));
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* err;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class ChatCommandLineTest : public ChatTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(ChatCommandLineTest, WrongCommandLinesAreRefused) {
  RunResult r = chat(GetParam().args, "hello\n");
  EXPECT_EQ(r.exit_status, GetParam().status);
  // @DIR@ stands for the folder the program ran in.
  std::string err = GetParam().err;
  if (std::size_t at = err.find("@DIR@"); at != std::string::npos) err.replace(at, 5, dir);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(path_exists(kVars));
  EXPECT_FALSE(path_exists("kavrel/data/patterns.txt"));
}

#define USAGE_TAIL                                                                              \
  "usage: orven-chat [--settings PATH] [--vars PATH] [--raw] [--typing] [--seed N] [--trace]\n" \
  "Try 'orven-chat --help' for more.\n"

INSTANTIATE_TEST_SUITE_P(
    Errors, ChatCommandLineTest,
    ::testing::Values(
        CommandLineCase{"missing_settings",
                        {"--settings", "kavrel/data/none.ini"},
                        1,
                        "orven-chat: settings file kavrel/data/none.ini not found\n"
                        "orven-chat: looked for it in @DIR@; run orven-chat from the folder that holds the "
                        "bot folder, or name the settings file with --settings PATH\n"},
        CommandLineCase{"unknown_option", {"--bogus"}, 2, "orven-chat: unknown option '--bogus'\n" USAGE_TAIL},
        CommandLineCase{"unknown_short_option", {"-x"}, 2, "orven-chat: unknown option '-x'\n" USAGE_TAIL},
        CommandLineCase{"argument", {"hello"}, 2, "orven-chat: unexpected argument 'hello'\n" USAGE_TAIL},
        CommandLineCase{
            "settings_without_path", {"--settings"}, 2, "orven-chat: option --settings needs a value\n" USAGE_TAIL},
        CommandLineCase{"empty_vars_path",
                        {"--vars="},
                        2,
                        "orven-chat: option --vars needs a path, not an empty text\n" USAGE_TAIL},
        CommandLineCase{"raw_with_value", {"--raw=yes"}, 2, "orven-chat: option --raw takes no value\n" USAGE_TAIL},
        CommandLineCase{"seed_not_a_number",
                        {"--seed", "x7"},
                        2,
                        "orven-chat: --seed needs a whole number from 0 to 4294967295, not 'x7'\n" USAGE_TAIL},
        CommandLineCase{"seed_too_large",
                        {"--seed", "4294967296"},
                        2,
                        "orven-chat: --seed needs a whole number from 0 to 4294967295, not '4294967296'\n" USAGE_TAIL},
        CommandLineCase{"seed_negative",
                        {"--seed", "-1"},
                        2,
                        "orven-chat: --seed needs a whole number from 0 to 4294967295, not '-1'\n" USAGE_TAIL}),
    [](const ::testing::TestParamInfo<CommandLineCase>& param) { return std::string(param.param.name); });

#undef USAGE_TAIL

TEST_F(ChatTest, MissingDefaultSettingsFile) {
  std::remove("kavrel/data/orven.ini");
  RunResult r = chat({}, "hello\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "orven-chat: settings file kavrel/data/orven.ini not found\n"
            "orven-chat: looked for it in " +
                dir +
                "; run orven-chat from the folder that holds the bot folder, or name the settings file "
                "with --settings PATH\n");
}

// A knowledge base that never compiled: the engine does not start; the fault
// is said once, as `orven check` says it, and nothing is answered.
TEST_F(ChatTest, FailingFirstCompileEndsWithStatusOne) {
  write_bot("<orven>\n<category>\n<pattern>BROKEN</pattern>\n</category>\n</orven>\n");
  RunResult r = chat({}, "hello\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "orven-chat: compiling the knowledge base: the pattern file \"kavrel/data/patterns.txt\" does not exist\n"
            "Loading original ORVEN DRUX files:\n\nAdding kavrel/kb/test.orv...\n"
            "kb/test.orv:4: error: tag </category> is out of place\n"
            "orven-chat: the bot could not start on kavrel/data/orven.ini: the knowledge base did not compile, and "
            "there are no compiled files of an earlier compile\n");
  EXPECT_FALSE(path_exists(kVars));
}

// An edit that does not compile, in a bot that compiled before: the fault is
// said once, as `orven check` says it, and the bot answers from the compiled
// files of the last compile, the conversation going on.
TEST_F(ChatTest, FailingCompileAfterAnEditAnswersFromTheLastCompiledFiles) {
  ASSERT_EQ(chat({"--seed", "1"}, "my name is ann\n").exit_status, 0);
  const std::string patterns = read_file("kavrel/data/patterns.txt");
  std::string source = read_file("kavrel/kb/test.orv");
  source.insert(source.rfind("</orven>"), "<category>\n<pattern>BROKEN</pattern>\n</category>\n");
  write_file("kavrel/kb/test.orv", source);
  std::filesystem::last_write_time(
      "kavrel/kb/test.orv", std::filesystem::last_write_time("kavrel/data/patterns.txt") + std::chrono::seconds(2));
  for (int run = 0; run < 2; ++run) {
    RunResult r = chat({"--seed", "1"}, "what is my name\n");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "Your name is Ann. \n");
    const std::string fault = "kb/test.orv:";
    ASSERT_NE(r.err.find(fault), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(fault), r.err.rfind(fault)) << r.err;
    EXPECT_EQ(r.err.find("orven: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": error: "), std::string::npos) << r.err;
    const std::string last =
        "orven-chat: the knowledge base did not compile; the bot answers from its last compiled files\n";
    ASSERT_GE(r.err.size(), last.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_EQ(r.err.find(last), r.err.size() - last.size()) << r.err;
    EXPECT_EQ(read_file("kavrel/data/patterns.txt"), patterns);
  }
}

// In a script every line is the player's: a line that would be a command at
// the terminal is answered like any other, and the session goes on.
TEST_F(ChatTest, ScriptLinesAreNeverCommands) {
  RunResult r = chat({"--seed", "1"}, "my name is ann\n/reset\n/vars\n/quit\nwhat is my name\n/why\n");
  EXPECT_EQ(r.exit_status, 0);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.out.substr(start, end - start));
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "Nice to meet you, Ann. ");
  EXPECT_EQ(lines[2], "Vars is a word like any other. ");
  EXPECT_EQ(lines[4], "Your name is Ann. ");
}

// --trace: each reply's trace on standard error, with the source lines of
// the map the engine's compile wrote; the replies stay as they are.
TEST_F(ChatTest, TraceGoesToStandardError) {
  write_file("kavrel/data/orven.ini", kSettings + "sourcemapfile=kavrel/data/sources.map\n");
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunResult r = chat({"--trace"}, "greet me\nmy name is ann\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Hi Friend, I am Testbot. \nNice to meet you, Ann. \n");
  EXPECT_EQ(r.err,
            "input \"greet me\"\n"
            "sentence \"GREET ME\"\n"
            "  winner kb/test.orv:31: pattern \"GREET *\"\n"
            "  capture \"ME\"\n"
            "  srai \"HELLO\"\n"
            "    winner kb/test.orv:3: pattern \"HELLO\"\n"
            "    reply \"Hi friend, I am Testbot.\"\n"
            "  reply \"Hi friend, I am Testbot.\"\n"
            "input \"my name is ann\"\n"
            "sentence \"MY NAME IS ANN\"\n"
            "  winner kb/test.orv:7: pattern \"MY NAME IS *\"\n"
            "  capture \"ANN\"\n"
            "  set name \"ann\"\n"
            "  reply \"Nice to meet you, ann.\"\n");
  // Without --trace nothing is traced.
  EXPECT_EQ(chat({}, "greet me\n").err, "");
}

// A source changed after the last compile is compiled again before the bot
// starts, and orven-chat says so; the compile's messages end their line.
TEST_F(ChatTest, AChangedSourceIsCompiledAgainAtStart) {
  ASSERT_EQ(chat({}, "hello\n").out, "Hi Friend, I am Testbot. \n");
  std::string sources = kSources;
  sources.replace(sources.find("Hi <getname/>"), 13, "Hello again");
  write_file("kavrel/kb/test.orv", sources);
  std::filesystem::last_write_time("kavrel/kb/test.orv",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::minutes(1));
  RunResult r = chat({}, "hello\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "Hello again, I am Testbot. \n");
  EXPECT_EQ(r.err.rfind("orven-chat: compiling the knowledge base: kavrel/kb/test.orv changed after the last compile\n"
                        "Loading original ORVEN DRUX files:\n",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

// At the terminal: /vars lists the predicates, /why traces the last reply,
// /reset starts a fresh conversation, /help lists the commands and /quit
// ends the session (blanks around a command do not matter).
TEST_F(ChatTest, TerminalCommands) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {}, true);
  ASSERT_TRUE(running.started());
  running.type("my name is ann\n/vars\n/why\n/reset\n/why\nwhat is my name\n/help\n /quit \nhello\n");
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(running.all_output(), std::string(kGreeting) +
                                      "you> bot> Nice to meet you, Ann. \n"
                                      "you> botname=Testbot\n"
                                      "name=ann\n"
                                      "you> previous reply \"\"\n"
                                      "input \"my name is ann\"\n"
                                      "sentence \"MY NAME IS ANN\"\n"
                                      "  winner (source unknown): pattern \"MY NAME IS *\"\n"
                                      "  capture \"ANN\"\n"
                                      "  set name \"ann\"\n"
                                      "  reply \"Nice to meet you, ann.\"\n"
                                      "you> orven-chat: a fresh conversation, seeded from the bot's data file\n"
                                      "you> orven-chat: no reply yet\n"
                                      "you> bot> Your name is Friend. \n"
                                      "you> /why     how the last reply was made\n"
                                      "/vars    the conversation's predicates\n"
                                      "/reset   a fresh conversation, seeded from the bot's data file\n"
                                      "/reload  compile the knowledge base again and restart the bot\n"
                                      "/quit    end the conversation\n"
                                      "you> \n");
  EXPECT_EQ(running.errors(), "");
  EXPECT_EQ(read_file(kVars), "Your name is friend.\nbotname=Testbot\nname=*friend\n");
}

// /reload compiles the edited knowledge base and restarts the bot; the
// conversation goes on where it was.
TEST_F(ChatTest, TerminalReloadTakesTheEditedSources) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {}, true);
  ASSERT_TRUE(running.started());
  running.type("my name is ann\n");
  running.read_until("Ann. \nyou> ");
  std::string sources = kSources;
  sources.replace(sources.find("Your name is"), 12, "You are");
  write_file("kavrel/kb/test.orv", sources);
  running.type("/reload\nwhat is my name\n\x04");
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(running.all_output(), std::string(kGreeting) +
                                      "you> bot> Nice to meet you, Ann. \n"
                                      "you> orven-chat: the knowledge base was compiled again and the bot restarted\n"
                                      "you> bot> You are Ann. \n"
                                      "you> \n");
  const std::string errors = running.errors();
  EXPECT_EQ(errors.rfind("Loading original ORVEN DRUX files:", 0), 0u) << errors;
  const std::string sorted = "Sorting Patterns: ABCDEFGHIJKLMNOPQRSTUVWXYZ\n";
  ASSERT_GE(errors.size(), sorted.size()) << errors;
  EXPECT_EQ(errors.substr(errors.size() - sorted.size()), sorted);
}

// A /reload whose compile fails says why, and the session goes on.
TEST_F(ChatTest, TerminalReloadThatFailsSaysWhy) {
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {}, true);
  ASSERT_TRUE(running.started());
  running.read_until("you> ");
  write_file("kavrel/kb/test.orv", "<orven>\n<category>\n<pattern>BROKEN</pattern>\n</category>\n</orven>\n");
  running.type("/reload\n/vars\n\x04");
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(running.all_output(), std::string(kGreeting) + "you> you> botname=Testbot\nname=friend\nyou> \n");
  const std::string last =
      "orven-chat: /reload failed, the bot goes on as it was: the knowledge base did not compile: "
      "kavrel/kb/test.orv:4: tag </category> is out of place\n";
  const std::string errors = running.errors();
  ASSERT_GE(errors.size(), last.size()) << errors;
  EXPECT_EQ(errors.substr(errors.size() - last.size()), last);
}

// With standard input and output on a terminal, lines are edited through
// libedit: the up arrow brings back the last line, and Ctrl-C at the prompt
// ends the session.
TEST_F(ChatTest, TerminalLineEditingAndHistory) {
#ifndef ORVEN_HAVE_LIBEDIT
  GTEST_SKIP() << "built without libedit";
#endif
  ASSERT_EQ(chat({}, "").exit_status, 0);
  RunningChat running(dir, {"--seed", "1"}, false, true);
  ASSERT_TRUE(running.started());
  // Typing starts at the prompt: the editor may drop what came before it.
  running.read_until("you> ");
  running.type_when_editing("my name is bob\r");
  std::string first = running.read_until("Nice to meet you, Bob. \r\nyou> ");
  ASSERT_NE(first.find("Nice to meet you, Bob."), std::string::npos) << first << running.errors();
  running.type_when_editing(
      "\x1b[A\x7f\x7f\x7f"
      "ann\r");  // the last line again, "bob" taken back, "ann" typed
  std::string shown = running.read_until("Nice to meet you, Ann. \r\nyou> ");
  ASSERT_NE(shown.find("Nice to meet you, Ann."), std::string::npos) << shown;
  running.type_when_editing("/vars\r");
  shown = running.read_until("name=ann\r\nyou> ");
  ASSERT_NE(shown.find("botname=Testbot\r\nname=ann\r\n"), std::string::npos) << shown;
  running.type_when_editing("half a li");
  running.read_until("half a li");
  running.type_when_editing("\x03");
  EXPECT_EQ(running.wait(), 0);
  EXPECT_EQ(read_file(kVars), "Nice to meet you, ann.\nbotname=Testbot\nname=*ann\n");
}

}  // namespace
}  // namespace orven::test
