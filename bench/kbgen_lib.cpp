/*
 * Builds a random but repeatable knowledge base in memory, writes it out as a bot folder, and
 * derives test inputs from it. generate() runs a Generator once: vocabulary first, then
 * categories, padding and edge cases, with the result moved out as a Knowledge. write_bot() turns
 * that into source files, while sample_inputs() and random_sentences() read the same Knowledge to
 * make texts that resemble its patterns. Randomness comes from seeded Rng objects, so adding,
 * removing or reordering a single draw changes everything drawn after it.
 */
#include "bench/kbgen_lib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/bot_settings.h"

namespace orven::kbgen {
namespace {

namespace fs = std::filesystem;

// Words that open real chat patterns, most frequent first; the synthetic words
// follow them in the ranking.
constexpr const char* kCommonWords[] = {
    "WHAT",  "DO",   "I",      "YOU",  "ARE",    "HOW",    "CAN",   "IS",   "WHERE", "WHO",    "WHY",   "TELL",
    "MY",    "THE",  "WILL",   "HAVE", "WHEN",   "PLEASE", "LET",   "GIVE", "SHOW",  "NICE",   "GOOD",  "HELLO",
    "HI",    "YES",  "NO",     "OK",   "THANKS", "SORRY",  "WHICH", "DOES", "DID",   "SHOULD", "WOULD", "COULD",
    "MAYBE", "SURE", "REALLY", "JUST", "THAT",   "THIS",   "THERE", "AM",   "WE",    "THEY",   "SHE",   "HE",
    "IT",    "YOUR", "ABOUT",  "LIKE", "KNOW",   "THINK",  "WANT",  "NEED", "GO",    "GET",    "MAKE",  "SAY",
    "GAME",  "PLAY", "SHOOT",  "RUN",  "MAP",    "WEAPON", "TEAM",  "FRAG", "KILL",  "SCORE",
};

// A syllable is an onset and a vowel; a word is one to three syllables and one coda. "BR", "A" and
// "NK" give BRANK.
constexpr const char* kOnsets[] = {"B", "BR", "C", "CH", "D", "DR", "F",  "FL", "G",  "GR", "H",  "J",
                                   "K", "KL", "L", "M",  "N", "P",  "PL", "QU", "R",  "S",  "SH", "ST",
                                   "T", "TR", "V", "W",  "Z", "Y",  "X",  "SP", "SN", "BL", "CR", "TH"};
constexpr const char* kVowels[] = {"A", "E", "I", "O", "U", "EA", "OO", "AI", "OU", "Y"};
// pick() is uniform, so repeating the empty coda is what weights it: 3 of 14 words drawn end
// without one.
constexpr const char* kCodas[] = {"", "", "", "N", "R", "S", "T", "L", "NK", "RD", "X", "M", "NG", "CK"};

constexpr const char* kQuestions[] = {"DO YOU LIKE", "WHAT IS YOUR FAVORITE", "ARE YOU SURE ABOUT", "HAVE YOU SEEN"};
constexpr const char* kAnswers[] = {"YES", "NO", "WHY", "MAYBE", "SURE", "I DO", "NOT REALLY", "OF COURSE"};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// update. Each call costs one draw.
template <typename T, std::size_t N>
const T& pick(Rng& rng, const T (&items)[N]) {
  return items[rng.below(static_cast<std::uint32_t>(N))];
}

// Changes ASCII capitals only and ignores the locale; digits, markup and other bytes pass through
// as they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Cumulative weights of a Zipf-like law over ranks 1..n.
std::vector<double> zipf_table(std::size_t n, double exponent) {
  // For n = 3 and exponent 1 the weights 1, 0.5 and 0.333 add up to 1.833, and the table becomes
  // 0.545, 0.818, 1. A larger exponent favours the first ranks more.
  std::vector<double> cumulative(n);
  double sum = 0;
  for (std::size_t r = 0; r < n; ++r) {
    sum += 1.0 / std::pow(static_cast<double>(r + 1), exponent);
    cumulative[r] = sum;
  }
  for (double& c : cumulative) c /= sum;
  return cumulative;
}

// Finds the first entry above u by binary search, so an index comes up in proportion to its
// weight: in the table 0.545, 0.818, 1 a u of 0.6 gives index 1. The table must not be empty. As
// unit() stays below 1 and the last entry is 1, the end case is only a guard.
std::size_t draw(Rng& rng, const std::vector<double>& cumulative) {
  double u = rng.unit();
  auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
  return it == cumulative.end() ? cumulative.size() - 1 : static_cast<std::size_t>(it - cumulative.begin());
}

// Good for one run() only, since that moves kb_ out. The methods share one rng_ and append to one
// kb_, so the order of their calls is part of what a seed means.
class Generator {
 public:
  explicit Generator(const Options& options)
      : options_(options), rng_(options.seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL) {}

