// Bots and conversations as objects (<orven/orven.h>): chats kept apart, two
// bots in one process, threads, load and save with their reasons, a library
// that prints nothing unasked, and the library's boundary (exported symbols,
// files closed on exec).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bot_fixture.h"
#include "tests/worked_example.h"

namespace orven::test {
namespace {

// Runs the library through its C calls against small bots written to disk and compares replies,
// stored values, saved files and error texts with exact expected strings. A typical test writes a
// bot folder, opens its settings file, makes chats on the bot, then frees the chats before it
// closes the bot, since a bot with a living chat does not close. The bots start from this one
// category table, so their replies differ only by bot name, predicates, previous reply and random
// seed. Later tests use child processes, redirected descriptors and threads to catch waiting
// opens, unasked output and mixed files.
const std::vector<Category> kCategories = {
    {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Hi, <getvar name=\"name\"/>."},
    {"WHAT IS MY NAME", "You are <getvar name=\"name\"/>."},
    {"I LIKE *", "<think><setvar name=\"like\"><star/></setvar></think>Noted."},
    {"WHAT DO I LIKE", "You like <getvar name=\"like\"/>."},
    {"ROCKETS", "Want a rocket?"},
    {"YES", "Here is your rocket.", "WANT A ROCKET"},
    {"YES", "Yes what?"},
    {"SAY *", "<star/>"},
    {"PICK", "<random><li>one</li><li>two</li><li>three</li><li>four</li></random>"},
    {"WHO ARE YOU", "I am <getvar name=\"botname\"/>."},
};

Bot bot_named(const std::string& folder, const std::string& botname) {
  Bot bot;
  bot.folder = folder;
  bot.categories = kCategories;
  bot.data = "\nbotname=" + botname + "\nname=*stranger\nlike=nothing yet\n";
  bot.logfile = folder + "/logs/chat.txt";
  bot.gossipfile = folder + "/logs/gossip.txt";
  return bot;
}

// A reply without its trailing blanks and line end.
std::string trimmed(const char* reply) {
  // The text is copied before trimming, so the result stays valid whatever is later done to the
  // chat. The pointer must not be null, as std::string cannot be built from one.
  std::string s(reply);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

// Adds opening by folder name to the common fixture. Inside tests of this class the member open
// hides the system call of the same name, which must then be written ::open.
class Api : public BotTest {
 protected:
  // Returns null when the bot cannot be opened. With `reason` given, it receives the library's
  // text, or becomes empty on success, so a reason left from an earlier call never survives. The
  // library's text is copied and then released with orven_free, which is also called with null
  // here. `error` has to start as null because a failing call frees what it finds there.
  orven_bot* open(const std::string& folder, std::string* reason = nullptr) {
    char* error = nullptr;
    orven_bot* bot = orven_bot_open((folder + "/data/orven.ini").c_str(), nullptr, nullptr, &error);
    if (reason) *reason = error ? error : "";
    orven_free(error);
    return bot;
  }
};

// A chat's own state is its predicates, its previous reply and its last pattern. Two chats on one
// bot show that none of it is kept in the bot; the third, on the other bot, shows that nothing is
// shared by the whole process.
TEST_F(Api, ChatsOfTwoBotsKeepTheirOwnState) {
  write_bot(bot_named("kavrel", "Kavrel"));
  write_bot(bot_named("sarge", "Sarge"));
  orven_bot* kavrel = open("kavrel");
  orven_bot* sarge = open("sarge");
  ASSERT_TRUE(kavrel && sarge);
  orven_chat* ann = orven_chat_new(kavrel);
  orven_chat* bob = orven_chat_new(kavrel);
  orven_chat* cy = orven_chat_new(sarge);
  ASSERT_TRUE(ann && bob && cy);

  // Lines arrive interleaved.
  EXPECT_EQ(trimmed(orven_chat_respond(ann, "my name is Ann")), "Hi, Ann.");
  EXPECT_EQ(trimmed(orven_chat_respond(ann, "I like rockets")), "Noted.");
  EXPECT_EQ(trimmed(orven_chat_respond(bob, "what do I like")), "You like nothing yet.");
  EXPECT_EQ(trimmed(orven_chat_respond(cy, "what is my name")), "You are Stranger.");
  // Leaves "Want a rocket?" as Ann's previous reply. The YES category whose third field is WANT A
  // ROCKET matches only after that reply, so it is now open to Ann and to nobody else.
  EXPECT_EQ(trimmed(orven_chat_respond(ann, "rockets")), "Want a rocket?");
  // Ann's previous reply is not Bob's: his plain YES wins.
  EXPECT_EQ(trimmed(orven_chat_respond(bob, "yes")), "Yes what?");
  // Asked after Bob's "yes" on purpose: had his line replaced or used up her previous reply, she
  // would get "Yes what?" here.
  EXPECT_EQ(trimmed(orven_chat_respond(ann, "yes")), "Here is your rocket.");
  // Captures and last patterns are each chat's own.
  EXPECT_EQ(trimmed(orven_chat_respond(bob, "say hello")), "Hello");
  EXPECT_EQ(trimmed(orven_chat_respond(cy, "who are you")), "I am Sarge.");
  EXPECT_STREQ(orven_chat_last_pattern(ann), "YES");
  EXPECT_STREQ(orven_chat_last_pattern(bob), "SAY *");
  EXPECT_STREQ(orven_chat_last_pattern(cy), "WHO ARE YOU");
  EXPECT_EQ(trimmed(orven_chat_respond(ann, "who are you")), "I am Kavrel.");
  EXPECT_STREQ(orven_chat_get(ann, "like"), "rockets");
  EXPECT_STREQ(orven_chat_get(bob, "like"), "nothing yet");
  EXPECT_STREQ(orven_chat_get(bob, "name"), "stranger");

  orven_chat_free(ann);
  orven_chat_free(bob);
  orven_chat_free(cy);
  orven_bot_close(kavrel);
  orven_bot_close(sarge);
}

// The classic calls work on one conversation held by the process, the objects on chats of their
// own. Both use the same bot folder here, so a name told to one side would show in the other if
// they shared predicates.
TEST_F(Api, ClassicCallsAndObjectsLiveSideBySide) {
  write_bot(bot_named("kavrel", "Kavrel"));
  ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
  orven_bot* bot = open("kavrel");
  ASSERT_TRUE(bot);
  orven_chat* chat = orven_chat_new(bot);
  // The untrimmed form of a reply: a blank and a line feed follow the text.
  EXPECT_EQ(say("my name is Dee"), "Hi, Dee. \n");
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "what is my name")), "You are Stranger.");
  EXPECT_EQ(say("what is my name"), "You are Dee. \n");
  orven_chat_free(chat);
  orven_bot_close(bot);
}

