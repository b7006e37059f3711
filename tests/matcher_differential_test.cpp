// Differential test of the pattern matcher: the engine's scan, with its block
// reads and early rejections, against a straightforward reading of the
// matching rules written here (whole lines as std::string, one rule after the
// other), on a generated knowledge base with thousands of sentences.
//
// For every sentence both sides start from the same conversation state; the
// reference picks its winner, capture and template position, and the engine's
// own evaluator turns that template into the reference reply. The winner
// (last_pattern), the capture (star_text), the reply, the previous reply and
// the predicates that follow must be the same.
#include <gtest/gtest.h>
#include <orven/engine.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/kbgen_lib.h"
#include "compiler/compile.h"
#include "compiler/extract.h"
#include "compiler/normalize.h"
#include "compiler/structure.h"
#include "engine/classic.h"
#include "engine/evaluator.h"
#include "engine/matcher.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/substitutions.h"
#include "tests/shorthand_table.h"
#include "tests/support.h"
#include "text/block_reader.h"
#include "text/files.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// ---------------------------------------------------------------------------
// The reference: the matching rules, one by one.

bool ref_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Blanks are cut from both ends and kept inside. A text made of nothing but blanks brings b up to
// e, so the second loop stops at once and the result is empty.
std::string ref_trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && ref_space(s[b])) ++b;
  while (e > b && ref_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Works on its own copy and shifts only the 26 ASCII letters ('a' is 97, 'A' is 65), so the bytes
// of a multi-byte character pass through unchanged.
std::string ref_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// Other bytes are dropped, not turned into blanks: "DON'T" becomes "DONT". That removes '*' and
// '_' as well, so a normalised text holds no wildcard. Case is kept, which is why callers
// upper-case first. The trim comes last because dropping a mark can bare a blank: "HI !" becomes
// "HI " and then "HI".
std::string ref_normalize(const std::string& s) {
  std::string kept;
  for (char c : s) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (letter || digit || c == ' ' || c == '-') kept += c;
  }
  return ref_trim(kept);
}

// Byte order, bytes as unsigned values, a prefix first.
bool ref_before(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, a byte above 127 would count as negative and sort before the letters;
    // the casts put it after them.
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  // Equal texts give false. ref_match relies on this to let a later line with the same pattern
  // replace the earlier one.
  return a.size() < b.size();
}

// The matching primitive. `capture` receives the wildcard's text on a match
// through the wildcard and is left alone otherwise.
bool ref_wildcard(const std::string& input, const std::string& pattern, std::string* capture) {
  // Equality is tested before the wildcards, so an input "HELLO *" against the pattern "HELLO *"
  // matches as plain text and captures nothing. The same holds for "*" against "*".
  if (pattern == input) return true;
  if (pattern == "*") {
    if (capture) *capture = input;
    return true;
  }
  // A pattern has a single wildcard: its first '*', or its first '_' when it holds no '*'. Any
  // further one is ordinary text, so in "A_B*" the '_' must stand in the input as written.
  std::size_t w = pattern.find('*');
  if (w == std::string::npos) w = pattern.find('_');
  if (w == std::string::npos) return false;
  // The prefix includes the blank before the wildcard. For "HELLO *" w is 6, so "HELLO" with its 5
  // bytes fails, while "HELLO " passes and yields an empty capture.
  if (w > 0 && (input.size() < w || input.substr(0, w) != pattern.substr(0, w))) return false;
  if (w + 1 == pattern.size()) {
    if (capture) *capture = input.substr(w);
    return true;
  }
  std::string suffix = pattern.substr(w + 1);
  // The search takes the first place where the suffix is followed by a line feed, the added one
  // standing for the input's end. An input with a line feed inside can therefore fail although it
  // ends in the suffix: for "* X" and "A X\nB X" the suffix is found at 1, and 1 + 2 is not 7.
  std::size_t b = (input + "\n").find(suffix + "\n");
  if (b == std::string::npos || b + suffix.size() != input.size()) return false;
  // With "WHAT * IS" w is 5. In "WHAT IS" the suffix " IS" starts at 4, so the one blank would
  // have to serve both sides and the match is refused. With two blanks it starts at 5 and the
  // capture is empty.
  if (b < w) return false;  // the suffix would overlap the prefix
  if (capture) *capture = input.substr(w, b - w);
  return true;
}

// The winning line as ref_match saw it: the pattern has the bot's name already put in, and
// position is the offset of its template in the template file. that_matched implies exact_or_that,
// but an exact win without a condition sets only the latter. With found false the other fields
// keep their defaults.
struct RefMatch {
  bool found = false;
  std::string pattern;
  std::string capture;
  long long position = 0;
  bool exact_or_that = false;  // won at once
  bool that_matched = false;
};

// Reads one optional sign and then digits up to the first other character; no digits at all give
// 0. The limit is checked on the value without its sign, so "-2147483648" gives -1 just as
// "2147483648" does.
long long ref_position(const std::string& digits) {
  std::size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
  long long v = 0;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
    v = v * 10 + (digits[i] - '0');
    // Checked after each digit, so v is at most 2147483647 before the next step and the
    // multiplication by ten cannot overflow a long long.
    if (v > 2147483647LL) return -1;
  }
  return negative ? -v : v;
}

