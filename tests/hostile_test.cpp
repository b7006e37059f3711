// Hostile input: texts, files and paths at and past every limit, garbage,
// files in every shape (empty, without a final line end, with Windows line
// ends), evaluations that would never end, and variable files saved while the
// process is killed. Whatever comes in, the engine answers with a reply that
// ends with a line feed and holds at most 16383 characters, and no
// conversation is lost.
#include <orven/engine.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/normalize.h"
#include "engine/classic.h"
#include "engine/evaluator.h"
#include "engine/predicates.h"
#include "engine/substitutions.h"
#include "tests/bot_settings.h"
#include "tests/support.h"
#include "text/files.h"
#include "text/settings.h"
#include "text/strings.h"

namespace orven {
namespace {

using test::read_file;
using test::write_file;

constexpr const char* kSettings = "kavrel/data/orven.ini";
constexpr std::string_view kLimitReply = "I'm not sure how to respond to that.";

struct BotFiles {
  std::string settings = test::bot_settings("kavrel", {{"datafile", "kavrel/data/bot.txt"},
                                                       {"substitutefile", "kavrel/subst/substitute.txt"},
                                                       {"personfile", "kavrel/subst/person.txt"},
                                                       {"person2file", "kavrel/subst/person2.txt"},
                                                       {"personffile", "kavrel/subst/personf.txt"},
                                                       {"logfile", "kavrel/logs/chat.log"},
                                                       {"errorfile", "kavrel/logs/errors.log"},
                                                       {"gossipfile", "kavrel/logs/gossip.txt"},
                                                       {"logging", "no"},
                                                       {"log_error", "yes"}});
  std::string sources = "kavrel/kb/main.orv\n";
  std::string data = "\nbotname=Hostile\nname=*Rookie\ntopic=*games\n";
  std::string kb =
      "<orven>\n"
      "<category>\n<pattern>HELLO</pattern>\n<template>Hi, <getname/>.</template>\n</category>\n"
      "<category>\n<pattern>LOOP</pattern>\n<template><srai>LOOP</srai></template>\n</category>\n"
      "<category>\n<pattern>PING</pattern>\n<template><srai>PONG</srai></template>\n</category>\n"
      "<category>\n<pattern>PONG</pattern>\n<template><srai>PING</srai></template>\n</category>\n"
      "<category>\n<pattern>DEEP</pattern>\n<template><think><srai>DEEP</srai></think>Done.</template>\n"
      "</category>\n"
      "<category>\n<pattern>ECHO *</pattern>\n<template><star/><star/><star/></template>\n</category>\n"
      "<category>\n<pattern>REMEMBER *</pattern>\n<template>"
      "<think><setvar name=\"memo\"><star/></setvar></think>Noted.</template>\n</category>\n"
      "<category>\n<pattern>WHAT DID I SAY</pattern>\n<template>You said <get_memo/>.</template>\n</category>\n"
      "<category>\n<pattern>SWAP *</pattern>\n<template><person/></template>\n</category>\n"
      "<category>\n<pattern>*</pattern>\n<template>I see.</template>\n</category>\n"
      "</orven>\n";
  std::string substitute = "' U ' ' YOU '\n' DONT ' ' DO NOT '\n";
  std::string person = "' I ' ' YOU '\n' ME ' ' YOU '\n";

  void write(const std::string& root = "kavrel", bool crlf = false, bool final_line_end = true) const {
    auto shape = [&](std::string text) {
      if (!final_line_end && !text.empty() && text.back() == '\n') text.pop_back();
      if (crlf) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        text = out;
      }
      return text;
    };
    write_file(root + "/data/orven.ini", shape(settings));
    write_file(root + "/data/sources.txt", shape(sources));
    write_file(root + "/data/bot.txt", shape(data));
    write_file(root + "/kb/main.orv", shape(kb));
    write_file(root + "/subst/substitute.txt", shape(substitute));
    write_file(root + "/subst/person.txt", shape(person));
    write_file(root + "/subst/person2.txt", "");
    write_file(root + "/subst/personf.txt", "");
    std::filesystem::create_directories(root + "/logs");
  }
};

// Starts the bot and loads a fresh conversation.
class HostileTest : public test::ScratchDir {
 protected:
  void TearDown() override {
    engine_shutdown();
    ScratchDir::TearDown();
  }

  void start(const BotFiles& files = BotFiles()) {
    files.write();
    ASSERT_EQ(engine_init(kSettings), 0);
    engine_seed(7);
    variables_load("kavrel/data/player.txt");
  }

  // Every reply, whatever the input: a line feed at its end, the text limit.
  static std::string checked(const char* reply) {
    std::string r = reply;
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(r.empty() ? '\0' : r.back(), '\n');
    EXPECT_LE(r.size(), kTextMax);
    return r;
  }

