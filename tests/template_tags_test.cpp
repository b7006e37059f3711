// Template tags: what each tag of a source template means once the compile
// has rewritten it, and the known tag one slip away from an unknown one.
#include "compiler/template_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orven {
namespace {

// Positions are byte offsets of the "<": in this text <b> starts at 2 and <y/> at 21. A "<"
// followed by a blank or a digit, as in "< 4" and "<3", starts no tag. One that the text breaks
// off is still reported, marked here with "!".
TEST(TemplateTags, TagsOfAText) {
  std::vector<TagAt> tags = tags_of("a <b>c</b> 3 < 4 <3 x<y/> <open");
  std::vector<std::string> texts;
  for (const TagAt& t : tags) {
    std::string shown(t.text);
    shown += '@';
    shown += std::to_string(t.at);
    if (!t.ended) shown += '!';
    texts.push_back(shown);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"<b>@2", "</b>@6", "<y/>@21", "<open@26!"}));
}

// The lists of a TagMeaning are flattened to strings with blanks between the entries, so that a
// row fits on one line; an empty string stands for an empty list.
struct MeaningCase {
  std::string tag;
  bool known;
  std::string pairings;  // "+srai -srai ..."
  std::string reads;
  std::string sets;
  bool star;
};

// A positive step is shown as "+" for opening and any other as "-" for closing, so a tag that does
// both reads "+<srai> -<srai>".
std::string show(const std::vector<Pairing>& pairings) {
  std::string out;
  for (const Pairing& p : pairings) {
    if (!out.empty()) out += ' ';
    out += p.step > 0 ? '+' : '-';
    out += family_tag(p.family);
  }
  return out;
}

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

TEST(TemplateTags, MeaningAfterTheRewrite) {
  // Short forms count as what they are rewritten to: <sr/> opens and closes <srai> and uses the
  // star, and </set_it> closes a <setvar>. <set_male/> sets gender without needing the star. Names
  // keep their case, as "Mood" does. The slash matters: <get_mood/> is known but <get_mood> is
  // not.
  const MeaningCase cases[] = {
      {"<srai>", true, "+<srai>", "", "", false},
      {"</srai>", true, "-<srai>", "", "", false},
      {"<star/>", true, "", "", "", true},
      {"<that/>", true, "", "", "", false},
      {"<getvar name=\"Mood\"/>", true, "", "Mood", "", false},
      {"<setvar name=\"mood\">", true, "+<setvar>", "", "mood", false},
      {"<setvar name=\"mood\"/>", true, "+<setvar>", "", "mood", false},
      {"</set_it>", true, "-<setvar>", "", "", false},
      {"<sr/>", true, "+<srai> -<srai>", "", "", true},
      {"<person/>", true, "+<person> -<person>", "", "", true},
      {"<setname/>", true, "+<setvar> -<setvar>", "", "name", true},
      {"<setname>", true, "+<setvar>", "", "name", false},
      {"</settopic>", true, "-<setvar>", "", "", false},
      {"<set_male/>", true, "+<setvar> -<setvar>", "", "gender", false},
      {"<name/>", true, "", "botname", "", false},
      {"<gettopic/>", true, "", "topic", "", false},
      {"<get_mood/>", true, "", "mood", "", false},
      {"<set_mood>", true, "+<setvar>", "", "mood", false},
      {"</set_mood>", true, "-<setvar>", "", "", false},
      {"<br>", true, "", "", "", false},
      {"<a href=\"x\">", true, "", "", "", false},
      {"<APPLET code=x>", true, "", "", "", false},
      {"<li>", true, "+<li>", "", "", false},
      {"<category>", true, "", "", "", false},
      {"<sria>", false, "", "", "", false},
      {"<star>", false, "", "", "", false},
      {"<b>", false, "", "", "", false},
      {"<getvar name=\"x\">", false, "", "", "", false},
      {"<get_mood>", false, "", "", "", false},
      {"<set_x/>", false, "", "", "", false},
  };
  for (const MeaningCase& c : cases) {
    TagMeaning m = meaning_of(c.tag);
    EXPECT_EQ(m.known, c.known) << c.tag;
    // A problem text is there exactly when the tag is unknown.
    EXPECT_EQ(m.problem.empty(), c.known) << c.tag;
    EXPECT_EQ(show(m.pairings), c.pairings) << c.tag;
    EXPECT_EQ(join(m.reads), c.reads) << c.tag;
    EXPECT_EQ(join(m.sets), c.sets) << c.tag;
    EXPECT_EQ(m.star, c.star) << c.tag;
  }
  // The setter's name is given for the <set_mood> form; <setname> also sets a predicate but has
  // none.
  EXPECT_EQ(meaning_of("<set_mood>").generic_setter, "mood");
  EXPECT_EQ(meaning_of("<setname>").generic_setter, std::nullopt);
}

TEST(TemplateTags, SuggestionsOneSlipAway) {
  // A slip may be two swapped letters, a missing letter, wrong case, or a slash too few or too
  // many. In <gt_mood/> the prefix is mended and the predicate's name kept. <b> gets no suggestion
  // although it is one letter short of <br>.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"<sria>", "<srai>"},
      {"</sria>", "</srai>"},
      {"<radnom>", "<random>"},
      {"<star>", "<star/>"},
      {"<SRAI>", "<srai>"},
      {"<thnk>", "<think>"},
      {"<gt_mood/>", "<get_mood/>"},
      {"<br/>", "<br>"},
      {"<nmae/>", "<name/>"},
      {"<b>", std::nullopt},
      {"</b>", std::nullopt},
      {"<font color=red>", std::nullopt},
      {"<completely-unknown>", std::nullopt},
  };
  for (const auto& [tag, suggestion] : cases) EXPECT_EQ(suggestion_for(tag), suggestion) << tag;
}

}  // namespace
}  // namespace orven
