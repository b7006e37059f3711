// What a game server needs of <orven/orven.h> besides answering: bots opened
// by absolute paths from any working folder, a knowledge base reloaded under
// running chats, staleness that sees an edit saved during a compile,
// conversations kept in memory, a compile's messages as whole lines, and the
// bot check as data.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "compiler/check.h"
#include "tests/bot_fixture.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

std::string trimmed(const char* reply) {
  std::string s(reply);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

// `folder` is relative, so everything lands under the current folder. Only the WHO ARE YOU answer
// depends on `name`, which lets a test tell which bot replied.
Bot bot_called(const std::string& folder, const std::string& name) {
  Bot bot;
  bot.folder = folder;
  bot.categories = {{"WHO ARE YOU", "I am " + name + "."},
                    {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Hi, <star/>."},
                    {"WHAT IS MY NAME", "You are <getvar name=\"name\"/>."}};
  // The empty first line is the place of the previous reply, as in a dumped conversation. The star
  // in front of the value is stored, but orven_chat_get leaves it out and gives "stranger".
  bot.data = "\nname=*stranger\n";
  bot.person = bot.person2 = bot.personf = "";
  bot.logfile = folder + "/logs/chat.txt";
  bot.gossipfile = folder + "/logs/gossip.txt";
  return bot;
}

class HostCalls : public BotTest {
 protected:
  // Moves the bot folder `folder` (written in the scratch folder) under `to`.
  void move_bot(const std::string& folder, const std::string& to) {
    // A rename does not create parent folders, so they must exist first. The bot folder keeps its
    // own name, so paths in its settings such as kavrel/kb/bot.orv still fit: they now count from
    // `to`.
    fs::create_directories(to);
    fs::rename(folder, to + "/" + folder);
  }
  // Runs `body` with the working folder `folder`, then goes back.
  template <typename Body>
  void from_folder(const std::string& folder, Body body) {
    // The folder must exist before it can become the working folder; for one that exists already,
    // "." included, this does nothing.
    fs::create_directories(folder);
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    // A failed ASSERT in a lambda returns from `body` alone, so the step back to the old folder
    // still runs and the rest of the test goes on.
    body();
    fs::current_path(back);
  }
};

// --- paths from the bot's own folder -----------------------------------------

TEST_F(HostCalls, TwoBotsOpenedByAbsolutePathsFromAThirdFolderAnswerOnTwoThreads) {
  write_bot(bot_called("kavrel", "Kavrel"));
  write_bot(bot_called("sarge", "Sarge"));
  // With different parent folders, no single working folder could make the relative paths of both
  // bots right.
  move_bot("kavrel", "games/one");
  move_bot("sarge", "games/two");
  const std::string kavrel_ini = dir + "/games/one/kavrel/data/orven.ini";
  const std::string sarge_ini = dir + "/games/two/sarge/data/orven.ini";
  from_folder("server", [&] {
    char* error = nullptr;
    orven_bot* kavrel = orven_bot_open(kavrel_ini.c_str(), nullptr, nullptr, &error);
    ASSERT_TRUE(kavrel) << error;
    orven_bot* sarge = orven_bot_open(sarge_ini.c_str(), nullptr, nullptr, &error);
    ASSERT_TRUE(sarge) << error;
    std::atomic<int> wrong{0};
    // Each thread makes and frees a chat of its own and shares only `wrong`, which is atomic.
    // `wrong` is captured by reference, so both threads must be joined before it goes out of
    // scope.
    auto talk = [&](orven_bot* bot, const std::string& expected) {
      orven_chat* chat = orven_chat_new(bot);
      for (int i = 0; i < 300; ++i)
        if (trimmed(orven_chat_respond(chat, "who are you")) != expected) ++wrong;
      orven_chat_free(chat);
    };
    std::thread a(talk, kavrel, "I am Kavrel.");
    std::thread b(talk, sarge, "I am Sarge.");
    // The joins come before `wrong` is read and before the bots are closed, since the threads
    // still use both.
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    // The data file seeded the chats from the bot's own folder.
    orven_chat* chat = orven_chat_new(kavrel);
    // Nobody told this chat a name, so the value can only come from the bot's data file.
    EXPECT_STREQ(orven_chat_get(chat, "name"), "stranger");
    orven_chat_free(chat);
    orven_bot_close(kavrel);
    orven_bot_close(sarge);
    // The compiles on open wrote into the bots' folders, nothing here.
    EXPECT_TRUE(fs::is_empty("."));
    EXPECT_EQ(orven_bot_stale(kavrel_ini.c_str(), nullptr), 0);
    std::string findings;
    auto print = [](void* context, const orven_diagnostic* d) {
      *static_cast<std::string*>(context) +=
          std::string(d->file) + ":" + std::to_string(d->line) + ": " + d->message + "\n";
    };
    // With 0 as the second argument the result counts errors alone; warnings would reach
    // `findings` without failing this line.
    EXPECT_EQ(orven_bot_check(sarge_ini.c_str(), 0, print, &findings, nullptr), 0) << findings;
    // The source was found and read: its categories are checked.
    EXPECT_EQ(findings.find("cannot open"), std::string::npos) << findings;
  });
  // The working folder is the scratch folder again, so these relative paths show where each
  // compile put its files.
  EXPECT_TRUE(path_exists("games/one/kavrel/data/patterns.txt"));
  EXPECT_TRUE(path_exists("games/two/sarge/data/templates.txt"));
}

// A settings path given from the folder that holds the bot, and one given
// relative to another folder, find the same files.
TEST_F(HostCalls, RelativeSettingsPathsFindTheBotFolder) {
  write_bot(bot_called("kavrel", "Kavrel"));
  // The three folders give the settings path as "kavrel/data/orven.ini", "data/orven.ini" and
  // "orven.ini". The last two do not name the bot folder at all, though the paths inside the
  // settings begin with it.
  for (const char* cwd : {".", "kavrel", "kavrel/data"}) {
    SCOPED_TRACE(cwd);
    from_folder(cwd, [&] {
      // This must be worked out inside the body, because fs::relative counts from the current
      // working folder.
      const std::string ini = fs::relative(dir + "/kavrel/data/orven.ini").string();
      char* error = nullptr;
      orven_bot* bot = orven_bot_open(ini.c_str(), nullptr, nullptr, &error);
      ASSERT_TRUE(bot) << error;
      orven_chat* chat = orven_chat_new(bot);
      EXPECT_EQ(trimmed(orven_chat_respond(chat, "who are you")), "I am Kavrel.");
      orven_chat_free(chat);
      orven_bot_close(bot);
    });
  }
}

// --- live reload ---------------------------------------------------------------

// Two knowledge bases whose answer takes two categories (through <srai>), in
// other orders, so that a reply mixing them would show.
const std::vector<Category> kBaseA = {{"WHO ARE YOU", "<srai>NAME</srai> <srai>TAG</srai>"},
                                      {"NAME", "Alpha"},
                                      {"TAG", "one"},
                                      {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Ok."},
                                      {"WHAT IS MY NAME", "You are <getvar name=\"name\"/>."}};
// FILLER and the changed order put NAME and TAG at other positions than in kBaseA. A reply that
// took its two parts from different bases, such as "Alpha two two", equals neither expected
// answer.
const std::vector<Category> kBaseB = {{"FILLER", "Nothing here."},
                                      {"TAG", "two two"},
                                      {"WHAT IS MY NAME", "Your name is <getvar name=\"name\"/>."},
                                      {"NAME", "Bravo Bravo"},
                                      {"WHO ARE YOU", "<srai>NAME</srai> <srai>TAG</srai>"},
                                      {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Ok."}};
constexpr const char* kAnswerA = "Alpha one";
constexpr const char* kAnswerB = "Bravo Bravo two two";

// Two knowledge bases compiled once, each with a settings file of its own
// (sizes differ, so that two writes in one clock tick still differ); a reload
// after the settings file is switched reads the other one without compiling.
TEST_F(HostCalls, ReloadsUnderTwoAnsweringThreadsGiveTheOldOrTheNewAnswerOnly) {
  Bot bot = bot_called("kavrel", "Kavrel");
  write_bot(bot);
  std::string settings[2];
  // Each round compiles one base into pattern and template files of its own; the data and
  // substitute files are shared. The settings go to orven.ini first, because the compile reads
  // them from there.
  for (int k = 0; k < 2; ++k) {
    const std::string name = k == 0 ? "a" : "bb";
    write_file("kavrel/kb/" + name + ".orv", orv_source(k == 0 ? kBaseA : kBaseB));
    write_file("kavrel/data/" + name + ".txt", "kavrel/kb/" + name + ".orv\n");
    settings[k] = bot_settings("kavrel",
                               {{"patternfile", "kavrel/data/patterns-" + name + ".txt"},
                                {"templatefile", "kavrel/data/templates-" + name + ".txt"},
                                {"datafile", "kavrel/data/default.txt"},
                                {"substitutefile", "kavrel/data/substitute.txt"}},
                               name + ".txt");
    write_file("kavrel/data/orven.ini", settings[k]);
    ASSERT_EQ(orven_bot_compile("kavrel/data/orven.ini", nullptr, nullptr, nullptr), 0);
  }
  // The loop leaves the second base's settings in place. Putting the first back makes the bot open
  // on kBaseA, so that the first reload, to kBaseB, is a real change.
  write_file("kavrel/data/orven.ini", settings[0]);
  char* error = nullptr;
  orven_bot* handle = orven_bot_open("kavrel/data/orven.ini", nullptr, nullptr, &error);
  ASSERT_TRUE(handle) << error;
  std::atomic<bool> done{false};
  std::atomic<long> replies{0}, wrong{0};
  std::string first_wrong;
  // Both threads talk through chats of their own on the one shared handle, while the main thread
  // reloads it.
  auto answer = [&] {
    orven_chat* chat = orven_chat_new(handle);
    while (!done.load()) {
      const std::string reply = trimmed(orven_chat_respond(chat, "who are you"));
      ++replies;
      // The atomic wrong++ gives 0 to one thread only, so `first_wrong` has a single writer. The
      // main thread reads it after the joins.
      if (reply != kAnswerA && reply != kAnswerB && wrong++ == 0) first_wrong = reply;
    }
    orven_chat_free(chat);
  };
  std::thread one(answer), two(answer);
  orven_chat* mine = orven_chat_new(handle);
  orven_chat_respond(mine, "my name is Ann");
  int swaps = 0;
  // Problems are collected here instead of asserted: an ASSERT would return while the threads are
  // still running, and destroying a std::thread that was not joined ends the process.
  std::string failure;
  for (int i = 1; i <= 1000 && failure.empty(); ++i) {
    // Odd rounds switch to kBaseB and even rounds to kBaseA, so every reload finds other settings
    // than the one before and must return 0.
    const bool b = i % 2 == 1;
    write_file("kavrel/data/orven.ini", settings[b ? 1 : 0]);
    // A result of 1 means nothing changed and brings no error text, hence the fallback message.
    if (orven_bot_reload(handle, nullptr, nullptr, &error) != 0) {
      failure = "reload " + std::to_string(i) + ": " + (error ? error : "nothing changed");
      break;
    }
    ++swaps;
    // The next reply is the new knowledge base's; the chat kept its state.
    const std::string who = trimmed(orven_chat_respond(mine, "who are you"));
    const std::string name = trimmed(orven_chat_respond(mine, "what is my name"));
    // The wording of both answers shows which base replied, and "Ann" shows that a chat opened
    // before the first reload kept its predicates through all of them.
    if (who != (b ? kAnswerB : kAnswerA) || name != (b ? "Your name is Ann." : "You are Ann."))
      failure = "after reload " + std::to_string(i) + ": " + who + " / " + name;
  }
  // This is reached after a failure too, since the loop only breaks. The threads then free their
  // chats and end before the handle is closed.
  done = true;
  one.join();
  two.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(swaps, 1000);
  EXPECT_EQ(wrong.load(), 0) << first_wrong;
  // Without this, `wrong` could be 0 simply because the threads never got to ask.
  EXPECT_GT(replies.load(), 0);
  orven_chat_free(mine);
  orven_bot_close(handle);
}

// The test walks through the three results of a reload: 1 when nothing changed, -1 when it failed,
// and 0 when the bot took something new.
TEST_F(HostCalls, AReloadThatChangesNothingOrFailsKeepsTheBot) {
  Bot bot = bot_called("kavrel", "Kavrel");
  bot.categories = kBaseA;
  write_bot(bot);
  orven_bot* handle = orven_bot_open("kavrel/data/orven.ini", nullptr, nullptr, nullptr);
  ASSERT_TRUE(handle);
  orven_chat* chat = orven_chat_new(handle);
  EXPECT_EQ(orven_bot_reload(handle, nullptr, nullptr, nullptr), 1);

  // The category has no template, so its closing tag on the fourth line comes too early; that is
  // the ":4:" in the messages below.
  write_file("kavrel/kb/bot.orv", "<orven>\n<category>\n<pattern>BROKEN</pattern>\n</category>\n</orven>\n");
  std::string messages;
  auto collect = [](void* context, const char* message) { *static_cast<std::string*>(context) += message; };
  char* error = nullptr;
  EXPECT_EQ(orven_bot_reload(handle, collect, &messages, &error), -1);
  // The error is one text without a line end, with the reason in front. The callback gets the same
  // finding as a line of its own that begins with "orven: ".
  EXPECT_STREQ(error, "the knowledge base did not compile: kavrel/kb/bot.orv:4: tag </category> is out of place");
  orven_free(error);
  EXPECT_NE(messages.find("orven: kavrel/kb/bot.orv:4: tag </category> is out of place\n"), std::string::npos);
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "who are you")), kAnswerA);

  // A changed data file alone is read again: new chats start from it.
  write_file("kavrel/kb/bot.orv", orv_source(kBaseA));
  // Compiling the repaired source first leaves the data file as the only thing that the next
  // reload finds changed.
  ASSERT_EQ(orven_bot_compile("kavrel/data/orven.ini", nullptr, nullptr, nullptr), 0);
  write_file("kavrel/data/default.txt", "\nname=*newcomer\n");
  EXPECT_EQ(orven_bot_reload(handle, nullptr, nullptr, nullptr), 0);
  orven_chat* fresh = orven_chat_new(handle);
  EXPECT_STREQ(orven_chat_get(fresh, "name"), "newcomer");
  // A chat takes its starting values when it is made, so the older one keeps "stranger" after the
  // reload.
  EXPECT_STREQ(orven_chat_get(chat, "name"), "stranger");
  EXPECT_EQ(orven_bot_reload(nullptr, nullptr, nullptr, nullptr), -1);
  orven_chat_free(fresh);
  orven_chat_free(chat);
  orven_bot_close(handle);
}

// --- exact staleness -------------------------------------------------------------

TEST_F(HostCalls, AnEditSavedDuringTheCompileLeavesTheBotStale) {
  write_bot(bot_called("kavrel", "Kavrel"));
  struct Edit {
    bool done = false;
  } edit;
  // Each source has been read when its "Added." line comes: the edit lands
  // while the compile still sorts and writes its files.
  auto edit_source = [](void* context, const char* message) {
    auto* e = static_cast<Edit*>(context);
    // The test relies on the message coming as one whole line, path and "Added." together. The
    // flag limits the edit to one write.
    if (!e->done && std::string(message).starts_with("Adding kavrel/kb/bot.orv...")) {
      write_file("kavrel/kb/bot.orv", orv_source({{"WHO ARE YOU", "I am edited."}}));
      e->done = true;
    }
  };
  char* error = nullptr;
  // The compile still succeeds, since it works from the text it had read before the edit.
  ASSERT_EQ(orven_bot_compile("kavrel/data/orven.ini", edit_source, &edit, &error), 0) << error;
  // If the message never came, no edit was made and the checks below would prove nothing.
  ASSERT_TRUE(edit.done);
  char* why = nullptr;
  EXPECT_EQ(orven_bot_stale("kavrel/data/orven.ini", &why), 1);
  EXPECT_STREQ(why, "kavrel/kb/bot.orv changed after the last compile");
  orven_free(why);
  // The reload compiles the edit and answers from it.
  orven_bot* handle = orven_bot_open("kavrel/data/orven.ini", nullptr, nullptr, nullptr);
  ASSERT_TRUE(handle);
  // The 0 also shows that opening used the compiled files as they stood: had it compiled the edit,
  // nothing would be left to change and the result would be 1.
  EXPECT_EQ(orven_bot_reload(handle, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(orven_bot_stale("kavrel/data/orven.ini", nullptr), 0);
  orven_chat* chat = orven_chat_new(handle);
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "who are you")), "I am edited.");
  orven_chat_free(chat);
  orven_bot_close(handle);
}

// --- messages as whole lines ------------------------------------------------------

TEST_F(HostCalls, CompileMessagesArriveAsWholeLines) {
  write_bot(bot_called("kavrel", "Kavrel"));
  // One element for each call keeps the borders between messages, which appending to a single
  // string would hide.
  std::vector<std::string> messages;
  auto collect = [](void* context, const char* message) {
    static_cast<std::vector<std::string>*>(context)->push_back(message);
  };
  orven_bot* handle = orven_bot_open("kavrel/data/orven.ini", collect, &messages, nullptr);
  ASSERT_TRUE(handle);
  orven_bot_close(handle);
  // "Adding" and "Added." must come in one call, and an empty line counts as a message of its own.
  const std::vector<std::string> expected = {"Loading original ORVEN DRUX files:\n", "\n",
                                             "Adding kavrel/kb/bot.orv...Added.\n", "\n",
                                             "Sorting Patterns: ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"};
  EXPECT_EQ(messages, expected);
}

// --- conversations in memory ------------------------------------------------------

class ChatText : public HostCalls {
 protected:
  // The base class goes first, because the bot is written to a relative folder that has to lie in
  // the scratch folder.
  void SetUp() override {
    HostCalls::SetUp();
    write_bot(bot_called("kavrel", "Kavrel"));
    bot_ = orven_bot_open("kavrel/data/orven.ini", nullptr, nullptr, nullptr);
    ASSERT_TRUE(bot_);
  }
  // The bot is closed here, so each test has to free its chats before it ends.
  void TearDown() override {
    orven_bot_close(bot_);
    HostCalls::TearDown();
  }
  static std::string dump(const orven_chat* chat) {
    char* text = nullptr;
    size_t length = 0;
    // EXPECT is used because ASSERT does not compile in a function that returns a value. `length`
    // leaves out the closing NUL, which is checked separately, and the buffer is the caller's to
    // free with orven_free.
    EXPECT_EQ(orven_chat_dump(chat, &text, &length, nullptr), 0);
    std::string dumped(text, length);
    EXPECT_EQ(text[length], '\0');
    orven_free(text);
    return dumped;
  }
  orven_bot* bot_ = nullptr;
};

TEST_F(ChatText, DumpAndRestoreGiveWhatSaveAndLoadGive) {
  orven_chat* ann = orven_chat_new(bot_);
  orven_chat_respond(ann, "my name is Ann");
  // The value has a "=" of its own, which stands unescaped in the dump as "mood=a=b c".
  orven_chat_set(ann, "mood", "a=b c");
  orven_chat_set(ann, "rank", "*captain");
  const std::string dumped = dump(ann);
  ASSERT_EQ(orven_chat_save(ann, "ann.txt", nullptr), 0);
  EXPECT_EQ(dumped, read_file("ann.txt"));
  // The first line is the previous reply, then comes one line for each predicate. They stand in
  // the order of their creation, not of the alphabet: `name` came from the data file before `mood`
  // and `rank` were set.
  EXPECT_EQ(dumped, "Hi, ann.\nname=*ann\nmood=a=b c\nrank=*captain\n");

  // Restored into a chat with a state of its own: the state is the dump's.
  orven_chat* bob = orven_chat_new(bot_);
  // A restore replaces the state instead of adding to it, so this predicate must be gone
  // afterwards and read as null.
  orven_chat_set(bob, "weapon", "rail gun");
  char* error = nullptr;
  ASSERT_EQ(orven_chat_restore(bob, dumped.data(), dumped.size(), &error), 0) << error;
  EXPECT_EQ(orven_chat_get(bob, "weapon"), nullptr);
  EXPECT_STREQ(orven_chat_get(bob, "rank"), "captain");
  orven_chat* loaded = orven_chat_new(bot_);
  ASSERT_EQ(orven_chat_load(loaded, "ann.txt", nullptr), 0);
  EXPECT_EQ(dump(bob), dump(loaded));
  ASSERT_EQ(orven_chat_save(bob, "bob.txt", nullptr), 0);
  ASSERT_EQ(orven_chat_save(loaded, "loaded.txt", nullptr), 0);
  EXPECT_EQ(read_file("bob.txt"), read_file("loaded.txt"));
  // The reply is copied into a string before the other chat is asked. Equal answers show that the
  // two chats also behave alike, beyond having equal dumps.
  const std::string reply = orven_chat_respond(loaded, "what is my name");
  EXPECT_EQ(orven_chat_respond(bob, "what is my name"), reply);

  // Line ends written on Windows and a text without a last line end read as
  // a load reads them.
  for (const std::string& text : {std::string("Hi.\r\nname=*zed\r\n"), std::string("Hi.\nname=*zed")}) {
    // The same text goes in once through a file and once from memory. Both chats still hold the
    // state of the round before, which each call has to replace.
    write_file("zed.txt", text);
    ASSERT_EQ(orven_chat_load(loaded, "zed.txt", nullptr), 0);
    ASSERT_EQ(orven_chat_restore(bob, text.data(), text.size(), nullptr), 0);
    EXPECT_EQ(dump(bob), dump(loaded));
  }
  // An empty text is valid and gives an empty conversation: the dump is just the empty first line,
  // and the data file's "stranger" does not come back.
  ASSERT_EQ(orven_chat_restore(bob, "", 0, nullptr), 0);
  EXPECT_EQ(dump(bob), "\n");
  orven_chat_free(loaded);
  orven_chat_free(bob);
  orven_chat_free(ann);
}

TEST_F(ChatText, AMalformedTextChangesNothing) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // The explicit length keeps the NUL inside the string: "Hi.\n" is 4 characters and "name=A" 6,
  // so the NUL is at offset 10 of 14. In the other cases "Hi." is not counted as a line without
  // "=", because the first line is the previous reply.
  const Case cases[] = {
      {std::string("Hi.\nname=A\0nn\n", 14), "cannot restore the conversation: a NUL byte at offset 10"},
      {"Hi.\nname=Ann\nno equals sign here\n", "cannot restore the conversation: 1 line without \"=\""},
      {"Hi.\nname\nmood\n", "cannot restore the conversation: 2 lines without \"=\""},
  };
  orven_chat* chat = orven_chat_new(bot_);
  orven_chat_respond(chat, "my name is Cy");
  const std::string before = dump(chat);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    char* error = nullptr;
    EXPECT_EQ(orven_chat_restore(chat, c.text.data(), c.text.size(), &error), -1);
    EXPECT_STREQ(error, c.reason);
    orven_free(error);
    // The second case has a good line, name=Ann, ahead of the bad one. The unchanged dump shows
    // that no part of a refused text is applied.
    EXPECT_EQ(dump(chat), before);
  }
  // A null text with a length is refused, unlike the empty text of length 0, which restores an
  // empty conversation.
  EXPECT_EQ(orven_chat_restore(chat, nullptr, 3, nullptr), -1);
  EXPECT_EQ(orven_chat_restore(nullptr, "x\n", 2, nullptr), -1);
  char* text = nullptr;
  size_t length = 0;
  EXPECT_EQ(orven_chat_dump(nullptr, &text, &length, nullptr), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(dump(chat), before);
  orven_chat_free(chat);
}