  static std::string repeat(std::string_view piece, std::size_t length) {
    std::string out;
    while (out.size() < length) out += piece;
    out.resize(length);
    return out;
  }
};

// --- inputs at and past the text limit ---------------------------------------

TEST_F(HostileTest, InputsAtAndPastTheTextLimitGiveTheSameReplies) {
  start();
  struct Case {
    std::string input;
    std::string reply;
  };
  // The input is cut at 16381 characters: blanks after a word change nothing,
  // and a long word is still a sentence that the catch-all answers.
  const Case cases[] = {
      {"", "\n"},
      {"hello", "Hi, Rookie. \n"},
      {"hello" + std::string(16376, ' '), "Hi, Rookie. \n"},  // 16381 characters
      {"hello" + std::string(16377, ' '), "Hi, Rookie. \n"},  // 16382
      {"hello" + std::string(16378, ' '), "Hi, Rookie. \n"},  // 16383
      {"hello" + std::string(16379, ' '), "Hi, Rookie. \n"},  // 16384
      {"hello" + std::string(1000000, ' '), "Hi, Rookie. \n"},
      {std::string(16383, 'a'), "I see. \n"},
      {std::string(1000000, 'a'), "I see. \n"},
      {std::string(16383, '.'), "\n"},
      {std::string(100000, ' '), "\n"},
      {std::string(100000, '\n'), "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input of " + std::to_string(c.input.size()) + " characters");
    EXPECT_EQ(checked(respond(c.input.c_str())), c.reply);
  }
}

TEST_F(HostileTest, ARepliesPastTheTextLimitAreCutToIt) {
  start();
  // Three copies of a 6000-letter wildcard: the evaluation stops at the text
  // limit, and the reply keeps 16382 characters and its line feed.
  std::string reply = checked(respond(("echo " + std::string(6000, 'x')).c_str()));
  EXPECT_EQ(reply, "X" + std::string(16381, 'x') + "\n");
}

TEST_F(HostileTest, ALongValueNeverCutsTheTemplateTextBehindIt) {
  // Each value is long enough that two of them pass the text limit: the
  // second is shortened, and the template's own "]" (or "</system>Done.")
  // behind it stays.
  BotFiles files;
  replace_first(files.kb, "</orven>\n",
                "<category>\n<pattern>LONG *</pattern>\n<template>[<star/><star/>]</template>\n</category>\n"
                "<category>\n<pattern>TWICE</pattern>\n<template>[<that/><that/>]</template>\n</category>\n"
                "<category>\n<pattern>BIG</pattern>\n<template>[<getvar name=\"big\"/><getvar name=\"big\"/>]"
                "</template>\n</category>\n"
                "<category>\n<pattern>ASK *</pattern>\n<template>[<srai>LONG <star/></srai>]</template>\n"
                "</category>\n"
                "<category>\n<pattern>TURN *</pattern>\n<template>[<person><star/> <star/></person>]</template>\n"
                "</category>\n"
                "<category>\n<pattern>RUN *</pattern>\n<template><system>true <star/> <star/></system>Done."
                "</template>\n</category>\n</orven>\n");
  start(files);
  write_file("big.txt", "\nbig=" + std::string(12000, 'b') + "\n");
  variables_load("big.txt");
  const std::string q(9000, 'q');
  // The evaluated text is the previous reply: the limit whole, its "]" last.
  EXPECT_EQ(checked(respond(("long " + q).c_str())).size(), kTextMax);
  EXPECT_EQ(classic_conversation().that_text, "[" + std::string(kTextMax - 2, 'q') + "]");
  for (const std::string& input : {std::string("twice"), std::string("big"), "ask " + q, "turn " + q}) {
    SCOPED_TRACE(input.substr(0, 10));
    checked(respond(input.c_str()));
    const std::string& text = classic_conversation().that_text;
    EXPECT_GT(text.size(), 12000u);
    EXPECT_LE(text.size(), kTextMax);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
  }
  // The command's text never becomes the reply.
  EXPECT_EQ(checked(respond(("run " + q).c_str())), "Done. \n");
}

TEST_F(HostileTest, ThousandsOfSentencesStayWithinTheLimits) {
  start();
  // 9 evaluations an input, then the limit text for every further sentence.
  std::string reply = checked(respond(repeat("hello. ", 1000000).c_str()));
  // The joined replies, each followed by two blanks, are cut to 16382
  // characters and get the line feed; the casing leaves one blank of each run.
  std::string joined;
  for (int i = 0; i < 9; ++i) joined += "Hi, Rookie.  ";
  while (joined.size() < kTextMax) joined += std::string(kLimitReply) + "  ";
  joined.resize(kTextMax - 1);
  joined += '\n';
  std::string expected;
  for (char c : joined)
    if (c != ' ' || expected.empty() || expected.back() != ' ') expected += c;
  EXPECT_EQ(reply, expected);
  // The next input starts counting afresh.
  EXPECT_EQ(checked(respond("hello")), "Hi, Rookie. \n");
}

TEST_F(HostileTest, SentencesPastTheEvaluationLimitAreNotMatched) {
  // Once an input has used its nine evaluations, every further sentence gives
  // the limit text without a scan: also one that matches nothing, and
  // last_pattern keeps the last pattern a scan actually chose.
  BotFiles no_catch_all;
  replace_first(no_catch_all.kb, "<category>\n<pattern>*</pattern>\n<template>I see.</template>\n</category>\n", "");
  struct Case {
    const char* name;
    const BotFiles* files;
    std::string input;
    std::vector<std::string> replies;  // of the sentences, in order
    const char* last_pattern;
  };
  const std::string hello = "Hi, Rookie.";
  const std::string limit(kLimitReply);
  const BotFiles with_catch_all;
  const std::vector<std::string> nine_hellos(9, hello);
  auto then = [](std::vector<std::string> v, const std::vector<std::string>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const Case cases[] = {
      {"AMatchingSentence", &with_catch_all, repeat("hello. ", 63) + "swap me.", then(nine_hellos, {limit}), "HELLO"},
      {"ASentenceThatMatchesNothing", &no_catch_all, repeat("hello. ", 63) + "nothing matches this.",
       then(nine_hellos, {limit}), "HELLO"},
      {"AfterAnEndlessSrai", &with_catch_all, "loop. hello. hello.", {limit, limit, limit}, "LOOP"},
      {"WithinTheLimit", &no_catch_all, repeat("hello. ", 56) + "nothing matches this.",
       then(std::vector<std::string>(8, hello), {""}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("kavrel/data/patterns.txt");  // compiled anew from these files
    start(*c.files);
    std::string joined;
    for (const std::string& r : c.replies) joined += r + "  ";
    std::string expected;  // one blank of each run, then the line feed
    for (char ch : joined)
      if (ch != ' ' || expected.empty() || expected.back() != ' ') expected += ch;
    EXPECT_EQ(checked(respond(c.input.c_str())), expected + "\n");
    EXPECT_STREQ(last_pattern(), c.last_pattern);
    engine_shutdown();
  }
}

TEST_F(HostileTest, TheLogOfOneInputIsBoundedAndSaysWhatItLeftOut) {
  BotFiles files;
  replace_first(files.settings, "logging=no", "logging=yes");
  start(files);
  checked(respond(repeat("hello.", 12000).c_str()));  // 2000 sentences
  std::string log = read_file("kavrel/logs/chat.log");
  EXPECT_LE(log.size(), 64u * 1024u);
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < log.size();) {
    std::size_t end = log.find('\n', pos);
    ASSERT_NE(end, npos);
    lines.push_back(log.substr(pos, end - pos));
    pos = end + 1;
  }
  // Whole entries of four lines (time, predicates, client, robot), then the
  // note: the time and how many sentences were left out.
  ASSERT_EQ(lines.size() % 4, 2u);
  const std::size_t entries = lines.size() / 4;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    EXPECT_EQ(lines[4 * i + 2], "Client: HELLO");
    ASSERT_EQ(lines[4 * i + 3].compare(0, 7, "Robot: "), 0);
    longest = std::max(longest, lines[4 * i + 3].size() - 7);
  }
  EXPECT_GE(entries, 9u);  // every sentence that was evaluated
  EXPECT_LE(longest, kTextMax - 1);
  EXPECT_EQ(lines[lines.size() - 2], lines[0]);  // the time of the input
  const std::string note = lines.back();
  ASSERT_EQ(note.compare(0, 5, "Log: "), 0) << note;
  const std::size_t left_out = std::stoul(note.substr(5));
  EXPECT_EQ(note, "Log: " + std::to_string(left_out) + " more sentences of this input left out");
  EXPECT_EQ(entries + left_out, 2000u);

  // The next input has a bound of its own; a short one logs as ever.
  checked(respond("hello. hello."));
  std::string more = read_file("kavrel/logs/chat.log").substr(log.size());
  EXPECT_EQ(std::count(more.begin(), more.end(), '\n'), 8);
  EXPECT_EQ(more.find("Log: "), npos);
}

// While it lives, no file of the process may grow past `bytes`: a write past
// it fails with "File too large" (the signal that would end the process is
// ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST_F(HostileTest, ALogOrGossipFileThatCannotGrowIsToldOnceAndRepliesGoOn) {
  BotFiles files;
  replace_first(files.settings, "logging=no", "logging=yes");
  replace_first(
      files.kb, "</orven>",
      "<category>\n<pattern>PSST *</pattern>\n<template><think><gossip><star/></gossip></think>Heard.</template>\n"
      "</category>\n</orven>");
  // The log and the gossip file are already as large as the limit will be.
  constexpr std::size_t kFull = 8192;
  const std::string old_log(kFull, 'L'), old_gossip(kFull, 'G');
  write_file("kavrel/logs/chat.log", old_log);
  write_file("kavrel/logs/gossip.txt", old_gossip);
  start(files);
  {
    FileSizeLimit limit(kFull);
    for (const auto& [input, reply] : std::vector<std::pair<const char*, const char*>>{{"hello", "Hi, Rookie. \n"},
                                                                                       {"psst one", "Heard. \n"},
                                                                                       {"hello", "Hi, Rookie. \n"},
                                                                                       {"psst two", "Heard. \n"}})
      EXPECT_EQ(checked(respond(input)), reply) << input;
  }
  EXPECT_EQ(read_file("kavrel/logs/errors.log"),
            "Error writing logfile: File too large\nError writing gossipfile: File too large\n");
  EXPECT_EQ(read_file("kavrel/logs/chat.log"), old_log);
  EXPECT_EQ(read_file("kavrel/logs/gossip.txt"), old_gossip);

  // Once the files can grow again, the next entries are written, and a new
  // failure after that is told again.
  EXPECT_EQ(checked(respond("psst three")), "Heard. \n");
  EXPECT_EQ(read_file("kavrel/logs/gossip.txt").substr(kFull), "three\n");
  const std::string log = read_file("kavrel/logs/chat.log");
  ASSERT_GT(log.size(), kFull);
  // Only this input's entry: an entry that could not be written is not
  // written late, in the wrong place.
  const std::string entry = log.substr(kFull);
  EXPECT_EQ(entry.substr(entry.find("\nClient: ") + 1), "Client: PSST THREE\nRobot: Heard.\n") << entry;
  {
    FileSizeLimit limit(log.size());
    checked(respond("hello"));
  }
  EXPECT_EQ(read_file("kavrel/logs/errors.log"),
            "Error writing logfile: File too large\nError writing gossipfile: File too large\n"
            "Error writing logfile: File too large\n");
}

TEST_F(HostileTest, BinaryBytesAndGarbageAlwaysGetAReply) {
  start();
  std::string every_byte;
  for (int i = 0; i < 20000; ++i) every_byte += static_cast<char>(1 + i % 255);
  checked(respond(every_byte.c_str()));
  std::mt19937 generator(20261215);
  for (int n = 0; n < 200; ++n) {
    std::size_t length = generator() % (n < 190 ? 300 : 40000);
    std::string garbage;
    for (std::size_t i = 0; i < length; ++i) garbage += static_cast<char>(1 + generator() % 255);
    checked(respond(garbage.c_str()));
  }
  // The conversation still works afterwards.
  EXPECT_EQ(checked(respond("hello")), "Hi, Rookie. \n");
}

TEST_F(HostileTest, ANulByteInATemplateOrValueNeverCutsTheReply) {
  BotFiles files;
  using namespace std::string_literals;
  replace_first(files.kb, "</orven>",
                "<category>\n<pattern>NUL</pattern>\n<template>Before\0after <get_memo/>.</template>\n"
                "</category>\n</orven>"s);
  files.data += "memo=in\0side\n"s;
  start(files);
  // The whole reply is the C text: no byte after a NUL is lost, the line end
  // included.
  EXPECT_EQ(checked(respond("nul")), "Beforeafter inside. \n");
}

// --- evaluations that would never end ----------------------------------------

TEST_F(HostileTest, SraiChainsEndAtTheEvaluationLimit) {
  start();
  const char* inputs[] = {"loop", "ping", "pong"};
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(checked(respond(input)), std::string(kLimitReply) + " \n");
  }
  // A chain hidden in <think> ends too, and the template's own text stays.
  EXPECT_EQ(checked(respond("deep")), "Done. \n");
  EXPECT_EQ(checked(respond("hello")), "Hi, Rookie. \n");
}

