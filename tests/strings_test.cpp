// String editing primitives: every edit on its own, with the cases where an
// off-by-one or a wrong search start would show.
#include "text/strings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orven {
namespace {

// All bytes 0x80-0xFF, in order.
std::string high_bytes() {
  std::string s;
  for (int c = 0x80; c <= 0xFF; ++c) s += static_cast<char>(c);
  return s;
}

// --- trim -------------------------------------------------------------------

struct TrimCase {
  std::string input;
  std::string expected;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesOuterWhiteSpaceOnly) {
  std::string text = GetParam().input;
  trim(text);
  EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\n \n\t ", ""}, TrimCase{"  a b  ", "a b"},
                                           TrimCase{"a", "a"}, TrimCase{" a", "a"}, TrimCase{"a ", "a"},
                                           // Every white-space byte, on both sides; inner ones stay.
                                           TrimCase{"\t\n\v\f\r x \t y\r\f\v\n\t", "x \t y"},
                                           // Bytes 0x80-0xFF are not white space; nor is the zero byte.
                                           TrimCase{" \xA0x\xA0 ", "\xA0x\xA0"}, TrimCase{" \x85 ", "\x85"},
                                           // Only the first byte is not white space / only the last one.
                                           TrimCase{"x    ", "x"}, TrimCase{"    x", "x"}));

// --- skip_spaces ---------------------------------------------------------------

TEST(SkipSpaces, StopsAtTheFirstByteThatIsNotWhiteSpace) {
  EXPECT_EQ(skip_spaces("  \t\nab", 0, +1), 4u);
  EXPECT_EQ(skip_spaces("ab  ", 2, +1), 4u);  // the end of the text
  EXPECT_EQ(skip_spaces("ab", 1, +1), 1u);    // no move when the byte is not white space
  EXPECT_EQ(skip_spaces("ab \n\t", 4, -1), 1u);
  EXPECT_EQ(skip_spaces(" \t x", 2, -1), npos);  // walked past the first byte
}

// --- cut_span ------------------------------------------------------------------

struct CutSpanCase {
  std::string text;
  std::string start;
  std::string end;
  std::string expected;
};
void PrintTo(const CutSpanCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text) << " from " << ::testing::PrintToString(c.start) << " to "
      << ::testing::PrintToString(c.end);
}

class CutSpanTest : public ::testing::TestWithParam<CutSpanCase> {};

TEST_P(CutSpanTest, DeletesOneSpan) {
  std::string text = GetParam().text;
  cut_span(text, GetParam().start, GetParam().end);
  EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutSpanTest,
                         ::testing::Values(CutSpanCase{"x<a>y</a>z", "<a>", "</a>", "xz"},
                                           // The end marker is searched from the start marker itself.
                                           CutSpanCase{"x<a>y", "<a>", ">", "xy"},
                                           // The only end marker lies before the start marker.
                                           CutSpanCase{"x>y<topic", "<topic", ">", "x>y<topic"},
                                           // The end marker begins where the start marker begins.
                                           CutSpanCase{"ab", "ab", "a", "ab"},
                                           CutSpanCase{"no markers", "<a>", "</a>", "no markers"},
                                           CutSpanCase{"x<a>y", "<a>", "</a>", "x<a>y"},
                                           // Only the first span goes; the end is the first one behind the start.
                                           CutSpanCase{"1<a>2</a>3<a>4</a>5", "<a>", "</a>", "13<a>4</a>5"},
                                           CutSpanCase{"<topic name=\"A\"><category>", "<topic", ">", "<category>"},
                                           CutSpanCase{"ab>c>", "b", ">", "ac>"},
                                           // Missing (empty) markers change nothing.
                                           CutSpanCase{"x<a>y", "", ">", "x<a>y"},
                                           CutSpanCase{"x<a>y", "<a>", "", "x<a>y"}));

// --- to_upper / to_lower ----------------------------------------------------------

TEST(CaseConversion, ChangesOnlyAsciiLetters) {
  std::string text = std::string("abc xyz ABC XYZ 09 @[`{ ") + high_bytes();
  std::string upper = text;
  to_upper(upper);
  EXPECT_EQ(upper, "ABC XYZ ABC XYZ 09 @[`{ " + high_bytes());
  std::string lower = text;
  to_lower(lower);
  EXPECT_EQ(lower, "abc xyz abc xyz 09 @[`{ " + high_bytes());
}