TEST_F(Api, ANewChatWritesNothingAndGetSetFollowThePredicateRules) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  ASSERT_TRUE(bot);
  // Taken after the bot is open, because the first open compiles and writes files of its own. What
  // is compared below is therefore the work of orven_chat_new alone.
  const std::set<std::string> before = folder_entries();
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  EXPECT_EQ(folder_entries(), before);

  EXPECT_EQ(orven_chat_set(chat, "Team", "*red"), 0);  // created: the "*" is the flag
  // Predicate names ignore case: set as "Team", read as "TEAM", and listed below as "team".
  EXPECT_STREQ(orven_chat_get(chat, "TEAM"), "red");
  EXPECT_EQ(orven_chat_set(chat, "team", "*blue"), 0);  // updated: the value is as given
  EXPECT_STREQ(orven_chat_get(chat, "team"), "*blue");
  EXPECT_EQ(orven_chat_get(chat, "nosuch"), nullptr);
  EXPECT_EQ(orven_chat_get(chat, std::string(41, 'n').c_str()), nullptr);
  // An empty name, a null name and a null value are each refused with -1. None of them leaves a
  // trace: the list below has no entry for "x" or for an empty name.
  EXPECT_EQ(orven_chat_set(chat, "", "x"), -1);
  EXPECT_EQ(orven_chat_set(chat, nullptr, "x"), -1);
  EXPECT_EQ(orven_chat_set(chat, "x", nullptr), -1);

  std::vector<std::string> vars;
  orven_chat_vars(
      chat,
      [](void* context, const char* name, const char* value) {
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(name) + "=" + value);
      },
      &vars);
  // The data file's order comes first and a predicate created later goes to the end. Values come
  // without their flag, so "*stranger" is listed as "stranger"; the "*" of "*blue" stays because
  // it came with an update and belongs to the value.
  EXPECT_EQ(vars, (std::vector<std::string>{"botname=Kavrel", "name=stranger", "like=nothing yet", "team=*blue"}));

  ASSERT_EQ(orven_chat_save(chat, "kavrel/data/dee.txt", nullptr), 0);
  // Line 1 is the data file's first line, kept with its line end; the "*"
  // of a flagged predicate is the file's marker.
  EXPECT_EQ(read_file("kavrel/data/dee.txt"), "\n\nbotname=Kavrel\nname=*stranger\nlike=nothing yet\nteam=**blue\n");
  orven_chat_free(chat);
  orven_bot_close(bot);
}

TEST_F(Api, LoadReplacesTheWholeStateAndAMissingFileGivesAFreshChat) {
  write_bot(bot_named("kavrel", "Kavrel"));
  // The first line is taken as the chat's previous reply. That is why a plain "yes" straight after
  // the load finds the rocket category, with no "rockets" said before it.
  write_file("kavrel/data/ann.txt", "Want a rocket?\nname=*Ann\n");
  orven_bot* bot = open("kavrel");
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  orven_chat_set(chat, "secret", "from before");
  ASSERT_EQ(orven_chat_load(chat, "kavrel/data/ann.txt", nullptr), 0);
  EXPECT_EQ(orven_chat_get(chat, "secret"), nullptr);
  // A load does not fill gaps from the bot's data file: "like" has a starting value there, yet it
  // is unknown after the load. Only a missing file brings those starting values back.
  EXPECT_EQ(orven_chat_get(chat, "like"), nullptr);  // not in Ann's file
  EXPECT_STREQ(orven_chat_get(chat, "name"), "Ann");
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "yes")), "Here is your rocket.");

  // A file that does not exist: a fresh chat from the data file; nothing written.
  ASSERT_EQ(orven_chat_load(chat, "kavrel/data/new.txt", nullptr), 0);
  EXPECT_FALSE(path_exists("kavrel/data/new.txt"));
  EXPECT_STREQ(orven_chat_get(chat, "name"), "stranger");
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "yes")), "Yes what?");
  orven_chat_free(chat);
  orven_bot_close(bot);
}