TEST_F(HostileTest, ValuesHoldingTheirOwnElementEnd) {
  start();
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"previous reply holding <that/>", [] { classic_conversation().that_text = "<that/>"; }, "[<that/>]", "[]"},
      {"wildcard holding <star/>", [] { classic_conversation().star_text = "<star/>"; }, "[<star/>]", "[]"},
      {"predicate holding its own getvar",
       [] { predicate_set(classic_conversation(), "self", "<getvar name=\"self\"/>"); }, "[<getvar name=\"self\"/>]",
       "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    classic_conversation().template_count = 0;
    std::string text = c.text;
    eval_template(classic_conversation(), text);
    EXPECT_EQ(text, c.result);
  }
}

TEST_F(HostileTest, RandomElementsChooseAmongTheirFirst200Items) {
  start();
  for (int items : {200, 201, 1000}) {
    std::string element = "<random>";
    for (int i = 1; i <= items; ++i) element += "<li>" + std::to_string(i) + "</li>";
    element += "</random>";
    int highest = 0;
    for (unsigned seed = 0; seed < 2000; ++seed) {
      engine_seed(seed);
      std::string text = element;
      expand_random(classic_conversation().random, text);
      int chosen = std::stoi(text);
      ASSERT_GE(chosen, 1);
      highest = std::max(highest, chosen);
    }
    SCOPED_TRACE(items);
    EXPECT_EQ(highest, 200);
  }
}