  Knowledge run();

 private:
  void make_vocabulary();
  // Both need make_vocabulary() to have run. Opening words come from the steeper law, so patterns
  // crowd under few first words, while later words are spread more widely.
  std::string word() { return kb_.vocabulary[draw(rng_, word_law_)]; }
  std::string first_word() { return kb_.vocabulary[draw(rng_, first_law_)]; }
  int word_count(int most);
  std::string words(int count, bool leading);
  std::string body_for(const Category& c, long id);
  Category make_category(long id);
  void add_questions_and_answers(long count);
  void add_edge_cases();
  void add_padding();

  Options options_;
  Rng rng_;
  Knowledge kb_;
  std::vector<double> word_law_, first_law_;
  // Indices rather than pointers, because kb_.categories may move as it grows. They hold only
  // while categories are appended: add_edge_cases() inserts in the middle, so it has to come after
  // the last use of this list.
  std::vector<std::size_t> srai_targets_;  // exact categories with plain templates
};

void Generator::make_vocabulary() {
  std::vector<std::string>& v = kb_.vocabulary;
  for (const char* w : kCommonWords) v.emplace_back(w);
  constexpr std::size_t kSize = 3000;
  // A sorted copy for finding duplicates; the vocabulary itself must keep its order, as the
  // position of a word is its frequency rank.
  std::vector<std::string> seen(v);
  std::sort(seen.begin(), seen.end());
  while (v.size() < kSize) {
    std::string w;
    int syllables = 1 + static_cast<int>(rng_.below(3));
    for (int s = 0; s < syllables; ++s) {
      w += pick(rng_, kOnsets);
      w += pick(rng_, kVowels);
    }
    w += pick(rng_, kCodas);
    // One search serves twice: it shows whether the word exists and, if not, where to insert it to
    // keep seen sorted. A duplicate is dropped and the loop draws again, so exactly kSize
    // different words result.
    auto at = std::lower_bound(seen.begin(), seen.end(), w);
    if (at != seen.end() && *at == w) continue;
    seen.insert(at, w);
    v.push_back(w);
  }
  // Built only now that the vocabulary has its final size, because an index drawn from these
  // tables is used directly as an index into it.
  word_law_ = zipf_table(v.size(), 0.8);
  first_law_ = zipf_table(v.size(), 1.05);
}

int Generator::word_count(int most) {
  // Two to four words are the most common.
  static constexpr double kCumulative[] = {0.10, 0.32, 0.56, 0.74, 0.85, 0.92, 0.97, 1.0};
  // A u of 0.40 passes 0.10 and 0.32 but not 0.56, which gives three words.
  double u = rng_.unit();
  int n = 1;
  while (n < 8 && u >= kCumulative[n - 1]) ++n;
  // Longer lengths fold into the limit instead of being drawn again: with most = 5, five words
  // come up in 26% of cases (11% of their own and 15% from six to eight).
  return std::min(n, most);
}

// leading is true for text that opens a pattern and false for text behind a wildcard, where the
// law of first words does not apply.
std::string Generator::words(int count, bool leading) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i > 0) s += ' ';
    s += leading && i == 0 ? first_word() : word();
  }
  return s;
}

