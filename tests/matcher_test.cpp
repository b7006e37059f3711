/*
 * Checks how a pattern with a wildcard is matched against a text, and which of several matching
 * categories gives the reply. The first table calls the matcher directly, one text and pattern at
 * a time. The second starts a bot from a list of categories, sends it one input and looks at the
 * reply and the winning pattern. The remaining tests hold short conversations, where the order of
 * turns matters because a reply becomes the previous reply that later conditions are compared
 * with. The conversation behind classic_conversation() is shared state, so the matcher tests clear
 * what they write there.
 */
#include "engine/matcher.h"

#include <gtest/gtest.h>
#include <orven/engine.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/classic.h"
#include "tests/bot_fixture.h"

namespace orven {
namespace {

using test::Bot;
using test::BotTest;
using test::Category;

using ::orven::test::case_name;

// --- wildcard_match -----------------------------------------------------------

constexpr const char* kUntouched = "untouched";

// One text and pattern with the result expected of them. A capture of kUntouched means that
// star_text must not be written, which holds for failed matches and for matches by exact text. An
// empty capture means that the wildcard matched and stood for nothing.
struct WildcardCase {
  const char* name;
  std::string input;
  const char* pattern;
  int matches;
  const char* capture;  // star_text after a match with capture on
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// failure messages instead of the bytes of the struct.
void PrintTo(const WildcardCase& c, std::ostream* os) { *os << c.name; }

class WildcardMatch : public ::testing::TestWithParam<WildcardCase> {
 protected:
  // star_text belongs to a conversation that outlives the test, so the marker or capture left in
  // it is removed before another test can read it.
  void TearDown() override { classic_conversation().star_text.clear(); }
};

// Runs the matcher twice on the same case. Without a capture target the marker has to survive;
// with one it has to be replaced if a wildcard took part in the match. The first call leaves the
// marker alone, so one assignment serves both calls.
TEST_P(WildcardMatch, MatchesAndCaptures) {
  const WildcardCase& c = GetParam();
  // A marker rather than an empty string, because an empty capture is a valid result: "*" on empty
  // input must write "", while the empty pattern on empty input must write nothing.
  classic_conversation().star_text = kUntouched;
  EXPECT_EQ(wildcard_match(c.input, c.pattern), c.matches);
  EXPECT_EQ(classic_conversation().star_text, kUntouched) << "capture off writes nothing";
  EXPECT_EQ(wildcard_match(c.input, c.pattern, &classic_conversation().star_text), c.matches);
  EXPECT_EQ(classic_conversation().star_text, c.capture);
}

// A match needs room for prefix and suffix side by side: "AB*BC" needs 2 + 2 characters, so "ABC"
// with 3 fails, while "A*A" on "AA" fits exactly and captures "". One character is the wildcard, a
// star in preference to an underscore, and other such characters are literal: "A _C" on "A B_C"
// captures "B_". In the line feed cases the first " B" found decides: in "X B\nY B" it stands
// before the line feed, so the match fails although the input ends in " B".
INSTANTIATE_TEST_SUITE_P(
    Forms, WildcardMatch,
    ::testing::Values(
        WildcardCase{"ExactTextMatchesWithoutCapture", "HELLO THERE", "HELLO THERE", 1, kUntouched},
        WildcardCase{"ExactTextWithWildcardCharsIsExact", "HI * THERE", "HI * THERE", 1, kUntouched},
        WildcardCase{"EmptyPatternMatchesEmptyInputOnly", "", "", 1, kUntouched},
        WildcardCase{"EmptyPatternAgainstText", "HI", "", 0, kUntouched},
        WildcardCase{"OtherTextWithoutWildcard", "HELLO", "HELLO THERE", 0, kUntouched},
        WildcardCase{"LoneStarCapturesAll", "HELLO THERE", "*", 1, "HELLO THERE"},
        WildcardCase{"LoneStarOnEmptyInput", "", "*", 1, ""},
        WildcardCase{"LoneUnderscoreCapturesAll", "HELLO THERE", "_", 1, "HELLO THERE"},
        WildcardCase{"LoneUnderscoreOnEmptyInput", "", "_", 1, ""},
        WildcardCase{"PrefixCapturesTheRest", "HELLO BIG WORLD", "HELLO *", 1, "BIG WORLD"},
        WildcardCase{"PrefixWithUnderscore", "HELLO BIG WORLD", "HELLO _", 1, "BIG WORLD"},
        WildcardCase{"PrefixNeedsItsBlank", "HELLO", "HELLO *", 0, kUntouched},
        WildcardCase{"PrefixWithBlankCapturesEmpty", "HELLO ", "HELLO *", 1, ""},
        WildcardCase{"PrefixMayCoverPartOfAWord", "HELLOWORLD", "HELLO*", 1, "WORLD"},
        WildcardCase{"PrefixMismatch", "HELP ME", "HELLO *", 0, kUntouched},
        WildcardCase{"InputShorterThanPrefix", "HEL", "HELLO *", 0, kUntouched},
        WildcardCase{"SuffixCapturesTheFront", "OH HELLO THERE", "* THERE", 1, "OH HELLO"},
        WildcardCase{"SuffixNeedsItsBlank", "THERE", "* THERE", 0, kUntouched},
        WildcardCase{"SuffixMustEndTheInput", "HELLO THERE YOU", "* THERE", 0, kUntouched},
        WildcardCase{"SuffixWithUnderscore", "HI THERE", "_ THERE", 1, "HI"},
        WildcardCase{"MiddleCapturesBetween", "I LIKE GREEN TEA VERY MUCH", "I LIKE * VERY MUCH", 1, "GREEN TEA"},
        WildcardCase{"MiddleFailsWithoutTheSuffixAtTheEnd", "I LIKE TEA VERY MUCH INDEED", "I LIKE * VERY MUCH", 0,
                     kUntouched},
        WildcardCase{"MiddleMayCaptureEmpty", "I LIKE  VERY MUCH", "I LIKE * VERY MUCH", 1, ""},
        WildcardCase{"OverlapOfPrefixAndSuffixIsNoMatch", "ABC", "AB*BC", 0, kUntouched},
        WildcardCase{"OverlapOfOneCharacterIsNoMatch", "A", "A*A", 0, kUntouched},
        WildcardCase{"TouchingPrefixAndSuffixMatchEmpty", "AA", "A*A", 1, ""},
        WildcardCase{"SecondStarIsLiteral", "CATS AND DOGS", "* AND *", 0, kUntouched},
        WildcardCase{"SecondStarMatchesItself", "CATS AND *", "* AND *", 1, "CATS"},
        WildcardCase{"StarIsTheWildcardOverAnEarlierUnderscore", "_ LOVES YOU", "_ LOVES *", 1, "YOU"},
        WildcardCase{"UnderscoreBeforeStarIsLiteral", "HE LOVES YOU", "_ LOVES *", 0, kUntouched},
        WildcardCase{"UnderscoreIsTheWildcardWithoutStar", "A B_C", "A _C", 1, "B_"},
        WildcardCase{"SuffixSeenFirstBeforeALineFeedIsNoMatch", std::string("X B\nY B"), "* B", 0, kUntouched},
        WildcardCase{"SuffixEndingTheInputAfterALineFeed", std::string("X C\nY B"), "* B", 1, "X C\nY"}),
    case_name<WildcardCase>);

// --- best match -------------------------------------------------------------

struct BestCase {
  const char* name;
  // The order is part of the case: among equal wildcard patterns the later one wins, among equal
  // exact patterns the first.
  std::vector<Category> categories;  // in file order
  const char* input;
  // The whole output of the turn. A blank follows the sentence's reply and a line feed ends the
  // turn, so a sentence without a match gives " \n".
  const char* reply;
  const char* pattern;  // last_pattern afterwards
};

void PrintTo(const BestCase& c, std::ostream* os) { *os << c.name; }

// BotTest is a GoogleTest fixture already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BestMatch : public BotTest, public ::testing::WithParamInterface<BestCase> {};

TEST_P(BestMatch, PicksTheWinner) {
  const BestCase& c = GetParam();
  start(c.categories);
  EXPECT_EQ(say(c.input), c.reply);
  // Shows which pattern won, whatever the reply looks like. EXPECT_STREQ compares the characters,
  // where EXPECT_EQ on two C strings would compare addresses.
  EXPECT_STREQ(last_pattern(), c.pattern);
}

// Wildcard patterns rank by the first character in which they differ: underscore, then letter,
// then digit, then star, which is descending ASCII order (95, 65 to 90, 48 to 57, 42). For "ab",
// "A_" therefore beats "AB*" at the second character. An exact match stands above this ranking, as
// "HELLO THERE" wins over the earlier "HELLO _". Captures come back in lower case, except for the
// capital that opens a reply.
INSTANTIATE_TEST_SUITE_P(
    Order, BestMatch,
    ::testing::Values(
        BestCase{"UnderscoreBeatsALetter",
                 {{"A_", "Underscore."}, {"AB*", "Letter."}, {"*", "Star."}},
                 "ab",
                 "Underscore. \n",
                 "A_"},
        BestCase{"LetterBeatsADigit", {{"*B", "Letter."}, {"*1B", "Digit."}}, "a1b", "Letter. \n", "*B"},
        BestCase{"DigitBeatsAStar", {{"A1*", "Digit."}, {"A*", "Star."}}, "a1b", "Digit. \n", "A1*"},
        BestCase{"LeadingUnderscoreBeatsEveryLetterPattern",
                 {{"HELLO *", "Hello."}, {"_ THERE", "Underscore."}},
                 "hello there",
                 "Underscore. \n",
                 "_ THERE"},
        BestCase{"WordAndStarBeatLoneStar",
                 {{"*", "Star."}, {"HELLO *", "Hello <star/>."}},
                 "hello there",
                 "Hello there. \n",
                 "HELLO *"},
        BestCase{"WordAndUnderscoreBeatWordAndStar",
                 {{"*", "Star."}, {"HELLO _", "Underscore <star/>."}, {"HELLO *", "Hello <star/>."}},
                 "hello there",
                 "Underscore there. \n",
                 "HELLO _"},
        BestCase{"LaterOfEqualWildcardPatternsWins",
                 {{"HI *", "First."}, {"HI *", "Second."}, {"HI *", "Third."}},
                 "hi you",
                 "Third. \n",
                 "HI *"},
        BestCase{"FirstOfEqualExactPatternsWins", {{"HI", "First."}, {"HI", "Second."}}, "hi", "First. \n", "HI"},
        BestCase{"ExactWinsOverABetterEarlierWildcard",
                 {{"HELLO _", "Underscore."}, {"HELLO THERE", "Exact."}, {"HELLO THERE", "Later."}},
                 "hello there",
                 "Exact. \n",
                 "HELLO THERE"},
        BestCase{"ExactWinsWithAnEmptyCapture",
                 {{"HELLO", "Exact [<star/>]."}, {"HELLO*", "Wild [<star/>]."}},
                 "hello",
                 "Exact []. \n",
                 "HELLO"},
        BestCase{"LoneUnderscoreBeatsLoneStar",
                 {{"_", "Underscore <star/>."}, {"*", "Star <star/>."}},
                 "what now",
                 "Underscore what now. \n",
                 "_"},
        BestCase{
            "LoneUnderscoreMatchesTheEmptySentence", {{"_", "Underscore [<star/>]."}}, "!!#", "Underscore []. \n", "_"},
        BestCase{"SuffixWildcard",
                 {{"* THERE", "<star/> is there."}, {"*", "Star."}},
                 "Big Bob there",
                 "Big bob is there. \n",
                 "* THERE"},
        BestCase{"SuffixNeedsItsBlankInTheInput",
                 {{"* THERE", "<star/> is there."}, {"*", "Star."}},
                 "there",
                 "Star. \n",
                 "*"},
        BestCase{"LoneStarLosesToADigitPattern",
                 {{"*", "Star."}, {"9 *", "Digit <star/>."}},
                 "9 lives",
                 "Digit lives. \n",
                 "9 *"},
        BestCase{"LetterWithoutBucketFallsToTheOtherBucket",
                 {{"HELLO", "Hi."}, {"*", "Star <star/>."}},
                 "zebra",
                 "Star zebra. \n",
                 "*"},
        BestCase{"BlankBeforeWildcardDoesNotMatchTheBareWord",
                 {{"HELLO *", "Hello."}, {"*", "Star."}},
                 "hello",
                 "Star. \n",
                 "*"},
        BestCase{"MiddleWildcard",
                 {{"I LIKE * VERY MUCH", "You like <star/>."}, {"*", "Star."}},
                 "I like Green Tea very much",
                 "You like green tea. \n",
                 "I LIKE * VERY MUCH"},
        BestCase{"MiddleWildcardNeedsTheSuffixAtTheEnd",
                 {{"I LIKE * VERY MUCH", "You like <star/>."}, {"*", "Star."}},
                 "I like tea very much indeed",
                 "Star. \n",
                 "*"},
        BestCase{"TwoWildcardsNeverMatchASentence",
                 {{"* AND *", "Both."}, {"*", "Star."}},
                 "cats and dogs",
                 "Star. \n",
                 "*"},
        BestCase{
            "OverlappingPrefixAndSuffixDoNotMatch", {{"AB*BC", "Overlap."}, {"*", "Star."}}, "abc", "Star. \n", "*"},
        BestCase{"EmptySentenceMatchesLoneStar", {{"HELLO", "Hi."}, {"*", "Star [<star/>]."}}, "#", "Star []. \n", "*"},
        BestCase{"NoMatchIsTheEmptyReply", {{"HELLO", "Hi."}}, "goodbye", " \n", ""}),
    case_name<BestCase>);

TEST_F(BotTest, NoMatchLeavesThePreviousReply) {
  start({{"HELLO", "Hi."}, {"WHAT", "You heard <that/>"}});
  EXPECT_EQ(say("hello"), "Hi. \n");
  EXPECT_EQ(say("goodbye"), " \n");
  // The turn without a match printed " \n", but the stored reply is still the one to "hello", held
  // without the blank and line feed that say() returned. The next turn shows that <that/> reads
  // this stored value.
  EXPECT_EQ(classic_conversation().that_text, "Hi.");
  EXPECT_EQ(say("what"), "You heard Hi. \n");
}

// --- that-conditions ------------------------------------------------------------

TEST_F(BotTest, ThatConditionComparesTheNormalisedPreviousReply) {
  // The third field of a category is its condition on the previous reply, written in upper case
  // without punctuation. "Do you like cheese?" has to be brought to that form before it can equal
  // "DO YOU LIKE CHEESE".
  start({{"HELLO", "Do you like cheese?"},
         {"YES", "Great, me too.", "DO YOU LIKE CHEESE"},
         {"YES", "Yes what?"},
         {"NO", "Why not, <star/>?", "* CHEESE"},
         {"NO", "No what?"}});
  EXPECT_EQ(say("hello"), "Do you like cheese? \n");
  EXPECT_EQ(say("yes"), "Great, me too. \n");
  // The same input now gets the unconditional line, because the previous reply has become "Great,
  // me too."
  EXPECT_EQ(say("yes"), "Yes what? \n");
  EXPECT_EQ(say("hello"), "Do you like cheese? \n");
  EXPECT_EQ(say("no"), "Why not, ? \n") << "the that-condition's wildcard captures nothing";
  EXPECT_EQ(say("no"), "No what? \n");
}

TEST_F(BotTest, ThatMatchedLoneStarWinsOverAnEarlierNarrowerLine) {
  // The last category is both later and broader than "MY NAME IS *", so it can win only through
  // its condition.
  start({{"WHAT", "What is your name?"},
         {"MY NAME IS *", "Nice to meet you."},
         {"*", "Got it, <star/>.", "WHAT IS YOUR NAME"}});
  EXPECT_EQ(say("what"), "What is your name? \n");
  EXPECT_EQ(say("my name is Bob"), "Got it, my name is bob. \n");
  EXPECT_STREQ(last_pattern(), "*");
  // The previous reply is now "Got it, my name is bob.", the condition fails, and the narrower
  // pattern wins by the usual ranking.
  EXPECT_EQ(say("my name is Bob"), "Nice to meet you. \n");
  EXPECT_STREQ(last_pattern(), "MY NAME IS *");
}

TEST_F(BotTest, ThatConditionAgainstALoadedPreviousReply) {
  start({{"YES", "Glad you agree.", "ARE YOU READY"}, {"YES", "Yes what?"}});
  // The first line of the variables file is the previous reply. It is stored as read, with dots
  // and line end, and reduced to "ARE YOU READY" for the comparison.
  test::write_file("kavrel/data/player.txt", "Are you... ready?!\n");
  variables_load("kavrel/data/player.txt");
  EXPECT_EQ(classic_conversation().that_text, "Are you... ready?!\n");
  EXPECT_EQ(say("yes"), "Glad you agree. \n");
}

TEST_F(BotTest, SecondSentenceComparesAgainstTheFirstSentencesReply) {
  start({{"HELLO", "Are you ready?"}, {"YES", "Good.", "ARE YOU READY"}, {"YES", "Yes what?"}});
  // Three sentences in one input are answered in turn: the first "yes" has no matching previous
  // reply, "hello" produces the question, and the second "yes" meets the condition.
  EXPECT_EQ(say("yes. hello. yes"), "Yes what? Are you ready? Good. \n");
}

// --- the bot's name in patterns -----------------------------------------------

class BotnamePattern : public BotTest {
 protected:
  void SetUp() override {
    BotTest::SetUp();
    // The categories are loaded before a test sets the name, so a name that shows up in a match
    // was filled in after loading.
    start({{"HI <name/>", "Hello to you."}, {"<name/> *", "You called me about <star/>."}, {"*", "Star."}});
  }
  // The leading line feed leaves the file's first line, the previous reply, empty; the variables
  // follow it.
  static void load_botname(const std::string& value) {
    test::write_file("kavrel/data/player.txt", "\nbotname=" + value + "\n");
    variables_load("kavrel/data/player.txt");
  }
};

TEST_F(BotnamePattern, WithoutTheNameTheLineCannotMatch) {
  EXPECT_EQ(say("hi kavrel"), "Star. \n");
  EXPECT_EQ(say("kavrel help"), "Star. \n");
}

TEST_F(BotnamePattern, MatchesTheNameInUpperCase) {
  load_botname("KAVREL");
  EXPECT_EQ(say("hi kavrel"), "Hello to you. \n");
  // The winning pattern is reported with the name filled in, not with the element.
  EXPECT_STREQ(last_pattern(), "HI KAVREL");
  EXPECT_EQ(say("Kavrel the weather"), "You called me about the weather. \n");
  EXPECT_STREQ(last_pattern(), "KAVREL *");
}

TEST_F(BotnamePattern, TheNameIsInsertedAsStored) {
  load_botname("Kavrel");
  // The input is compared in upper case, so "HI KAVREL" does not equal "HI Kavrel" and the lone
  // star answers.
  EXPECT_EQ(say("hi kavrel"), "Star. \n");
}

TEST_F(BotnamePattern, ANameHoldingItsOwnElementEnds) {
  // Filling in this value yields the same element again. The turn still has to end, with the
  // pattern left unmatched.
  load_botname("<getvar name=\"botname\"/>");
  EXPECT_EQ(say("hi kavrel"), "Star. \n");
}

}  // namespace
}  // namespace orven