// --- names and values at and past their limits -------------------------------

TEST_F(HostileTest, ElementNamesPast39CharactersReadAndSetNothing) {
  start();
  struct Case {
    std::size_t length;
    bool readable;
  };
  for (const Case c : {Case{1, true}, Case{39, true}, Case{40, false}, Case{41, false}, Case{5000, false}}) {
    SCOPED_TRACE(c.length);
    std::string name(c.length, 'n');
    predicate_set(classic_conversation(), name, "value");
    classic_conversation().template_count = 0;
    std::string get = "[<getvar name=\"" + name + "\"/>]";
    eval_template(classic_conversation(), get);
    EXPECT_EQ(get, c.readable ? "[value]" : "[]");

    // A set under a name past the limit leaves its content and sets nothing.
    classic_conversation().template_count = 0;
    std::string set = "[<setvar name=\"" + name + "\">new</setvar>]";
    eval_template(classic_conversation(), set);
    EXPECT_EQ(set, c.readable ? "[" + name + "]" : "[new]");
    EXPECT_EQ(predicate_find(classic_conversation().predicate_table, name)->value(), c.readable ? "new" : "value");
  }
  // predicate_get itself answers names of up to 40 characters.
  EXPECT_TRUE(predicate_get(classic_conversation(), std::string(40, 'n')).has_value());
  EXPECT_FALSE(predicate_get(classic_conversation(), std::string(41, 'n')).has_value());
}