std::string Generator::body_for(const Category& c, long id) {
  // The tag goes into whichever body is chosen, and into every item of a random list, so that a
  // reply shows which category gave it. The number is the index at creation; edge cases inserted
  // later shift positions but not tags.
  std::string tag = "c" + std::to_string(id);
  bool wildcard = c.kind != PatternKind::exact && c.kind != PatternKind::catch_all && c.kind != PatternKind::padding;
  // One draw is compared with rising limits all the way down. Wildcard kinds spend the first 0.30
  // on bodies that use <star/> or <person/>, which leaves them 0.15 for the plain sentence below;
  // other kinds give that sentence the full 0.45.
  double u = rng_.unit();
  if (wildcard && u < 0.30) {
    switch (rng_.below(4)) {
      case 0:
        return "You said <star/>, " + tag + ".";
      case 1:
        return "<person/> is what you say, " + tag + ".";
      case 2:
        return "Tell me more about <star/>. " + tag;
      default:
        return "<setvar name=\"it\"><star/></setvar> noted " + tag + ".";
    }
  }
  // The only body made here without markup, and therefore the one that lets a category become an
  // srai target.
  if (u < 0.45) {
    return "I know a thing about " + lower(word()) + " and " + lower(word()) + ", " + tag + ".";
  }
  if (u < 0.60) {
    std::string s = "<random>";
    // Two to five items, each with its own number, so the replies of one category can be told
    // apart.
    int items = 2 + static_cast<int>(rng_.below(4));
    for (int i = 0; i < items; ++i)
      s += "<li>Answer " + std::to_string(i) + " on " + lower(word()) + " " + tag + ".</li>";
    return s + "</random>";
  }
  // While no target exists yet, a u in this range falls through to the next group, which also
  // keeps below() from being asked for an index into an empty list.
  if (u < 0.72 && !srai_targets_.empty()) {
    // Targets have exact patterns, so the text between the srai tags holds no wildcard, and their
    // bodies have no tags, so they add no further redirect.
    const Category& target =
        kb_.categories[srai_targets_[rng_.below(static_cast<std::uint32_t>(srai_targets_.size()))]];
    return tag + " <srai>" + target.pattern + "</srai>";
  }
  if (u < 0.82) {
    switch (rng_.below(4)) {
      case 0:
        return "My name is <name/>, " + tag + ".";
      case 1:
        return "I am <getvar name=\"botname\"/> and you are <getname/>. " + tag;
      case 2:
        return "We talk about <gettopic/>, " + tag + ".";
      default:
        return "I feel <get_mood/> today, " + tag + ".";
    }
  }
  // This group writes variables, topic and mood, where the group above reads them. The word is
  // drawn before the switch, so each of the three cases uses the same number of draws.
  if (u < 0.92) {
    std::string w = lower(word());
    switch (rng_.below(3)) {
      case 0:
        return "<setvar name=\"topic\">" + w + "</setvar> is the topic now, " + tag + ".";
      case 1:
        return "<settopic>" + w + "</settopic> it is, " + tag + ".";
      default:
        return "<set_mood>" + w + "</set_mood> makes me happy, " + tag + ".";
    }
  }
  return "Right, " + tag + ". <think><setvar name=\"seen\">" + tag + "</setvar></think>";
}

// The limits are cumulative: exact patterns get 0.62 here and 0.047 from the last branch, trailing
// stars 0.18, and lone wildcards just 0.003. The prefix and suffix are kept beside the pattern
// because sample_inputs() fills the wildcard between them.
Category Generator::make_category(long id) {
  Category c;
  double u = rng_.unit();
  if (u < 0.62) {
    c.kind = PatternKind::exact;
    c.pattern = words(word_count(8), true);
  } else if (u < 0.80) {
    c.kind = PatternKind::trailing_star;
    c.prefix = words(word_count(6), true);
    c.pattern = c.prefix + " *";
  } else if (u < 0.85) {
    c.kind = PatternKind::trailing_underscore;
    c.prefix = words(word_count(5), true);
    c.pattern = c.prefix + " _";
  } else if (u < 0.90) {
    c.kind = PatternKind::middle_wildcard;
    c.prefix = words(1 + static_cast<int>(rng_.below(3)), true);
    c.suffix = words(1 + static_cast<int>(rng_.below(3)), false);
    c.pattern = c.prefix + (rng_.chance(0.8) ? " * " : " _ ") + c.suffix;
  } else if (u < 0.935) {
    c.kind = PatternKind::leading_star;
    c.suffix = words(1 + static_cast<int>(rng_.below(4)), false);
    c.pattern = "* " + c.suffix;
  } else if (u < 0.95) {
    c.kind = PatternKind::leading_underscore;
    c.suffix = words(1 + static_cast<int>(rng_.below(3)), false);
    c.pattern = "_ " + c.suffix;
  } else if (u < 0.953) {
    c.kind = PatternKind::lone_with_that;
    c.pattern = rng_.chance(0.7) ? "*" : "_";
  } else {
    c.kind = PatternKind::exact;
    c.pattern = words(word_count(8), true);
  }
  // A few percent are answers to an earlier question of the bot.
  if (c.kind == PatternKind::lone_with_that || rng_.chance(0.02)) {
    // A lone wildcard gets a that-condition without a draw, for without one it would compete with
    // the catch-all. The condition is either open, such as "DO YOU LIKE *", or ends in one
    // definite word.
    std::string q = pick(rng_, kQuestions);
    c.that = rng_.chance(0.6) ? q + " *" : q + " " + word();
  }
  // Comes last because body_for() reads the kind to decide whether <star/> has something to stand
  // for.
  c.body = body_for(c, id);
  return c;
}

