// Pattern index against the scan: for generated knowledge bases, a base of
// hand-written edge cases and pattern files with odd bucket indexes, every
// sentence is answered by the index and by the engine's own scan (the index
// set aside), under several previous replies and bot names. The winner's
// pattern text and template position must be the same.
#include "engine/pattern_index.h"

#include <gtest/gtest.h>
#include <orven/engine.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/kbgen_lib.h"
#include "engine/classic.h"
#include "engine/matcher.h"
#include "engine/predicates.h"
#include "tests/bot_settings.h"
#include "tests/support.h"
#include "text/block_reader.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

using test::write_file;

struct Answer {
  bool found = false;
  std::string pattern;
  FilePos position = 0;
  bool operator==(const Answer&) const = default;
};

std::string show(const Answer& a) {
  return a.found ? "'" + a.pattern + "' at " + std::to_string(a.position) : std::string("none");
}

// The engine's scan: find_best_match with the index set aside.
Answer scan(std::string_view sentence) {
  Bot& bot = *const_cast<Bot*>(classic_conversation().bot);
  auto index = std::move(bot.pattern_index);
  BestMatch best = find_best_match(classic_conversation(), sentence);
  bot.pattern_index = std::move(index);
  return {best.found, classic_conversation().matched_pattern, best.found ? best.template_position : 0};
}

std::optional<Answer> indexed(const PatternIndex& index, std::string_view sentence) {
  auto previous = [] {
    std::string t = classic_conversation().that_text;
    to_upper(t);
    utf8::normalize_input(t);
    return t;
  };
  IndexAnswer a;
  if (!index.lookup(sentence, PreviousReply(previous), predicate_get(classic_conversation(), "botname"), a))
    return std::nullopt;
  return Answer{a.found, a.pattern, a.found ? a.template_position : 0};
}

// The engine's index, once its build has ended.
const PatternIndex* ready_index() {
  return classic_bot()->pattern_index ? classic_bot()->pattern_index->wait() : nullptr;
}

void set_botname(const std::optional<std::string>& name) {
  std::erase_if(classic_conversation().predicate_table, [](const auto& p) { return p->name == "botname"; });
  if (name) predicate_set(classic_conversation(), "botname", *name);
}

// What kinds of answer the comparisons met.
struct Tally {
  int compared = 0, none = 0, exact = 0, lone = 0, wildcard = 0, that_wins = 0, name_wins = 0;
};

const std::vector<std::string> kPreviousReplies = {"",           "Do you like pizza?",         "hello there",
                                                   "I am BENCH", "What is your favorite game", "Have you seen it?",
                                                   "Hi, you!"};
const std::vector<std::optional<std::string>> kBotnames = {std::nullopt, "BENCH", "Bench", "*", "TINY"};

// Compares every sentence under every previous reply and bot name; returns
// the number of differences (each one reported).
int compare_all(const PatternIndex& index, const std::vector<std::string>& sentences, Tally& tally,
                const std::vector<std::optional<std::string>>& botnames = kBotnames) {
  int failures = 0;
  for (const auto& botname : botnames) {
    set_botname(botname);
    for (const std::string& previous : kPreviousReplies) {
      classic_conversation().that_text = previous;
      for (const std::string& s : sentences) {
        Answer want = scan(s);
        std::optional<Answer> got = indexed(index, s);
        ++tally.compared;
        if (!got || *got != want) {
          if (++failures <= 10)
            ADD_FAILURE() << "sentence '" << s << "', previous reply '" << previous << "', bot name '"
                          << botname.value_or("(none)") << "'\n  scan:  " << show(want)
                          << "\n  index: " << (got ? show(*got) : "declined");
          continue;
        }
        if (!want.found) {
          ++tally.none;
        } else if (want.pattern == s) {
          ++tally.exact;
        } else if (want.pattern == "*" || want.pattern == "_") {
          ++tally.lone;
        } else {
          ++tally.wildcard;
        }
        if (want.found && botname && botname->size() > 1 && want.pattern.find(*botname) != npos) ++tally.name_wins;
        if (want.found && want.pattern != s && !previous.empty()) {
          classic_conversation().that_text.clear();
          if (scan(s) != want) ++tally.that_wins;
          classic_conversation().that_text = previous;
        }
      }
    }
  }
  set_botname(std::nullopt);
  return failures;
}

