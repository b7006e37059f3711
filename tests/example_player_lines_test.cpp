// How often Kavrel falls back on a reply that fits anything. Each line of
// tests/data/kavrel_player_lines.txt (written as players type in a shooting
// game's chat, not taken from the knowledge base) is answered as the first
// line of a fresh conversation, and the category that answered it is read
// through last_pattern():
//
// - the lone wildcard: the category whose pattern is "*" alone (with no
//   previous reply no that-condition can hold, so "*" is that one);
// - an echo category: one without a that-condition whose pattern holds a
//   wildcard and otherwise only generic words (pronouns, articles,
//   auxiliaries, question words and the verbs of opinion below, so that the
//   pattern names no topic of its own), and whose template puts the captured
//   words into the reply (a "<star/>" outside any "<think>" element; person
//   elements rewrite to one too). "I *", "DO YOU LIKE *" and "WHAT IS *" are
//   such categories; "MY NAME IS *" (NAME) and "HOW *" (no capture in the
//   reply) are not.
//
// At most 5 % of the lines may reach the lone wildcard and at most 10 % an
// echo category; on tests/data/kavrel_fresh_player_lines.txt, a batch written
// before the knowledge base was tuned for it, at most 5 % each, as on the
// fifth batch; on tests/data/kavrel_sixth_player_lines.txt, never tuned on,
// where it was measured (13 % and 10 %).
#include <orven/engine.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace orven::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings = "kavrel/data/orven.ini";
constexpr const char* kConversation = "kavrel/data/lines-conversation.txt";

const std::set<std::string> kGenericWords = {
    "I",    "ME",    "MY",   "MINE",  "YOU",   "YOUR",   "YOURS", "WE",     "US",    "OUR",   "HE",    "HIM",   "HIS",
    "SHE",  "HER",   "IT",   "ITS",   "THEY",  "THEM",   "THEIR", "THAT",   "THIS",  "THESE", "THOSE", "THERE", "A",
    "AN",   "THE",   "SOME", "AM",    "ARE",   "IS",     "WAS",   "WERE",   "BE",    "BEEN",  "DO",    "DOES",  "DID",
    "CAN",  "COULD", "WILL", "WOULD", "SHALL", "SHOULD", "MAY",   "MIGHT",  "MUST",  "HAVE",  "HAS",   "HAD",   "NOT",
    "NO",   "WHAT",  "WHO",  "WHERE", "WHEN",  "WHY",    "HOW",   "WHICH",  "THINK", "WANT",  "NEED",  "LIKE",  "LOVE",
    "HATE", "KNOW",  "SAY",  "TELL",  "ABOUT", "OF",     "TO",    "IN",     "ON",    "AT",    "FOR",   "WITH",  "AND",
    "OR",   "BUT",   "SO",   "IF",    "THAN",  "THEN",   "JUST",  "REALLY", "VERY"};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool is_generic_wildcard_pattern(const std::string& pattern) {
  std::istringstream words(pattern);
  bool wildcard = false;
  for (std::string word; words >> word;) {
    if (word == "*" || word == "_")
      wildcard = true;
    else if (!kGenericWords.count(word))
      return false;
  }
  return wildcard && pattern != "*" && pattern != "_";
}

bool template_repeats_capture(std::string text) {
  for (std::size_t open; (open = text.find("<think>")) != std::string::npos;) {
    std::size_t close = text.find("</think>", open);
    text.erase(open, close == std::string::npos ? std::string::npos : close + 8 - open);
  }
  return text.find("<star/>") != std::string::npos;
}

// The patterns of the echo categories of the compiled bot in the working folder.
std::set<std::string> echo_patterns() {
  std::set<std::string> echoes;
  std::string templates = read_file("kavrel/data/templates.txt");
  for (const std::string& line : split_lines(read_file("kavrel/data/patterns.txt"))) {
    std::size_t tpos = line.find("<tpos=");
    if (tpos == std::string::npos || line.find("<that>") != std::string::npos) continue;
    std::string pattern = line.substr(0, tpos);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    std::size_t position = std::stoul(line.substr(tpos + 6));
    std::string body = templates.substr(position, templates.find("</template>", position) - position);
    if (is_generic_wildcard_pattern(pattern) && template_repeats_capture(body)) echoes.insert(pattern);
  }
  return echoes;
}

// Lines that the bot's substitute file turns into blanks alone: they leave
// no sentence to match, and the engine gives them "\n".
bool only_blanks_after_substitution(const std::string& line) {
  return line.find_first_not_of(",;:\"() \t") == std::string::npos;
}

TEST(EchoCategoryRule, TellsGenericCapturingCategoriesFromTopicalOnes) {
  EXPECT_TRUE(is_generic_wildcard_pattern("I *"));
  EXPECT_TRUE(is_generic_wildcard_pattern("DO YOU LIKE *"));
  EXPECT_TRUE(is_generic_wildcard_pattern("_ IS IT"));
  EXPECT_FALSE(is_generic_wildcard_pattern("*"));
  EXPECT_FALSE(is_generic_wildcard_pattern("MY NAME IS *"));
  EXPECT_FALSE(is_generic_wildcard_pattern("I LIKE YOU"));
  EXPECT_TRUE(template_repeats_capture("So you <person><star/></person>."));
  EXPECT_FALSE(template_repeats_capture("<think><setvar name=\"q\"><star/></setvar></think>Practice."));
  EXPECT_FALSE(template_repeats_capture("Why not?"));
}

struct Share {
  std::size_t lines = 0;
  std::vector<std::string> wildcard, echoed;
};