// After each failed call on the chat the test looks for two things: the exact reason, and a state
// that did not move. A failed open gives null and leaves no compiled pattern file.
TEST_F(Api, FailuresGiveTheirReasonAndChangeNothing) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  orven_chat_set(chat, "name", "Ann");
  // A folder with the name of a conversation file. It exists, so it must not count as a missing
  // file, which would load as a fresh chat with status 0.
  std::filesystem::create_directories("kavrel/data/folder.txt");

  char* error = nullptr;
  EXPECT_EQ(orven_chat_load(chat, "kavrel/data/folder.txt", &error), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "cannot read the conversation \"kavrel/data/folder.txt\": not a regular file");
  orven_free(error);
  EXPECT_STREQ(orven_chat_get(chat, "name"), "Ann");

  error = nullptr;
  // Saving does not create missing folders. The reason ends with the system's own text for the
  // error, here that of ENOENT.
  EXPECT_EQ(orven_chat_save(chat, "no/such/folder/ann.txt", &error), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "cannot save the conversation to \"no/such/folder/ann.txt\": No such file or directory");
  orven_free(error);
  EXPECT_EQ(orven_chat_save(chat, "no/such/folder/ann.txt", nullptr), -1);  // error may be NULL
  orven_chat_free(chat);
  orven_bot_close(bot);

  std::string reason;
  EXPECT_EQ(open("nowhere", &reason), nullptr);
  EXPECT_EQ(reason, "cannot read the settings file \"nowhere/data/orven.ini\": No such file or directory");

  Bot broken = bot_named("broken", "X");
  write_bot(broken);
  write_file("broken/kb/bot.orv", "<orven>\n<category>\n<pattern>HI</pattern>\n</category>\n</orven>\n");
  EXPECT_EQ(open("broken", &reason), nullptr);
  EXPECT_EQ(reason, "the knowledge base did not compile: broken/kb/bot.orv:4: tag </category> is out of place");
  EXPECT_FALSE(path_exists("broken/data/patterns.txt"));
}

// LevelDB's rule: a reason already in *error is freed and replaced (a leak
// here shows under the sanitizers); a call that succeeds leaves it alone.
TEST_F(Api, AReasonAlreadyInErrorIsFreedAndReplaced) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  // This pointer is handed to every call below and freed once at the end. Each failing call takes
  // over the old text, releases it and leaves a new one, so the caller owns at most one text at a
  // time.
  char* error = nullptr;
  EXPECT_EQ(orven_chat_load(chat, nullptr, &error), -1);
  EXPECT_STREQ(error, "no conversation or no path given");
  EXPECT_EQ(orven_chat_save(chat, "no/such/folder/ann.txt", &error), -1);
  EXPECT_STREQ(error, "cannot save the conversation to \"no/such/folder/ann.txt\": No such file or directory");
  EXPECT_EQ(orven_bot_open("nowhere/data/orven.ini", nullptr, nullptr, &error), nullptr);
  EXPECT_STREQ(error, "cannot read the settings file \"nowhere/data/orven.ini\": No such file or directory");
  // After a success the old reason is still there. A caller must therefore judge by the returned
  // status, never by whether error is null.
  EXPECT_EQ(orven_chat_save(chat, "kavrel/data/ann.txt", &error), 0);
  EXPECT_STREQ(error, "cannot read the settings file \"nowhere/data/orven.ini\": No such file or directory");
  orven_free(error);
  orven_chat_free(chat);
  orven_bot_close(bot);
}

// A text of orven_chat_get lives until a call that can change the chat's
// predicates; run under the sanitizers, a read of a freed text fails here.
TEST_F(Api, AValueOfGetOutlivesEveryCallThatCannotChangeThePredicates) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  orven_chat* chat = orven_chat_new(bot);
  orven_chat* other = orven_chat_new(bot);
  ASSERT_TRUE(chat && other);
  EXPECT_STREQ(orven_chat_respond(chat, "my name is Ann"), "Hi, Ann. \n");
  // The pointer is kept, not copied, and read again after the calls that follow. The captured word
  // is stored as "ann" although the player typed "Ann"; the capital in the reply comes from the
  // flag on "name".
  const char* name = orven_chat_get(chat, "name");
  ASSERT_STREQ(name, "ann");
  EXPECT_EQ(orven_chat_save(chat, "kavrel/data/ann.txt", nullptr), 0);
  orven_chat_vars(
      chat, [](void*, const char*, const char*) {}, nullptr);
  EXPECT_STREQ(orven_chat_get(chat, "botname"), "Kavrel");
  EXPECT_STREQ(orven_chat_get(chat, "NAME"), "ann");
  EXPECT_STREQ(orven_chat_last_pattern(chat), "MY NAME IS *");
  orven_chat_seed(chat, 3);
  orven_chat_set_trace(chat, nullptr, nullptr);
  // From here the predicates of a second chat on the same bot are set, loaded and changed by a
  // reply. The text held from the first chat must survive all three.
  EXPECT_EQ(orven_chat_set(other, "name", "Bob"), 0);
  EXPECT_EQ(orven_chat_load(other, "kavrel/data/ann.txt", nullptr), 0);
  orven_chat_respond(other, "my name is Cy");
  EXPECT_STREQ(name, "ann");
  // A value of get may be set again, into its own predicate or another.
  EXPECT_EQ(orven_chat_set(chat, "name", name), 0);
  // get is called afresh because the set just above may have released the text `name` points to.
  // Here the value passed in belongs to another predicate of the same chat.
  EXPECT_EQ(orven_chat_set(chat, "friend", orven_chat_get(chat, "name")), 0);
  EXPECT_STREQ(orven_chat_get(chat, "friend"), "ann");
  orven_chat_free(other);
  orven_chat_free(chat);
  orven_bot_close(bot);
}