class PatternIndexTest : public test::ScratchDir {
 protected:
  void TearDown() override {
    engine_shutdown();
    ScratchDir::TearDown();
  }

  // A bot whose knowledge base is `source`, started with the index on.
  static void start_bot(const std::string& source, const std::string& extra_settings = "") {
    write_file("kavrel/data/orven.ini", test::bot_settings("kavrel") + extra_settings);
    write_file("kavrel/data/sources.txt", "kavrel/kb/edge.orv\n");
    write_file("kavrel/kb/edge.orv", source);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
    ::testing::internal::GetCapturedStdout();
  }
};

std::string category(const std::string& pattern, const std::string& that, int n) {
  std::string s = "<category>\n";
  std::size_t indent = pattern.find_first_not_of(' ');
  if (indent != npos && indent > 0) {
    s += pattern.substr(0, indent) + "<pattern>" + pattern.substr(indent) + "</pattern>\n";
  } else {
    s += "<pattern>" + pattern + "</pattern>\n";
  }
  if (!that.empty()) s += "<that>" + that + "</that>\n";
  return s + "<template>t" + std::to_string(n) + "</template>\n</category>\n";
}

// Patterns (and that-conditions) that stress the rules: indented, lower-case
// and digit-led lines, two wildcards, the name element before and after a
// wildcard, duplicates, that-conditions on lone wildcards, an empty pattern.
const std::vector<std::pair<std::string, std::string>> kEdgePatterns = {
    {"HEL*", ""},
    {"A*A", ""},
    {"HELLO", ""},
    {"HELLO", ""},
    {"HELLO", "HI *"},
    {"HELLO *", ""},
    {"HELLO *", ""},
    {"HELLO *", "HELLO THERE"},
    {"HELLO _", ""},
    {"HELLO*", ""},
    {"HELLO_", ""},
    {"HELLO  ", ""},
    {"   HI THERE", ""},
    {"   HI *", ""},
    {"\tTABBED *", ""},
    {"hello there", ""},
    {"42 IS THE ANSWER", ""},
    {"1 *", ""},
    {"2_", ""},
    {"WHAT * IS _", ""},
    {"WHAT _ * IS", ""},
    {"* AND *", ""},
    {"A_B*C", ""},
    {"B*C", ""},
    {"<name/>", ""},
    {"<name/> *", ""},
    {"* <name/>", ""},
    {"HI <name/> *", ""},
    {"* AND <name/>", ""},
    {"WHO IS <name/>", ""},
    {"WHO IS <name/>", "HI *"},
    {"YES", "DO YOU LIKE *"},
    {"YES", "DO YOU LIKE *"},
    {"YES", "DO YOU LIKE PIZZA"},
    {"YES", ""},
    {"*", "HELLO *"},
    {"*", "HELLO *"},
    {"_", "* YOU *"},
    {"_", "* YOU *"},
    {"*", "I AM <name/>"},
    {"*", ""},
    {"", ""},
    {"", "HELLO THERE"},
    {"A <tpos=5> B", ""},
    {"_ BYE", ""},
    {"* BYE", ""},
    {"* THERE ", ""},
    {"WHAT is *", ""},
    {"A", ""},
    {"A *", ""},
    {"A _", ""},
    {"AA", ""},
    {"HELLO *", ""},
    {"GOOD *", ""},
    {"GOOD *", "NOT THIS"},
    {"GOOD *", ""},
    {"* BYE", ""},
    {"BYE", ""},
    {"BYE", ""},
};

// The knowledge base of kEdgePatterns, one category each, in their order.
std::string edge_source() {
  std::string source = "<orven>\n";
  int n = 0;
  for (const auto& [pattern, that] : kEdgePatterns) source += category(pattern, that, n++);
  return source + "</orven>\n";
}

// The patterns of kEdgePatterns, without their that-conditions.
std::vector<std::string> edge_patterns() {
  std::vector<std::string> patterns;
  for (const auto& edge : kEdgePatterns) patterns.push_back(edge.first);
  return patterns;
}

