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

// Why no normalised input (or previous reply, for a that-condition) can ever
// match `text`, a pattern as the matcher takes it (trimmed) or a
// that-condition as written, with the bot's name in place; nothing when one
// can. Well-formed UTF-8 beyond ASCII is taken as letters that inputs keep.
std::optional<std::string> unmatchable_reason(std::string_view text, bool is_that);

}  // namespace orven