TEST(CaseConversion, EveryByteValue) {
  std::string all;
  for (int c = 1; c <= 0xFF; ++c) all += static_cast<char>(c);
  std::string upper = all;
  to_upper(upper);
  std::string lower = all;
  to_lower(lower);
  ASSERT_EQ(upper.size(), all.size());
  ASSERT_EQ(lower.size(), all.size());
  // The 26 letters change into their partners; every other byte stays.
  const std::string small = "abcdefghijklmnopqrstuvwxyz", capital = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::size_t s = small.find(all[i]), c = capital.find(all[i]);
    EXPECT_EQ(upper[i], s == std::string::npos ? all[i] : capital[s]) << "byte " << i + 1;
    EXPECT_EQ(lower[i], c == std::string::npos ? all[i] : small[c]) << "byte " << i + 1;
  }
}

// --- replace_first -----------------------------------------------------------------

struct ReplaceFirstCase {
  std::string text;
  std::string old_text;
  std::string new_text;
  std::size_t from;
  int result;
  std::string expected;
};
void PrintTo(const ReplaceFirstCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text) << ": " << ::testing::PrintToString(c.old_text) << " -> "
      << ::testing::PrintToString(c.new_text) << " from " << c.from;
}

class ReplaceFirstTest : public ::testing::TestWithParam<ReplaceFirstCase> {};

TEST_P(ReplaceFirstTest, ReplacesTheFirstOccurrence) {
  const ReplaceFirstCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(replace_first(text, c.old_text, c.new_text, c.from), c.result);
  EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFirstTest,
                         ::testing::Values(ReplaceFirstCase{"abcabc", "b", "XYZ", 0, 1, "aXYZcabc"},
                                           ReplaceFirstCase{"hello", "z", "Q", 0, 0, "hello"},
                                           ReplaceFirstCase{"a<b>c", "<b>", "", 0, 1, "ac"},
                                           // Shorter, longer and equal replacements, at the start and the end.
                                           ReplaceFirstCase{"abcdef", "abc", "X", 0, 1, "Xdef"},
                                           ReplaceFirstCase{"abcdef", "def", "XYZW", 0, 1, "abcXYZW"},
                                           ReplaceFirstCase{"abcdef", "cd", "XY", 0, 1, "abXYef"},
                                           ReplaceFirstCase{"abc", "abc", "", 0, 1, ""},
                                           ReplaceFirstCase{"", "a", "b", 0, 0, ""},
                                           // Case-sensitive.
                                           ReplaceFirstCase{"Hello", "h", "J", 0, 0, "Hello"},
                                           // The search can start further on.
                                           ReplaceFirstCase{"abcabc", "b", "X", 2, 1, "abcaXc"},
                                           ReplaceFirstCase{"abcabc", "b", "X", 5, 0, "abcabc"},
                                           ReplaceFirstCase{"abc", "b", "X", 4, 0, "abc"},
                                           // An empty old string replaces nothing.
                                           ReplaceFirstCase{"abc", "", "X", 0, 0, "abc"},
                                           // Bytes above 0x7F are ordinary bytes.
                                           ReplaceFirstCase{"a\xE9z", "\xE9", "\xC3\xA9", 0, 1, "a\xC3\xA9z"}));

TEST(ReplaceFirst, RepeatedUntilZeroReplacesEveryOccurrence) {
  std::string text = "abcabc";
  int rounds = 0;
  while (replace_first(text, "b", "XYZ") == 1) ++rounds;
  EXPECT_EQ(text, "aXYZcaXYZc");
  EXPECT_EQ(rounds, 2);
}

TEST(ReplaceFirst, LongTextKeepsItsTail) {
  std::string tail(16000, 't');
  std::string text = "<b>" + tail;
  EXPECT_EQ(replace_first(text, "<b>", "<bold>"), 1);
  EXPECT_EQ(text, "<bold>" + tail);
}

// --- replace_every ---------------------------------------------------------------

struct ReplaceEveryCase {
  std::string text;
  std::string old_text;
  std::string new_text;
  std::size_t limit;
  std::size_t max_length;
  std::size_t count;
  std::string expected;
};
void PrintTo(const ReplaceEveryCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.text) << ": " << ::testing::PrintToString(c.old_text) << " -> "
      << ::testing::PrintToString(c.new_text) << " limit " << c.limit << " max_length " << c.max_length;
}

class ReplaceEveryTest : public ::testing::TestWithParam<ReplaceEveryCase> {};

// The same repetition done by hand: replace_first from the start until it
// reports no change, with the same limits.
std::size_t repeat_replace_first(std::string& text, const std::string& old_text, const std::string& new_text,
                                 std::size_t limit, std::size_t max_length) {
  std::size_t count = 0;
  while (count < limit) {
    if (new_text.size() > old_text.size() && text.find(old_text) != std::string::npos &&
        text.size() + new_text.size() - old_text.size() > max_length)
      break;
    if (!replace_first(text, old_text, new_text)) break;
    ++count;
  }
  return count;
}