TEST_F(HostileTest, SetvarContentIsCutAt511Characters) {
  start();
  for (std::size_t length : {511u, 512u, 5000u, 16000u}) {
    SCOPED_TRACE(length);
    std::string content = repeat("abcdefg", length);
    classic_conversation().template_count = 0;
    std::string text = "<setvar name=\"memo\">" + content + "</setvar>";
    eval_template(classic_conversation(), text);
    EXPECT_EQ(text, "memo");
    EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "memo")->value(), content.substr(0, 511));
  }
  // Through a conversation: the wildcard of a long input.
  std::string said(3000, 'w');
  checked(respond(("remember " + said).c_str()));
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "memo")->value(), std::string(511, 'w'));
  EXPECT_EQ(checked(respond("what did i say")), "You said " + std::string(511, 'w') + ". \n");
}

TEST_F(HostileTest, DefaultsPast512CharactersCreateNothing) {
  start();
  EXPECT_TRUE(predicate_get(classic_conversation(), "d512", std::string(512, 'd')).has_value());
  EXPECT_NE(predicate_find(classic_conversation().predicate_table, "d512"), nullptr);
  EXPECT_FALSE(predicate_get(classic_conversation(), "d513", std::string(513, 'd')).has_value());
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "d513"), nullptr);
}

TEST_F(HostileTest, ASetvarWhoseNameRunsPastItsClosingTagIsNoElement) {
  start();
  // The name's closing quote stands behind "</setvar>": the start of the tag
  // goes and nothing is set (this once wrote past the end of the text).
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"<setvar name=\"a></setvar>xxxx\"", " name=\"a></setvar>xxxx\""},
      {"<setvar name=\"a>b</setvar>\"<setvar name=\"c\">d</setvar>", " name=\"a>b</setvar>\"c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    classic_conversation().template_count = 0;
    std::string text = c.text;
    eval_template(classic_conversation(), text);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "a"), nullptr);
  }
}

// --- substitution entries ------------------------------------------------------