// Sentences made from the patterns: as written, with the wildcards filled in
// (with nothing too), cut short, with words around them; and the bot's names.
std::vector<std::string> sentences_from(const std::vector<std::string>& patterns) {
  std::vector<std::string> out = {"",
                                  "A",
                                  "AA",
                                  "AAA",
                                  "ABA",
                                  "A A",
                                  "A B C",
                                  "HEL",
                                  "HELP",
                                  "HELLO",
                                  "HELLO THERE",
                                  "HELLOTHERE",
                                  "HI THERE",
                                  "HI BENCH",
                                  "HI BENCH X",
                                  "HI TINY THERE",
                                  "WHO IS BENCH",
                                  "WHO IS TINY",
                                  "TINY",
                                  "BENCH",
                                  "X AND TINY",
                                  "X AND BENCH",
                                  "YES",
                                  "NO",
                                  "42 IS THE ANSWER",
                                  "1",
                                  "2",
                                  "2X",
                                  "TABBED X",
                                  "WHAT X IS Y",
                                  "X AND Y",
                                  "AND",
                                  "BYE",
                                  "SAY BYE",
                                  "GOOD DAY",
                                  "GOOD",
                                  "THERE",
                                  "X THERE",
                                  "HELLO\nTHERE",
                                  "HELLO *",
                                  "*",
                                  "_",
                                  "WHO IS <getvar name=\"botname\"/>",
                                  "A_BXC",
                                  "A_B*C",
                                  "BXC"};
  for (const std::string& raw : patterns) {
    std::string p = raw;
    replace_every(p, "<name/>", "TINY");
    p = std::string(p.substr(p.find_first_not_of(" \t") == npos ? p.size() : p.find_first_not_of(" \t")));
    out.push_back(p);
    for (const char* fill : {"", "X", "FOO BAR"}) {
      std::string s;
      for (char c : p) s += c == '*' || c == '_' ? std::string(fill) : std::string(1, c);
      out.push_back(s);
      out.push_back(s + " X");
      out.push_back("X " + s);
    }
    for (std::size_t cut = 1; cut < p.size(); cut += 2) out.push_back(p.substr(0, cut));
  }
  return out;
}

TEST_F(PatternIndexTest, EdgeCasesAnswerAsTheScan) {
  start_bot(edge_source());
  ASSERT_TRUE(ready_index());
  Tally tally;
  EXPECT_EQ(compare_all(*ready_index(), sentences_from(edge_patterns()), tally), 0);
  // The sentences reach every way of winning (the lone "*" leaves none unmatched).
  EXPECT_GT(tally.exact, 100);
  EXPECT_GT(tally.lone, 100);
  EXPECT_GT(tally.wildcard, 100);
  EXPECT_GT(tally.that_wins, 20);
  EXPECT_GT(tally.name_wins, 10);
}

TEST_F(PatternIndexTest, GeneratedBasesAnswerAsTheScan) {
  for (std::uint64_t seed : {3u, 20240611u}) {
    kbgen::Options options;
    options.categories = 4000;
    options.seed = seed;
    options.categories_per_file = 1000;
    options.edge_cases = true;
    kbgen::Knowledge kb = kbgen::generate(options);
    std::string error;
    ASSERT_TRUE(kbgen::write_bot(kb, dir, &error)) << error;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ready_index());
    EXPECT_EQ(ready_index()->lines(), kb.categories.size());

    std::vector<std::string> sentences = kbgen::random_sentences(kb, 500, seed);
    for (const auto& input : kbgen::sample_inputs(kb, 150, seed)) {
      std::string s = input.text;
      to_upper(s);
      utf8::normalize_input(s);
      sentences.push_back(s);
    }
    Tally tally;
    EXPECT_EQ(compare_all(*ready_index(), sentences, tally, {std::nullopt, "BENCH", "*"}), 0) << "seed " << seed;
    EXPECT_GT(tally.exact, 1000);
    EXPECT_GT(tally.lone, 1000);
    EXPECT_GT(tally.wildcard, 1000);
    EXPECT_GT(tally.that_wins, 50);
    EXPECT_GT(tally.name_wins, 5);
    engine_shutdown();
  }
}