// Question categories ("ASK ME ABOUT W" makes the bot ask "Do you like w?")
// and the short answers that refer to those questions.
void Generator::add_questions_and_answers(long count) {
  for (long i = 0; i < count; ++i) {
    Category q;
    std::string w = word();
    std::size_t which = rng_.below(static_cast<std::uint32_t>(std::size(kQuestions)));
    q.kind = PatternKind::exact;
    // With W = MAP and the first question, the pattern is "ASK ME ABOUT MAP", the body "Do you
    // like map?", and the answer's condition "DO YOU LIKE *" or "DO YOU LIKE MAP".
    q.pattern = "ASK ME ABOUT " + w;
    std::string question = lower(kQuestions[which]);
    question[0] = static_cast<char>(question[0] - 32);
    q.body = question + " " + lower(w) + "?";
    // The question goes in directly before its answer; sample_inputs() finds the pairs by this
    // prefix and by the neighbour having a that-condition.
    kb_.categories.push_back(q);

    Category a;
    a.kind = PatternKind::exact;
    a.pattern = pick(rng_, kAnswers);
    a.that = rng_.chance(0.5) ? std::string(kQuestions[which]) + " *" : std::string(kQuestions[which]) + " " + w;
    // The question is already stored, so the size is the index this answer is about to get.
    a.body = body_for(a, static_cast<long>(kb_.categories.size()));
    kb_.categories.push_back(a);
  }
}

void Generator::add_edge_cases() {
  // indent asks for blanks in front of the pattern; they are added below rather than typed into
  // the table.
  struct Edge {
    const char* pattern;
    const char* that;
    bool indent;
  };
  static constexpr Edge kEdges[] = {
      {"HI THERE", "", true},
      {"HELLO  ", "", false},
      {"hello there", "", false},
      {"42 IS THE ANSWER", "", false},
      {"1 *", "", false},
      {"WHAT * IS _", "", false},
      {"* AND *", "", false},
      {"A <tpos=5> B", "", false},
      {"WHO IS <name/>", "", false},
      {"<name/> *", "", false},
      {"MY NAME IS <name/> *", "", false},
      {"100% SURE", "", false},
      {"WELL-KNOWN *", "", false},
      {"HELLO*", "", false},
      {"HELLO_", "", false},
      {"WHAT is *", "", false},
      {"", "", false},
      {"HELLO", "", false},
      {"HELLO", "", false},
      {"HELLO *", "", false},
      {"HELLO *", "", false},
      {"HELLO _", "", false},
      {"YES", "I AM <name/>", false},
      {"*", "HELLO *", false},
      {"_", "* YOU *", false},
      {"\tTABBED *", "", false},
      {"HI *", "", true},
      {"A", "", false},
      {"A *", "", false},
      {"A _", "", false},
      {"B*C", "", false},
      {"WHAT IS", "WHAT IS", false},
      {"HELLO *  ", "", false},
      {"* THERE ", "", false},
      {"HI _ ", "", true},
      {"HELLO * THERE \t", "", false},
      {"GOOD *", "* YOU *", false},
      {"_ BYE", "", false},
      {"WHAT * * IS", "", false},
      {"WHAT _ * IS", "", false},
      {"HI <name/>", "", false},
      {"HI <name/> *", "", false},
      {"WHO IS <name/> NOW", "", false},
      {"* AND <name/>", "", false},
      {"GOOD * TO <name/>", "", false},
  };
  // No second lone "*" without a that-condition: the catch-all, the first
  // line of the other bucket, must stay the only one, or losing it would go
  // unnoticed.
  for (const Edge& e : kEdges) {
    Category c;
    // sample_inputs() has no pool for this kind, so these patterns reach test texts only through
    // random_sentences().
    c.kind = PatternKind::edge;
    c.pattern = e.pattern;
    c.that = e.that;
    if (e.indent) c.pattern.insert(0, "   ");
    long id = static_cast<long>(kb_.categories.size());
    c.body = "Edge case " + std::to_string(id) + ", c" + std::to_string(id) + ". <star/>";
    // Spread them over the base, so that they meet other lines of their bucket.
    std::size_t at = kb_.categories.empty() ? 0 : rng_.below(static_cast<std::uint32_t>(kb_.categories.size()));
    // Moves every later category up by one, which is why this step runs after all code that stores
    // indices.
    kb_.categories.insert(kb_.categories.begin() + static_cast<std::ptrdiff_t>(at), c);
  }
}

void Generator::add_padding() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (long i = 0; i < options_.padding_per_letter; ++i) {
      Category c;
      c.kind = PatternKind::padding;
      // Letter A with the word WHAT gives "AWHAT QXJ 0". The letter and the number together keep
      // padding patterns different from one another, even when word() repeats.
      c.pattern = std::string(1, letter) + word() + " QXJ " + std::to_string(i);
      c.body = "Padding " + std::to_string(i) + ".";
      kb_.categories.push_back(c);
    }
  }
}