TEST_F(HostileTest, SubstitutionEntriesThatNeverStopAreBounded) {
  struct Case {
    const char* entries;
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {"'' 'X'\n", "a b", "A B "},                          // empty search text: skipped
      {"'B' 'B'\n", "b", "B "},                             // replaces itself 16384 times
      {"'A' 'AA'\n", "a", std::string(16381, 'A') + " "},   // grows to the text limit
      {"'X' 'YX'\n", "x", std::string(16380, 'Y') + "X "},  // grows in front of itself
      {"' ' '  '\n", "", std::string(16382, ' ')},          // blanks that double
      {"'A' 'AA'\n'A' 'B'\n", std::string(20000, 'a'), std::string(16381, 'B') + " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    write_file("subst.txt", c.entries);
    SubstitutionFile file;
    ASSERT_TRUE(file.open("subst.txt"));
    std::string text = c.text;
    file.apply(text);
    EXPECT_EQ(text, c.result);
  }
}

TEST_F(HostileTest, ASubstituteFileThatNeverStopsStillGivesReplies) {
  BotFiles files;
  files.substitute = "'E' 'EE'\n'L' 'LL'\n'' 'Y'\n' ' '  '\n";
  start(files);
  checked(respond("hello"));
  checked(respond(std::string(20000, 'e').c_str()));
  files.person = "'I' 'II'\n";
  files.write();
  ASSERT_EQ(engine_init(kSettings), 0);
  std::string reply = checked(respond(("swap " + std::string(100, 'i')).c_str()));
  EXPECT_EQ(reply.size(), kTextMax);
}

// --- paths ---------------------------------------------------------------------

// A relative path of exactly `length` characters to a file, made of nested
// folders so that no single name passes the file system's limit.
std::string nested_path(std::size_t length, const std::string& file_name) {
  std::string path;
  std::size_t room = length - file_name.size();  // for the folder names and their slashes
  while (room > 0) {
    std::size_t part = std::min<std::size_t>(room - 1, 200);
    path += std::string(part, 'p') + "/";
    room -= part + 1;
  }
  return path + file_name;
}

TEST_F(HostileTest, LongPathsWorkUpToTheSystemsLimitAndFailCleanlyPastIt) {
  BotFiles files;
  files.write();
  for (std::size_t length : {255u, 256u, 1000u, 4000u}) {
    SCOPED_TRACE(length);
    std::string settings_path = nested_path(length, "orven.ini");
    ASSERT_EQ(settings_path.size(), length);
    write_file(settings_path, files.settings);
    ASSERT_EQ(engine_init(settings_path.c_str()), 0);
    std::string var_path = nested_path(length, "player.txt");
    std::filesystem::create_directories(std::filesystem::path(var_path).parent_path());
    variables_load(var_path.c_str());
    EXPECT_TRUE(test::path_exists(var_path));
    checked(respond("remember long paths"));
    variables_save(var_path.c_str());
    EXPECT_NE(read_file(var_path).find("memo=long paths\n"), npos);
    engine_shutdown();
  }
  // Past the system's path limit nothing opens: the start fails, saves fail
  // with the message in the error file, and nothing breaks.
  std::string too_long(5000, 'q');
  EXPECT_EQ(engine_init(too_long.c_str()), 1);
  EXPECT_STREQ(respond("hello"), "");
  ASSERT_EQ(engine_init(kSettings), 0);
  variables_save(too_long.c_str());
  checked(respond("hello"));
  engine_shutdown();
  EXPECT_EQ(read_file("kavrel/logs/errors.log"), "Error opening varfile\n");
}

TEST_F(HostileTest, SettingsNamingFilesThatCannotBeOpenedFailOrDoWithout) {
  BotFiles files;
  files.write();
  std::string too_long(5000, 'f');
  ASSERT_EQ(engine_init(kSettings), 0);  // compiles the knowledge base
  engine_shutdown();
  // With the knowledge base compiled, every other file is optional.
  for (const char* key :
       {"druxfile", "substitutefile", "personfile", "datafile", "logfile", "gossipfile", "errorfile"}) {
    SCOPED_TRACE(key);
    std::string settings = files.settings + key + "=" + too_long + "\nlogging=yes\n";
    write_file(kSettings, settings);
    ASSERT_EQ(engine_init(kSettings), 0);
    checked(respond("hello"));
    variables_load("kavrel/data/someone.txt");
    checked(respond("swap i"));
    engine_shutdown();
  }
  // Without compiled files and without a source list there is no knowledge base.
  std::filesystem::remove("kavrel/data/patterns.txt");
  write_file(kSettings, files.settings + "druxfile=" + too_long + "\n");
  EXPECT_EQ(engine_init(kSettings), 1);
}

// --- files in every shape ------------------------------------------------------

TEST_F(HostileTest, EmptyFilesAreHandled) {
  struct Case {
    const char* name;
    std::function<void(BotFiles&)> empty;
    std::vector<std::pair<const char*, std::string>> talk;
  };
  const Case cases[] = {
      {"source list", [](BotFiles& f) { f.sources.clear(); }, {{"hello", " \n"}}},
      {"source file", [](BotFiles& f) { f.kb.clear(); }, {{"hello", " \n"}}},
      // No name: the blank in front of the "." goes.
      {"data file", [](BotFiles& f) { f.data.clear(); }, {{"hello", "Hi,. \n"}}},
      {"substitute file", [](BotFiles& f) { f.substitute.clear(); }, {{"hello", "Hi, Rookie. \n"}}},
      {"person file", [](BotFiles& f) { f.person.clear(); }, {{"swap i like me", "I like me \n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("kavrel");
    BotFiles files;
    c.empty(files);
    start(files);
    for (const auto& [input, reply] : c.talk) EXPECT_EQ(checked(respond(input)), reply);
    engine_shutdown();
  }
  // An empty settings file names no knowledge base.
  std::filesystem::remove_all("kavrel");
  BotFiles files;
  files.settings.clear();
  files.write();
  EXPECT_EQ(engine_init(kSettings), 1);
  // An empty variable file: no previous reply, no predicates beyond the table's.
  start();
  write_file("empty.txt", "");
  variables_load("empty.txt");
  EXPECT_EQ(classic_conversation().that_text, "");
  EXPECT_EQ(checked(respond("hello")), "Hi, Rookie. \n");
}

// The replies to a fixed script, for comparing bots whose files differ in form.
std::vector<std::string> talk_script() {
  std::vector<std::string> replies;
  for (const char* input : {"hello", "U dont say", "remember the rockets", "what did i say", "swap i like me",
                            "echo abc", "loop", "hello. echo x. what did i say?"})
    replies.push_back(respond(input));
  return replies;
}

TEST_F(HostileTest, FilesWithWindowsLineEndsOrNoFinalLineEndBehaveAlike) {
  BotFiles files;
  files.write("kavrel", false, true);
  ASSERT_EQ(engine_init(kSettings), 0);
  engine_seed(7);
  variables_load("kavrel/data/player.txt");
  std::vector<std::string> expected = talk_script();
  std::string patterns = read_file("kavrel/data/patterns.txt");
  std::string templates = read_file("kavrel/data/templates.txt");
  engine_shutdown();
  ASSERT_EQ(expected[0], "Hi, Rookie. \n");

  struct Shape {
    bool crlf;
    bool final_line_end;
  };
  for (const Shape s : {Shape{true, true}, Shape{false, false}, Shape{true, false}}) {
    SCOPED_TRACE(std::string(s.crlf ? "CRLF" : "LF") + (s.final_line_end ? "" : ", no final line end"));
    std::filesystem::remove_all("kavrel");
    files.write("kavrel", s.crlf, s.final_line_end);
    ASSERT_EQ(engine_init(kSettings), 0);
    engine_seed(7);
    variables_load("kavrel/data/player.txt");
    EXPECT_EQ(read_file("kavrel/data/patterns.txt"), patterns);
    EXPECT_EQ(read_file("kavrel/data/templates.txt"), templates);
    EXPECT_EQ(talk_script(), expected);
    engine_shutdown();
  }
}

TEST_F(HostileTest, GarbageFilesNeverBreakTheEngine) {
  std::mt19937 generator(77);
  auto garbage = [&](std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(generator() % 256);
    return text;
  };
  int started = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove_all("kavrel");
    BotFiles files;
    files.kb = round % 2 ? files.kb + garbage(3000) : garbage(3000);
    files.substitute = garbage(2000);
    files.person = garbage(2000);
    files.data = garbage(2000);
    files.write();
    if (round % 5 == 4) write_file(kSettings, garbage(1000));
    if (engine_init(kSettings) != 0) continue;
    ++started;
    variables_load("kavrel/data/player.txt");
    const std::string said = garbage(500);
    for (const char* input : {"hello", "swap i", "echo x", "remember y", said.c_str()}) checked(respond(input));
    variables_save("kavrel/data/player.txt");
    variables_load("kavrel/data/player.txt");
    checked(respond("hello"));
    engine_shutdown();
  }
  // Garbage behind a whole knowledge base does not always stop the compile.
  EXPECT_GT(started, 0);
}

TEST_F(HostileTest, VariableFilesWithLongAndOddLinesLoadAndSaveWithinTheLimit) {
  start();
  std::string long_value = repeat("value ", 20000);
  std::string file = std::string(20000, 'T') + "\n" + std::string(1000, 'k') + "=" + long_value + "\n" +
                     "=empty name\nno equals sign\n\n   \nbinary=\x01\x02\x7f\xff\n";
  write_file("odd.txt", file);
  classic_conversation().predicate_table.clear();
  variables_load("odd.txt");
  // Line 1 keeps the text limit with its line end; every other line is cut at
  // the limit, the rest of it skipped.
  EXPECT_EQ(classic_conversation().that_text, std::string(kTextMax - 1, 'T') + "\n");
  std::string kept_value = long_value.substr(0, kTextMax - 1001);
  trim(kept_value);
  ASSERT_NE(predicate_find(classic_conversation().predicate_table, std::string(1000, 'k')), nullptr);
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, std::string(1000, 'k'))->value(), kept_value);
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "")->value(), "empty name");
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "binary")->value(), "\x01\x02\x7f\xff");
  EXPECT_EQ(classic_conversation().predicate_table.size(), 3u);

  variables_save("saved.txt");
  std::string saved = read_file("saved.txt");
  EXPECT_EQ(saved, std::string(kTextMax - 1, 'T') + "\n\n" + std::string(1000, 'k') + "=" + kept_value +
                       "\n=empty name\nbinary=\x01\x02\x7f\xff\n");
  classic_conversation().predicate_table.clear();
  variables_load("saved.txt");
  variables_save("saved.txt");
  EXPECT_EQ(read_file("saved.txt"), saved);
}