// Reads the lines of the sentence's first letter, then the bucket for everything else. The first
// line that equals the sentence or has a fulfilled condition ends the scan; failing that, the
// pattern that comes last in byte order wins.
RefMatch ref_match(const std::string& pattern_path, const BucketIndex& index, const std::string& sentence,
                   const std::string& that_text, const std::optional<std::string>& botname) {
  RefMatch best;
  std::ifstream file(pattern_path, std::ios::binary);
  // A sentence that is empty or starts with a digit, a blank, a lower-case letter or a wildcard
  // has no letter bucket, so its scan begins directly at entry 26.
  bool in_letter = !sentence.empty() && sentence[0] >= 'A' && sentence[0] <= 'Z';
  file.seekg(index[in_letter ? static_cast<std::size_t>(sentence[0] - 'A') : 26]);
  // Conditions are compared with the previous reply in this form: "Do you like pizza?" is tested
  // as "DO YOU LIKE PIZZA".
  const std::string previous = ref_normalize(ref_upper(that_text));
  const std::string element = "<getvar name=\"botname\"/>";
  std::string line;
  while (std::getline(file, line)) {
    // The first line with another initial ends the letter's run. It is thrown away, since the jump
    // goes to the start of the other bucket whatever that line was. An index entry for a letter
    // without lines ends up here on its first read. Clearing in_letter makes the jump happen once.
    if (in_letter && (line.empty() || line[0] != sentence[0])) {
      in_letter = false;
      file.clear();
      file.seekg(index[26]);
      continue;
    }
    std::size_t t = line.find("<tpos=");
    if (t == std::string::npos) continue;
    std::string digits = line.substr(t + 6);
    // The position is read and cut off before the bot's name goes in, because t counts in the line
    // as it stands in the file and a replacement would shift it.
    long long position = ref_position(digits.substr(0, digits.find('>')));
    line.resize(t);
    if (botname) {
      // The name goes in before the condition is split off, so it takes effect in the condition as
      // well as in the pattern. Each search starts from the front, which relies on a name that
      // does not itself hold the element. Without a bot name the element stays in the line as
      // ordinary text.
      for (std::size_t p; (p = line.find(element)) != std::string::npos;) line.replace(p, element.size(), *botname);
    }
    bool that_matched = false;
    if (std::size_t th = line.find("<that>"); th != std::string::npos) {
      std::string condition = line.substr(th + 6);
      condition = condition.substr(0, condition.find("</that>"));
      // What stands before the condition is the pattern; anything after the closing tag goes with
      // the cut.
      line.resize(th);
      // No capture is asked for: text caught by a wildcard in the condition does not become the
      // star text.
      if (!ref_wildcard(previous, condition, nullptr)) continue;
      that_matched = true;
    }
    std::string pattern = ref_trim(line);
    if (!ref_wildcard(sentence, pattern, nullptr)) continue;
    // File order decides here, not byte order. Such a line wins even over a greater wildcard
    // pattern found earlier, and a fulfilled condition is enough for a line whose pattern is only
    // "*".
    if (pattern == sentence || that_matched) {
      best.found = true;
      best.pattern = pattern;
      best.position = position;
      best.exact_or_that = true;
      best.that_matched = that_matched;
      break;
    }
    // The greater pattern stays, and on a tie the later line takes over. For "A B C", the pattern
    // "A B *" beats "A *" because 'B' is 66 and '*' is 42 at the first difference. The lone "*"
    // loses to patterns that start with a letter for the same reason.
    if (best.found && ref_before(pattern, best.pattern)) continue;
    best.found = true;
    best.pattern = pattern;
    best.position = position;
  }
  // The capture is worked out once the winner is known, so text caught by a losing candidate
  // cannot remain. For an exact winner it stays empty.
  if (best.found) ref_wildcard(sentence, best.pattern, &best.capture);
  return best;
}

// The index rebuild: each entry is where the last run of lines of its bucket begins.
BucketIndex ref_rebuild(const std::string& pattern_path, BucketIndex index) {
  std::ifstream file(pattern_path, std::ios::binary);
  int previous = -1;
  std::string line;
  for (;;) {
    // Taken before the read, so that it is the offset of the line's first byte.
    long long position = file.tellg();
    if (!std::getline(file, line)) break;
    int bucket = !line.empty() && line[0] >= 'A' && line[0] <= 'Z' ? line[0] - 'A' : 26;
    // An entry is written where a run starts, so a second run of the same bucket replaces the
    // first one's offset. A bucket without lines keeps the entry passed in, which is why the
    // caller hands over an index rather than getting a fresh one.
    if (bucket != previous) {
      previous = bucket;
      index[static_cast<std::size_t>(bucket)] = position;
    }
  }
  return index;
}

// A template is one line, cut before its closing tag. A position that cannot be read, such as the
// -1 from ref_position or one past the end, makes getline fail and gives an empty template.
std::string ref_template(const std::string& template_path, long long position) {
  std::ifstream file(template_path, std::ios::binary);
  file.seekg(position);
  std::string line;
  if (!std::getline(file, line)) return "";
  std::size_t end = line.find("</template>");
  if (end != std::string::npos) line.resize(end);
  return line;
}

// ---------------------------------------------------------------------------
// Conversation state, saved and restored around each side.

struct Conversation {
  std::string that_text;
  std::vector<Predicate> predicates;
};