// Answers each line of the player-lines file `name` as the first line of a
// fresh conversation and sorts out those that reach the lone wildcard or an
// echo category.
Share measure(const std::string& name) {
  Share share;
  copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", "kavrel", {"data/conversation.txt"});
  EXPECT_EQ(engine_init(kSettings), 0);
  std::set<std::string> echoes = echo_patterns();
  EXPECT_FALSE(echoes.empty()) << "the rule finds the bot's echo categories";

  std::vector<std::string> lines;
  for (const std::string& line : split_lines(read_file(std::string(ORVEN_SOURCE_DIR) + "/tests/data/" + name)))
    if (!line.empty() && line.rfind("## ", 0) != 0 && line != "##") lines.push_back(line);
  EXPECT_GE(lines.size(), 200u);

  std::vector<std::string> unanswered;
  for (const std::string& line : lines) {
    // One category per line: a line of several sentences would hide all but
    // the last one's.
    std::string body = line.substr(0, line.find_last_not_of(".?! ") + 1);
    EXPECT_EQ(body.find_first_of(".?!"), std::string::npos) << "more than one sentence: " << line;

    fs::remove(kConversation);
    variables_load(kConversation);
    engine_seed(1);
    std::string reply = respond(line.c_str());
    std::string pattern = last_pattern();
    if (reply == "\n")
      unanswered.push_back(line);
    else if (pattern == "*")
      share.wildcard.push_back(line + "  ->  " + reply);
    else if (echoes.count(pattern))
      share.echoed.push_back(line + "  ->  [" + pattern + "] " + reply);
    if (reply == "\n") {
      EXPECT_TRUE(only_blanks_after_substitution(line)) << "no reply to " << line;
    }
  }
  engine_shutdown();

  share.lines = lines.size();
  auto percent = [&](std::size_t n) { return 100.0 * static_cast<double>(n) / static_cast<double>(lines.size()); };
  std::printf("\n%s: %zu player lines: lone wildcard %zu (%.1f %%), echo %zu (%.1f %%), no reply %zu (%.1f %%)\n",
              name.c_str(), lines.size(), share.wildcard.size(), percent(share.wildcard.size()), share.echoed.size(),
              percent(share.echoed.size()), unanswered.size(), percent(unanswered.size()));
  return share;
}

TEST_F(ScratchDir, FewPlayerLinesGetACatchAllOrAnEcho) {
  Share share = measure("kavrel_player_lines.txt");
  EXPECT_LE(share.wildcard.size() * 20, share.lines) << ::testing::PrintToString(share.wildcard);
  EXPECT_LE(share.echoed.size() * 10, share.lines) << ::testing::PrintToString(share.echoed);
}

// The batch written before the knowledge base was tuned for it: the figures
// on lines the bot was not shaped on.
TEST_F(ScratchDir, FewFreshPlayerLinesGetACatchAllOrAnEcho) {
  Share share = measure("kavrel_fresh_player_lines.txt");
  EXPECT_LE(share.wildcard.size() * 20, share.lines) << ::testing::PrintToString(share.wildcard);
  EXPECT_LE(share.echoed.size() * 20, share.lines) << ::testing::PrintToString(share.echoed);
}

// The fifth batch, written after the round the fresh batch measured and
// committed before any category was written for it (8.3 % and 7.8 % then);
// the frames of kb/frames.orv were then written from its misses, so it is
// held like the other batches the bot was shaped on.
TEST_F(ScratchDir, FewFifthBatchLinesGetACatchAllOrAnEcho) {
  Share share = measure("kavrel_fifth_player_lines.txt");
  EXPECT_LE(share.wildcard.size() * 20, share.lines) << ::testing::PrintToString(share.wildcard);
  EXPECT_LE(share.echoed.size() * 20, share.lines) << ::testing::PrintToString(share.echoed);
}

// The sixth batch, written with the fifth and never tuned on: what the bot
// does with lines it was not shaped on (15.0 % and 10.5 % before the frames,
// 13.0 % and 9.5 % after). Held there, so that later work does not make it
// worse unseen.
TEST_F(ScratchDir, UnseenPlayerLinesStayWhereTheyWereMeasured) {
  Share share = measure("kavrel_sixth_player_lines.txt");
  EXPECT_LE(share.wildcard.size() * 100, share.lines * 13) << ::testing::PrintToString(share.wildcard);
  EXPECT_LE(share.echoed.size() * 100, share.lines * 10) << ::testing::PrintToString(share.echoed);
}

TEST_F(ScratchDir, CatchAllRepliesVaryFromOneLineToTheNext) {
  // A player who keeps typing things Kavrel does not know should rarely
  // see the same answer twice in a row.
  copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", "kavrel", {"data/conversation.txt"});
  ASSERT_EQ(engine_init(kSettings), 0);
  fs::remove(kConversation);
  variables_load(kConversation);
  engine_seed(1);

  constexpr int kLines = 300;
  std::set<std::string> seen;
  int repeats = 0;
  std::string previous;
  for (int i = 0; i < kLines; ++i) {
    std::string line = "blorf quux " + std::to_string(i);
    std::string reply = respond(line.c_str());
    ASSERT_STREQ(last_pattern(), "*") << line << "  ->  " << reply;
    if (reply == previous) ++repeats;
    seen.insert(reply);
    previous = reply;
  }
  engine_shutdown();
  std::printf("\n%d unknown lines in a row: %zu different replies, %d repeated the reply before\n", kLines, seen.size(),
              repeats);
  EXPECT_GE(seen.size(), 20u);
  EXPECT_LE(repeats * 10, kLines);
}

}  // namespace
}  // namespace orven::test
