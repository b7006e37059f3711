// Source markup structure checker: each tag's test and change, the order of
// tags within one line, and sequences of lines as a source file gives them.
#include "compiler/structure.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace orven {
namespace {

// These names make the positional flags of state() readable in the tables. A flag that is skipped
// to reach a later one is written as false, as in state(13, P, false, T) for pattern done and
// template done without that done.
constexpr bool P = true;  // pattern done
constexpr bool H = true;  // that done
constexpr bool T = true;  // template done

// Builds a state from a nesting value that is a sum of one amount per open element: 1 root, 2
// topic, 4 category, 8 pattern, 16 that, 32 template. So state(37, P) means root, category and
// template open (1 + 4 + 32) with the pattern already closed, and state(7) means a category inside
// a topic (1 + 2 + 4).
StructureState state(std::int32_t nesting, bool pattern_done = false, bool that_done = false,
                     bool template_done = false) {
  StructureState s;
  s.nesting = nesting;
  s.pattern_done = pattern_done;
  s.that_done = that_done;
  s.template_done = template_done;
  return s;
}

// Turns a state into text so that two states can be compared as strings and a failure prints
// readable values. For example, state(5, P, false, T) gives "nesting 5 pattern-done
// template-done"; a flag that is not set adds nothing.
std::string show(const StructureState& s) {
  std::ostringstream out;
  out << "nesting " << s.nesting << (s.pattern_done ? " pattern-done" : "") << (s.that_done ? " that-done" : "")
      << (s.template_done ? " template-done" : "");
  return out.str();
}

// --- One line against a given state ---------------------------------------------

struct LineCase {
  // Becomes part of the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores, or GoogleTest refuses it.
  const char* name;
  StructureState before;
  std::string line;
  // 1 when the line is accepted, 0 when a tag in it is rejected.
  int result;
  // Checked for rejected lines too. It then holds whatever the earlier tags of the line had
  // already changed, which equals `before` only when the first tag tested is the one that fails.
  StructureState after;
  // The topic tag is listed as "<topic" without a closing bracket, since attributes follow it in
  // the source line.
  std::string rejected_tag;  // "" when accepted
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as LineCase. Without it a failure would show the raw bytes of the case.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CheckLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CheckLine, TestsAndChangesTheState) {
  const LineCase& c = GetParam();
  // A copy, because check_structure changes the state in place and the parameter is const.
  StructureState s = c.before;
  // A marker value that no tag can equal. If it is still there after the call, the checker has not
  // written to the output argument.
  std::string_view rejected = "untouched";
  EXPECT_EQ(check_structure(c.line, s, &rejected), c.result);
  EXPECT_EQ(show(s), show(c.after));
  // An accepted line must leave the marker alone, and a rejected one must replace it with the tag
  // that failed. The view is read after the call has returned, so what it points to must outlive
  // the call.
  EXPECT_EQ(std::string(rejected), c.result ? "untouched" : c.rejected_tag);
}

// Opening tags add their amount and closing tags subtract it. WholeCategory starts at 1 and goes
// to 5, 13, back to 5 with pattern done, 37, back to 5 with template done, then 1 with all flags
// cleared. The numbers in the group comments give the fixed order of the tests, whatever the order
// in the text. That is why "</category><category>" at 5 fails: test 3 for "<category>" runs before
// test 10 could take the 4 away.
const LineCase kLineCases[] = {
    // 1 "<orven>": nesting value is 0.
    {"OrvenWhenNothingOpen", state(0), "<orven>", 1, state(1), ""},
    {"OrvenWhileRootOpen", state(1), "<orven>", 0, state(1), "<orven>"},
    {"OrvenInsideTopic", state(3), "<orven>", 0, state(3), "<orven>"},
    // 2 "<topic": exactly 1.
    {"TopicInRoot", state(1), "<topic name=\"GREETINGS\">", 1, state(3), ""},
    {"TopicOutsideRoot", state(0), "<topic name=\"A\">", 0, state(0), "<topic"},
    {"TopicInTopic", state(3), "<topic name=\"A\">", 0, state(3), "<topic"},
    {"TopicInCategory", state(5), "<topic name=\"A\">", 0, state(5), "<topic"},
    // 3 "<category>": exactly 1 or exactly 3.
    {"CategoryInRoot", state(1), "<category>", 1, state(5), ""},
    {"CategoryInTopic", state(3), "<category>", 1, state(7), ""},
    {"CategoryOutsideRoot", state(0), "<category>", 0, state(0), "<category>"},
    {"CategoryInCategory", state(5), "<category>", 0, state(5), "<category>"},
    {"CategoryInTopicCategory", state(7), "<category>", 0, state(7), "<category>"},
    // 4 "<pattern>": bits 1 and 4.
    {"PatternInCategory", state(5), "<pattern>", 1, state(13), ""},
    {"PatternInTopicCategory", state(7), "<pattern>HI", 1, state(15), ""},
    {"PatternOutsideCategory", state(1), "<pattern>", 0, state(1), "<pattern>"},
    {"PatternInTopicOutsideCategory", state(3), "<pattern>", 0, state(3), "<pattern>"},
    {"PatternWithoutRoot", state(4), "<pattern>", 0, state(4), "<pattern>"},
    {"PatternIgnoresFlags", state(5, P, H, T), "<pattern>", 1, state(13, P, H, T), ""},
    // 5 "</pattern>": bits 1, 4, 8; that-done and template-done clear.
    {"ClosePattern", state(13), "HI</pattern>", 1, state(5, P), ""},
    {"ClosePatternNotOpen", state(5), "</pattern>", 0, state(5), "</pattern>"},
    {"ClosePatternAfterThat", state(13, P, H), "</pattern>", 0, state(13, P, H), "</pattern>"},
    {"ClosePatternAfterTemplate", state(13, P, false, T), "</pattern>", 0, state(13, P, false, T), "</pattern>"},
    {"ClosePatternWithoutRoot", state(12), "</pattern>", 0, state(12), "</pattern>"},
    {"ClosePatternWithoutCategory", state(9), "</pattern>", 0, state(9), "</pattern>"},
    // 6 "<that>": bits 1, 4; pattern-done set; template-done clear.
    {"That", state(5, P), "<that>", 1, state(21, P), ""},
    {"ThatBeforePatternClosed", state(5), "<that>", 0, state(5), "<that>"},
    {"ThatAfterTemplate", state(5, P, false, T), "<that>", 0, state(5, P, false, T), "<that>"},
    {"ThatOutsideCategory", state(1, P), "<that>", 0, state(1, P), "<that>"},
    // 7 "</that>": bits 1, 4, 16; pattern-done set; template-done clear.
    {"CloseThat", state(21, P), "X</that>", 1, state(5, P, H), ""},
    {"CloseThatNotOpen", state(5, P), "</that>", 0, state(5, P), "</that>"},
    {"CloseThatWithoutPattern", state(21), "</that>", 0, state(21), "</that>"},
    {"CloseThatAfterTemplate", state(21, P, false, T), "</that>", 0, state(21, P, false, T), "</that>"},
    // 8 "<template>": bits 1, 4; pattern-done set.
    {"Template", state(5, P), "<template>", 1, state(37, P), ""},
    {"TemplateAfterThat", state(5, P, H), "<template>", 1, state(37, P, H), ""},
    {"TemplateBeforePattern", state(5), "<template>", 0, state(5), "<template>"},
    {"TemplateOutsideCategory", state(1, P), "<template>", 0, state(1, P), "<template>"},
    {"TemplateIgnoresTemplateDone", state(5, P, false, T), "<template>", 1, state(37, P, false, T), ""},
    // 9 "</template>": bits 1, 4, 32; pattern-done set.
    {"CloseTemplate", state(37, P), "</template>", 1, state(5, P, false, T), ""},
    {"CloseTemplateNotOpen", state(5, P), "</template>", 0, state(5, P), "</template>"},
    {"CloseTemplateWithoutPattern", state(37), "</template>", 0, state(37), "</template>"},
    // 10 "</category>": bits 1, 4; pattern-done and template-done set.
    {"CloseCategory", state(5, P, false, T), "</category>", 1, state(1), ""},
    {"CloseCategoryInTopicClearsAllFlags", state(7, P, H, T), "</category>", 1, state(3), ""},
    {"CloseCategoryWithoutTemplate", state(5, P), "</category>", 0, state(5, P), "</category>"},
    {"CloseCategoryWithoutPattern", state(5, false, false, T), "</category>", 0, state(5, false, false, T),
     "</category>"},
    {"CloseCategoryNotOpen", state(1, P, false, T), "</category>", 0, state(1, P, false, T), "</category>"},
    {"CloseCategoryWithoutRoot", state(4, P, false, T), "</category>", 0, state(4, P, false, T), "</category>"},
    // 11 "</topic>": exactly 3.
    {"CloseTopic", state(3), "</topic>", 1, state(1), ""},
    {"CloseTopicWithCategoryOpen", state(7), "</topic>", 0, state(7), "</topic>"},
    {"CloseTopicNotOpen", state(1), "</topic>", 0, state(1), "</topic>"},
    // 12 "</orven>": no test.
    {"CloseRoot", state(1), "</orven>", 1, state(0), ""},
    {"CloseRootNotOpen", state(0), "</orven>", 1, state(-1), ""},
    {"CloseRootInsideCategory", state(5, P), "</orven>", 1, state(4, P), ""},
    // Within one line the tags apply in the fixed order.
    {"ClosePatternThenTemplate", state(13), "</pattern><template>", 1, state(37, P), ""},
    {"CloseThatThenTemplate", state(21, P), "</that><template>", 1, state(37, P, H), ""},
    {"CloseTemplateThenCategory", state(37, P), "</template></category>", 1, state(1), ""},
    {"CloseCategoryThenOpenCategory", state(5, P, false, T), "</category><category>", 0, state(5, P, false, T),
     "<category>"},
    {"CloseTopicThenOpenTopic", state(3), "</topic><topic name=\"B\">", 0, state(3), "<topic"},
    {"WholeCategory", state(1), "<category><pattern>HI</pattern><template>Hello</template></category>", 1, state(1),
     ""},
    {"WholeCategoryWithThat", state(3),
     "<category><pattern>YES</pattern><that>DO YOU</that><template>Good.</template></category>", 1, state(3), ""},
    {"WholeFileOnOneLine", state(0), "<orven><category><pattern>A</pattern><template>B</template></category></orven>",
     1, state(0), ""},
    {"TwoWholeCategories", state(1),
     "<category><pattern>A</pattern><template>B</template></category>"
     "<category><pattern>C</pattern><template>D</template></category>",
     1, state(1), ""},
    // A tag that occurs several times counts once.
    {"RepeatedTagCountsOnce", state(5), "<pattern>A <pattern>B", 1, state(13), ""},
    // A rejected line keeps the changes made before the failing test.
    {"EarlierChangesStay", state(1), "<category><that>", 0, state(5), "<that>"},
    {"EarlierChangesStayInWholeLine", state(1), "<category><pattern>A</pattern></category>", 0, state(5, P),
     "</category>"},
    {"PatternThenThatOnOneLine", state(5), "<pattern>A</pattern><that>", 1, state(21, P), ""},
    // Text and other tags pass untested.
    {"PlainText", state(37, P), "Hello there, <name/> <b>friend</b>!", 1, state(37, P), ""},
    {"EmptyLine", state(0), "", 1, state(0), ""},
};

// The last argument names each test after its case instead of its index, so adding a row in the
// middle does not rename the others.
INSTANTIATE_TEST_SUITE_P(Table, CheckLine, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

// --- Sequences of lines -----------------------------------------------------------

// A line that stands for the start of the next source file: the compile resets
// the nesting value there and keeps the flags.
constexpr const char* kNextFile = "--- next file";

// One run of the checker over several lines, with a single state carried from each line to the
// next.
struct SequenceCase {
  const char* name;
  std::vector<std::string> lines;
  // The marker gives no result, so a case with it has one result fewer than lines:
  // TemplateDoneCarriesIntoNextFile has eight lines and seven results.
  std::vector<int> results;  // one per line (kNextFile lines excluded)
  // The state after the last line, including what a rejected line left behind.
  StructureState end;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class CheckSequence : public ::testing::TestWithParam<SequenceCase> {};

// Goes on after a rejection instead of stopping, so `results` shows the verdict on each line. In
// the present cases a rejected line is the last one.
TEST_P(CheckSequence, AcceptsAndRejectsLineByLine) {
  const SequenceCase& c = GetParam();
  // The cases rely on a default state with nothing open and no flag set, since they begin with
  // "<orven>", which is accepted only at nesting 0.
  StructureState state;
  std::vector<int> results;
  for (const std::string& line : c.lines) {
    // Compares the text, not the pointer, because `line` is a std::string. The marker is never
    // given to the checker.
    if (line == kNextFile) {
      // Resets the nesting value alone. Replacing the whole state here would also clear the flags,
      // and TemplateDoneCarriesIntoNextFile would no longer see its rejection.
      state.nesting = 0;
      continue;
    }
    // Leaves out the third argument, so this also covers calls that do not ask for the rejected
    // tag.
    results.push_back(check_structure(line, state));
  }
  // Comparing the vectors checks their lengths as well, so a missing or extra entry in a case's
  // `results` fails too.
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(show(state), show(c.end));
}

// In RepeatedPatternCarries the nesting goes 1, 5, 13, 21: the second 8 turns 13 into 21, which is
// 1 + 4 + 16. In TemplateDoneCarriesIntoNextFile the first file stops at 5 with pattern and
// template done. The marker sets 0, the next lines give 1, 5 and 13, and then "</pattern>" fails
// because template done is still set, so 13 stays.
const SequenceCase kSequences[] = {
    {"WellFormedCategory",
     {"<orven>", "<category>", "<pattern>HI</pattern>", "<template>Hello</template>", "</category>", "</orven>"},
     {1, 1, 1, 1, 1, 1},
     state(0)},
    {"MultiLineElements",
     {"<orven>", "<category>", "<pattern>HI", "THERE</pattern>", "<template>Hello", "there", "</template>",
      "</category>", "</orven>"},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     state(0)},
    {"TopicCannotCloseOverOpenCategory",
     {"<orven>", "<topic name=\"GREETINGS\">", "<category>", "</topic>"},
     {1, 1, 1, 0},
     state(7)},
    {"TopicWithCategory",
     {"<orven>", "<topic name=\"GREETINGS\">", "<category>", "<pattern>HI</pattern>", "<template>Yo</template>",
      "</category>", "</topic>", "<topic name=\"B\">", "</topic>", "</orven>"},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     state(0)},
    {"ThatBeforePatternClosed", {"<orven>", "<category>", "<pattern>HI", "<that>X</that>"}, {1, 1, 1, 0}, state(13)},
    {"CategoryWithThat",
     {"<orven>", "<category>", "<pattern>YES</pattern>", "<that>DO YOU LIKE IT</that>", "<template>Good.</template>",
      "</category>"},
     {1, 1, 1, 1, 1, 1},
     state(1)},
    {"ThatAfterTemplate",
     {"<orven>", "<category>", "<pattern>YES</pattern>", "<template>Good.</template>", "<that>X</that>"},
     {1, 1, 1, 1, 0},
     state(5, P, false, T)},
    {"TemplateWhilePatternOpen",
     {"<orven>", "<category>", "<pattern>HI", "<template>Hello</template>"},
     {1, 1, 1, 0},
     state(13)},
    {"CloseCategoryWithoutTemplate",
     {"<orven>", "<category>", "<pattern>HI</pattern>", "</category>"},
     {1, 1, 1, 0},
     state(5, P)},
    {"SecondRoot", {"<orven>", "<orven>"}, {1, 0}, state(1)},
    // A second "<pattern>" carries into bit 16: the nesting value reads as
    // root + category + that, and "</pattern>" finds bit 8 clear.
    {"RepeatedPatternCarries",
     {"<orven>", "<category>", "<pattern>A", "<pattern>B", "</pattern>"},
     {1, 1, 1, 1, 0},
     state(21)},
    // A file that ends inside a category after its template has closed leaves
    // template-done set: the next file is rejected at its first "</pattern>".
    {"TemplateDoneCarriesIntoNextFile",
     {"<orven>", "<category>", "<pattern>HI</pattern>", "<template>Hello</template>", kNextFile, "<orven>",
      "<category>", "<pattern>HO</pattern>"},
     {1, 1, 1, 1, 1, 1, 0},
     state(13, P, false, T)},
    // A closed category leaves nothing behind for the next file.
    {"ClosedCategoryCarriesNothing",
     {"<orven>", "<category>", "<pattern>HI</pattern>", "<template>Hello</template>", "</category>", kNextFile,
      "<orven>", "<category>", "<pattern>HO</pattern>", "<template>Ho</template>", "</category>", "</orven>"},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     state(0)},
};

// The prefix keeps these tests apart from the single-line table, so either group can be run alone
// with a filter on Sources or Table.
INSTANTIATE_TEST_SUITE_P(Sources, CheckSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace orven
