// Every category of the example bot can be reached: a sentence made from its
// pattern, after a previous reply made from its that-condition, chooses that
// very category.
#include <orven/engine.h>

#include <string>
#include <vector>

#include "engine/classic.h"
#include "engine/matcher.h"
#include "tests/support.h"
#include "text/strings.h"

namespace orven::test {
namespace {

// A text that the wildcard of `pattern` covers: a word no category names.
std::string fill_wildcard(std::string pattern) {
  std::size_t w = pattern.find('*');
  if (w == std::string::npos) w = pattern.find('_');
  if (w != std::string::npos) pattern.replace(w, 1, "ZORBLAX");
  return pattern;
}

TEST_F(ScratchDir, EveryExampleCategoryIsReachable) {
  copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", "kavrel");
  ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);

  std::vector<std::string> unreachable;
  int categories = 0;
  std::string lines = read_file("kavrel/data/patterns.txt");
  for (std::size_t start = 0, end; start < lines.size(); start = end + 1) {
    end = lines.find('\n', start);
    std::string line = lines.substr(start, end - start);
    std::size_t tpos = line.find("<tpos=");
    FilePos position = std::stoll(line.substr(tpos + 6));
    line.resize(tpos);
    std::string that;
    if (std::size_t t = line.find("<that>"); t != std::string::npos) {
      that = line.substr(t + 6, line.find("</that>") - t - 6);
      line.resize(t);
    }
    ++categories;
    classic_conversation().that_text = fill_wildcard(that);
    trim(line);
    std::string sentence = fill_wildcard(line);
    BestMatch best = find_best_match(classic_conversation(), sentence);
    if (!best.found || best.template_position != position)
      unreachable.push_back(line + (that.empty() ? "" : " <that>" + that) +
                            "  (chosen: " + classic_conversation().matched_pattern + ")");
  }
  engine_shutdown();
  EXPECT_GT(categories, 300);
  EXPECT_TRUE(unreachable.empty()) << ::testing::PrintToString(unreachable);
}

}  // namespace
}  // namespace orven::test