// Holds the previous reply and the predicates, but not star_text, matched_pattern or
// template_count. Whoever runs a side after a restore has to set those, as reference_text does.
Conversation save_conversation() {
  Conversation c;
  c.that_text = classic_conversation().that_text;
  // Copies the predicate itself, not the pointer to it, so the saved state outlives the clearing
  // of the table and is not touched by later changes.
  for (const auto& p : classic_conversation().predicate_table) c.predicates.push_back(*p);
  return c;
}

// Builds new predicate objects, so pointers or views into the table from before the call must not
// be used afterwards.
void restore_conversation(const Conversation& c) {
  classic_conversation().that_text = c.that_text;
  classic_conversation().predicate_table.clear();
  for (const auto& p : c.predicates) classic_conversation().predicate_table.push_back(std::make_unique<Predicate>(p));
}

// Lists the table in its own order, so two sides that hold the same predicates in a different
// order count as different. The "=*" marks those with returns_value set.
std::string describe_predicates() {
  std::string s;
  for (const auto& p : classic_conversation().predicate_table)
    s += p->name + (p->returns_value ? "=*" : "=") + std::string(p->value()) + ";";
  return s;
}

// Everything the two sides must agree on, held as copies so that it can be compared after the
// conversation has moved on. The defaulted comparison covers a field added later without further
// work.
struct Outcome {
  std::string reply, pattern, star, that, predicates;
  bool operator==(const Outcome&) const = default;
};

// Reads the shared conversation as it is now, so it has to be called right after a side has run
// and before any restore.
Outcome outcome(const std::string& reply) {
  return {reply, classic_conversation().matched_pattern, classic_conversation().star_text,
          classic_conversation().that_text, describe_predicates()};
}

// Leaves the predicates out to keep messages short, so two outcomes can print alike and still
// differ.
std::string show(const Outcome& o) {
  return "reply='" + o.reply + "' pattern='" + o.pattern + "' star='" + o.star + "' that='" + o.that + "'";
}

constexpr const char* kPatterns = "kavrel/data/patterns.txt";
constexpr const char* kTemplates = "kavrel/data/templates.txt";

// Builds a bot from a generated knowledge base in a scratch directory and starts the engine on it.
// The data paths are relative, so the tests rely on that directory being the current one. The
// reference reads the same pattern and template files as the engine, and the conversation is the
// engine's shared one, which is why each side's run is bracketed by save and restore.
class MatcherDifferential : public test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    kbgen::Options options;
    options.categories = 5000;
    // A fixed seed gives the same base on every run, so a failing sentence can be reproduced.
    options.seed = 20240611;
    options.categories_per_file = 1500;
    options.edge_cases = true;
    kb_ = kbgen::generate(options);
    std::string error;
    ASSERT_TRUE(kbgen::write_bot(kb_, dir, &error)) << error;
    // The first start compiles; the second one finds the compiled files and
    // rebuilds the index from the pattern file.
    ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
    // Has to be copied before the shutdown, because the second start replaces the compiled index
    // with the rebuilt one.
    compiled_index_ = classic_carried().bucket_index;
    engine_shutdown();
    ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
    variables_load("kavrel/data/vars.txt");
    // The engine's answers come from its index from here on.
    ASSERT_TRUE(classic_bot()->pattern_index && classic_bot()->pattern_index->wait());
  }
  // Undoes SetUp in reverse: the engine stops before the scratch directory that holds its files is
  // torn down.
  void TearDown() override {
    engine_shutdown();
    ScratchDir::TearDown();
  }

  // The reference's winner for `sentence` in the conversation as it stands.
  static RefMatch reference_match(const std::string& sentence) {
    // No name and an empty name are different cases: without one the element stays in the pattern,
    // while an empty one replaces it with nothing.
    std::optional<std::string> botname;
    if (auto b = predicate_get(classic_conversation(), "botname")) botname = std::string(*b);
    // Starts from the engine's own index, so a wrong entry there could mislead both sides alike.
    // RebuiltIndexFollowsTheRebuildRule checks that index on its own.
    return ref_match(kPatterns, classic_carried().bucket_index, sentence, classic_conversation().that_text, botname);
  }

  // The reference winner's template evaluated as the engine evaluates a
  // match: capture and pattern set, the generator seeded with `seed`. Empty
  // when nothing won.
  static std::string reference_text(const RefMatch& ref, unsigned seed) {
    // The same count and seed as on the engine's side, so that a template that draws at random
    // draws the same choices on both.
    classic_conversation().template_count = 0;
    engine_seed(seed);
    // Set before the evaluation, which may read them from the conversation.
    classic_conversation().star_text = ref.capture;
    classic_conversation().matched_pattern = ref.pattern;
    std::string text;
    if (ref.found) {
      text = ref_template(kTemplates, ref.position);
      // Rewrites text in place from template to reply. Since this is the engine's own evaluator, a
      // difference between the sides points at the match and not at the evaluation.
      eval_template(classic_conversation(), text);
    }
    return text;
  }

  // Both sides from the same state; returns false (with a message) when they differ.
  bool compare(const std::string& sentence, unsigned seed, RefMatch* ref_out = nullptr) {
    Conversation before = save_conversation();
    // The reference picks before the engine runs, because the match reads the previous reply and
    // the bot's name, both of which the engine's reply may change.
    RefMatch ref = reference_match(sentence);
    if (ref_out) *ref_out = ref;

    classic_conversation().template_count = 0;
    engine_seed(seed);
    std::string reply = match_input(classic_conversation(), sentence);
    // Recorded now, since the reference run below overwrites star_text and matched_pattern.
    Outcome got = outcome(reply);
    Conversation after = save_conversation();

    // Takes back what the engine's reply changed, so that the reference template is evaluated from
    // the state the engine started with.
    restore_conversation(before);
    Outcome want = outcome(reference_text(ref, seed));
    // The conversation goes on from the engine's state, so the next sentence meets the previous
    // reply and predicates that this one left, whether or not the sides agreed.
    restore_conversation(after);
    if (got == want) return true;
    ADD_FAILURE() << "sentence '" << sentence << "' (previous reply '" << before.that_text
                  << "')\n  engine:    " << show(got) << "\n  reference: " << show(want)
                  << (got.predicates != want.predicates ? "\n  predicates differ" : "");
    return false;
  }

  kbgen::Knowledge kb_;
  BucketIndex compiled_index_{};
};