TEST_P(ReplaceEveryTest, GivesTheResultOfRepeatingReplaceFirst) {
  const ReplaceEveryCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(replace_every(text, c.old_text, c.new_text, c.limit, c.max_length), c.count);
  EXPECT_EQ(text, c.expected);

  std::string by_hand = c.text;
  EXPECT_EQ(repeat_replace_first(by_hand, c.old_text, c.new_text, c.limit, c.max_length), c.count);
  EXPECT_EQ(by_hand, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceEveryTest,
                         ::testing::Values(ReplaceEveryCase{"abcabc", "b", "XYZ", npos, npos, 2, "aXYZcaXYZc"},
                                           ReplaceEveryCase{"hello", "z", "", npos, npos, 0, "hello"},
                                           ReplaceEveryCase{" a  b ", " ", "", npos, npos, 4, "ab"},
                                           ReplaceEveryCase{"A\nB\n", "\n", "", npos, npos, 2, "AB"},
                                           // A replacement re-forms the old string with the text in front of it.
                                           ReplaceEveryCase{"AAAB", "AB", "B", npos, npos, 3, "B"},
                                           // ... with the text behind it.
                                           ReplaceEveryCase{"ABBB", "AB", "A", npos, npos, 3, "A"},
                                           // ... with text on both sides, inside a longer text.
                                           ReplaceEveryCase{"x<<a>a>y<a>", "<a>", "", npos, npos, 3, "xy"},
                                           ReplaceEveryCase{"aaaa", "aa", "a", npos, npos, 3, "a"},
                                           ReplaceEveryCase{"abab", "ab", "ba", npos, npos, 3, "bbaa"},
                                           // The limit stops the repetition.
                                           ReplaceEveryCase{"aaaa", "a", "b", 2, npos, 2, "bbaa"},
                                           ReplaceEveryCase{"aaaa", "a", "b", 0, npos, 0, "aaaa"},
                                           // A replacement that re-creates its own search text stops at the limit.
                                           ReplaceEveryCase{"a", "a", "aa", 3, npos, 3, "aaaa"},
                                           ReplaceEveryCase{"xaz", "a", "ba", 4, npos, 4, "xbbbbaz"},
                                           // A replacement that would take the text past max_length is not made.
                                           ReplaceEveryCase{"aaa", "a", "bb", npos, 5, 2, "bbbba"},
                                           ReplaceEveryCase{"aaa", "a", "bb", npos, 6, 3, "bbbbbb"},
                                           ReplaceEveryCase{"aaa", "a", "bb", npos, 3, 0, "aaa"},
                                           // max_length binds only replacements that lengthen the text.
                                           ReplaceEveryCase{"aaa", "a", "b", npos, 1, 3, "bbb"},
                                           ReplaceEveryCase{"aaa", "a", "", npos, 0, 3, ""},
                                           // An empty old string replaces nothing.
                                           ReplaceEveryCase{"abc", "", "x", npos, npos, 0, "abc"}));

// Every text of up to 7 bytes over {a, b}, every old string of 1 to 3 bytes
// and every new string of up to 3 bytes: replace_every gives what repeating
// replace_first gives, also where replacements keep re-forming the old string
// (bounded by the limit) and where max_length stops them.
std::vector<std::string> strings_over_ab(std::size_t min_length, std::size_t max_length) {
  std::vector<std::string> out;
  std::vector<std::string> level = {""};
  for (std::size_t n = 0; n <= max_length; ++n) {
    if (n >= min_length) out.insert(out.end(), level.begin(), level.end());
    std::vector<std::string> next;
    for (const std::string& s : level) {
      next.push_back(s + "a");
      next.push_back(s + "b");
    }
    level = std::move(next);
  }
  return out;
}

TEST(ReplaceEvery, AgreesWithRepeatedReplaceFirstOnEverySmallCase) {
  const auto texts = strings_over_ab(0, 7);
  const auto olds = strings_over_ab(1, 3);
  const auto news = strings_over_ab(0, 3);
  for (const std::string& text : texts)
    for (const std::string& old_text : olds)
      for (const std::string& new_text : news)
        for (std::size_t max_length : {npos, text.size() + 2}) {
          std::string fast = text;
          std::string slow = text;
          std::size_t fast_count = replace_every(fast, old_text, new_text, 12, max_length);
          std::size_t slow_count = repeat_replace_first(slow, old_text, new_text, 12, max_length);
          ASSERT_EQ(fast, slow) << text << ": " << old_text << " -> " << new_text << " max " << max_length;
          ASSERT_EQ(fast_count, slow_count) << text << ": " << old_text << " -> " << new_text;
        }
}

}  // namespace
}  // namespace orven