// --- the check as data -------------------------------------------------------------

TEST_F(HostCalls, TheCheckGivesTheFindingsOfTheToolByAnyPath) {
  Bot bot = bot_called("kavrel", "Kavrel");
  bot.categories.push_back({"WHO ARE YOU", "Again."});  // a duplicate: a warning
  write_bot(bot);
  // No file stands behind missing.orv, which gives the check something to report besides the
  // duplicate.
  write_file("kavrel/data/sources.txt", "kavrel/kb/bot.orv\nkavrel/kb/missing.orv\n");
  struct Collected {
    std::vector<Finding> findings;
  } collected;
  auto collect = [](void* context, const orven_diagnostic* d) {
    static_cast<Collected*>(context)->findings.push_back(
        {d->file ? d->file : "", d->line, d->severity == ORVEN_ERROR ? Severity::error : Severity::warning,
         d->message});
  };
  // The tool has to run before the move, while the bot is still at this path. It runs inside the
  // bot folder and so names the settings data/orven.ini.
  RunResult tool = run_program(bin_path("orven"), {"check"}, dir + "/kavrel");
  move_bot("kavrel", "bots");
  from_folder("server", [&] {
    const std::string ini = dir + "/bots/kavrel/data/orven.ini";
    const int errors = orven_bot_check(ini.c_str(), 0, collect, &collected, nullptr);
    CheckReport report;
    report.findings = collected.findings;
    // The callback brings findings but no totals, so they are counted here; the conditional picks
    // which counter goes up.
    for (const Finding& f : report.findings) ++(f.severity == Severity::error ? report.errors : report.warnings);
    EXPECT_EQ(errors, report.errors);
    EXPECT_GT(report.errors, 0);
    EXPECT_GT(report.warnings, 0);
    // With 1 as the second argument warnings count as well, and the call works without a callback.
    EXPECT_EQ(orven_bot_check(ini.c_str(), 1, nullptr, nullptr, nullptr), report.errors + report.warnings);
    // The findings name the settings file by the path given.
    std::string printed = format_report(report);
    const std::string settings_name = ini + ":";
    // The search starts from the front each time. It ends because the new text is shorter than the
    // absolute path and so cannot contain it.
    for (std::size_t at; (at = printed.find(settings_name)) != std::string::npos;)
      printed.replace(at, settings_name.size(), "data/orven.ini:");
    EXPECT_EQ(printed, tool.out);
  });
  char* error = nullptr;
  // Results from 0 up are counts of findings, so -1 is free to mean that the check could not run.
  EXPECT_EQ(orven_bot_check(nullptr, 0, nullptr, nullptr, &error), -1);
  EXPECT_STREQ(error, "no settings file given");
  orven_free(error);
}

}  // namespace
}  // namespace orven::test
