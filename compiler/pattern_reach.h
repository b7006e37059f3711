// Pattern reach: which sentences a pattern or that-condition can match, told
// from its text alone, as the matcher compares them. Used by the check to
// find patterns no input can match and categories that another one always
// takes first.
//
// A pattern's wildcard is its first "*", or its first "_" when it has no "*";
// every other "*" and "_" is plain text. A normalised input holds only
// letters, digits, blanks and hyphens, upper-cased and trimmed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orven {

// A pattern's wildcard and the texts on either side of it.
struct PatternShape {
  bool wildcard = false;
  std::string_view prefix;  // the whole pattern when it has no wildcard
  std::string_view suffix;
};

PatternShape shape_of(std::string_view pattern);

// "*" or "_" alone: it matches every sentence.
bool is_lone_wildcard(std::string_view pattern);

// Whether the matcher takes `input` as matched by `pattern`.
bool pattern_matches(std::string_view input, std::string_view pattern);

// Whether `a` matches every text that `b` matches. False when that cannot be
// told for sure.
bool pattern_covers(std::string_view a, std::string_view b);

// Wildcard patterns grouped by the texts on either side of their wildcard,
// for the questions "which of them match every text that this pattern
// matches" and "which of them match this input", answered without comparing
// every pair: a question looks up only the prefixes and suffixes of its text
// whose lengths some pattern has.
class CoverTable {
 public:
  using Ids = std::vector<std::size_t>;

  // Adds `pattern`, which holds a wildcard, under `id`; ids are added in
  // ascending order, and each group lists its ids in that order. The table
  // keeps views into `pattern`, which must outlive it.
  void add(std::size_t id, std::string_view pattern);

  // The groups of the patterns that cover `pattern` (pattern_covers).
  std::vector<const Ids*> covering(std::string_view pattern) const;
  // The groups of the patterns that `input` matches (pattern_matches),
  // without the lone wildcards.
  std::vector<const Ids*> matched_by(std::string_view input) const;

 private:
  struct PrefixGroup {
    std::vector<std::size_t> suffix_lengths;  // ascending, each once
    std::unordered_map<std::string_view, Ids> by_suffix;
  };
  std::vector<const Ids*> find(std::string_view prefix_of, std::string_view suffix_of, std::size_t limit,
                               bool lone) const;
  std::vector<std::size_t> prefix_lengths_;  // ascending, each once
  std::unordered_map<std::string_view, PrefixGroup> by_prefix_;
};

// Why no normalised input (or previous reply, for a that-condition) can ever
// match `text`, a pattern as the matcher takes it (trimmed) or a
// that-condition as written, with the bot's name in place; nothing when one
// can. Well-formed UTF-8 beyond ASCII is taken as letters that inputs keep.
std::optional<std::string> unmatchable_reason(std::string_view text, bool is_that);

}  // namespace orven