TEST_F(MatcherDifferential, RebuiltIndexFollowsTheRebuildRule) {
  // The rebuild starts from the compiled index because buckets without lines would keep their
  // compiled entries.
  BucketIndex expected = ref_rebuild(kPatterns, compiled_index_);
  EXPECT_EQ(classic_carried().bucket_index, expected);
  // Every bucket holds lines in this base, so the rebuild agrees with the compile.
  EXPECT_EQ(classic_carried().bucket_index, compiled_index_);
}

TEST_F(MatcherDifferential, SameWinnerCaptureAndReplyAsTheRules) {
  std::vector<std::string> sentences = kbgen::random_sentences(kb_, 1600, 99);
  for (const auto& input : kbgen::sample_inputs(kb_, 400, 5)) {
    // The sample inputs are brought into the patterns' form here, since compare hands sentences
    // straight to the matcher.
    std::string s = ref_normalize(ref_upper(input.text));
    sentences.push_back(s);
  }
  kbgen::Rng rng(12345);
  const std::vector<std::string> previous_replies = {
      "Do you like pizza?", "hello there", "I am BENCH", "What is your favorite game", "", "Have you seen it?"};
  // These counters do not judge the engine. They show that the sentences reached each rule, so
  // that the test cannot pass by trying only easy cases.
  int failures = 0, found = 0, captured = 0, at_once = 0, that_wins = 0, catch_all = 0, wildcard_wins = 0,
      with_name = 0;
  // Stops at ten failures to keep the output readable. The bounds after the loop can then fail
  // too, as a consequence.
  for (std::size_t i = 0; i < sentences.size() && failures < 10; ++i) {
    // Now and then another previous reply, another bot name or none.
    if (rng.chance(0.2)) {
      // In the other rounds the previous reply is whatever the last sentence left, so conditions
      // are also tried against real replies.
      classic_conversation().that_text =
          rng.chance(0.5) ? previous_replies[rng.below(static_cast<std::uint32_t>(previous_replies.size()))]
                          : "Do you like " + kb_.vocabulary[rng.below(200)] + "?";
    }
    // Each round of 500 sentences sets the upper-case name at 100, removes the name at 300 and
    // sets the mixed-case one at 400, so every state lasts for a stretch of sentences.
    if (i % 500 == 100) predicate_set(classic_conversation(), "botname", "BENCH");
    if (i % 500 == 300) {
      // The predicate is removed, not emptied, so that reference_match finds none and leaves the
      // element in the patterns.
      std::erase_if(classic_conversation().predicate_table, [](const auto& p) { return p->name == "botname"; });
    }
    if (i % 500 == 400) predicate_set(classic_conversation(), "botname", "Bench");
    RefMatch ref;
    if (!compare(sentences[i], static_cast<unsigned>(i), &ref)) ++failures;
    found += ref.found;
    captured += !ref.capture.empty();
    at_once += ref.exact_or_that;
    that_wins += ref.that_matched;
    catch_all += ref.pattern == "*";
    // Counts the wins decided by byte order alone, leaving out the lone "*", which has its own
    // counter.
    wildcard_wins += ref.found && !ref.exact_or_that && ref.pattern != "*";
    with_name += ref.pattern.find("BENCH") != std::string::npos;
  }
  // Patterns that name the bot match once its name is in the sentence's case.
  predicate_set(classic_conversation(), "botname", "BENCH");
  for (const char* s : {"WHO IS BENCH", "HI BENCH", "BENCH THERE", "MY NAME IS BENCH AND MORE", "WHO IS BENCH NOW",
                        "YOU AND BENCH", "GOOD MORNING TO BENCH", "GOOD MORNING TO", "GOOD MORNING TO BENCH X"}) {
    RefMatch ref;
    if (!compare(s, 7, &ref)) ++failures;
    with_name += ref.pattern.find("BENCH") != std::string::npos;
  }
  // A loop cut short at ten failures also shows in the next check, because found then stays below
  // the number of sentences.
  EXPECT_EQ(failures, 0);
  // The sentences reach every rule: exact wins, that-condition wins, wildcard
  // wins by byte order, the lone "*" (which matches every sentence), the
  // bot's name.
  EXPECT_EQ(found, static_cast<int>(sentences.size()));
  // Lower bounds instead of exact counts, so the generator can change a little, but not so far
  // that a rule goes almost untried.
  EXPECT_GT(captured, 800);
  EXPECT_GT(at_once, 400);
  EXPECT_GT(that_wins, 100);
  EXPECT_GT(catch_all, 400);
  EXPECT_GT(wildcard_wins, 300);
  EXPECT_GE(with_name, 6);
}