// --- a player who names predicates ------------------------------------------------

TEST_F(HostileTest, APlayerCannotGrowTheConversationPastThePredicateLimit) {
  BotFiles files;
  files.kb =
      "<orven>\n"
      "<category>\n<pattern>CALL ME *</pattern>\n<template><setvar name=\"<star/>\">yes</setvar>, noted."
      "</template>\n</category>\n"
      "<category>\n<pattern>*</pattern>\n<template>I see.</template>\n</category>\n"
      "</orven>\n";
  start(files);
  // The data file seeds three predicates; a load brings the rest but two.
  const std::size_t seeded = classic_conversation().predicate_table.size();
  std::string file = "\n";
  for (std::size_t i = seeded; i + 2 < kTemplatePredicateMax; ++i)
    file.append("p").append(std::to_string(i)).append("=v\n");
  write_file("more.txt", file);
  variables_load("more.txt");
  for (int i = 0; i < 50; ++i) {
    const std::string number = std::to_string(i);
    EXPECT_EQ(checked(respond(std::string("call me w").append(number).c_str())),
              std::string("W").append(number).append(", noted. \n"));
  }
  EXPECT_EQ(checked(respond("call me p10")), "P10, noted. \n");
  EXPECT_EQ(classic_conversation().predicate_table.size(), kTemplatePredicateMax);
  EXPECT_NE(predicate_find(classic_conversation().predicate_table, "w1"), nullptr);
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "w2"), nullptr);
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "p10")->value(), "yes");
  const std::string errors = read_file("kavrel/logs/errors.log");
  EXPECT_EQ(errors.find("Too many predicates"), errors.rfind("Too many predicates")) << errors;
  EXPECT_NE(errors.find("Too many predicates: this conversation holds 4096, so a template creates no more\n"),
            std::string::npos)
      << errors;
}