// From inside a chat's own callbacks, the calls that would change or free
// it are refused and change nothing; the reading calls work.
TEST_F(Api, CallsFromInsideAChatsCallbacksThatWouldChangeItAreRefused) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  ASSERT_TRUE(bot);
  write_file("kavrel/data/ann.txt", "\nname=Ann\n");
  // The context handed to each callback as void*. It carries the chat and bot to call back into,
  // and collects the results as text for one comparison after the callback has returned.
  struct Inside {
    orven_chat* chat = nullptr;
    orven_bot* bot = nullptr;
    std::vector<std::string> seen;  // what each call gave
    bool done = false;
  };
  // Every call on the chat that a callback may try, once.
  static const auto try_calls = [](Inside& in) {
    if (in.done) return;
    // Set before the calls, not after them: a callback fired from inside one of them then returns
    // at once instead of starting the whole series again. It also limits the series to one run
    // when the callback fires several times.
    in.done = true;
    char* error = nullptr;
    in.seen.push_back("set " + std::to_string(orven_chat_set(in.chat, "name", "Mallory")));
    in.seen.push_back(std::string("respond \"") + orven_chat_respond(in.chat, "my name is Eve") + "\"");
    const int loaded = orven_chat_load(in.chat, "kavrel/data/ann.txt", &error);
    in.seen.push_back("load " + std::to_string(loaded) + " " + (error ? error : ""));
    orven_free(error);
    orven_chat_seed(in.chat, 99);
    orven_chat_set_trace(in.chat, nullptr, nullptr);
    // Should this nested call go ahead, its own callback ends the process, so it cannot pass
    // unnoticed. The call gives no status to test.
    orven_chat_typing_pace(
        in.chat, "x", [](void*, int) { std::abort(); }, nullptr);
    // Neither free nor close returns anything. Their refusal shows in what comes after: get and
    // save still work here, and the chat answers again once the callback is over.
    orven_chat_free(in.chat);
    orven_bot_close(in.bot);
    const char* name = orven_chat_get(in.chat, "name");
    in.seen.push_back(std::string("get ") + (name ? name : "(null)"));
    in.seen.push_back("save " + std::to_string(orven_chat_save(in.chat, "kavrel/data/inside.txt", nullptr)));
  };
  // A refused respond gives an empty string, not null. "save 0" stands among the refusals because
  // saving only reads the chat and is allowed inside a callback.
  const std::vector<std::string> refused = {"set -1", "respond \"\"",
                                            "load -1 refused: called from inside a callback of the same chat",
                                            "get stranger", "save 0"};

  for (const std::string callback : {"vars", "trace", "key"}) {
    SCOPED_TRACE(callback);
    Inside in;
    in.chat = orven_chat_new(bot);
    in.bot = bot;
    ASSERT_TRUE(in.chat);
    orven_chat_seed(in.chat, 5);
    if (callback == "vars") {
      // These lambdas capture nothing, so they convert to the plain function pointers the C calls
      // take. They can still name try_calls because it is static; everything else reaches them
      // through the context.
      orven_chat_vars(
          in.chat, [](void* c, const char*, const char*) { try_calls(*static_cast<Inside*>(c)); }, &in);
    } else if (callback == "trace") {
      orven_chat_set_trace(
          in.chat, [](void* c, const char*) { try_calls(*static_cast<Inside*>(c)); }, &in);
      EXPECT_STREQ(orven_chat_respond(in.chat, "what is my name"), "You are Stranger. \n");
    } else {
      orven_chat_typing_pace(
          in.chat, "a", [](void* c, int) { try_calls(*static_cast<Inside*>(c)); }, &in);
    }
    EXPECT_EQ(in.seen, refused);
    // Written by the save inside the callback, after the refused calls: it holds neither Mallory,
    // Eve nor Ann. It is then removed, so that the next round cannot pass by reading this round's
    // file.
    EXPECT_EQ(read_file("kavrel/data/inside.txt"), "\n\nbotname=Kavrel\nname=*stranger\nlike=nothing yet\n");
    // The chat, still alive, kept its state and works; the trace is still on.
    std::remove("kavrel/data/inside.txt");
    EXPECT_STREQ(orven_chat_get(in.chat, "name"), "stranger");
    in.done = true;  // the trace callback, if on, now does nothing
    EXPECT_STREQ(orven_chat_respond(in.chat, "my name is Ann"), "Hi, Ann. \n");
    orven_chat_free(in.chat);
  }
  orven_bot_close(bot);
}

// A bot does not close under its chats; it closes once they are freed.
TEST_F(Api, ABotDoesNotCloseWhileAChatOfItIsAlive) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  // Gives no status, so the refusal can only be seen in the chat, which still answers from the
  // bot's categories.
  orven_bot_close(bot);
  EXPECT_STREQ(orven_chat_respond(chat, "who are you"), "I am Kavrel. \n");
  orven_chat_free(chat);
  orven_bot_close(bot);  // a leak of the bot would show under the sanitizers
}

// The version macros follow the project's version, and orven_version says
// the same.
TEST(Version, MacrosAndTextFollowTheProjectVersion) {
  const std::string macros = std::to_string(ORVEN_VERSION_MAJOR) + "." + std::to_string(ORVEN_VERSION_MINOR) + "." +
                             std::to_string(ORVEN_VERSION_PATCH);
  EXPECT_EQ(macros, ORVEN_PROJECT_VERSION);
  EXPECT_EQ(std::string(orven_version()), macros);
}