TEST_F(MatcherDifferential, NestedSentencesWithWildcardsAndMarkup) {
  // Sentences that a <srai> element may pass: not normalised, holding "*",
  // "_", "<", line feeds, blanks at either end, lower case.
  const std::vector<std::string> odd = {"*",
                                        "_",
                                        "<",
                                        "HELLO *",
                                        "HELLO _",
                                        "* AND *",
                                        "WHAT * IS _",
                                        "B*C",
                                        "A <tpos=5> B",
                                        "<tpos=1>",
                                        "HELLO\nTHERE",
                                        " HELLO",
                                        "HELLO ",
                                        "HELLO\n",
                                        "hello there",
                                        "HI THERE",
                                        "   HI THERE",
                                        "WHO IS <getvar name=\"botname\"/>",
                                        "HELLO*",
                                        "HELLO_",
                                        "",
                                        "1 *",
                                        "WHAT IS",
                                        "TABBED X",
                                        "\tTABBED X",
                                        "A *",
                                        "A _",
                                        "A",
                                        "A B_C",
                                        "A*B",
                                        "WHAT *",
                                        "WHAT _ IS",
                                        "42 IS THE ANSWER"};
  // compare returns true on agreement, so its negation adds one for each sentence on which the
  // sides differ.
  int failures = 0;
  unsigned seed = 1;
  for (const auto& s : odd) failures += !compare(s, seed++);
  // A bot name holding a wildcard turns 'WHO IS <name/> NOW' into a wildcard
  // pattern that the sentence below matches, though the line as written
  // differs from it before the wildcard.
  predicate_set(classic_conversation(), "botname", "*");
  // Against "WHO IS * NOW" the wildcard has to take the element's text together with " THEN", up
  // to the suffix " NOW".
  failures += !compare("WHO IS <getvar name=\"botname\"/> THEN NOW", seed++);
  // This sentence equals the line as written in the file, but the comparison uses the line with
  // the name put in, so it may match only through the wildcard.
  failures += !compare("WHO IS <getvar name=\"botname\"/> NOW", seed++);
  // Here the sentence equals the line after the name went in, so it is an exact win with an empty
  // capture.
  failures += !compare("WHO IS * NOW", seed++);
  predicate_set(classic_conversation(), "botname", "Bench");
  for (const auto& s : kbgen::random_sentences(kb_, 400, 7)) {
    std::string t = s;
    kbgen::Rng rng(seed);
    // One more than the length is allowed, so the wildcard can also land behind the last
    // character. It keeps the argument above zero for an empty sentence too.
    std::size_t at = rng.below(static_cast<std::uint32_t>(t.size() + 1));
    t = t.substr(0, at) + (rng.chance(0.5) ? "*" : "_") + t.substr(at);
    failures += !compare(t, seed++);
    if (failures > 10) break;
  }
  EXPECT_EQ(failures, 0);
}

