// Synthetic knowledge bases: a seeded, deterministic generator of bot folders
// shaped like real ones, for the benchmarks and the matcher's differential test.
//
// A generated base has N categories. Patterns are one to eight upper-case words
// whose first word follows a skewed (Zipf-like) distribution, so a few letter
// buckets are much larger than the rest. About a third carry a wildcard:
// trailing "*" or "_", one in the middle, leading ones and lone ones with a
// that-condition (both of which land in the other bucket). A few percent carry
// a that-condition on the previous reply. Templates mix plain text, <random>,
// <srai>, <getvar>, <setvar>, <star/> and shorthands. One lone "*" category
// without a that-condition makes every sentence match something.
//
//     kbgen::Options options;
//     options.categories = 100000;
//     kbgen::Knowledge kb = kbgen::generate(options);
//     kbgen::write_bot(kb, "/tmp/bot");   // /tmp/bot/kavrel/data/orven.ini ...
//
// The same options always give the same base, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orven::kbgen {

// A small, fast generator with a fixed algorithm (splitmix64), so that a seed
// gives the same base with every standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, n), n > 0.
  std::uint32_t below(std::uint32_t n);
  // Uniform in [0, 1).
  double unit();
  bool chance(double p) { return unit() < p; }

 private:
  std::uint64_t state_;
};

struct Options {
  long categories = 10000;
  std::uint64_t seed = 1;
  long categories_per_file = 5000;
  // Categories added to every letter bucket whose patterns hold the word
  // "QXJ", which no generated input holds: they are scanned but never match.
  long padding_per_letter = 0;
  // Adds lines that stress the matcher's rules: leading and trailing blanks,
  // lower-case and digit patterns, two wildcards, "<tpos=" inside a pattern,
  // the bot's name, duplicated patterns.
  bool edge_cases = false;
};

enum class PatternKind {
  exact,
  trailing_star,
  trailing_underscore,
  middle_wildcard,
  leading_star,
  leading_underscore,
  lone_with_that,
  catch_all,
  padding,
  edge,
};

struct Category {
  std::string pattern;  // as written in the source, shorthands included
  std::string that;     // "" when the category has no that-condition
  std::string body;     // the template's content
  PatternKind kind = PatternKind::exact;
  // Words written in front of the wildcard and behind it (wildcard kinds).
  std::string prefix, suffix;
};

struct Knowledge {
  Options options;
  std::vector<Category> categories;
  std::vector<std::string> vocabulary;  // by rank, most frequent first
};

Knowledge generate(const Options& options);

// Writes a complete bot folder under `dir`: kavrel/data/orven.ini, the source
// list, the sources kavrel/kb/gen1.orv ..., the data file and the substitution
// files. The engine runs from `dir`; the compile tool from `dir`/kavrel. False
// with a message in `error` when a file cannot be written.
bool write_bot(const Knowledge& kb, const std::string& dir, std::string* error = nullptr);

// Total bytes of the written source files (what the compile reads).
long long source_bytes(const std::string& dir);

enum class InputKind {
  exact,
  trailing_star,
  trailing_underscore,
  middle_wildcard,
  leading_star,
  leading_underscore,
  that_question,  // an input whose reply a that-condition refers to
  that_answer,    // the input that follows it
  miss,
};

const char* input_kind_name(InputKind kind);

struct Input {
  std::string text;  // as a user would type it
  InputKind kind;
};

// A fixed set of user inputs for `kb`: hits of every wildcard kind, question
// and answer pairs for the that-conditions (in that order, one after the
// other), and misses that only the lone "*" matches.
std::vector<Input> sample_inputs(const Knowledge& kb, std::size_t count, std::uint64_t seed);

// Upper-case sentences made of random vocabulary words and pieces of
// patterns: near misses, prefixes, patterns with words added or changed.
std::vector<std::string> random_sentences(const Knowledge& kb, std::size_t count, std::uint64_t seed);

}  // namespace orven::kbgen