Knowledge Generator::run() {
  kb_.options = options_;
  make_vocabulary();
  // About one pair per hundred categories. For 100000 that is 1000 pairs, so 97999 plain ones
  // remain beside the catch-all: 1 + 2000 + 97999 = 100000. Padding and edge cases come on top.
  long questions = std::max(1L, options_.categories / 100);
  long plain = std::max(0L, options_.categories - 1 - 2 * questions);
  // Room for the padding of 26 letters and for the edge cases; this saves reallocations and sets
  // no limit.
  kb_.categories.reserve(static_cast<std::size_t>(options_.categories + 26 * options_.padding_per_letter + 64));

  Category catch_all;
  catch_all.kind = PatternKind::catch_all;
  catch_all.pattern = "*";
  catch_all.body = "I have no answer for that, c0.";
  // Stored first so that its index matches the c0 in its body.
  kb_.categories.push_back(catch_all);

  for (long i = 0; i < plain; ++i) {
    // Puts the pairs halfway through, so that ordinary categories surround them.
    if (i == plain / 2) add_questions_and_answers(questions);
    Category c = make_category(static_cast<long>(kb_.categories.size()));
    bool plain_template = c.body.find('<') == std::string::npos;
    // A category with a that-condition is left out because its pattern alone may not select it.
    // The index is noted before the push, when the size still equals the position of c.
    if (c.kind == PatternKind::exact && c.that.empty() && plain_template && srai_targets_.size() < 5000)
      srai_targets_.push_back(kb_.categories.size());
    kb_.categories.push_back(std::move(c));
  }
  // True only for plain = 0, when the loop above never ran. With plain = 1 the pairs went in at i
  // = 0, so they are not added twice.
  if (plain / 2 >= plain) add_questions_and_answers(questions);
  add_padding();
  if (options_.edge_cases) add_edge_cases();
  // A member is not moved implicitly on return; without std::move the whole base would be copied.
  return std::move(kb_);
}

bool write_file(const fs::path& path, const std::string& content, std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing before the test flushes the buffer, so a write that fails only at that point, on a
  // full disk for instance, is still reported.
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// The paths start at the folder that holds kavrel and must agree with the names write_bot() uses.
// The text is joined at start-up, so no other static initialiser should depend on it.
const std::string kSettings =
    "# A generated bench bot.\n" + test::bot_settings("kavrel", {{"datafile", "kavrel/data/data.txt"},
                                                                 {"substitutefile", "kavrel/data/substitute.txt"},
                                                                 {"personfile", "kavrel/data/person.txt"},
                                                                 {"person2file", "kavrel/data/person2.txt"},
                                                                 {"personffile", "kavrel/data/personf.txt"},
                                                                 {"gossipfile", "kavrel/data/gossip.txt"},
                                                                 {"logfile", "kavrel/data/log.txt"},
                                                                 {"errorfile", "kavrel/data/error.txt"},
                                                                 {"logging", "no"},
                                                                 {"log_error", "no"}});

constexpr const char* kData =
    "\n"
    "botname=Bench\n"
    "botmaster=the bench\n"
    "version=1.0\n"
    "name=friend\n"
    "topic=benchmarks\n"
    "mood=calm\n"
    "age=20\n"
    "gender=unknown\n"
    "location=here\n"
    "personality=normal\n";

// Backquotes stand where an apostrophe would be, because apostrophes delimit the entries in the
// written file.
constexpr const char* kSubstitutions[][2] = {
    {"DON`T", "DO NOT"},    {"CAN`T", "CAN NOT"},     {"WON`T", "WILL NOT"},
    {"I`M", "I AM"},        {"YOU`RE", "YOU ARE"},    {"IT`S", "IT IS"},
    {"WHAT`S", "WHAT IS"},  {"THAT`S", "THAT IS"},    {"ISN`T", "IS NOT"},
    {"AREN`T", "ARE NOT"},  {"DOESN`T", "DOES NOT"},  {"DIDN`T", "DID NOT"},
    {"I`VE", "I HAVE"},     {"YOU`VE", "YOU HAVE"},   {"I`LL", "I WILL"},
    {"YOU`LL", "YOU WILL"}, {"LET`S", "LET US"},      {"WHERE`S", "WHERE IS"},
    {"WHO`S", "WHO IS"},    {"HOW`S", "HOW IS"},      {"U", "YOU"},
    {"R", "ARE"},           {"UR", "YOUR"},           {"PLZ", "PLEASE"},
    {"THX", "THANKS"},      {"WANNA", "WANT TO"},     {"GONNA", "GOING TO"},
    {"GOTTA", "GOT TO"},    {"DUNNO", "DO NOT KNOW"}, {"YA", "YOU"},
    {"CUZ", "BECAUSE"},     {"BTW", "BY THE WAY"},
};

// The order matters: write_bot() puts the first three rows in person2.txt and the first two in
// personf.txt.
constexpr const char* kPerson[][2] = {{"I", "you"},   {"ME", "you"}, {"MY", "your"},   {"YOU", "me"},
                                      {"YOUR", "my"}, {"AM", "are"}, {"MINE", "yours"}};

std::string substitution_file(const char* const (*entries)[2], std::size_t n) {
  std::string s = "# search and replacement, each between apostrophes\n";
  // The row {"U", "YOU"} becomes ' U ' ' YOU ', with a blank on each side inside the apostrophes.
  for (std::size_t i = 0; i < n; ++i) s += std::string("' ") + entries[i][0] + " ' ' " + entries[i][1] + " '\n";
  return s;
}

// Covers from up to but not including to; an equal pair gives a file with no categories. Nothing
// is escaped, so tags inside patterns and bodies reach the file as markup.
std::string source_text(const std::vector<Category>& categories, std::size_t from, std::size_t to) {
  std::string s = "<orven>\n";
  for (std::size_t i = from; i < to; ++i) {
    const Category& c = categories[i];
    s += "<category>\n";
    // An indented pattern keeps its blanks in front of the pattern text.
    std::size_t indent = c.pattern.find_first_not_of(' ');
    // "   HI THERE" is written as three blanks and then <pattern>HI THERE</pattern>. An empty
    // pattern gives npos and is written as it stands, as is one where a tab follows the blanks.
    if (indent != std::string::npos && indent > 0 && c.pattern[indent] != '\t') {
      s.append(c.pattern, 0, indent);
      s += "<pattern>" + c.pattern.substr(indent) + "</pattern>\n";
    } else {
      s += "<pattern>" + c.pattern + "</pattern>\n";
    }
    if (!c.that.empty()) s += "<that>" + c.that + "</that>\n";
    s += "<template>" + c.body + "</template>\n";
    s += "</category>\n";
  }
  s += "</orven>\n";
  return s;
}

}  // namespace