// A failed load leaves the chat with the previous player's predicates. Saving them to the path
// that failed would overwrite a good file with another player's state, so that pairing of chat and
// path stays barred until a load of it succeeds.
TEST_F(Api, AChatWhoseLoadFailedIsNotSavedOverThatFileUntilItLoads) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  ASSERT_TRUE(bot);
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  const std::string ann = "Ann's reply.\nname=Ann\n";
  write_file("kavrel/data/ann.txt", ann);
  orven_chat_set(chat, "name", "Bob");  // the player before

  char* error = nullptr;
  int loaded = 0;
  {
    // While this object lives, no further file can be opened, which makes the load fail with
    // EMFILE although the file is sound. The block ends before the checks, since they read and
    // save files themselves.
    NoDescriptorLeft limit;
    loaded = orven_chat_load(chat, "kavrel/data/ann.txt", &error);
  }
  EXPECT_EQ(loaded, -1);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error, "cannot read the conversation \"kavrel/data/ann.txt\": Too many open files");
  orven_free(error);
  EXPECT_STREQ(orven_chat_get(chat, "name"), "Bob");

  // Bob's predicates never reach Ann's file.
  error = nullptr;
  EXPECT_EQ(orven_chat_save(chat, "kavrel/data/ann.txt", &error), -1);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error,
               "cannot save the conversation to \"kavrel/data/ann.txt\": its last load failed; refused until it loads");
  orven_free(error);
  EXPECT_EQ(read_file("kavrel/data/ann.txt"), ann);
  // Another chat is not concerned; this one saves elsewhere.
  orven_chat* other = orven_chat_new(bot);
  // The bar belongs to one chat and one path: a different chat can save, and so can this one under
  // another name.
  EXPECT_EQ(orven_chat_save(other, "kavrel/data/other.txt", nullptr), 0);
  EXPECT_EQ(orven_chat_save(chat, "kavrel/data/bob.txt", nullptr), 0);

  // Once it loads, it saves.
  EXPECT_EQ(orven_chat_load(chat, "kavrel/data/ann.txt", nullptr), 0);
  EXPECT_STREQ(orven_chat_get(chat, "name"), "Ann");
  orven_chat_set(chat, "mood", "fine");
  EXPECT_EQ(orven_chat_save(chat, "kavrel/data/ann.txt", nullptr), 0);
  // The first line is kept together with its line end and the writer adds one more, so "Ann's
  // reply.\n" is followed by an empty line. "name" has no "*" because the file had none, and
  // "mood" is new and therefore last.
  EXPECT_EQ(read_file("kavrel/data/ann.txt"), "Ann's reply.\n\nname=Ann\nmood=fine\n");
  orven_chat_free(other);
  orven_chat_free(chat);
  orven_bot_close(bot);
}

// An open bot must keep answering from what it opened, even when another process writes new
// compiled files. Templates change place in those files, so a bot that mixed old positions with
// new contents would give wrong or cut replies.
TEST_F(Api, ARecompileLeavesAnOpenBotAnsweringFromTheFilesItOpened) {
  Bot before = bot_named("kavrel", "Kavrel");
  write_bot(before);
  orven_bot* old_bot = open("kavrel");
  ASSERT_TRUE(old_bot);
  orven_chat* old_chat = orven_chat_new(old_bot);
  // The knowledge base changes: new categories in front move every template.
  Bot after = before;
  // Put in front of the old categories, which stay in the source, so both patterns now occur
  // twice. The new bot's "Nobody knows." shows that the first of two equal patterns wins.
  after.categories.insert(after.categories.begin(), {{"WHAT IS MY NAME", "Nobody knows."},
                                                     {"ROCKETS",
                                                      "Rockets are gone; try the rail gun, it hits "
                                                      "from across the whole map."}});
  write_file("kavrel/kb/bot.orv", orv_source(after.categories));
  // The compile tool runs inside the bot folder, where "kavrel/" is cut.
  RunResult r = run_program(bin_path("orven"), {}, dir + "/kavrel");
  ASSERT_EQ(r.exit_status, 0) << r.err;

  orven_bot* new_bot = open("kavrel");
  ASSERT_TRUE(new_bot);
  orven_chat* new_chat = orven_chat_new(new_bot);
  for (const char* input : {"what is my name", "rockets", "who are you", "pick", "say hello", "my name is Ann"}) {
    SCOPED_TRACE(input);
    orven_chat_seed(old_chat, 3);
    std::string old_reply = orven_chat_respond(old_chat, input);
    // "Nobody" and "gone" occur only in the two added templates, so either word in a reply means
    // that new text reached the old bot.
    EXPECT_EQ(old_reply.find("Nobody"), std::string::npos);
    EXPECT_EQ(old_reply.find("gone"), std::string::npos);
    EXPECT_EQ(trimmed(old_reply.c_str()).empty(), false);
  }
  // The last input of the loop told this chat the name Ann, so the answer needs both the old
  // template and the chat's own predicate.
  EXPECT_EQ(trimmed(orven_chat_respond(old_chat, "what is my name")), "You are Ann.");
  EXPECT_EQ(trimmed(orven_chat_respond(old_chat, "rockets")), "Want a rocket?");
  EXPECT_EQ(trimmed(orven_chat_respond(new_chat, "what is my name")), "Nobody knows.");
  orven_chat_free(old_chat);
  orven_chat_free(new_chat);
  orven_bot_close(old_bot);
  orven_bot_close(new_bot);
}

TEST_F(Api, AnOutputThatNamesAnInputIsRefusedAtTheFirstStart) {
  write_bot(bot_named("kavrel", "Kavrel"));
  const std::string settings = read_file("kavrel/data/orven.ini");
  const std::string source = read_file("kavrel/kb/bot.orv");
  // Makes the compiler's output the very file it reads. Without the refusal, compiling would write
  // patterns over the only copy of the source.
  write_file("kavrel/data/orven.ini", settings + "patternfile = kavrel/kb/bot.orv\n");
  std::string reason;
  EXPECT_EQ(open("kavrel", &reason), nullptr);
  EXPECT_EQ(reason,
            "the patternfile \"kavrel/kb/bot.orv\" is also the source file \"kavrel/kb/bot.orv\"; nothing was written");
  EXPECT_EQ(read_file("kavrel/kb/bot.orv"), source);
  // The clash is found before any output is begun: not even the template file, which clashes with
  // nothing, has been made.
  EXPECT_FALSE(path_exists("kavrel/data/templates.txt"));
  // The same through the classic calls.
  EXPECT_EQ(engine_init("kavrel/data/orven.ini"), 1);
  EXPECT_EQ(read_file("kavrel/kb/bot.orv"), source);
}