TEST(BlockLineReader, SeekReusesOnlyTheBytesItHolds) {
  // The process id keeps test processes that run at the same time from writing to each other's
  // file.
  std::string path = std::string(ORVEN_TEST_TMP) + "/block-reader-" + std::to_string(getpid()) + ".txt";
  std::string content;
  for (int i = 0; i < 200; ++i) content += "line " + std::to_string(i) + (i % 7 ? "" : " with more text") + "\n";
  // The reader must also hand out a last line that no line feed ends.
  content += "last line without a line feed";
  test::write_file(path, content);
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // The rest of the file from `pos`, line by line, as the reader gives it.
  auto rest = [&](BlockLineReader& reader) {
    std::string all;
    std::string_view line;
    while (reader.next(line)) all += line;
    return all;
  };
  BlockLineReader reader(f, 16);
  std::string_view line;
  // Positions inside the bytes that the first line needed (its 22 bytes in a
  // block grown to 32), at their end and past it: every one gives the file's
  // bytes from there on, with the bytes held and without.
  for (std::size_t pos :
       {3UL, 0UL, 21UL, 22UL, 31UL, 32UL, 33UL, 37UL, 40UL, 500UL, content.size() - 1, content.size()}) {
    // Reading the first line again puts the same bytes into the block before each position is
    // tried; otherwise the previous round, which read to the end, would decide what is held.
    reader.seek(0);
    ASSERT_TRUE(reader.next(line));
    ASSERT_EQ(line, "line 0 with more text\n");
    reader.seek(static_cast<FilePos>(pos), true);
    EXPECT_EQ(rest(reader), content.substr(pos)) << "reused seek to " << pos;
    // The read before this one ran to the end of the file, so this seek also shows that the reader
    // can go back from there. At content.size() the expected rest is empty.
    reader.seek(static_cast<FilePos>(pos));
    EXPECT_EQ(rest(reader), content.substr(pos)) << "seek to " << pos;
  }
  // The same from a block that starts inside the file: before it, in it, past it.
  const std::size_t start = content.find("line 50\n");
  for (std::size_t pos : {start - 1, start - 6, start, start + 3, start + 8, start + 15, start + 16, start + 20}) {
    reader.seek(static_cast<FilePos>(start));
    ASSERT_TRUE(reader.next(line));
    ASSERT_EQ(line, "line 50\n");
    reader.seek(static_cast<FilePos>(pos), true);
    EXPECT_EQ(rest(reader), content.substr(pos)) << "reused seek to " << pos;
    reader.seek(static_cast<FilePos>(pos));
    EXPECT_EQ(rest(reader), content.substr(pos)) << "seek to " << pos;
  }
  std::fclose(f);
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// The compiler's fast paths: tag rewriting and the bucket sort.

bool ref_replace_first(std::string& text, const std::string& old_text, const std::string& new_text,
                       std::size_t from = 0) {
  // An empty text would be found at every position and keep ref_replace_every going for ever.
  if (old_text.empty() || from > text.size()) return false;
  std::size_t p = text.find(old_text, from);
  if (p == std::string::npos) return false;
  text.replace(p, old_text.size(), new_text);
  return true;
}

// replace_first from the start of the text until it changes nothing.
void ref_replace_every(std::string& text, const std::string& old_text, const std::string& new_text) {
  // Each search starts from the front, so a match formed by joining the new text with its
  // neighbours is replaced too. The loop ends only if the replacement does not bring the old text
  // back.
  while (ref_replace_first(text, old_text, new_text)) {
  }
}

// The shorthand rewriting, rule after rule, each on the whole text.
void ref_normalize_tags(std::string& text) {
  // Each of these steps removes one occurrence, and their order shows: an outer tag split in two
  // by a category tag is joined only when its own step has passed, so it stays in the text.
  ref_replace_first(text, "<orven>", "");
  ref_replace_first(text, "<category>", "");
  ref_replace_first(text, "</category>", "");
  ref_replace_first(text, "</orven>", "");
  if (std::size_t s = text.find("<topic"); s != std::string::npos) {
    std::size_t e = text.find(">", s);
    // A topic tag without a closing bracket is left as it is.
    if (e != std::string::npos && e != s) text.erase(s, e + 1 - s);
  }
  ref_replace_first(text, "</topic>", "");
  // A row is applied to the whole text before the next one starts, so what one row produces can be
  // picked up by a later row, and the table's order matters.
  for (const auto& [shorthand, canonical] : test::kShorthands)
    ref_replace_every(text, std::string(shorthand), std::string(canonical));
  for (std::size_t p = text.find("<get_"); p != std::string::npos; p = text.find("<get_", p)) {
    ref_replace_first(text, "<get_", "<getvar name=\"", p);
    // The quote goes before the next "/>" after p, whichever element that belongs to. Without one
    // the name stays open.
    ref_replace_first(text, "/>", "\"/>", p);
  }
  for (std::size_t p = text.find("<set_"); p != std::string::npos; p = text.find("<set_", p)) {
    std::size_t close = text.find('>', p + 5);
    // With no bracket to come, only the head of the tag is rewritten. The next search can start at
    // p again because the new head no longer has the underscore it looks for.
    if (close == std::string::npos) {
      ref_replace_first(text, "<set_", "<setvar name=\"", p);
      continue;
    }
    // Taken before the edits, which put a quote between the name and its bracket. For set_mood
    // this is "mood>".
    std::string name_and_close = text.substr(p + 5, close + 1 - (p + 5));
    ref_replace_first(text, "<set_", "<setvar name=\"", p);
    ref_replace_first(text, ">", "\">", p);
    ref_replace_first(text, "</set_", "</set", p);
    // For set_mood, the opening tag now holds the name, a quote and the bracket, so "mood>" is
    // first found in the closing tag. The step before shortened that one's start by the
    // underscore, and swapping "mood>" for "var>" makes it the closing tag of setvar.
    ref_replace_first(text, name_and_close, "var>", p);
  }
  ref_replace_every(text, "<sr/>", "<srai><star/></srai>");
  // Line feeds go last, so a tag broken by one is not recognised by the rules above and becomes
  // whole only here.
  ref_replace_every(text, "\n", "");
}

TEST(NormalizeDifferential, SameTextAsTheRulesOneByOne) {
  // Besides whole tags the pieces include halves such as "<na" and "me/>", so that tags also arise
  // where two pieces meet or where a removal brings them together.
  static const char* const kPieces[] = {"<orven>",
                                        "</orven>",
                                        "<category>",
                                        "</category>",
                                        "<topic name=\"x\">",
                                        "<topic",
                                        "</topic>",
                                        ">",
                                        "<",
                                        "/>",
                                        "\n",
                                        " ",
                                        "hello",
                                        "<pattern>",
                                        "</pattern>",
                                        "<that>",
                                        "</that>",
                                        "<template>",
                                        "</template>",
                                        "<getversion/>",
                                        "<set_animagent/>",
                                        "<person/>",
                                        "<person2/>",
                                        "<personf/>",
                                        "<setname/>",
                                        "<birthday/>",
                                        "<birthplace/>",
                                        "<botasmter/>",
                                        "<botmaster/>",
                                        "<boyfriend/>",
                                        "<favorite_band/>",
                                        "<favorite_book/>",
                                        "<favorite_color/>",
                                        "<favorite_food/>",
                                        "<favorite_movie/>",
                                        "<favorite_song/>",
                                        "<for_fun/>",
                                        "<friends/>",
                                        "<gender/>",
                                        "<getname/>",
                                        "<get_gender/>",
                                        "<getsize/>",
                                        "<gettopic/>",
                                        "<girlfriend/>",
                                        "<location/>",
                                        "<look_like/>",
                                        "<name/>",
                                        "<kind_music/>",
                                        "<question/>",
                                        "<sign/>",
                                        "<talk_about/>",
                                        "<they/>",
                                        "<wear/>",
                                        "<setname>",
                                        "</setname>",
                                        "<settopic>",
                                        "</settopic>",
                                        "<set_female/>",
                                        "<set_male/>",
                                        "<get_mood/>",
                                        "<get_",
                                        "<set_mood>",
                                        "</set_mood>",
                                        "<set_",
                                        "</set_",
                                        "<sr/>",
                                        "<sr",
                                        "/>x",
                                        "<na",
                                        "me/>",
                                        "<getvar name=\"a\"/>",
                                        "<setvar name=\"b\">c</setvar>",
                                        "<star/>",
                                        "<srai>",
                                        "</srai>",
                                        "<random><li>a</li><li>b</li></random>",
                                        "<think>",
                                        "</think>",
                                        "<li>",
                                        "<pers",
                                        "on/>",
                                        "<ge",
                                        "t_x/>",
                                        "<se",
                                        "t_y>z</set_y>",
                                        "\t",
                                        "<<",
                                        "<o",
                                        "rven>",
                                        "<cat",
                                        "egory>"};
  kbgen::Rng rng(77);
  int failures = 0;
  for (int i = 0; i < 30000 && failures < 10; ++i) {
    std::string text;
    // One to fourteen pieces, so the text is not empty.
    int pieces = 1 + static_cast<int>(rng.below(14));
    for (int k = 0; k < pieces; ++k) text += kPieces[rng.below(static_cast<std::uint32_t>(std::size(kPieces)))];
    std::string got = text, want = text;
    normalize_tags(got);
    ref_normalize_tags(want);
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "text '" << text << "'\n  got  '" << got << "'\n  want '" << want << "'";
    }
  }
  EXPECT_EQ(failures, 0);
}