// A pattern file written by hand, read through bucket indexes given by hand,
// as a start after another knowledge base may leave them.
TEST_F(PatternIndexTest, OddBucketIndexesAnswerAsTheScan) {
  // Unsorted lines, runs of a letter in two places, lines without a template
  // position, a last line without a line end.
  const std::string file =
      "HELLO<tpos=0>\n"
      "HELLO *<tpos=10>\n"
      "1 *<tpos=20>\n"
      "HI <getvar name=\"botname\"/><tpos=30>\n"
      "*<tpos=40>\n"
      "no position here\n"
      "HELLO THERE<tpos=50>\n"
      "QUIT *<tpos=60>\n"
      "H<tpos=70>\n"
      "YES<that>HI *</that><tpos=80>\n"
      "_<tpos=85>\n"
      "_ THERE<tpos=90>\n"
      "QUIT NOW<tpos=100>";
  write_file("patterns.txt", file);
  const auto size = static_cast<FilePos>(file.size());
  const FilePos hello_there = static_cast<FilePos>(file.find("HELLO THERE"));
  const FilePos quit = static_cast<FilePos>(file.find("QUIT *"));
  const FilePos star = static_cast<FilePos>(file.find("*<tpos=40>"));
  std::vector<BucketIndex> indexes;
  BucketIndex all_zero{};
  indexes.push_back(all_zero);  // a first start on a file without other lines: everything at 0
  BucketIndex b = all_zero;
  b['H' - 'A'] = hello_there;  // the later run of H
  b['Q' - 'A'] = quit;
  b['Y' - 'A'] = static_cast<FilePos>(file.find("YES"));
  b[kOtherBucket] = star;
  indexes.push_back(b);
  b['H' - 'A'] = hello_there + 3;     // inside a line: "LO THERE..." is no H line
  b['Q' - 'A'] = quit + 2;            // inside a line
  b['L' - 'A'] = hello_there + 3;     // a line piece that begins with L
  b[kOtherBucket] = hello_there + 5;  // from " THERE<tpos=50>" on
  indexes.push_back(b);
  b['H' - 'A'] = size;      // past the end: the scan reads nothing at all
  b['Q' - 'A'] = size - 3;  // the last bytes, without a line end
  b[kOtherBucket] = size + 100;
  indexes.push_back(b);
  b['H' - 'A'] = -5;
  b[kOtherBucket] = size - 1;
  indexes.push_back(b);
  b['Q' - 'A'] = quit + static_cast<FilePos>(std::string("QUIT *<tpos=60>\nH<tpos=70>\n").size()) - 1;
  indexes.push_back(b);

  const std::vector<std::string> sentences = {"HELLO", "HELLO X",    "HELLO THERE", "H",   "HI BENCH", "HI",
                                              "QUIT",  "QUIT NOW",   "QUIT X",      "YES", "X THERE",  "1 X",
                                              "1",     "",           "LO THERE",    "LO",  "ZED",      "NOW",
                                              "OW",    "<tpos=100>", "THERE",       "X"};
  // A bot of this pattern file alone, read through a small block.
  Bot bot;
  bot.pattern_file = File("patterns.txt", "r");
  ASSERT_TRUE(bot.pattern_file);
  Conversation& chat = classic_conversation();
  chat.bot = &bot;
  chat.readers.reset(new ScanReaders{BlockLineReader(bot.pattern_file.get(), 16), BlockLineReader(nullptr)});
  int failures = 0;
  Tally tally;
  for (const BucketIndex& bucket_index : indexes) {
    bot.bucket_index = bucket_index;
    std::string error;
    auto index = PatternIndex::build(bot.pattern_file.get(), bucket_index, &error);
    ASSERT_TRUE(index) << error;
    failures += compare_all(*index, sentences, tally);
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(tally.none, 10);
  EXPECT_GT(tally.exact, 10);
  EXPECT_GT(tally.wildcard, 10);
  chat.readers.reset();
  chat.bot = classic_bot();
}

// Lines longer than the readers take: every reader of pattern lines sees
// only the first kPatternLineMax bytes of a line, so the index answers what
// the scan answers, a line cut before its template position is skipped by
// both, and the index holds no more of a line than the cut.
TEST_F(PatternIndexTest, LinesPastTheCutAnswerAsTheScan) {
  const std::string blanks(kPatternLineMax, ' ');
  auto line_of = [](const std::string& body, int position) {
    return body + std::string(kTpos) + std::to_string(position) + ">\n";
  };
  // Bodies that put "<tpos=" just inside the cut, across it and past it,
  // a number cut in its middle, and name and that-condition lines as long.
  const std::string tpos_at_cut_end = "HOLA" + std::string(kPatternLineMax - 4 - kTpos.size() - 3, ' ');
  const std::string file = line_of("HELLO" + blanks, 10) +                                  // past the cut
                           line_of("HELLO" + std::string(kPatternLineMax - 20, ' '), 20) +  // inside it
                           line_of(tpos_at_cut_end + "     ", 30) +                         // "<tpos=" cut to "<tpo"
                           line_of(tpos_at_cut_end, 123456) +                               // the number cut to "123"
                           line_of("HELLO *" + blanks, 40) +                                // a wildcard past the cut
                           line_of("HI <getvar name=\"botname\"/>" + blanks, 50) +          // the name, past the cut
                           line_of("HELLO THERE", 80) +                                     //
                           line_of("YES<that>*</that>" + blanks, 60) +                      // a that-condition past it
                           line_of("YES<that>" + blanks + "</that>", 70) +                  // a condition across it
                           line_of("YES *", 90) +                                           //
                           line_of("*" + blanks, 100) + line_of("* X", 110) + line_of(blanks + "X", 120);
  write_file("patterns.txt", file);
  BucketIndex bucket_index{};
  bucket_index[kOtherBucket] = static_cast<FilePos>(file.find("\n*  ") + 1);
  for (char letter : {'H', 'Y'}) {
    std::size_t at = 0;
    while (file[at] != letter) at = file.find('\n', at) + 1;
    bucket_index[static_cast<std::size_t>(letter - 'A')] = static_cast<FilePos>(at);
  }
  Bot bot;
  bot.pattern_file = File("patterns.txt", "r");
  ASSERT_TRUE(bot.pattern_file);
  bot.bucket_index = bucket_index;
  Conversation& chat = classic_conversation();
  chat.bot = &bot;
  chat.readers.reset();
  std::string error;
  auto index = PatternIndex::build(bot.pattern_file.get(), bucket_index, &error);
  ASSERT_TRUE(index) << error;
  const std::vector<std::string> sentences = {"HELLO", "HELLO X", "HELLO THERE", "HOLA", "HI BENCH", "HI",
                                              "YES",   "YES X",   "X",           "",     "Q"};
  Tally tally;
  EXPECT_EQ(compare_all(*index, sentences, tally), 0);
  EXPECT_GT(tally.exact, 5);
  EXPECT_GT(tally.wildcard, 5);
  // The line inside the cut wins "HELLO"; the one past it never does.
  chat.that_text.clear();
  EXPECT_EQ(scan("HELLO"), (Answer{true, "HELLO", 20}));
  EXPECT_EQ(scan("HELLO X"), (Answer{true, "* X", 110}));
  // Cut inside "<tpos=", a line is skipped; cut inside its number, the
  // number is read as far as it goes.
  EXPECT_EQ(scan("HOLA"), (Answer{true, "HOLA", 123}));
  EXPECT_EQ(scan("YES X"), (Answer{true, "YES *", 90}));
  EXPECT_LT(index->memory_bytes(), 4 * kPatternLineMax);
  chat.readers.reset();
  chat.bot = classic_bot();
}

// A pattern padded with blanks over several source lines compiles to a line
// longer than the cut: with the index and without it the bot answers alike.
TEST_F(PatternIndexTest, PaddedPatternAnswersAlikeWithAndWithoutTheIndex) {
  const std::string padding(16000, ' ');
  std::string source = "<orven>\n<category>\n<pattern>HELLO";
  for (int i = 0; i < 5; ++i) source += padding + "\n";
  source += "</pattern>\n<template>Padded hello.</template>\n</category>\n";
  source += "<category>\n<pattern>*</pattern>\n<template>Catch-all.</template>\n</category>\n</orven>\n";
  auto reply = [] {
    engine_seed(1);
    return std::string(respond("hello"));
  };
  start_bot(source);
  ASSERT_TRUE(ready_index());
  const std::string with_index = reply();
  engine_shutdown();
  start_bot(source, "index = no\n");
  EXPECT_EQ(reply(), with_index);
  EXPECT_EQ(with_index, "Catch-all. \n");
}

TEST_F(PatternIndexTest, BackgroundBuildGivesTheIndexOfASynchronousBuild) {
  kbgen::Options options;
  options.categories = 3000;
  options.edge_cases = true;
  kbgen::Knowledge kb = kbgen::generate(options);
  ASSERT_TRUE(kbgen::write_bot(kb, dir));
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
  ::testing::internal::GetCapturedStdout();
  auto synchronous = PatternIndex::build(classic_bot()->pattern_file.get(), classic_carried().bucket_index);
  ASSERT_TRUE(synchronous);
  // Stopped at once, again and again: nothing is left running or leaking.
  for (int i = 0; i < 20; ++i)
    BackgroundPatternIndex stopped(classic_bot()->pattern_file.get(), classic_carried().bucket_index);
  BackgroundPatternIndex background(classic_bot()->pattern_file.get(), classic_carried().bucket_index);
  const PatternIndex* built = background.wait();
  ASSERT_TRUE(built);
  EXPECT_EQ(background.get(), built);
  EXPECT_EQ(built->lines(), synchronous->lines());
  EXPECT_EQ(built->memory_bytes(), synchronous->memory_bytes());
  int differing = 0;
  for (const std::string& s : kbgen::random_sentences(kb, 300, 5)) {
    std::optional<Answer> a = indexed(*built, s), b = indexed(*synchronous, s);
    differing += !a || !b || *a != *b;
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(PatternIndexTest, ChangedPatternFileIsDeclinedAndTheEngineScans) {
  start_bot("<orven>\n" + category("HELLO", "", 0) + category("*", "", 1) + "</orven>\n");
  ASSERT_TRUE(ready_index());
  EXPECT_TRUE(indexed(*ready_index(), "HELLO").has_value());
  // Rewritten in place, one category more: the index no longer describes it.
  File append("kavrel/data/patterns.txt", "a");
  ASSERT_TRUE(append);
  std::fputs("HELLO<tpos=0>\n", append.get());
  append.reset();
  EXPECT_FALSE(indexed(*ready_index(), "HELLO").has_value());
  // The engine still answers, by the scan.
  BestMatch best = find_best_match(classic_conversation(), "HELLO");
  EXPECT_TRUE(best.found);
  EXPECT_EQ(classic_conversation().matched_pattern, "HELLO");
}

TEST_F(PatternIndexTest, IndexNoScansWithTheSameReplies) {
  const std::string source = edge_source();
  const std::vector<std::string> inputs = {"hello", "Hello there!", "who is tiny?",     "yes", "a b a",  "hel",
                                           "bye",   "say bye",      "42 is the answer", "1 x", "x and y"};
  auto replies = [&] {
    std::vector<std::string> out;
    classic_conversation().that_text.clear();
    predicate_set(classic_conversation(), "botname", "Tiny");
    engine_seed(1);
    for (const std::string& input : inputs) out.push_back(std::string(respond(input.c_str())) + last_pattern());
    return out;
  };
  start_bot(source);
  ASSERT_TRUE(ready_index());
  std::vector<std::string> with_index = replies();
  engine_shutdown();
  start_bot(source, "index = no\n");
  EXPECT_FALSE(classic_bot()->pattern_index);
  EXPECT_EQ(replies(), with_index);
}

TEST_F(PatternIndexTest, ThreadsLookUpAtOnceWithTheSameAnswers) {
  start_bot(edge_source());
  ASSERT_TRUE(ready_index());
  const PatternIndex& index = *ready_index();
  const std::vector<std::string> sentences = sentences_from(edge_patterns());
  classic_conversation().that_text = "Hi, you!";
  set_botname("TINY");
  const std::string previous = "HI YOU";
  const std::optional<std::string_view> botname = "TINY";
  std::vector<IndexAnswer> expected(sentences.size());
  auto lookup = [&](const std::string& s, IndexAnswer& a) {
    auto make = [&] { return previous; };
    return index.lookup(s, PreviousReply(make), botname, a);
  };
  for (std::size_t i = 0; i < sentences.size(); ++i) ASSERT_TRUE(lookup(sentences[i], expected[i]));
  std::vector<int> differing(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < sentences.size(); ++i) {
          IndexAnswer a;
          if (!lookup(sentences[(i + static_cast<std::size_t>(t) * 7) % sentences.size()], a) ||
              a.found != expected[(i + static_cast<std::size_t>(t) * 7) % sentences.size()].found ||
              a.pattern != expected[(i + static_cast<std::size_t>(t) * 7) % sentences.size()].pattern)
            ++differing[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(differing, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace orven