// --- a save killed at any moment -------------------------------------------------

TEST_F(HostileTest, AVariableFileSavedWhileTheProcessIsKilledIsAlwaysWhole) {
  start();
  // Two states of one conversation that differ in every line, large enough
  // (about 100 KB) that a save takes a while.
  constexpr int kCount = 200;
  auto set_state = [](char fill) {
    classic_conversation().that_text = std::string(100, fill);
    for (int i = 0; i < kCount; ++i) {
      std::string name = std::to_string(10000 + i);
      name.insert(name.begin(), 'p');
      predicate_set(classic_conversation(), name, std::string(500, fill));
    }
  };
  set_state('b');
  variables_save("state-b.txt");
  PredicateTable other_table = copy_predicates(classic_conversation().predicate_table);
  std::string other_that = classic_conversation().that_text;
  set_state('a');
  variables_save("state-a.txt");
  const std::string state_a = read_file("state-a.txt"), state_b = read_file("state-b.txt");
  ASSERT_NE(state_a, state_b);
  variables_save("player.txt");

  std::mt19937 generator(4242);
  int kills = 0, mixed = 0, new_state = 0, inside_a_save = 0;
  for (int round = 0; round < 300; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves the other state, then this one, and so on, until killed.
      for (;;) {
        std::swap(classic_conversation().predicate_table, other_table);
        std::swap(classic_conversation().that_text, other_that);
        variables_save("player.txt");
      }
    }
    usleep(static_cast<useconds_t>(generator() % 30000));
    // Counted only when this kill is what ended the child.
    int status = 0;
    if (kill(child, SIGKILL) == 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
        WTERMSIG(status) == SIGKILL)
      ++kills;
    std::string now = read_file("player.txt");
    if (now == state_b) ++new_state;
    if (now != state_a && now != state_b) ++mixed;
    if (test::path_exists("player.txt.tmp")) ++inside_a_save;
  }
  EXPECT_EQ(kills, 300);
  EXPECT_EQ(mixed, 0);
  // The kills fell after saves of either state, and inside saves: each kill
  // inside a save left its scratch file beside the variable file, never in
  // its place; the next save (the next child's first) took it over.
  EXPECT_GT(new_state, 0);
  RecordProperty("kills_inside_a_save", inside_a_save);
  RecordProperty("kills_after_a_new_state", new_state);
  EXPECT_GT(inside_a_save, 0) << "no kill fell inside a save";
  variables_save("player.txt");
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().filename().string().rfind("player.txt.", 0) == 0) ++left;
  EXPECT_EQ(left, 0u) << "scratch files left after a save";
  // The last whole state loads.
  classic_conversation().predicate_table.clear();
  variables_load("player.txt");
  const auto predicate_lines = static_cast<std::size_t>(std::count(state_a.begin(), state_a.end(), '\n') - 1);
  EXPECT_EQ(classic_conversation().predicate_table.size(), predicate_lines);
}

}  // namespace
}  // namespace orven