// The result of one compile read back as whole files, so that two compiles can be compared byte
// for byte.
struct Compiled {
  std::string patterns, templates;
  BucketIndex index{};
};

// Extraction of every listed source into an unsorted file and a template file,
// then one pass over the unsorted lines per bucket.
Compiled reference_compile(const std::string& source_list) {
  Compiled c;
  {
    // These files live in an inner block so that they are closed, and their buffers written out,
    // before they are read back below.
    File unsorted("ref-unsorted.txt", "w"), templates("ref-templates.txt", "w"), console("/dev/null", "w");
    CompileTarget target;
    target.unsorted_file = unsorted.get();
    target.template_file = templates.get();
    target.console = file_sink(console.get());
    std::ifstream list(source_list);
    for (std::string line; std::getline(list, line);) {
      if (line.empty()) continue;
      // Drops whatever stands before "kavrel/", so the sources are opened relative to the current
      // directory. Every non-empty line must hold that text, or substr throws.
      EXPECT_EQ(compile_source_file(target, line.substr(line.find("kavrel/"))), 1) << line;
    }
  }
  std::string unsorted = test::read_file("ref-unsorted.txt");
  c.templates = test::read_file("ref-templates.txt");
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < unsorted.size();) {
    std::size_t lf = unsorted.find('\n', p);
    // Each line keeps its line feed, so it has at least one byte and line[0] below is valid even
    // for an empty line.
    std::size_t end = lf == std::string::npos ? unsorted.size() : lf + 1;
    lines.push_back(unsorted.substr(p, end - p));
    p = end;
  }
  for (int bucket = 0; bucket < kBucketCount; ++bucket) {
    // The offset is noted before the bucket's lines are added. A bucket without lines therefore
    // gets the same offset as the next one.
    c.index[static_cast<std::size_t>(bucket)] = static_cast<FilePos>(c.patterns.size());
    for (const auto& line : lines) {
      bool letter = line[0] >= 'A' && line[0] <= 'Z';
      // Lines are added in the order they were extracted, so the sort must keep that order within
      // a bucket. Everything that does not start with A to Z goes to the other bucket.
      if ((letter && line[0] - 'A' == bucket) || (!letter && bucket == kOtherBucket)) c.patterns += line;
    }
  }
  return c;
}

// compile_all as the engine runs it, into fresh files.
Compiled engine_compile(const std::string& source_list) {
  Compiled c;
  File list(source_list, "r"), patterns("eng-patterns.txt", "w"), templates("eng-templates.txt", "w"),
      console("/dev/null", "w");
  CompileJob job;
  job.source_list_file = list.get();
  job.pattern_file = patterns.get();
  job.template_file = templates.get();
  job.unsorted_file_path = "eng-unsorted.txt";
  job.keep_prefix = true;
  job.console = file_sink(console.get());
  EXPECT_EQ(compile_all(job, c.index), 1);
  // Asked before the reset, which closes the stream; the resets in turn have to come before the
  // files are read back.
  FilePos left_at = patterns.tell();
  patterns.reset();
  templates.reset();
  c.patterns = test::read_file("eng-patterns.txt");
  EXPECT_EQ(left_at, static_cast<FilePos>(c.patterns.size())) << "the pattern file's stream is left at its end";
  c.templates = test::read_file("eng-templates.txt");
  // The compile must remove its intermediate file.
  EXPECT_FALSE(test::path_exists("eng-unsorted.txt"));
  return c;
}

