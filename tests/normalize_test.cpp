// Shorthand tag rewriting: every fixed rewrite, the generic getter and setter,
// container tags, line feeds, and what a second application does.
#include "compiler/normalize.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/shorthand_table.h"

namespace orven {
namespace {

std::string normalized(std::string text) {
  normalize_tags(text);
  return text;
}

struct RewriteCase {
  std::string input;
  std::string expected;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

// --- The fixed rewrites ---------------------------------------------------------

// Each shorthand alone, in table order.
std::vector<RewriteCase> fixed_rows() {
  std::vector<RewriteCase> rows;
  for (const auto& [shorthand, canonical] : test::kShorthands)
    rows.push_back({std::string(shorthand), std::string(canonical)});
  return rows;
}
const std::vector<RewriteCase> kFixedRows = fixed_rows();

// Tags one slip away from a shorthand are not shorthands: they stay as written.
TEST(FixedRewrites, NearMissesStayAsWritten) {
  for (const char* tag : {"<names/>", "<name />", "<Name/>", "<getversion>", "<person3/>", "<favorite_colour/>",
                          "</setname/>", "<gettopic>"})
    EXPECT_EQ(normalized(std::string("A ") + tag + " B"), std::string("A ") + tag + " B") << tag;
}

class FixedRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(FixedRewrite, RewritesTheShorthandAlone) { EXPECT_EQ(normalized(GetParam().input), GetParam().expected); }

TEST_P(FixedRewrite, RewritesEveryOccurrenceInATemplate) {
  const RewriteCase& c = GetParam();
  EXPECT_EQ(normalized("<template>A " + c.input + " B " + c.input + "</template>"),
            "<template>A " + c.expected + " B " + c.expected + "</template>");
}

INSTANTIATE_TEST_SUITE_P(Rows, FixedRewrite, ::testing::ValuesIn(kFixedRows));

// --- Everything else, one text at a time ------------------------------------------

class Rewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, GivesTheExpectedText) { EXPECT_EQ(normalized(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    GenericGetter, Rewrite,
    ::testing::Values(RewriteCase{"<get_mood/>", "<getvar name=\"mood\"/>"},
                      RewriteCase{
                          "<template>I feel <get_mood/> and <get_weather/>.</template>",
                          "<template>I feel <getvar name=\"mood\"/> and <getvar name=\"weather\"/>.</template>"},
                      // The fixed row comes first.
                      RewriteCase{"<get_gender/><get_age/>", "<getvar name=\"gender\"/><getvar name=\"age\"/>"},
                      // The "/>" taken is the first one behind the getter.
                      RewriteCase{"x<get_a>y<star/>", "x<getvar name=\"a>y<star\"/>"}));

INSTANTIATE_TEST_SUITE_P(
    GenericSetter, Rewrite,
    ::testing::Values(RewriteCase{"<set_mood>sad</set_mood>", "<setvar name=\"mood\">sad</setvar>"},
                      RewriteCase{"<set_mood>happy</set_mood>", "<setvar name=\"mood\">happy</setvar>"},
                      RewriteCase{"<template>OK <set_it><star/></set_it>.</template>",
                                  "<template>OK <setvar name=\"it\"><star/></setvar>.</template>"},
                      RewriteCase{"<set_a>1</set_a> and <set_b>2</set_b>",
                                  "<setvar name=\"a\">1</setvar> and <setvar name=\"b\">2</setvar>"},
                      // The first "x>" behind the start tag lies in the value.
                      RewriteCase{"<set_x>a x> b</set_x>", "<setvar name=\"x\">a var> b</setx>"},
                      // A self-closed generic setter keeps its slash inside the name.
                      RewriteCase{"<set_foo/>", "<setvar name=\"foo/\">"},
                      // The fixed rows come first.
                      RewriteCase{"<set_male/><set_female/><set_animagent/><set_mood>up</set_mood>",
                                  "<setvar name=\"gender\">he</setvar><setvar name=\"gender\">she</setvar>"
                                  "<setvar name=\"animagent\">on</setvar><setvar name=\"mood\">up</setvar>"},
                      // A start tag whose closing tag comes with a later line.
                      RewriteCase{"<template><set_mood>sad", "<template><setvar name=\"mood\">sad"},
                      // No ">" behind it: only the start is rewritten, and the rewriting ends.
                      RewriteCase{"<set_mood", "<setvar name=\"mood"}));

INSTANTIATE_TEST_SUITE_P(
    Srai, Rewrite,
    ::testing::Values(RewriteCase{"<sr/>", "<srai><star/></srai>"},
                      RewriteCase{"<template>A <sr/> B <sr/></template>",
                                  "<template>A <srai><star/></srai> B <srai><star/></srai></template>"},
                      RewriteCase{"<person/><sr/>", "<person><star/></person><srai><star/></srai>"}));

INSTANTIATE_TEST_SUITE_P(
    Containers, Rewrite,
    ::testing::Values(RewriteCase{"<category><pattern>HI</pattern>", "<pattern>HI</pattern>"},
                      // One of each per application.
                      RewriteCase{"<category><category>", "<category>"},
                      RewriteCase{"</category></category>", "</category>"}, RewriteCase{"<orven><orven>", "<orven>"},
                      RewriteCase{"</orven></orven>", "</orven>"},
                      RewriteCase{"<orven><category><pattern>A</pattern><template>B</template></category></orven>",
                                  "<pattern>A</pattern><template>B</template>"},
                      RewriteCase{"<topic name=\"SPORTS\"><category>", ""}, RewriteCase{"</topic>", ""},
                      RewriteCase{"</category></topic>", ""},
                      RewriteCase{"<topic name=\"A\"><topic name=\"B\">", "<topic name=\"B\">"},
                      RewriteCase{"</topic></topic>", "</topic>"},
                      // The topic tag runs to the next ">" behind it, not to one in front.
                      RewriteCase{"x>y<topic", "x>y<topic"},
                      RewriteCase{"<pattern>A</pattern><topic name=\"T\">", "<pattern>A</pattern>"}));

INSTANTIATE_TEST_SUITE_P(LineFeeds, Rewrite,
                         ::testing::Values(RewriteCase{"A\nB\n", "AB"}, RewriteCase{"\n\n", ""},
                                           RewriteCase{"<template>Hello\nthere</template>\n",
                                                       "<template>Hellothere</template>"},
                                           RewriteCase{"<template>I am\n<name/>\n</template>",
                                                       "<template>I am<getvar name=\"botname\"/></template>"},
                                           // Only line feeds go; other white space stays.
                                           RewriteCase{"a\tb \r c", "a\tb \r c"}));

INSTANTIATE_TEST_SUITE_P(
    Whole, Rewrite,
    ::testing::Values(
        RewriteCase{"<template>I am <name/>.</template>", "<template>I am <getvar name=\"botname\"/>.</template>"},
        RewriteCase{"<template><set_male/>OK</template>", "<template><setvar name=\"gender\">he</setvar>OK</template>"},
        // Patterns and thats are rewritten too.
        RewriteCase{"<pattern>HI <name/></pattern><that>I AM <name/></that>",
                    "<pattern>HI <getvar name=\"botname\"/></pattern><that>I AM <getvar name=\"botname\"/></that>"},
        RewriteCase{"<template>My name is <setname/>\n</template>",
                    "<template>My name is <setvar name=\"name\"/><star/></setvar></template>"},
        RewriteCase{"<settopic>cars</settopic><setname>Bo</setname>",
                    "<setvar name=\"topic\">cars</setvar><setvar name=\"name\">Bo</setvar>"},
        // Text without any tag.
        RewriteCase{"plain text", "plain text"}, RewriteCase{"", ""}));

// --- Applying it again ---------------------------------------------------------

TEST(NormalizeTags, ASecondApplicationChangesNothingWithoutContainerTags) {
  std::string all_shorthands;
  for (const RewriteCase& row : kFixedRows) all_shorthands += row.input + " ";
  const std::string texts[] = {
      all_shorthands,
      "<template>I feel <get_mood/>. <set_mood>sad</set_mood> <set_x>a x> b</set_x> <set_foo/> <sr/></template>",
      "<pattern>HI <name/></pattern><that>YO</that>",
      "<template><set_mood>sad",
      "A\nB\n",
  };
  for (const std::string& text : texts) {
    std::string once = normalized(text);
    EXPECT_EQ(normalized(once), once) << text;
  }
}

// The one exception: the generic setter shortens a closing "</set_name>" or
// "</set_topic>" that its own element does not claim into a shorthand of the
// fixed table, which only the next application rewrites.
TEST(NormalizeTags, ASetterCanLeaveAClosingShorthandForTheNextApplication) {
  std::string once = normalized("<set_x>a</set_topic>");
  EXPECT_EQ(once, "<setvar name=\"x\">a</settopic>");
  EXPECT_EQ(normalized(once), "<setvar name=\"x\">a</setvar>");
  EXPECT_EQ(normalized("<set_topic>a</set_topic>"), "<setvar name=\"topic\">a</setvar>");
}

TEST(NormalizeTags, EachApplicationRemovesOneMoreContainerTag) {
  std::string text =
      "<orven><orven><category><category></category></category><topic name=\"A\"><topic name=\"B\">"
      "</topic></topic>X";
  normalize_tags(text);
  EXPECT_EQ(text, "<orven><category></category><topic name=\"B\"></topic>X");
  normalize_tags(text);
  EXPECT_EQ(text, "X");
}

TEST(NormalizeTags, ClosingTagOfASetterOnALaterLineStaysAsWritten) {
  // The compile appends the next line and rewrites again.
  std::string text = "<template><set_mood>sad";
  normalize_tags(text);
  text += "</set_mood></template>";
  normalize_tags(text);
  EXPECT_EQ(text, "<template><setvar name=\"mood\">sad</set_mood></template>");
}

TEST(NormalizeTags, SeveralFixedRowsInOneText) {
  EXPECT_EQ(normalized("<template><name/> likes <favorite_color/>; <botmaster/> and <botasmter/>.</template>"),
            "<template><getvar name=\"botname\"/> likes <getvar name=\"botcolor\"/>; <getvar name=\"botmaster\"/> "
            "and <getvar name=\"botasmter\"/>.</template>");
}

}  // namespace
}  // namespace orven