// SplitMix64: the state moves on by a fixed odd step and the output is a scrambled copy of it.
// Unsigned overflow wraps by definition, so a seed gives the same sequence on every platform.
std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Scales the upper 32 bits to 0..n-1 instead of taking a remainder: 0x80000000 with n = 10 gives
// 5. The product fits in 64 bits. For n = 0 the result is 0, so callers must check for empty lists
// themselves.
std::uint32_t Rng::below(std::uint32_t n) { return static_cast<std::uint32_t>((next() >> 32) * n >> 32); }

// Keeps 53 bits, as many as a double holds exactly, so the result is at least 0 and never rounds
// up to 1; draw() relies on that.
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

Knowledge generate(const Options& options) { return Generator(options).run(); }

bool write_bot(const Knowledge& kb, const std::string& dir, std::string* error) {
  fs::path root = fs::path(dir) / "kavrel";
  std::error_code ec;
  fs::create_directories(root / "data", ec);
  fs::create_directories(root / "kb", ec);
  if (ec) {
    if (error) *error = "cannot create " + (root / "kb").string() + ": " + ec.message();
    return false;
  }
  // Compiled files of an earlier base would pass for this one's.
  for (const char* stale : {"patterns.txt", "templates.txt", "unsorted.txt"}) fs::remove(root / "data" / stale, ec);

  // At least one category per file, or the loop below would not advance.
  long per_file = std::max(1L, kb.options.categories_per_file);
  std::string list;
  std::size_t n = kb.categories.size();
  int file = 0;
  // 2500 categories at 1000 per file make files of 1000, 1000 and 500. The test on file writes one
  // file even for an empty base, so the source list is never empty.
  for (std::size_t from = 0; from < n || file == 0; from += static_cast<std::size_t>(per_file)) {
    std::size_t to = std::min(n, from + static_cast<std::size_t>(per_file));
    std::string name = "gen" + std::to_string(++file) + ".orv";
    if (!write_file(root / "kb" / name, source_text(kb.categories, from, to), error)) return false;
    list += "kavrel/kb/" + name + "\n";
  }
  // The chain stops at the first failure, so error describes that file and the later ones are not
  // written.
  return write_file(root / "data" / "orven.ini", kSettings, error) &&
         write_file(root / "data" / "sources.txt", list, error) &&
         write_file(root / "data" / "data.txt", kData, error) &&
         write_file(root / "data" / "substitute.txt", substitution_file(kSubstitutions, std::size(kSubstitutions)),
                    error) &&
         write_file(root / "data" / "person.txt", substitution_file(kPerson, std::size(kPerson)), error) &&
         write_file(root / "data" / "person2.txt", substitution_file(kPerson, 3), error) &&
         write_file(root / "data" / "personf.txt", substitution_file(kPerson, 2), error);
}