TEST_F(MatcherDifferential, CompiledFilesEqualTheStraightforwardSort) {
  Compiled want = reference_compile("kavrel/data/sources.txt");
  Compiled got = engine_compile("kavrel/data/sources.txt");
  EXPECT_EQ(got.index, want.index);
  // Compared inside EXPECT_TRUE so that a difference prints the short message and not two whole
  // files.
  EXPECT_TRUE(got.patterns == want.patterns) << "pattern files differ";
  EXPECT_TRUE(got.templates == want.templates) << "template files differ";
  // The files that the engine compiled at its first start are the same.
  EXPECT_TRUE(test::read_file(kPatterns) == want.patterns);
  EXPECT_EQ(compiled_index_, want.index);
  // Makes sure that the equal files are not equal merely because they are small or empty.
  EXPECT_GT(want.patterns.size(), 100000u);
}

TEST_F(MatcherDifferential, LongPatternLinesAndFullBucketsSortLikeTheRest) {
  // Lines longer than the sort's write buffers, among short ones of the same
  // bucket, and buckets far larger than those buffers. A long pattern is
  // written over source lines within the line limit; the compile joins them.
  std::string source = "<orven>\n";
  for (int i = 0; i < 3000; ++i) {
    std::string pattern;
    // Holds for i = 7, 507 and so on up to 2507, which gives six long patterns, all in the B
    // bucket.
    if (i % 500 == 7) {
      pattern = "B";
      for (std::size_t x = 0; x < 40000 + static_cast<std::size_t>(i); x += 10000) {
        pattern += '\n';
        // For i = 7 the pattern needs 40007 letters: four pieces of 10000 and a last one of 7,
        // each on a source line of its own.
        pattern.append(std::min<std::size_t>(10000, 40000 + static_cast<std::size_t>(i) - x), 'X');
      }
    } else {
      // Two of every six patterns start with 'B', which fills that bucket fastest. 'A' and 'C'
      // give it neighbours, while '*' and 'b' bring in a non-letter and a lower-case start.
      pattern = std::string(1, static_cast<char>("BBA*Cb"[i % 6])) + " WORD " + std::to_string(i);
    }
    source += "<category>\n<pattern>" + pattern + "</pattern>\n<template>T" + std::to_string(i) +
              "</template>\n</category>\n";
  }
  source += "</orven>\n";
  test::write_file("long/kavrel/kb/long.orv", source);
  // This file is listed second, so its lone "B" has to come after all the B lines of the long
  // file, however far apart the two were extracted.
  test::write_file("long/kavrel/kb/short.orv",
                   "<orven>\n<category>\n<pattern>B</pattern>\n<template>x</template>\n</category>\n</orven>\n");
  test::write_file("long/sources.txt", "kavrel/kb/long.orv\nkavrel/kb/short.orv\n");
  // The source list names paths from "kavrel/" on, which are found only from inside this
  // directory. The files above are written before the change because their paths start at the
  // scratch directory.
  std::filesystem::current_path("long");
  Compiled want = reference_compile("sources.txt");
  Compiled got = engine_compile("sources.txt");
  // Goes back before the checks, so that the tear-down finds the scratch directory as the current
  // one.
  std::filesystem::current_path(dir);
  EXPECT_EQ(got.index, want.index);
  EXPECT_TRUE(got.patterns == want.patterns) << "pattern files differ";
  EXPECT_TRUE(got.templates == want.templates);
  // Six patterns of at least 40000 letters each, so this fails if the long lines were cut or
  // skipped.
  EXPECT_GT(want.patterns.size(), 6u * 40000u);
}

// The sentence that respond hands to the matcher for a one-sentence input.
std::string sentence_of(const std::string& input) {
  std::string work = input;
  classic_bot()->substitute_file.apply(work);
  for (char& c : work)
    if (c == '?' || c == '!') c = '.';
  std::size_t start = work.find_first_not_of(' ');
  // Takes the text up to the first full stop: "Hi there! Bye" gives "Hi there". When there is
  // none, the count is far larger than what is left and substr stops at the end.
  std::string sentence = start == std::string::npos ? "" : work.substr(start, work.find('.', start) - start);
  utf8::normalize_input(sentence);
  return sentence;
}

TEST_F(MatcherDifferential, RespondAnswersWithTheReferenceWinner) {
  int failures = 0, checked = 0;
  unsigned seed = 1000;
  for (const auto& input : kbgen::sample_inputs(kb_, 600, 11)) {
    std::string sentence = sentence_of(input.text);
    // An input with nothing before its first stop gives the matcher no sentence to compare.
    if (sentence.empty()) continue;
    Conversation before = save_conversation();
    RefMatch ref = reference_match(sentence);

    engine_seed(seed);
    std::string reply = respond(input.text.c_str());
    Outcome got = outcome(reply);
    Conversation after = save_conversation();

    // The reference reply: the reference winner's template, evaluated, with
    // respond's separators and casing.
    restore_conversation(before);
    // The separators are added before the casing is fixed, so fix_reply_case works on the reply in
    // its full form.
    std::string expected = reference_text(ref, seed) + "  \n";
    fix_reply_case(classic_conversation(), expected);
    // Read after fix_reply_case, so that anything it changes in the conversation is part of the
    // comparison.
    Outcome want = outcome(expected);
    restore_conversation(after);
    ++checked;
    if (!(got == want)) {
      ADD_FAILURE() << "input '" << input.text << "' (" << kbgen::input_kind_name(input.kind)
                    << ")\n  engine:    " << show(got) << "\n  reference: " << show(want);
      if (++failures > 10) break;
    }
    ++seed;
  }
  EXPECT_EQ(failures, 0);
  // Guards against a run in which most inputs were skipped as empty.
  EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace orven
