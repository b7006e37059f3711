/*
 * Checks the last steps a reply goes through: its spacing and capitals are fixed, its markup is
 * stripped, and it is typed out key by key with waits between the keys. The text steps are driven
 * by tables of input and expected output. The typing tests seed the random generator, so the keys
 * and waits come out the same on every run, and they record waits or use a fake clock instead of
 * letting time pass, except for one test at the end. Tests that go through the classic
 * conversation share its predicates and its generator, so they must clear or seed them.
 */
#include "engine/postprocess.h"

#include <gtest/gtest.h>
#include <orven/engine.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/classic.h"
#include "engine/predicates.h"
#include "engine/random.h"
#include "tests/support.h"

namespace orven {
namespace {

using ::orven::test::case_name;

// --- fix_reply_case -------------------------------------------------------------

struct CaseCase {
  const char* name;
  std::string reply;
  std::string expected;
  // Left out, the predicate stays unset, which differs from the empty string: the EmptyName row
  // does set the predicate, to an empty value.
  std::optional<std::string> user_name = std::nullopt;  // predicate "name"
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const CaseCase& c, std::ostream* os) { *os << c.name; }

// The cases work on the one classic conversation, so what a case stores there would outlive it.
class FixReplyCase : public ::testing::TestWithParam<CaseCase> {
 protected:
  // Runs after a failed case too. Without it a name such as "bob" would still be set for later
  // rows that expect no name, and could put a capital into their replies.
  void TearDown() override { classic_conversation().predicate_table.clear(); }
};

TEST_P(FixReplyCase, FixesSpacingAndCapitals) {
  const CaseCase& c = GetParam();
  // Has to come before the call below, which looks the name up while it fixes the reply.
  if (c.user_name) predicate_set(classic_conversation(), "name", *c.user_name);
  // The fix edits its argument in place and the parameter is const, hence the copy.
  std::string reply = c.reply;
  fix_reply_case(classic_conversation(), reply);
  EXPECT_EQ(reply, c.expected);
}

// The name is sought after the other fixes. With the name "bob", "bobby bob" first becomes "Bobby
// bob", where the first exact "bob" is the second word, giving "Bobby Bob". With "jo", "mojo and
// jo" becomes "Mojo and jo" and the first hit lies inside that word: "MoJo and jo". A lone i is
// raised only in front of a blank or an apostrophe, so one at the end or before a full stop or
// line feed stays small.
INSTANTIATE_TEST_SUITE_P(
    Rules, FixReplyCase,
    ::testing::Values(CaseCase{"FirstLetterBecomesACapital", "hello world.", "Hello world."},
                      CaseCase{"RunsOfBlanksBecomeOne", "a  b   c", "A b c"},
                      CaseCase{"NoBlankBeforeAFullStop", "the end  .", "The end."},
                      CaseCase{"OneLetterWordBeforeAFullStopKeepsItsBlank", "plan a.", "Plan a."},
                      CaseCase{"CapitalAfterFullStopAndBlank", "one. two", "One. Two"},
                      CaseCase{"NoCapitalAfterAFullStopWithoutBlank", "one.two", "One.two"},
                      CaseCase{"CapitalSurvivesSeveralBlanks", "wait.   what", "Wait. What"},
                      CaseCase{"OnlyAFullStopStartsASentence", "why? because! so", "Why? because! so"},
                      CaseCase{"NoCapitalAfterFullStopAndLineFeed", "a.\nb", "A.\nb"},
                      CaseCase{"CapitalSkipsANonLetter", "1st. 2nd", "1st. 2nd"},
                      CaseCase{"QuoteAtTheStartEndsCapitalising", "\"quoted\" words", "\"quoted\" words"},
                      CaseCase{"LoneIBeforeABlankOrApostrophe", "i think i'm fine", "I think I'm fine"},
                      CaseCase{"LoneIAtTheEndStays", "fine and i", "Fine and i"},
                      CaseCase{"LoneIBeforeTheLineFeedStays", "and i\n", "And i\n"},
                      CaseCase{"LoneIBeforeAFullStopStays", "as did i.", "As did i."},
                      CaseCase{"IStartingAWordStays", "so icy it is", "So icy it is"},
                      CaseCase{"UpperCaseLoneIKeepsItsBlank", "x  I y", "X I y"},
                      CaseCase{"LoneIAfterASentence", "hi. i am", "Hi. I am"},
                      CaseCase{"LeadingBlanksBecomeOne", "  leading", " Leading"},
                      CaseCase{"LeadingBlankBeforeLoneI", "  i am", " I am"},
                      CaseCase{"TrailingBlanksAreDropped", "trailing   ", "Trailing"},
                      CaseCase{"BlanksBeforeTheLineFeedBecomeOne", "hi.  \n", "Hi. \n"},
                      CaseCase{"FullStopsAfterBlanks", "ok .  . x", "Ok.. X"}, CaseCase{"TabIsNoBlank", "a\tb", "A\tb"},
                      CaseCase{"EmptyStaysEmpty", "", ""},
                      CaseCase{"FirstOccurrenceOfTheNameBecomesACapital", "hi bob, bob.", "Hi Bob, bob.", "bob"},
                      CaseCase{"NameIsSoughtInTheFixedText", "bobby bob", "Bobby Bob", "bob"},
                      CaseCase{"NameIsSoughtInsideWords", "mojo and jo", "MoJo and jo", "jo"},
                      CaseCase{"NameComparesLetterCaseExactly", "hi bob", "Hi bob", "Bob"},
                      CaseCase{"NameNotStartingWithALetter", "a -x", "A -x", "-x"},
                      CaseCase{"EmptyName", "hello 1", "Hello 1", ""}),
    case_name<CaseCase>);
// --- strip_markup -----------------------------------------------------------

std::string stripped(std::string text) {
  // The edit works inside the string's own buffer, which is possible because data() ends in a NUL
  // and the text never grows. The parameter is taken by value, so the caller's text is untouched.
  strip_markup(text.data());
  // The string still has its old size after the edit. Cutting it at the NUL keeps leftover bytes
  // out of the comparison.
  text.resize(std::strlen(text.c_str()));
  return text;
}

struct StripCase {
  const char* name;
  const char* input;
  const char* expected;
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripMarkup : public ::testing::TestWithParam<StripCase> {};

// No state needs resetting between cases, as the result depends on the text alone.
TEST_P(StripMarkup, GivesThePlainText) { EXPECT_EQ(stripped(GetParam().input), GetParam().expected); }

// One case per edit, in the order the edits apply.
INSTANTIATE_TEST_SUITE_P(
    EachEdit, StripMarkup,
    ::testing::Values(StripCase{"LinkOpenerCutThroughItsAngle", "see <a href=\"p.html\">page", "see page"},
                      StripCase{"FirstLinkCloserRemoved", "page</a> and more</a>", "page and more</a>"},
                      StripCase{"UpperCaseLinkOpenerCut", "see <A HREF=\"p.html\">page", "see page"},
                      StripCase{"FirstUpperCaseLinkCloserRemoved", "page</A> and</A>", "page and</A>"},
                      StripCase{"EveryLineBreakBecomesABlank", "a<br>b<br><br>c", "a b  c"},
                      StripCase{"EveryUpperCaseLineBreakBecomesABlank", "a<BR>b<BR>c", "a b c"},
                      StripCase{"FirstListOpenerRemoved", "<ul>x<ul>y", "x<ul>y"},
                      StripCase{"EveryItemOpenerRemoved", "<li>a<li>b", "ab"},
                      StripCase{"EveryItemCloserBecomesABlank", "a</li>b</li>", "a b "},
                      StripCase{"FirstListCloserRemoved", "x</ul>y</ul>", "xy</ul>"},
                      StripCase{"FirstUpperCaseAppletRemovedWhole", "a<APPLET code=x>in</APPLET>b<APPLET>c</APPLET>",
                                "ab<APPLET>c</APPLET>"},
                      StripCase{"FirstAppletRemovedWhole", "a<applet code=y>z</applet>b<applet>c</applet>",
                                "ab<applet>c</applet>"},
                      StripCase{"FirstEscapedOpenerUndone", "&lt;b&lt;", "<b&lt;"},
                      StripCase{"FirstEscapedCloserUndone", "x&gt;y&gt;", "x>y&gt;"}),
    case_name<StripCase>);

// These rows show how the edits act on each other. Escapes are undone last, so in
// "a&lt;br&gt;b&lt;c" the restored <br> is no longer turned into a blank, and only the first &lt;
// is undone. In the last row the blank after "Home" comes from <br> and the blank after "a" from
// </li>; the list tags, the link tags and the whole applet leave nothing behind.
INSTANTIATE_TEST_SUITE_P(
    Replies, StripMarkup,
    ::testing::Values(
        StripCase{"EmptyStaysEmpty", "", ""},
        StripCase{"PlainTextUntouched", "Hello there. How are you?", "Hello there. How are you?"},
        StripCase{"OnlyTheFirstOfTwoLinksGoes", "<a href=\"1\">one</a> and <a href=\"2\">two</a>",
                  "one and <a href=\"2\">two</a>"},
        StripCase{"LinkOpenerWithoutAngleStaysButCloserGoes", "end</a> then <a href=x", "end then <a href=x"},
        StripCase{"MixedCaseLinkOpenerUntouched", "click <A href=\"x\">here", "click <A href=\"x\">here"},
        StripCase{"EscapedLineBreakStaysALineBreak", "a&lt;br&gt;b&lt;c", "a<br>b&lt;c"},
        StripCase{"ListBecomesItemsSeparatedByBlanks", "<ul><li>one</li><li>two</li></ul><ul><li>x</li></ul>",
                  "one two <ul>x </ul>"},
        StripCase{"UpperCaseAppletWithoutItsCloserUntouched", "<APPLET code=x>text</applet>",
                  "<APPLET code=x>text</applet>"},
        StripCase{"EverythingTogether", "<A HREF=\"h\">Home</A><br><ul><li>a</li></ul><applet>x</applet>&lt;ok&gt;",
                  "Home a <ok>"}),
    case_name<StripCase>);

// Repeating an edit from the start also removes what the text left around a
// removed occurrence forms anew.
INSTANTIATE_TEST_SUITE_P(OccurrencesFormedByARemoval, StripMarkup,
                         ::testing::Values(StripCase{"ItemOpenerAroundItemOpener", "<l<li>i>", ""},
                                           StripCase{"ItemOpenerFromTheLeft", "x<<li>li>y", "xy"},
                                           StripCase{"ItemOpenerNestedTwice", "<l<l<li>i>i>!", "!"},
                                           StripCase{"ItemCloserFormedBeforeItsBlankStays", "</l</li>i>", "</l i>"},
                                           StripCase{"LineBreakAroundLineBreakLeavesTheBlankBetween", "<b<br>r>",
                                                     "<b r>"},
                                           StripCase{"ItemCloserFormedByItemOpenerRemoval", "</l<li>i>", " "}),
                         case_name<StripCase>);

TEST(StripMarkupText, NullIsLeftAlone) {
  strip_markup(nullptr);
  // An array, not a pointer to a literal, because the edit writes into the text.
  char text[] = "<br>";
  strip_markup(text);
  EXPECT_STREQ(text, " ");
}

// No time limit is checked here; work that grew with the square of the length would show as a very
// long run.
TEST(StripMarkupText, LongTextsTakeOnePass) {
  std::string breaks;
  // Gives 1,048,576 characters, and each group of four shrinks to one blank. Moving the whole tail
  // up for each break would copy far more than the text itself.
  for (int i = 0; i < 262144; ++i) breaks += "<br>";
  EXPECT_EQ(stripped(breaks), std::string(262144, ' '));

  // Every removal forms the next occurrence from its neighbours.
  std::string nested;
  // Only the "<li>" in the middle is complete at first. Taking it out joins the "<l" before it to
  // the "i>" after it, which is the next "<li>", so 100,001 removals follow one another from the
  // inside out until nothing is left.
  for (int i = 0; i < 100000; ++i) nested += "<l";
  nested += "<li>";
  for (int i = 0; i < 100000; ++i) nested += "i>";
  EXPECT_EQ(stripped(nested), "");
}

// --- typing pace: waits and keys ---------------------------------------------

TEST(TypingWaits, FollowTheDrawWithSinglePrecisionBases) {
  // The three waits are worked out from the same draw, so one row pins them all. A keystroke wait
  // of 29 at draw 0 but 30 at draw 1 fits a base of 0.03f, which lies just below 0.03, times 1000
  // and cut to whole milliseconds.
  struct Row {
    int draw, keystroke, correction, full_stop;
  };
  // The draws are both ends of 0 to 32767, their neighbours and the middle. A correction wait of
  // 299 at 32766 and 300 at 32767 shows that fractions are dropped, not rounded.
  const Row rows[] = {
      {0, 29, 100, 300}, {1, 30, 100, 300}, {16384, 55, 200, 466}, {32766, 79, 299, 633}, {32767, 79, 300, 633},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.draw);
    EXPECT_EQ(keystroke_wait_ms(row.draw), row.keystroke);
    EXPECT_EQ(correction_wait_ms(row.draw), row.correction);
    EXPECT_EQ(full_stop_pause_ms(row.draw), row.full_stop);
  }
}

TEST(TypingWaits, MistypedKeyIsTheQwertyNeighbourInTheSameCase) {
  // The strings are read in parallel: the letter at index i is mistyped as the neighbour at index
  // i. The mapping need not run both ways: N gives B, but B gives H.
  const char* upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const char* upper_neighbours = "SHXFWGTJOKLKNBPOWEAYIBECUX";
  const char* lower = "abcdefghijklmnopqrstuvwxyz";
  const char* lower_neighbours = "shxfwgtjoklknbpoweayibecux";
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(mistyped_key(static_cast<unsigned char>(upper[i])), upper_neighbours[i]) << upper[i];
    EXPECT_EQ(mistyped_key(static_cast<unsigned char>(lower[i])), lower_neighbours[i]) << lower[i];
  }
  // Keys that are not ASCII letters come back unchanged. '@', '[', '`' and '{' sit directly beside
  // the two letter ranges and catch a bound that is off by one; 0xC1 and 0xE9 are 'A' and 'i' with
  // the top bit set and catch code that looks at seven bits only.
  const int others[] = {' ', '.', '5', '@', '[', '`', '{', '\t', 0x7F, 0xC1, 0xE9, 0xFF};
  for (int c : others) {
    EXPECT_EQ(mistyped_key(static_cast<unsigned char>(c)), c) << c;
  }
}

// --- typing pace: the keystroke walk ---------------------------------------

std::string key_name(int key) {
  if (key == kBackspaceKey) return "BS";
  // The blank is left out on purpose and shows as "#32", which is easier to see in a failure
  // message. A byte above ASCII shows as its number, so "#233" also proves that it was not passed
  // on as a negative value.
  if (key > ' ' && key < 0x7F) return std::string(1, static_cast<char>(key));
  std::string name = "#";
  name += std::to_string(key);
  return name;
}

// Keys and waits in the order the walk produced them.
struct TypingRecord {
  // Holds keys and waits interleaved, to check their order. The two lists below hold the same
  // entries apart, for tests that compare only one kind.
  std::vector<std::string> events;
  std::vector<std::string> keys;
  std::vector<long long> waits;
};

// The context must point to a TypingRecord; it is written to without a check, so a null context
// works only where no key is reported.
void record_key(void* context, int key) {
  auto* record = static_cast<TypingRecord*>(context);
  record->events.push_back("key " + key_name(key));
  record->keys.push_back(key_name(key));
}

// Takes the generator by reference so that a caller can draw from it afterwards and see how far
// the walk moved it.
TypingRecord type_with_recorder(Random& random, const char* text, bool report_keys = true) {
  TypingRecord record;
  // The last argument stands in for the waiting: it only notes the length, so the walk finishes at
  // once whatever the waits add up to.
  typing_pace_with(random, text, report_keys ? record_key : nullptr, &record, [&record](long long ticks) {
    record.events.push_back("wait " + std::to_string(ticks));
    record.waits.push_back(ticks);
  });
  return record;
}

// Starts from a fresh generator, so the result depends only on the seed and the text.
TypingRecord type_with_recorder(unsigned seed, const char* text, bool report_keys = true) {
  Random random;
  random.seed(seed);
  return type_with_recorder(random, text, report_keys);
}

struct TypingCase {
  const char* name;
  unsigned seed;
  const char* text;
  // For "Hi." with seed 29: wait 41 and H, wait 68 and the wrong key o, wait 260 before the
  // backspace, wait 50 and the right i, wait 49 and the full stop, then the pause of 354 that
  // follows a full stop.
  std::vector<std::string> events;
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class TypingWalk : public ::testing::TestWithParam<TypingCase> {};

// A retry can go wrong again, as with seed 147. The full stop has no neighbour key, so its
// mistyped form is the full stop itself: it is typed, erased, typed, erased and typed once more,
// and the long pause comes only after the last one.
TEST_P(TypingWalk, GivesTheseKeysAndWaits) {
  EXPECT_EQ(type_with_recorder(GetParam().seed, GetParam().text).events, GetParam().events);
}

// Seed 29 mistypes the second step, seed 147 the first two.
INSTANTIATE_TEST_SUITE_P(
    SeededSequences, TypingWalk,
    ::testing::Values(TypingCase{"MistypedLowerCaseLetterThenFullStop",
                                 29,
                                 "Hi.",
                                 {"wait 41", "key H", "wait 68", "key o", "wait 260", "key BS", "wait 50", "key i",
                                  "wait 49", "key .", "wait 354"}},
                      TypingCase{"MistypedUpperCaseLetter",
                                 29,
                                 "HI.",
                                 {"wait 41", "key H", "wait 68", "key O", "wait 260", "key BS", "wait 50", "key I",
                                  "wait 49", "key .", "wait 354"}},
                      TypingCase{"NoFullStopNoPause",
                                 29,
                                 "Hi",
                                 {"wait 41", "key H", "wait 68", "key o", "wait 260", "key BS", "wait 50", "key i"}},
                      TypingCase{"BytesAboveAsciiAreUnsigned",
                                 29,
                                 "\xE9i",
                                 {"wait 41", "key #233", "wait 68", "key o", "wait 260", "key BS", "wait 50", "key i"}},
                      TypingCase{"LoneFullStopMistypedTwice",
                                 147,
                                 ".",
                                 {"wait 58", "key .", "wait 284", "key BS", "wait 46", "key .", "wait 293", "key BS",
                                  "wait 73", "key .", "wait 330"}}),
    case_name<TypingCase>);

TEST(TypingPace, WithoutACallbackWaitsTheSame) {
  // The same waits as in the first seeded sequence. A walk that skipped the mistyped key or its
  // draws when nobody listens would give other numbers from the third wait on.
  EXPECT_EQ(type_with_recorder(29, "Hi.", false).waits, (std::vector<long long>{41, 68, 260, 50, 49, 354}));
}

TEST(TypingPace, EmptyOrNullTextReturnsWithoutDrawing) {
  Random reference;
  reference.seed(5);
  // What a generator seeded with 5 gives first. If the walk drew even once, the next draw below
  // would already be the second of the sequence.
  const int first_draw = reference.draw();

  // The cast gives both elements the type const char*; a bare nullptr beside a literal would leave
  // the list without a common type.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    Random random;
    random.seed(5);
    const TypingRecord record = type_with_recorder(random, text);
    EXPECT_TRUE(record.events.empty());
    EXPECT_EQ(random.draw(), first_draw);
  }
  // The classic calls draw from the default conversation's generator.
  classic_conversation().random.seed(5);
  typing_pace(nullptr);
  typing_pace("");
  // A null context is fine here because an empty text reports no key.
  typing_pace_keys("", record_key, nullptr);
  EXPECT_EQ(classic_conversation().random.draw(), first_draw);
}

// --- pace_wait ---------------------------------------------------------------

// A clock that logs every reading and sleep. A reading takes `read_cost` ms;
// a sleep of n ms lasts n * sleep_percent / 100 + sleep_late ms.
class FakeClock final : public TypingClock {
 public:
  FakeClock(long long start, long long read_cost, long long sleep_percent, long long sleep_late)
      : time_(start), read_cost_(read_cost), sleep_percent_(sleep_percent), sleep_late_(sleep_late) {}