long long source_bytes(const std::string& dir) {
  long long total = 0;
  std::error_code ec;
  // If the folder cannot be opened, the error code turns the iterator into an end iterator and the
  // sum is 0.
  for (const auto& entry : fs::directory_iterator(fs::path(dir) / "kavrel" / "kb", ec))
    if (entry.is_regular_file()) total += static_cast<long long>(entry.file_size());
  return total;
}

const char* input_kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::exact:
      return "exact";
    case InputKind::trailing_star:
      return "trailing_star";
    case InputKind::trailing_underscore:
      return "trailing_underscore";
    case InputKind::middle_wildcard:
      return "middle_wildcard";
    case InputKind::leading_star:
      return "leading_star";
    case InputKind::leading_underscore:
      return "leading_underscore";
    case InputKind::that_question:
      return "that_question";
    case InputKind::that_answer:
      return "that_answer";
    case InputKind::miss:
      return "miss";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind lacks a name.
  return "?";
}

std::vector<Input> sample_inputs(const Knowledge& kb, std::size_t count, std::uint64_t seed) {
  // The seed is altered so that inputs do not follow the very sequence that built a base from the
  // same seed.
  Rng rng(seed ^ 0xA5A5A5A5DEADBEEFULL);
  std::vector<std::vector<std::size_t>> by_kind(9);
  std::vector<std::pair<std::size_t, std::size_t>> questions;  // question, its answer
  const auto& cats = kb.categories;
  for (std::size_t i = 0; i < cats.size(); ++i) {
    const Category& c = cats[i];
    // Pairs are taken out first, so a question does not also land in the pool of exact patterns.
    if (c.kind == PatternKind::exact && c.pattern.rfind("ASK ME ABOUT ", 0) == 0 && i + 1 < cats.size() &&
        !cats[i + 1].that.empty()) {
      questions.emplace_back(i, i + 1);
      continue;
    }
    // Such a category depends on the bot's previous reply, which a single input cannot arrange.
    if (!c.that.empty()) continue;
    switch (c.kind) {
      case PatternKind::exact:
        by_kind[0].push_back(i);
        break;
      case PatternKind::trailing_star:
        by_kind[1].push_back(i);
        break;
      case PatternKind::trailing_underscore:
        by_kind[2].push_back(i);
        break;
      case PatternKind::middle_wildcard:
        by_kind[3].push_back(i);
        break;
      case PatternKind::leading_star:
        by_kind[4].push_back(i);
        break;
      case PatternKind::leading_underscore:
        by_kind[5].push_back(i);
        break;
      default:
        break;
    }
  }
  auto filler = [&](int most) {
    std::string s;
    int n = 1 + static_cast<int>(rng.below(static_cast<std::uint32_t>(most)));
    for (int i = 0; i < n; ++i) {
      if (i) s += ' ';
      // Uniform over the whole vocabulary, unlike word(), so rare words fill the wildcards as
      // often as common ones.
      s += kb.vocabulary[rng.below(static_cast<std::uint32_t>(kb.vocabulary.size()))];
    }
    return s;
  };
  // Imitates typing: lower case, with a question mark, full stop, exclamation mark or nothing at
  // the end, a quarter of the time each.
  auto typed = [&](std::string s) {
    s = lower(s);
    switch (rng.below(4)) {
      case 0:
        return s + "?";
      case 1:
        return s + ".";
      case 2:
        return s + "!";
      default:
        return s;
    }
  };

  const std::vector<double> first_law = zipf_table(kb.vocabulary.size(), 1.05);
  std::vector<Input> inputs;
  // The kinds in turn: six pattern kinds, a question and answer pair, a miss.
  for (std::size_t turn = 0; inputs.size() < count; ++turn) {
    // A full round of eight turns gives nine inputs, as turn 6 adds two.
    int kind = static_cast<int>(turn % 8);
    if (kind < 6) {
      const auto& pool = by_kind[static_cast<std::size_t>(kind)];
      // A kind without categories passes its turn on. The loop still ends, because the miss turn
      // adds an input in every round.
      if (pool.empty()) continue;
      const Category& c = cats[pool[rng.below(static_cast<std::uint32_t>(pool.size()))]];
      std::string text;
      switch (kind) {
        case 0:
          text = c.pattern;
          break;
        case 1:
        case 2:
          text = c.prefix + " " + filler(3);
          break;
        case 3:
          text = c.prefix + " " + filler(2) + " " + c.suffix;
          break;
        default:
          text = filler(3) + " " + c.suffix;
          break;
      }
      // The cast works only while the first six values of InputKind keep the order of the pools
      // filled above.
      inputs.push_back({typed(text), static_cast<InputKind>(kind)});
    } else if (kind == 6) {
      // A pair is never split. With count = 7 the six pattern turns leave one place, so the loop
      // stops there and returns six inputs.
      if (questions.empty() || inputs.size() + 2 > count) {
        if (questions.empty()) continue;
        break;
      }
      auto [q, a] = questions[rng.below(static_cast<std::uint32_t>(questions.size()))];
      // The answer must directly follow its question, since its that-condition refers to what the
      // bot has just asked.
      inputs.push_back({typed(cats[q].pattern), InputKind::that_question});
      inputs.push_back({typed(cats[a].pattern), InputKind::that_answer});
    } else {
      // Words that no pattern holds, with the first letters of real inputs.
      std::string w = kb.vocabulary[draw(rng, first_law)];
      inputs.push_back({typed(w + "ZQ " + filler(3) + "ZQ"), InputKind::miss});
    }
  }
  // The minimum keeps resize() from filling up a short list with blank inputs.
  inputs.resize(std::min(inputs.size(), count));
  return inputs;
}

