/*
 * Checks how a matched template becomes a reply, first the expansion of random elements alone,
 * then whole conversations with small bots. A conversation test brings up a bot with start() or
 * start_bot(), may load a variable file that supplies the previous reply and the predicates, and
 * then sends inputs through say(). What say() returns is the reply dressed for display, while
 * classic_conversation().that_text holds the evaluated text before that, so many tests compare
 * both. Predicates, previous reply and generator carry over from one say() to the next, which
 * makes the order of calls within a test part of what it checks.
 */
#include "engine/evaluator.h"

#include <gtest/gtest.h>
#include <orven/engine.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/classic.h"
#include "engine/random.h"
#include "tests/bot_fixture.h"
#include "text/strings.h"

namespace orven {
namespace {

using test::Bot;
using test::BotTest;
using test::Category;
using test::read_file;
using test::write_file;

using ::orven::test::case_name;

// A seed after which a generator's next draw is `draw`.
unsigned seed_giving(int draw) {
  // Tries seeds upward from 0 and returns the first that fits, so a test can name the draw it
  // needs instead of a seed tied to the generator's arithmetic. Only the first draw after seeding
  // is checked; later ones are arbitrary.
  Random random;
  for (unsigned seed = 0; seed < (1u << 24); ++seed) {
    random.seed(seed);
    if (random.draw() == draw) return seed;
  }
  // Fails the test without stopping it, so the caller still goes on with seed 0.
  ADD_FAILURE() << "no seed gives " << draw;
  return 0;
}

// --- expand_random ----------------------------------------------------------------

struct RandomCase {
  const char* name;
  int draw;  // the generator's next draw
  std::string text;
  std::string expected;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name on a
// failure, instead of the raw bytes of the struct.
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class ExpandRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(ExpandRandom, ReplacesEachElementByAnItemAndABlank) {
  const RandomCase& c = GetParam();
  Random random;
  random.seed(seed_giving(c.draw));
  // expand_random rewrites its argument in place, so the constant parameter is copied first.
  std::string text = c.text;
  expand_random(random, text);
  EXPECT_EQ(text, c.expected);
}

// Builds one random element with the items i0 to i(count-1); items(201) therefore ends with i200,
// one item more than the choice takes in.
std::string items(int count) {
  std::string text = "<random>";
  for (int i = 0; i < count; ++i) text += "<li>i" + std::to_string(i) + "</li>";
  return text + "</random>";
}

// Draw 0 takes the first item and 32767 the last. A draw picks by its size within the range, not
// by remainder: among 200 items 32767 gives i199, where 32767 mod 200 would give i167. The item
// replaces the whole element and a blank follows it, so an element without items still leaves that
// blank. An item without its own closing tag runs on to the next one, or to the end of the
// element.
INSTANTIATE_TEST_SUITE_P(
    Forms, ExpandRandom,
    ::testing::Values(RandomCase{"FirstItem", 0, "x<random><li>a</li><li>b</li></random>y", "xa y"},
                      RandomCase{"LastItem", 32767, "x<random><li>a</li><li>b</li></random>y", "xb y"},
                      RandomCase{"OneItemAlways", 32767, "<random><li>only</li></random>", "only "},
                      RandomCase{"AfterAnHtmlList", 32767, "<ul><li>p</li></ul><random><li>a</li><li>b</li></random>",
                                 "<ul><li>p</li></ul>b "},
                      RandomCase{"NoItemYieldsTheBlank", 0, "a<random>none</random>b", "a b"},
                      RandomCase{"WithoutCloseTagTheTagAloneLeaves", 0, "a<random><li>x</li>b", "a<li>x</li>b"},
                      RandomCase{"ItemWithoutCloseRunsIntoTheNext", 0, "<random><li>a<li>b</li></random>", "a<li>b "},
                      RandomCase{"LastItemWithoutCloseRunsToTheEnd", 32767, "<random><li>a</li><li>b</random>", "b "},
                      RandomCase{"First200ItemsCount", 32767, items(201), "i199 "},
                      RandomCase{"ChosenTextIsExpandedAgain", 0,
                                 "<random><li>x<random></li></random><li>c</li></random>", "xc "}),
    case_name<RandomCase>);

// Replays the draws by hand: below(2) and then below(3) from the same seed must pick what the two
// elements pick. An extra draw, or expanding the second element first, would break the match for
// some of the seeds.
TEST(ExpandRandomDraws, OneDrawPerElementInTextOrder) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    Random random;
    random.seed(seed);
    const char* first[] = {"a", "b"};
    const char* second[] = {"c", "d", "e"};
    int k1 = random.below(2);
    int k2 = random.below(3);
    std::string expected = std::string(first[k1]) + " -" + second[k2] + " ";
    // Goes back to the start of the sequence, since the two below() calls above have used up its
    // first draws.
    random.seed(seed);
    std::string text = "<random><li>a</li><li>b</li></random>-<random><li>c</li><li>d</li><li>e</li></random>";
    expand_random(random, text);
    EXPECT_EQ(text, expected) << "seed " << seed;
  }
}

// --- whole conversations ----------------------------------------------------------

TEST_F(BotTest, StarIsTheLowerCasedWildcardText) {
  start({{"MY NAME IS *", "Hello <star/>, <star/>."}});
  EXPECT_EQ(say("My name is BOB Smith"), "Hello bob smith, bob smith. \n");
  EXPECT_EQ(classic_conversation().that_text, "Hello bob smith, bob smith.");
}

// The second reply quotes the first and then becomes the previous reply itself, as the last check
// shows.
TEST_F(BotTest, ThatIsThePreviousReply) {
  start({{"HELLO", "Hi there."}, {"WHAT DID YOU SAY", "I said: <that/>"}});
  EXPECT_EQ(say("hello"), "Hi there. \n");
  EXPECT_EQ(say("what did you say"), "I said: Hi there. \n");
  EXPECT_EQ(classic_conversation().that_text, "I said: Hi there.");
}

// Line one of a variable file is loaded as the previous reply together with its line feed, so the
// line feed turns up inside the answer and ahead of the usual blank and line feed at its end.
TEST_F(BotTest, ThatRightAfterLoadingHoldsLineOneWithItsLineFeed) {
  start({{"WHAT DID YOU SAY", "I said: <that/>"}});
  write_file("kavrel/data/player.txt", "Earlier words.\n");
  variables_load("kavrel/data/player.txt");
  EXPECT_EQ(say("what did you say"), "I said: Earlier words.\n \n");
  EXPECT_EQ(classic_conversation().that_text, "I said: Earlier words.\n");
}

// A template that is a think element alone gives an empty reply, and that empty text also replaces
// the previous reply. The predicate set inside it is still there for the next input.
TEST_F(BotTest, ThinkSetsAndYieldsNothing) {
  start({{"REMEMBER *", "<think><setvar name=\"topic\"><star/></setvar></think>Noted."},
         {"TOPIC", "The topic is <getvar name=\"topic\"/>."},
         {"QUIET", "<think><setvar name=\"topic\">dogs</setvar></think>"}});
  EXPECT_EQ(say("remember big cats"), "Noted. \n");
  EXPECT_EQ(say("topic"), "The topic is big cats. \n");
  EXPECT_EQ(say("quiet"), " \n");
  EXPECT_EQ(classic_conversation().that_text, "");
  EXPECT_EQ(say("topic"), "The topic is dogs. \n");
}

// The limit on evaluations runs across all sentences of one input, and the content of a think
// element costs one more. The blank in front of the first "Hi." is what the empty answer to
// "quiet" leaves.
TEST_F(BotTest, ThinkCountsItsOwnEvaluation) {
  start({{"QUIET", "<think><setvar name=\"topic\">dogs</setvar></think>"}, {"HI", "Hi."}});
  // 2 evaluations for the first sentence, 7 more: the eighth "hi" is the tenth.
  EXPECT_EQ(say("quiet. hi. hi. hi. hi. hi. hi. hi. hi"),
            " Hi. Hi. Hi. Hi. Hi. Hi. Hi. I'm not sure how to respond to that. \n");
}

// Evaluating the think content stores its result as the previous reply, so a that element behind
// it reads "Inner words." and not the reply to an earlier input.
TEST_F(BotTest, ThatOutsideThinkYieldsTheThinkResult) {
  start({{"INNER", "<think>Inner words.</think>Then <that/>"}});
  EXPECT_EQ(say("inner"), "Then Inner words. \n");
}

// The srai matches HELLO * and captures "world" over the outer "cats". The star outside is filled
// in only after the think element has run, so it shows the inner capture.
TEST_F(BotTest, SraiInsideThinkReplacesTheOuterStar) {
  start({{"ABOUT *", "<think><srai>HELLO WORLD</srai></think>About <star/>."}, {"HELLO *", "Hi."}});
  EXPECT_EQ(say("about cats"), "About world. \n");
}

// Each element uses its own table: for "you and me", person turns YOU into me, person2 turns ME
// into him, and personf turns ME into them. A substituted text ends with a blank, which that_text
// keeps; the displayed reply drops it before the full stop.
TEST_F(BotTest, PersonElementsUseTheirOwnFiles) {
  Bot bot;
  bot.categories = {{"I LIKE *", "You like <person><star/></person>."},
                    {"TELL *", "<person2><star/></person2>/<person><star/></person>/<personf><star/></personf>"}};
  bot.person = "' I ' ' you '\n' MY ' ' your '\n' YOU ' ' me '\n";
  bot.person2 = "# person2\n' ME ' ' him '\n";
  bot.personf = "' ME ' ' them '\n";
  start_bot(bot);
  EXPECT_EQ(say("I like my dog"), "You like your dog. \n");
  EXPECT_EQ(classic_conversation().that_text, "You like your dog .");
  EXPECT_EQ(say("tell you and me"), "You and him /me and me /you and them \n");
  EXPECT_EQ(classic_conversation().that_text, "you and him /me and me /you and them ");
}

// With no table to apply, the content is only lower-cased, and no blank is added behind it as a
// substitution would.
TEST_F(BotTest, PersonWithoutItsFileLowerCasesTheContent) {
  start({{"ECHO *", "<person>SHOUT <star/></person>"}});
  EXPECT_EQ(say("echo hi there"), "Shout hi there \n");
  EXPECT_EQ(classic_conversation().that_text, "shout hi there");
}

// Setting and reading predicates: the raw reply and the saved variable file.
struct PredicateCase {
  const char* name;
  std::string variables;  // the variable file behind an empty line 1
  std::string templ;      // of the category "GO *", answered for "go tom"
  std::string reply;      // the evaluated text
  std::string saved;      // the variable file saved afterwards
};

void PrintTo(const PredicateCase& c, std::ostream* os) { *os << c.name; }

class Predicates : public BotTest, public ::testing::WithParamInterface<PredicateCase> {};

// The saved file starts with the reply, because line one holds the previous reply; the predicates
// follow. That is why each expected file begins with the expected reply.
TEST_P(Predicates, SetAndRead) {
  const PredicateCase& c = GetParam();
  start({{"GO *", c.templ}, {"HELLO", "Hi there."}});
  // Loaded after the bot has started and before the input, so that the template meets exactly
  // these predicates. The line feed in front makes the previous reply empty.
  write_file("kavrel/data/player.txt", "\n" + c.variables);
  variables_load("kavrel/data/player.txt");
  say("go tom");
  EXPECT_EQ(classic_conversation().that_text, c.reply);
  variables_save("kavrel/data/player.txt");
  EXPECT_EQ(read_file("kavrel/data/player.txt"), c.saved);
}

// A predicate whose value contains this element asks for itself again each time it is replaced.
const std::string kLoopElement = "<getvar name=\"loop\"/>";
// The longest predicate name that works, and below it the first that is too long.
const std::string k39(39, 'n');
const std::string k40(40, 'n');

// A leading "*" in a stored value flags the predicate: setvar then yields the content, otherwise
// the name. Names are matched and saved in lower case. Nested setvars run from the inside out: the
// inner one stores b=x and yields "b", which the outer one stores as a=b. Getvar is resolved
// before setvar stores, but srai only afterwards, so the stored value keeps the srai as written
// while the reply answers it. A missing predicate reads as nothing, and the default attribute has
// no effect.
INSTANTIATE_TEST_SUITE_P(
    Edges, Predicates,
    ::testing::Values(
        PredicateCase{"SetvarOfAPlainPredicateYieldsTheName", "he=Bob\n",
                      "<setvar name=\"he\"><star/></setvar> is nice", "he is nice", "he is nice\nhe=tom\n"},
        PredicateCase{"SetvarOfAFlaggedPredicateYieldsTheContent", "name=*judge\n",
                      "<setvar name=\"Name\">Ann</setvar>", "Ann", "Ann\nname=*Ann\n"},
        PredicateCase{"SetvarCreatesAPlainPredicate", "", "<setvar name=\"Mood\">happy</setvar>!", "Mood!",
                      "Mood!\nmood=happy\n"},
        PredicateCase{"SetvarCreatesAFlaggedPredicateFromAStar", "", "<setvar name=\"Mood\">*happy</setvar>!",
                      "*happy!", "*happy!\nmood=*happy\n"},
        PredicateCase{"InnerSetvarFirst", "", "<setvar name=\"a\"><setvar name=\"b\">x</setvar></setvar>", "a",
                      "a\nb=x\na=b\n"},
        PredicateCase{"SelfClosedStartTag", "", "<setvar name=\"name\"/><star/></setvar> ok", "name ok",
                      "name ok\nname=tom\n"},
        PredicateCase{"ClosedBySetIt", "", "<setvar name=\"x\">v</set_it>.", "x.", "x.\nx=v\n"},
        PredicateCase{"NeverClosedSetsNothing", "", "A<setvar name=\"x\">rest", "Arest", "Arest\n"},
        PredicateCase{"ContentSeesGetvarValues", "he=Bob\n", "<setvar name=\"copy\"><getvar name=\"he\"/></setvar>",
                      "copy", "copy\nhe=Bob\ncopy=Bob\n"},
        PredicateCase{"SraiInContentIsStoredAsWrittenAndEvaluatedInTheReply", "q=*\n",
                      "<setvar name=\"q\"><srai>hello</srai></setvar>", "Hi there.",
                      "Hi there.\nq=*<srai>hello</srai>\n"},
        PredicateCase{"NameOf39IsSet", "", "<setvar name=\"" + k39 + "\">v</setvar>", k39, k39 + "\n" + k39 + "=v\n"},
        PredicateCase{"NameOf40IsNotSet", "", "<setvar name=\"" + k40 + "\">v</setvar>", "v", "v\n"},
        PredicateCase{"ContentIsCutAt511", "", "<setvar name=\"long\">" + std::string(600, 'v') + "</setvar>", "long",
                      "long\nlong=" + std::string(511, 'v') + "\n"},
        PredicateCase{"GetvarOfAMissingPredicateLeavesNothing", "", "[<getvar name=\"ghost\"/>]", "[]", "[]\n"},
        PredicateCase{"GetvarDefaultCreatesNothing", "", "[<getvar name=\"ghost\" default=\"boo\"/>]", "[]", "[]\n"},
        PredicateCase{"GetvarNameIsCaseInsensitive", "botname=Kavrel\n", "[<getvar name=\"BotName\"/>]", "[Kavrel]",
                      "[Kavrel]\nbotname=Kavrel\n"},
        PredicateCase{"GetvarOfAFlaggedPredicateGivesTheStoredValue", "name=*judge\n", "[<getvar name=\"name\"/>]",
                      "[judge]", "[judge]\nname=*judge\n"},
        PredicateCase{"GetvarOfAnEmptyValue", "mood=\n", "[<getvar name=\"mood\"/>]", "[]", "[]\nmood=\n"},
        PredicateCase{"GetvarNameOf39", k39 + "=long\n", "[<getvar name=\"" + k39 + "\"/>]", "[long]",
                      "[long]\n" + k39 + "=long\n"},
        PredicateCase{"GetvarNameOf40LeavesNothing", k40 + "=long\n", "[<getvar name=\"" + k40 + "\"/>]", "[]",
                      "[]\n" + k40 + "=long\n"},
        PredicateCase{"GetvarWithoutNameLeavesNothing", "x=1\n", "[<getvar/>]", "[]", "[]\nx=1\n"},
        PredicateCase{"GetvarWithoutEndLosesItsTagAlone", "x=1\n", "[<getvar name=\"x\"", "[ name=\"x\"",
                      "[ name=\"x\"\nx=1\n"},
        PredicateCase{"GetvarOfItselfEnds", "loop=<getvar name=\"loop\"/>x\n", "[<getvar name=\"loop\"/>]",
                      "[" + std::string(kElementsPerKind, 'x') + "]",
                      "[" + std::string(kElementsPerKind, 'x') + "]\nloop=<getvar name=\"loop\"/>x\n"},
        // The value is shortened at the limit, the template's "]" behind it
        // stays; the element, inserted again and again at the limit, is
        // removed at the bound: the text limit less the element and "[]".
        PredicateCase{"GrowthStopsAtTheTextLimit", "loop=" + kLoopElement + std::string(50, 'x') + "\n",
                      "[" + kLoopElement + "]", "[" + std::string(kTextMax - kLoopElement.size() - 2, 'x') + "]",
                      "[" + std::string(kTextMax - kLoopElement.size() - 2, 'x') + "]\nloop=" + kLoopElement +
                          std::string(50, 'x') + "\n"}),
    case_name<PredicateCase>);

// Each replacement puts the element back with one more ".\n" behind it. After kElementsPerKind
// rounds the element is removed, leaving that many copies.
TEST_F(BotTest, PreviousReplyHoldingThatEnds) {
  start({{"AGAIN", "Again <that/>"}});
  write_file("kavrel/data/player.txt", "<that/>.\n");
  variables_load("kavrel/data/player.txt");
  say("again");
  std::string expected = "Again ";
  for (int i = 0; i < kElementsPerKind; ++i) expected += ".\n";
  EXPECT_EQ(classic_conversation().that_text, expected);
}

// The predicate brings a star element into the srai, so "* END" captures "<star/>x". Filling in
// that star inserts it again and leaves one x per round, until the bound removes the element.
TEST_F(BotTest, WildcardTextHoldingStarEnds) {
  start({{"LOOP", "<srai><getvar name=\"p\"/></srai>"}, {"* END", "<star/>."}});
  write_file("kavrel/data/player.txt", "\np=<star/>x end\n");
  variables_load("kavrel/data/player.txt");
  say("loop");
  EXPECT_EQ(classic_conversation().that_text, std::string(kElementsPerKind, 'x') + ".");
}

// The content is upper-cased for matching, yet the star comes back in lower case; only the
// displayed reply capitalises the name.
TEST_F(BotTest, SraiAnswersTheUpperCasedContent) {
  start({{"CALL ME *", "<srai>my name is <star/></srai>"},
         {"MY NAME IS *", "<think><setvar name=\"name\"><star/></setvar></think>Nice to meet you, <star/>."},
         {"EMPTY", "[<srai>nothing here</srai>]"}});
  EXPECT_EQ(say("call me ann lee"), "Nice to meet you, Ann lee. \n");
  EXPECT_EQ(classic_conversation().that_text, "Nice to meet you, ann lee.");
  EXPECT_STREQ(last_pattern(), "MY NAME IS *");
  // No category matches NOTHING HERE, so the srai leaves nothing between the brackets and
  // last_pattern() becomes empty, although the outer pattern did match.
  EXPECT_EQ(say("empty"), "[] \n");
  EXPECT_STREQ(last_pattern(), "");
  // An input without a sentence matched nothing either.
  say("call me ann");
  EXPECT_EQ(say("?"), "\n");
  EXPECT_STREQ(last_pattern(), "");
}

// HOP k writes [k] and passes on to HOP k+1, up to 12. Starting at hop k therefore takes 13 - k
// evaluations: nine from hop 4, twelve from hop 1.
class SraiChain : public BotTest {
 protected:
  void SetUp() override {
    BotTest::SetUp();
    std::vector<Category> hops;
    for (int k = 1; k < 12; ++k) {
      // Built step by step: g++ 12 warns wrongly (-Wrestrict) on "[" + to_string(k).
      std::string templ = "[";
      templ += std::to_string(k) + "]<srai>hop " + std::to_string(k + 1) + "</srai>";
      hops.emplace_back("HOP " + std::to_string(k), templ);
    }
    hops.emplace_back("HOP 12", "[12]end");
    start(hops);
  }
};

TEST_F(SraiChain, NineEvaluationsComplete) { EXPECT_EQ(say("hop 4"), "[4][5][6][7][8][9][10][11][12]end \n"); }

// The tenth evaluation is refused only after its pattern has matched: last_pattern() reports HOP
// 10, while the reply has the fallback in place of "[10]".
TEST_F(SraiChain, TheTenthEvaluationYieldsTheFallback) {
  EXPECT_EQ(say("hop 1"), "[1][2][3][4][5][6][7][8][9]I'm not sure how to respond to that. \n");
  EXPECT_EQ(classic_conversation().that_text, "[1][2][3][4][5][6][7][8][9]I'm not sure how to respond to that.");
  EXPECT_STREQ(last_pattern(), "HOP 10");
}

// If the count carried over, the second input would begin with nine evaluations used and get the
// fallback at once.
TEST_F(SraiChain, TheCountStartsAgainWithEachInput) {
  EXPECT_EQ(say("hop 4"), "[4][5][6][7][8][9][10][11][12]end \n");
  EXPECT_EQ(say("hop 4"), "[4][5][6][7][8][9][10][11][12]end \n");
}

TEST_F(BotTest, GossipShowsAndAppendsOneLine) {
  Bot bot;
  bot.categories = {{"GOSSIP *", "<gossip>Someone said <star/></gossip> Noted."}};
  // Written before the bot starts, so the old line also shows that neither starting nor gossiping
  // empties the file.
  write_file("kavrel/logs/gossip.txt", "old line\n");
  start_bot(bot);
  EXPECT_EQ(say("gossip the cake is a lie"), "Someone said the cake is a lie Noted. \n");
  EXPECT_EQ(say("gossip it is not"), "Someone said it is not Noted. \n");
  EXPECT_EQ(read_file("kavrel/logs/gossip.txt"), "old line\nSomeone said the cake is a lie\nSomeone said it is not\n");
}

// A log that cannot be opened costs only the log line: the reply keeps the content, and the
// missing folder is not created.
TEST_F(BotTest, GossipWithoutItsFileKeepsTheContent) {
  Bot bot;
  bot.categories = {{"GOSSIP *", "<gossip>Someone said <star/></gossip> Noted."}};
  bot.gossipfile = "kavrel/missing/gossip.txt";
  start_bot(bot);
  EXPECT_EQ(say("gossip the cake is a lie"), "Someone said the cake is a lie Noted. \n");
  EXPECT_FALSE(test::path_exists("kavrel/missing"));
}

// The table turns x into the same person element, so every round adds one blank and offers the
// element again, until the bound removes it.
TEST_F(BotTest, PersonResultHoldingItsOwnElementEnds) {
  Bot bot;
  bot.categories = {{"GO", "[<person>x</person>]"}};
  bot.person = "' X ' ' <person>x</person> '\n";
  start_bot(bot);
  say("go");
  EXPECT_EQ(classic_conversation().that_text, "[" + std::string(kElementsPerKind, ' ') + "]");
}

TEST_F(BotTest, RandomDrawsFromTheSeededGenerator) {
  start({{"PICK", "x<random><li>a</li><li>b</li></random>y"}});
  // Seeded right before the input, since seed_giving() vouches for the next draw only.
  engine_seed(seed_giving(0));
  EXPECT_EQ(say("pick"), "Xa y \n");
  EXPECT_EQ(classic_conversation().that_text, "xa y");
  engine_seed(seed_giving(32767));
  EXPECT_EQ(say("pick"), "Xb y \n");
  EXPECT_EQ(classic_conversation().that_text, "xb y");
}

// The star is filled in before gossip writes, so the log gets "me second" without the blank that
// random puts behind its item.
TEST_F(BotTest, RandomItemsHoldOtherElements) {
  start({{"PICK *", "<random><li><star/> first</li><li><gossip><star/> second</gossip></li></random>!"}});
  engine_seed(seed_giving(32767));
  EXPECT_EQ(say("pick me"), "Me second ! \n");
  EXPECT_EQ(read_file("kavrel/logs/gossip.txt"), "me second\n");
}

// An element whose closing tag never comes loses its opening tag alone.
struct UnclosedCase {
  const char* name;
  const char* templ;
  const char* reply;
};

void PrintTo(const UnclosedCase& c, std::ostream* os) { *os << c.name; }

class Unclosed : public BotTest, public ::testing::WithParamInterface<UnclosedCase> {};

TEST_P(Unclosed, LosesItsOpeningTag) {
  const UnclosedCase& c = GetParam();
  start({{"GO", c.templ}, {"HELLO", "Hi there."}});
  say("go");
  EXPECT_EQ(classic_conversation().that_text, c.reply);
  // Losing the tag must also mean losing the effect: no gossip line is written, and the command
  // never runs, which would have made the file "made".
  EXPECT_EQ(read_file("kavrel/logs/gossip.txt"), "");
  EXPECT_FALSE(test::path_exists("made"));
}

// The text behind a dropped tag is still evaluated: in the Think case the setvar runs and yields
// its name, giving "ab x". A closing tag in front of the opening one does not count and stays in
// the reply.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Unclosed,
    ::testing::Values(UnclosedCase{"Think", "a<think>b <setvar name=\"x\">y</setvar>", "ab x"},
                      UnclosedCase{"Person", "a<person>B", "aB"}, UnclosedCase{"Person2", "a<person2>B", "aB"},
                      UnclosedCase{"Personf", "a<personf>B", "aB"}, UnclosedCase{"Srai", "a<srai>hello", "ahello"},
                      UnclosedCase{"System", "a<system>touch made", "atouch made"},
                      UnclosedCase{"Gossip", "a<gossip>b", "ab"},
                      UnclosedCase{"ClosedOnlyBeforeItsOpening", "</think>a<think>b", "</think>ab"}),
    case_name<UnclosedCase>);

}  // namespace
}  // namespace orven