  // Returns the time before the cost of the reading is added, so two readings in a row from 100
  // give 100 and 101.
  long long now_ms() override {
    log.push_back("read " + std::to_string(time_));
    const long long now = time_;
    time_ += read_cost_;
    return now;
  }
  void sleep_ms(long long ms) override {
    // Logs the length that was asked for, not the time that passes, which may be shorter or
    // longer.
    log.push_back("sleep " + std::to_string(ms));
    // Whole-number division: at 50 percent a sleep of 5 ms lasts 2 ms.
    time_ += ms * sleep_percent_ / 100 + sleep_late_;
  }

  std::vector<std::string> log;

 private:
  long long time_;
  long long read_cost_;
  long long sleep_percent_;
  long long sleep_late_;
};

// The first reading fixes the end, and the clock is read at least once more even for zero or
// negative waits. For 29 ms from 100 the end is 129: the reading of 101 leaves 28, so it sleeps
// 26, which is 2 less than the rest. After waking at 128 it only reads until 129. If sleeps end
// early it sleeps again by the same rule, and with 2 ms or less to go it stops sleeping.
TEST(PaceWait, SleepsToNearTheEndThenReadsTheClock) {
  struct Row {
    const char* name;
    long long ticks, sleep_percent, sleep_late;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"zero reads once more", 0, 100, 0, {"read 100", "read 101"}},
      {"negative reads once more", -5, 100, 0, {"read 100", "read 101"}},
      {"exact sleep", 29, 100, 0, {"read 100", "read 101", "sleep 26", "read 128", "read 129"}},
      {"late wake ends at once", 29, 100, 3, {"read 100", "read 101", "sleep 26", "read 131"}},
      {"early wakes sleep again",
       29,
       50,
       0,
       {"read 100", "read 101", "sleep 26", "read 115", "sleep 12", "read 122", "sleep 5", "read 125", "sleep 2",
        "read 127", "read 128", "read 129"}},
      {"short wait only reads", 2, 100, 0, {"read 100", "read 101", "read 102"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new clock for each row, starting at 100. The cost of 1 ms per reading is needed: without
    // it fake time would stand still in the final stretch and the reading loop would never end.
    FakeClock clock(100, 1, row.sleep_percent, row.sleep_late);
    pace_wait(row.ticks, clock);
    EXPECT_EQ(clock.log, row.log);
  }
}

// The one test on the real clock: the same keys and at least the same waits,
// with the processor mostly idle.
TEST(TypingPace, RealClockWaitsWithoutSpinning) {
  // The recorder gives the expected keys and waits for this seed without waiting; here the waits
  // add up to 822 ms.
  const TypingRecord expected = type_with_recorder(29, "Hi.");
  long long total_ms = 0;
  for (long long wait : expected.waits) total_ms += wait;

  // The classic call draws from this generator, so it needs the same seed as the expected run.
  classic_conversation().random.seed(29);
  TypingRecord record;
  // Processor time and elapsed time are taken separately, since a sleeping process adds to the
  // second but hardly to the first.
  const std::clock_t cpu_start = std::clock();
  const auto wall_start = std::chrono::steady_clock::now();
  typing_pace_keys("Hi.", record_key, &record);
  const auto wall_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wall_start).count();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;

  // Only keys can be compared, because the callback is not told about the waits.
  EXPECT_EQ(record.keys, expected.keys);
  // A millisecond clock may end each wait up to 1 ms early in real time.
  EXPECT_GE(wall_ms, total_ms - static_cast<long long>(expected.waits.size()));
  // Leaves two seconds for late wake-ups on a busy machine.
  EXPECT_LT(wall_ms, total_ms + 2000);
  // The limit is about 205 ms of processor time. Waiting in a loop that just reads the clock would
  // use close to the full 822 ms.
  EXPECT_LT(cpu_ms, static_cast<double>(total_ms) / 4);
}

}  // namespace
}  // namespace orven