std::vector<std::string> random_sentences(const Knowledge& kb, std::size_t count, std::uint64_t seed) {
  Rng rng(seed ^ 0x5DEECE66DULL);
  const auto& cats = kb.categories;
  const auto& vocab = kb.vocabulary;
  auto vocab_word = [&] {
    // Only the 300 most frequent words, which raises the chance that a text comes close to some
    // pattern.
    return vocab[rng.below(static_cast<std::uint32_t>(std::min<std::size_t>(vocab.size(), 300)))];
  };
  std::vector<std::string> out;
  out.reserve(count);
  while (out.size() < count) {
    // Drawn from all categories, padding and edge cases included; the base must not be empty.
    const Category& c = cats[rng.below(static_cast<std::uint32_t>(cats.size()))];
    std::string p = c.pattern;
    std::string s;
    switch (rng.below(8)) {
      case 0: {  // the pattern with its wildcards filled in, maybe with nothing
        for (char ch : p) {
          if (ch == '*' || ch == '_') {
            // One wildcard in five is left out, so "HELLO *" can become "HELLO " with the blank
            // still there.
            if (rng.chance(0.8)) s += vocab_word();
          } else {
            s += ch;
          }
        }
        break;
      }
      case 1:
        // The + 1 lets the cut fall at the very end, so both the empty text and the whole pattern
        // can come up.
        s = p.substr(0, rng.below(static_cast<std::uint32_t>(p.size() + 1)));
        break;  // a prefix
      case 2:
        s = p + " " + vocab_word();
        break;
      case 3: {  // one byte changed
        s = p;
        // The edge cases include an empty pattern, which has no byte to change. The new letter may
        // equal the old one.
        if (!s.empty()) s[rng.below(static_cast<std::uint32_t>(s.size()))] = static_cast<char>('A' + rng.below(26));
        break;
      }
      case 4: {  // random words
        int n = 1 + static_cast<int>(rng.below(5));
        for (int i = 0; i < n; ++i) s += (i ? " " : "") + vocab_word();
        break;
      }
      case 5:
        s = p;
        break;   // the pattern itself, wildcards and all
      case 6: {  // text with the wildcard characters and markup bytes
        // Many entries repeat or narrowly miss an edge-case pattern: "BC" is "B*C" with nothing
        // for the star, and "HELLOWORLD" lacks the blank after HELLO.
        static constexpr const char* kOdd[] = {"*",
                                               "_",
                                               "<",
                                               "A*",
                                               "HELLO *",
                                               "* AND *",
                                               "<tpos=1>",
                                               "HI_",
                                               "",
                                               " ",
                                               "1",
                                               "42 IS THE ANSWER",
                                               "WHO IS BENCH",
                                               "HELLOWORLD",
                                               "HELLO",
                                               "HELLO  ",
                                               " HELLO",
                                               "hello there",
                                               "B*C",
                                               "BC",
                                               "A <tpos=5> B",
                                               "A",
                                               "WHAT IS",
                                               "WELL-KNOWN FACT",
                                               "100% SURE"};
        s = kOdd[rng.below(static_cast<std::uint32_t>(std::size(kOdd)))];
        if (rng.chance(0.3)) s += " " + vocab_word();
        break;
      }
      default: {  // a word in front of a leading-wildcard pattern's words
        // Kinds that store no suffix get a second random word instead.
        s = vocab_word() + " " + (c.suffix.empty() ? vocab_word() : c.suffix);
        break;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace orven::kbgen