// Opens the bot in a child process that is killed after ten seconds, so that
// a start that waits fails instead of hanging the test. The reason, or
// "(waited)" when the child had to be killed, or "(opened)".
std::string reason_of_open_in_child(const std::string& settings_path) {
  const std::string out = "open-reason.txt";
  // Clears the result of the previous case. Otherwise a child that ended without writing would be
  // judged by the reason of the case before.
  std::remove(out.c_str());
  pid_t child = fork();
  if (child == 0) {
    // The alarm's signal ends a process that does not handle it, so a child stuck in an open or a
    // read has no exit status, and the parent reports "(waited)".
    alarm(10);
    char* error = nullptr;
    orven_bot* bot = orven_bot_open(settings_path.c_str(), nullptr, nullptr, &error);
    int classic = engine_init(settings_path.c_str());
    FILE* f = std::fopen(out.c_str(), "w");
    // The text is the reason, a bar, and what engine_init returned. Expected texts therefore end
    // in "|1": both ways to start the bot must refuse the same settings.
    std::fprintf(f, "%s|%d", bot ? "(opened)" : error, classic);
    std::fclose(f);
    // Leaves without running the exit handlers or flushing the output buffers copied from the test
    // process, which still needs to do both itself.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "(waited)";
  return read_file(out);
}

// Opening a FIFO for reading normally waits for a writer, and reading an endless device never
// finishes. Each such path must be refused by its kind before it is used, and the child process
// turns a wait into a failure.
TEST_F(Api, FilesNamedByTheSettingsMustBeRegularFiles) {
  write_bot(bot_named("kavrel", "Kavrel"));
  const std::string settings = read_file("kavrel/data/orven.ini");
  std::filesystem::create_directories("kavrel/folder");
  ASSERT_EQ(mkfifo("kavrel/fifo", 0600), 0);
  ASSERT_EQ(mkfifo("kavrel/fifo-with-reader", 0600), 0);
  // Because this end stays open for reading and writing, opening the FIFO elsewhere does not wait,
  // but reading it would, as no data ever comes. The plain FIFO covers a wait in the open, this
  // one a wait in the read.
  int reader = ::open("kavrel/fifo-with-reader", O_RDWR | O_CLOEXEC);  // a FIFO with both ends open
  ASSERT_GE(reader, 0);
  int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  // Binding creates the socket file that one of the cases names. The path must fit the small fixed
  // array in the address, so it is relative, and snprintf is bounded by the array's size.
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "kavrel/socket");
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  orven_bot* compiled = open("kavrel");  // compiled once: the compiled files exist from here on
  ASSERT_TRUE(compiled);
  orven_bot_close(compiled);
  struct Case {
    const char* setting;
    const char* path;
  };
  for (const Case& c :
       {Case{"substitutefile", "kavrel/fifo"}, Case{"substitutefile", "kavrel/fifo-with-reader"},
        Case{"personfile", "/dev/zero"}, Case{"person2file", "kavrel/folder"}, Case{"personffile", "kavrel/socket"},
        Case{"gossipfile", "kavrel/fifo"}, Case{"gossipfile", "kavrel/fifo-with-reader"},
        Case{"logfile", "kavrel/fifo"}, Case{"errorfile", "/dev/null"}, Case{"datafile", "kavrel/folder"},
        Case{"patternfile", "kavrel/folder"}, Case{"templatefile", "kavrel/fifo"}, Case{"druxfile", "kavrel/fifo"},
        Case{"unsortedfile", "kavrel/fifo"}}) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.path);
    // Starts from the saved settings each time, so cases do not pile up and the reason can name
    // only this case's path. Logging is switched on so that the log and error files are in use as
    // well.
    write_file("kavrel/data/orven.ini", settings + c.setting + " = " + c.path + "\nlogging = yes\nlog_error = yes\n");
    EXPECT_EQ(reason_of_open_in_child("kavrel/data/orven.ini"),
              "the setting " + std::string(c.setting) + " names \"" + c.path + "\", which is not a regular file|1");
  }
  // The settings file itself.
  EXPECT_EQ(reason_of_open_in_child("kavrel/fifo"),
            "cannot read the settings file \"kavrel/fifo\": not a regular file|1");
  EXPECT_EQ(reason_of_open_in_child("kavrel/folder"),
            "cannot read the settings file \"kavrel/folder\": not a regular file|1");
  close(listening);
  close(reader);
}

TEST_F(Api, ASubstitutionEntryPastTheLineLimitIsNotRead) {
  Bot bot = bot_named("kavrel", "Kavrel");
  // The same entry twice: behind 20,000 blanks (past the limit: never read)
  // and on a line of its own after a line of 200,000 bytes.
  bot.substitute =
      std::string(20000, ' ') + "' ROCKETS ' ' YES '\n# " + std::string(200000, 'x') + "\n' PICK ' ' WHO ARE YOU '\n";
  write_bot(bot);
  orven_bot* b = open("kavrel");
  ASSERT_TRUE(b);
  orven_chat* chat = orven_chat_new(b);
  // Had the entry behind the 20,000 blanks been read, "rockets" would have become "yes" and the
  // reply "Yes what?".
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "rockets")), "Want a rocket?");
  // "pick" becomes "who are you", which shows that the line of 200,000 bytes ends at its own line
  // feed and does not swallow the entry after it.
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "pick")), "I am Kavrel.");
  orven_chat_free(chat);
  orven_bot_close(b);
}

