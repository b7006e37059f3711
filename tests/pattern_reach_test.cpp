// Pattern reach: matching as the matcher does it, coverage between patterns,
// and the texts that no normalised input can match.
#include "compiler/pattern_reach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orven {
namespace {

// The pattern has to match the input from end to end; a row holds one input, one pattern and the
// verdict.
struct MatchCase {
  const char* input;
  const char* pattern;
  bool matches;
};

// At most one character of a pattern is a wildcard: the first "*", or the first "_" when there is
// no "*". The rest is compared as text, so "X*Y_" needs an input that ends in "Y_" and "XAY"
// fails. In "A*A" the text on both sides takes two characters, so "A" is too short and "AA" leaves
// the wildcard empty.
TEST(PatternReach, MatchesAsTheMatcherDoes) {
  const MatchCase cases[] = {
      {"HELLO", "HELLO", true},
      {"HELLO THERE", "HELLO *", true},
      {"HELLO", "HELLO *", false},  // the blank in front of the wildcard must be there
      {"HELLO ", "HELLO *", true},  // and the wildcard may cover nothing
      {"", "*", true},
      {"", "_", true},
      {"ANYTHING AT ALL", "_", true},
      {"ABC", "A*C", true},
      {"AC", "A*C", true},
      {"A", "A*A", false},  // prefix and suffix may not overlap
      {"AA", "A*A", true},
      {"I LIKE IT", "* LIKE *", false},  // the second "*" is text
      {"I LIKE *", "* LIKE *", true},
      {"SAY AB", "SAY _B", true},
      {"X_Y", "X_Y", true},
      {"XAY", "X*Y_", false},
      {"HELLO", "", false},
      {"", "", true},
  };
  for (const MatchCase& c : cases)
    EXPECT_EQ(pattern_matches(c.input, c.pattern), c.matches) << c.input << " / " << c.pattern;
}

struct CoverCase {
  const char* a;
  const char* b;
  bool covers;  // a matches all that b matches
};

// "HELLO _" and "HELLO *" cover each other because the two wildcards match alike. "AB*" does not
// cover "A*", since "AC" matches only the second, and "HELLO *" does not cover "HELLO" because of
// its blank.
TEST(PatternReach, CoversOnlyWhenSure) {
  const CoverCase cases[] = {
      {"*", "HELLO", true},          {"_", "HELLO *", true},
      {"*", "_ PLEASE", true},       {"HELLO *", "HELLO THERE", true},
      {"HELLO _", "HELLO *", true},  {"HELLO *", "HELLO _", true},
      {"HELLO *", "HELLO", false},   {"HELLO", "HELLO", true},
      {"HELLO", "HELLO *", false},   {"* THERE", "HELLO * THERE", true},
      {"HELLO *", "* THERE", false}, {"A*", "AB*", true},
      {"AB*", "A*", false},          {"*B", "*AB", true},
      {"*AB", "*B", false},          {"HELLO THERE", "HELLO *", false},
  };
  for (const CoverCase& c : cases) EXPECT_EQ(pattern_covers(c.a, c.b), c.covers) << c.a << " / " << c.b;
}

// A reason of nullopt means that some input can match the text. With is_that set, the text is
// judged against the previous reply, not as a pattern.
struct ReasonCase {
  std::string text;
  bool is_that;
  std::optional<std::string> reason;
};

TEST(PatternReach, TextsThatNoInputCanMatch) {
  // Shared tail of the messages about a single character that inputs do not keep.
  const std::string kept = ", and inputs keep only letters, digits, blanks and hyphens";
  // The literals with bytes beyond ASCII are split because a hex escape takes in every hex digit
  // after it: "\x9CBER" would swallow the B and the E.
  const ReasonCase cases[] = {
      {"HELLO THERE", false, std::nullopt},
      {"MY NAME IS *", false, std::nullopt},
      {"_ PLEASE", false, std::nullopt},
      {"WELL-KNOWN 42", false, std::nullopt},
      {"", false, std::nullopt},
      {"*", true, std::nullopt},
      {"\xC3\x9C"
       "BER \xC3\x87"
       "A",
       false, std::nullopt},  // letters beyond ASCII are letters
      {"hello", false, "it holds lower-case letters, and inputs are upper-cased before matching"},
      {"HELLO.", false, "it holds \".\"" + kept},
      {"SAY \"HI\"", false, "it holds '\"'" + kept},
      {"A\tB", false, "it holds a tab" + kept},
      {"A\x7F", false, "it holds the byte 0x7F" + kept},
      {"* AND _", false,
       "it holds \"_\" besides its wildcard, and only the first \"*\" (without one, the first \"_\") is a wildcard: "
       "inputs never hold the other"},
      {"HI <getvar name=\"x\"/>", false,
       "it holds <getvar name=\"x\"/>, and no element but <name/> has a meaning there"},
      {"A <b", false, "it holds <b, and no element but <name/> has a meaning there"},
      {"CAF\xC3", false, "it holds bytes that are not UTF-8, which inputs never keep"},
      {"\xC0\x80", false, "it holds bytes that are not UTF-8, which inputs never keep"},          // overlong
      {"\xF4\x90\x80\x80", false, "it holds bytes that are not UTF-8, which inputs never keep"},  // past U+10FFFF
      {" DO YOU", true, "it begins with a blank, and the previous reply is trimmed before it is compared"},
      {"DO YOU ", true, "it ends with a blank, and the previous reply is trimmed before it is compared"},
      {" DO YOU", false, std::nullopt},  // a pattern is trimmed before it is compared
  };
  // An optional without a value equals only another one without a value, so a row with nullopt
  // fails on any message, and the other rows compare the full wording.
  for (const ReasonCase& c : cases) EXPECT_EQ(unmatchable_reason(c.text, c.is_that), c.reason) << c.text;
}

}  // namespace
}  // namespace orven