// Runs `work` with descriptors 1 and 2 pointed at files; returns what was
// written to them.
template <typename Work>
std::string captured_output(Work work) {
  // Text already waiting in the buffers goes out to the real descriptors first; otherwise it would
  // land in the file and be taken for output of `work`.
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  int sink = open("captured.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Both descriptors share one open file and so one write position. Output and error text follow
  // each other instead of overwriting each other.
  dup2(sink, 1);
  dup2(sink, 2);
  work();
  // Flushed while 1 and 2 still point at the file. After the restore, buffered text would go to
  // the test's own output and be missed.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(sink);
  close(saved_out);
  close(saved_err);
  return read_file("captured.txt");
}

// Covers a compile, a reply, a failed save and a failed open, each without a callback or an error
// pointer, so the library has nowhere to report to and must stay silent.
TEST_F(Api, PrintsNothingUnlessGivenAMessageCallback) {
  write_bot(bot_named("kavrel", "Kavrel"));
  Bot broken = bot_named("broken", "X");
  broken.categories.push_back({"HI", "<think>unclosed"});
  write_bot(broken);
  write_file("broken/kb/bot.orv", "<orven>\n<category>\n<pattern>HI</pattern>\n</category>\n</orven>\n");

  std::string out = captured_output([] {
    orven_bot* bot = orven_bot_open("kavrel/data/orven.ini", nullptr, nullptr, nullptr);  // compiles
    orven_chat* chat = orven_chat_new(bot);
    orven_chat_respond(chat, "my name is Ann");
    orven_chat_save(chat, "no/such/folder/x.txt", nullptr);
    orven_chat_free(chat);
    orven_bot_close(bot);
    EXPECT_EQ(orven_bot_open("broken/data/orven.ini", nullptr, nullptr, nullptr), nullptr);
  });
  EXPECT_EQ(out, "");

  // Without this file the next open has to compile again, which is what produces messages to
  // collect.
  std::remove("kavrel/data/patterns.txt");
  std::string messages;
  out = captured_output([&messages] {
    orven_bot* bot = orven_bot_open(
        "kavrel/data/orven.ini",
        [](void* context, const char* message) { *static_cast<std::string*>(context) += message; }, &messages, nullptr);
    orven_bot_close(bot);
  });
  EXPECT_EQ(out, "");
  // Whole lines: the last one ends with its line feed too.
  EXPECT_EQ(messages, std::string(kLoading) + "Adding kavrel/kb/bot.orv...Added.\n" + kSorting + "\n");
}

// The replies of `lines`, each a "player: text" line, with each player's chat
// seeded by the player's number.
using Transcript = std::map<std::string, std::vector<std::string>>;

Transcript play(orven_bot* bot, const std::vector<std::string>& players, int rounds) {
  Transcript replies;
  for (std::size_t p = 0; p < players.size(); ++p) {
    orven_chat* chat = orven_chat_new(bot);
    // The seed follows the player's place in the list, not the name: "ann" and "dee" both get 1.
    // The same list thus gives the same random choices in every run, alone or in a thread.
    orven_chat_seed(chat, static_cast<unsigned>(p + 1));
    for (int round = 0; round < rounds; ++round) {
      const char* lines[] = {"pick", "my name is ", "what is my name", "rockets", "yes", "say it"};
      std::string line = lines[round % 6];
      // Adds the player and the round, for example "my name is ann1" in round 1 and "my name is
      // ann7" in round 7. A predicate that strayed between chats, or an old one, would show in the
      // next reply.
      if (round % 6 == 1) line += players[p] + std::to_string(round);
      replies[players[p]].push_back(orven_chat_respond(chat, line.c_str()));
    }
    orven_chat_free(chat);
  }
  return replies;
}

// The same lines are played first in one thread and then in two on the same bot, and the
// transcripts must be equal. Logging is on, so the threads also share the log file.
TEST_F(Api, TwoThreadsGiveTheRepliesOfOne) {
  Bot logged = bot_named("kavrel", "Kavrel");
  logged.logging = true;
  write_bot(logged);
  orven_bot* bot = open("kavrel");
  ASSERT_TRUE(bot);
  // The two groups have no name in common. The maps are joined with insert, which would silently
  // keep the old entry for a player present in both.
  const std::vector<std::string> first = {"ann", "bob", "cy"}, second = {"dee", "eve", "fay"};
  const int rounds = 60;
  Transcript alone = play(bot, first, rounds);
  Transcript alone_second = play(bot, second, rounds);
  alone.insert(alone_second.begin(), alone_second.end());

  Transcript in_threads, in_second;
  // Each thread fills a transcript of its own, so the test needs no lock; the bot is what they
  // share. The transcripts are read only after both joins.
  std::thread a([&] { in_threads = play(bot, first, rounds); });
  std::thread b([&] { in_second = play(bot, second, rounds); });
  a.join();
  b.join();
  in_threads.insert(in_second.begin(), in_second.end());
  EXPECT_EQ(in_threads, alone);
  // The random elements really draw from each chat's own seed.
  std::set<std::string> picks;
  for (const auto& [player, lines] : alone) picks.insert(lines[0]);
  EXPECT_GT(picks.size(), 1u);
  orven_bot_close(bot);

  // Log entries of both threads never interleave: every entry is whole.
  std::istringstream log(read_file("kavrel/logs/chat.txt"));
  std::string line;
  int entries = 0;
  // An entry takes four lines: the first is read here unchecked, then come one starting with a
  // quote, the "Client: " line and the "Robot: " line. A line from the other thread in between
  // would break this order.
  while (std::getline(log, line)) {
    ASSERT_TRUE(std::getline(log, line));
    ASSERT_EQ(line.rfind("'", 0), 0u) << line;
    ASSERT_TRUE(std::getline(log, line));
    ASSERT_EQ(line.rfind("Client: ", 0), 0u) << line;
    ASSERT_TRUE(std::getline(log, line));
    ASSERT_EQ(line.rfind("Robot: ", 0), 0u) << line;
    ++entries;
  }
  // Two passes, first alone and then in threads, by 6 players with 60 lines each: 720 entries. A
  // lost entry fails here even if all the others are whole.
  EXPECT_EQ(entries, 2 * 6 * rounds);
}

// Two chats saved to one file at once, over and over: the file always holds
// one chat's whole state, and no scratch file is left.
TEST_F(Api, TwoThreadsSavingOneFileNeverMixIt) {
  write_bot(bot_named("kavrel", "Kavrel"));
  orven_bot* bot = open("kavrel");
  ASSERT_TRUE(bot);
  orven_chat* ann = orven_chat_new(bot);
  orven_chat* bob = orven_chat_new(bot);
  ASSERT_TRUE(ann && bob);
  // Names of 3,000 letters, all "a" or all "b", make the two states long and different, so a file
  // put together from parts of both equals neither.
  orven_chat_respond(ann, ("my name is " + std::string(3000, 'a')).c_str());
  orven_chat_respond(bob, ("my name is " + std::string(3000, 'b')).c_str());
  char* error = nullptr;
  ASSERT_EQ(orven_chat_save(ann, "ann.txt", &error), 0);
  ASSERT_EQ(orven_chat_save(bob, "bob.txt", &error), 0);
  const std::string ann_state = read_file("ann.txt"), bob_state = read_file("bob.txt");
  ASSERT_NE(ann_state, bob_state);

  std::atomic<int> failed{0};
  auto save_often = [&](orven_chat* chat) {
    for (int i = 0; i < 200; ++i) {
      char* reason = nullptr;
      if (orven_chat_save(chat, "player.txt", &reason) != 0) ++failed;
      orven_free(reason);
    }
  };
  std::thread a(save_often, ann), b(save_often, bob);
  int mixed = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string now = read_file("player.txt");
    // An empty text is not counted, as this loop may look before the first save has made the file.
    // Anything else must be exactly one of the two states, even while both threads are saving.
    if (!now.empty() && now != ann_state && now != bob_state) ++mixed;
  }
  a.join();
  b.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(mixed, 0);
  const std::string last = read_file("player.txt");
  EXPECT_TRUE(last == ann_state || last == bob_state);
  EXPECT_FALSE(path_exists("player.txt.tmp"));
  orven_chat_free(ann);
  orven_chat_free(bob);
  orven_bot_close(bot);
}

// The commands of <system> elements inherit none of the engine's files.
TEST_F(Api, SystemCommandsSeeNoEngineFiles) {
  Bot logged = bot_named("kavrel", "Kavrel");
  logged.logging = true;
  logged.categories.push_back(
      {"FILES", "<system>for f in /proc/$$/fd/*; do readlink \"$f\"; done > open-files.txt</system>Listed."});
  // The added command makes the shell list its own open descriptors, which are those it inherited.
  // The list goes to a file outside the bot folder, so the list's own name cannot be mistaken for
  // one of the engine's files.
  write_bot(logged);
  orven_bot* bot = open("kavrel");
  orven_chat* chat = orven_chat_new(bot);
  ASSERT_TRUE(chat);
  EXPECT_EQ(trimmed(orven_chat_respond(chat, "files")), "Listed.");
  const std::string listed = read_file("open-files.txt");
  // An empty list would also contain no engine file, so this first makes sure that the command ran
  // and listed something.
  ASSERT_NE(listed, "");
  EXPECT_EQ(listed.find(dir + "/kavrel"), std::string::npos) << listed;
  orven_chat_free(chat);
  orven_bot_close(bot);

  ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
  // Removed so that the second check cannot pass on the list left by the object calls.
  std::remove("open-files.txt");
  EXPECT_EQ(say("files"), "Listed. \n");
  EXPECT_EQ(read_file("open-files.txt").find(dir + "/kavrel"), std::string::npos) << read_file("open-files.txt");
}

// The shared library exports the public calls of the two headers and
// nothing else.
TEST(Exports, SharedLibraryExportsExactlyThePublicCalls) {
  RunResult r = run_program("/bin/sh", {"-c", std::string("nm -D --defined-only '") + ORVEN_SHARED_LIBRARY + "'"}, ".");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  std::set<std::string> exported;
  std::istringstream lines(r.out);
  // nm prints an address, a type letter and a name for each defined symbol, so reading three words
  // at a time yields the names.
  for (std::string address, type, name; lines >> address >> type >> name;) exported.insert(name);
  const std::set<std::string> expected = {
      // <orven/engine.h>
      "engine_init", "engine_shutdown", "file_exists", "error_log_write", "variables_load", "variables_save",
      "last_pattern", "respond", "strip_markup", "typing_pace", "typing_pace_keys", "engine_seed",
      // <orven/orven.h>
      "orven_bot_open", "orven_bot_stale", "orven_bot_compile", "orven_bot_close", "orven_bot_log_error",
      "orven_chat_new", "orven_chat_free", "orven_chat_load", "orven_chat_save", "orven_chat_respond", "orven_chat_get",
      "orven_chat_set", "orven_chat_vars", "orven_chat_last_pattern", "orven_chat_set_trace", "orven_chat_seed",
      "orven_chat_typing_pace", "orven_free", "orven_version", "orven_bot_reload", "orven_bot_check", "orven_chat_dump",
      "orven_chat_restore"};
  // Compared as whole sets, so it fails both ways: for a helper that slips into the exports and
  // for a public call that drops out. A new public call has to be added to the list.
  EXPECT_EQ(exported, expected);
  // Each of them is declared in a public header.
  const std::string headers = read_file(std::string(ORVEN_SOURCE_DIR) + "/include/orven/engine.h") +
                              read_file(std::string(ORVEN_SOURCE_DIR) + "/include/orven/orven.h");
  // The "(" ends the name: orven_chat_set is not found merely because orven_chat_set_trace is
  // declared.
  for (const std::string& name : expected) EXPECT_NE(headers.find(name + "("), std::string::npos) << name;
}

}  // namespace
}  // namespace orven::test
