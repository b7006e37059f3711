// orven check: each fault of a bot at its FILE:LINE, in source order, with the
// exit status the bot's CI reads; the example bot without any; a bot folder
// of any name.
#include "compiler/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support.h"

namespace orven {
namespace {

namespace fs = std::filesystem;
using test::bin_path;
using test::read_file;
using test::run_program;
using test::RunResult;
using test::write_file;

// Written out line by line: the reports below name these lines by number.
constexpr const char* kSettings =
    "druxfile=kavrel/data/sources.txt\n"
    "patternfile=kavrel/data/patterns.txt\n"
    "templatefile=kavrel/data/templates.txt\n"
    "unsortedfile=kavrel/data/unsorted.txt\n"
    "datafile=kavrel/data/bot.txt\n"
    "substitutefile=kavrel/data/substitute.txt\n";

constexpr const char* kData = "\nbotname=NOVA\nmood=calm\n";

constexpr const char* kFallback =
    "<orven>\n<category>\n<pattern>*</pattern>\n<template>What?</template>\n</category>\n</orven>\n";

// The summary line that belongs to the findings `lines`.
std::string with_summary(const std::string& lines) {
  // The counts come from the expected lines themselves, so a row of a table lists only its
  // findings and cannot disagree with its own summary. An empty string skips the loop and gives "0
  // errors, 0 warnings".
  int errors = 0, warnings = 0;
  // Each line has to end with a newline, the last one too. Without it find returns npos, end + 1
  // wraps round to 0 and the loop starts over at the first line.
  for (std::size_t p = 0; p < lines.size();) {
    std::size_t end = lines.find('\n', p);
    std::string line = lines.substr(p, end - p);
    // The colons and blanks around the word belong to the label, so a message that merely speaks
    // of an error or a warning is not counted as one.
    if (line.find(": error: ") != std::string::npos) ++errors;
    if (line.find(": warning: ") != std::string::npos) ++warnings;
    p = end + 1;
  }
  // Builds the number with its noun: 1 gives "1 error", while 0 and 2 give "0 errors" and "2
  // errors".
  auto n = [](int count, const char* what) { return std::to_string(count) + " " + what + (count == 1 ? "" : "s"); };
  return lines + n(errors, "error") + ", " + n(warnings, "warning") + "\n";
}

// Every file of a folder with its size and modification time, to see that a
// check wrote nothing.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  // The map is ordered by relative path, so two snapshots compare equal whatever order the
  // directory walk took. A path that is new or gone makes them differ just as a changed value
  // does.
  std::map<std::string, std::string> files;
  // The walk yields subfolders as well as files. A file created and deleted again inside a
  // subfolder therefore still shows, through the changed modification time of that subfolder. The
  // top folder itself is not among the entries.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    stat(e.path().c_str(), &st);
    // The nanoseconds matter because a rewrite of the same length within the same second would
    // leave the size and the whole seconds unchanged.
    files[fs::relative(e.path(), folder).string()] =
        std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return files;
}

// A bot in the scratch folder, checked in this process as the folder
// "kavrel": kb/case.orv holds the case, kb/fallback.orv a lone wildcard.
class Check : public test::ScratchDir {
 protected:
  // Writes a complete bot that yields no findings unless the arguments bring one in. Paths are
  // relative to the working directory, which plays the part of the bot folder: the settings say
  // kavrel/data/bot.txt and the file is written as data/bot.txt. The compiled files patterns.txt,
  // templates.txt and unsorted.txt are left out, because the check only asks that their folder
  // exists.
  void write_bot(const std::string& source, const std::string& data = kData, const std::string& settings = kSettings) {
    write_file("data/orven.ini", settings);
    // The order of this list is the order in which findings are reported and duplicates are
    // judged, so case.orv comes before the fallback. A test that needs other files overwrites the
    // list after calling write_bot.
    write_file("data/sources.txt", "kavrel/kb/case.orv\nkavrel/kb/fallback.orv\n");
    write_file("data/bot.txt", data);
    // The file may be empty but has to be there, since the settings name it and an input file that
    // cannot be opened is a finding.
    write_file("data/substitute.txt", "");
    write_file("kb/case.orv", source);
    write_file("kb/fallback.orv", kFallback);
  }
  static std::string report(const std::string& folder = "kavrel") {
    // The folder is passed as a bare name and is not entered: the settings path is relative to the
    // working directory, and the name only serves for comparison with the prefix of the paths.
    // That is how a test can check the same files as if the bot folder had another name.
    return format_report(check_bot("data/orven.ini", folder));
  }
};

// --- Sources -------------------------------------------------------------------------

struct SourceCase {
  // Becomes the last part of the test's name, so it has to be unique within the table and made of
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  std::string source;    // kb/case.orv
  // Findings in report order, each ending with a newline as with_summary needs. An empty string
  // states that the source must pass in silence, which guards against false alarms:
  // YesWithThatAbovePlainYes is the quiet twin of PlainYesAboveYesWithThat, with the same
  // categories in the other order.
  std::string expected;  // the findings, without the summary
  // Stands last so that most rows can omit it. Rows about <name/>, or about predicates that depend
  // on a value in the data file, give their own text: with botname=Nova the pattern HI <name/> is
  // reported, with the default NOVA it is not.
  std::string data = kData;
};

// GoogleTest finds this overload through the namespace of its argument. Without it a failing test
// would print the parameter as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture's scratch folder and helpers with the parameter, so each row of the table runs
// as a test of its own in a freshly set up fixture.
class CheckSource : public Check, public ::testing::WithParamInterface<SourceCase> {};

// The whole report is compared as one string, so a missing finding, an additional one, a changed
// wording or a different order each fail the row. Findings for kb/fallback.orv count too:
// LoneUnderscoreOverLetters expects three lines, the last for the fallback's own pattern.
TEST_P(CheckSource, ReportsEachFaultAtItsLine) {
  const SourceCase& c = GetParam();
  write_bot(c.source, c.data);
  EXPECT_EQ(report(), with_summary(c.expected));
}

// One category: the pattern on line 3, the template on line 4.
std::string one(const std::string& pattern, const std::string& templ) {
  // Both texts go in as they are, without escaping, so a row can put broken or unknown tags into
  // them. Neither should hold a line break unless the row reckons with the tags behind it moving
  // down.
  return "<orven>\n<category>\n<pattern>" + pattern + "</pattern>\n<template>" + templ +
         "</template>\n</category>\n</orven>\n";
}

// Categories of a pattern, an optional that-condition and a template, one tag
// a line, with an empty line after each: a category without a that takes
// five lines, one with a that six.
struct Cat {
  // The that-condition comes last because it is optional, though in the written source it stands
  // between pattern and template. An empty one means that the category has none, so this type
  // cannot express an empty <that> element.
  Cat(std::string p, std::string t, std::string th = "")
      : pattern(std::move(p)), templ(std::move(t)), that(std::move(th)) {}
  std::string pattern, templ, that;
};
std::string cats(const std::vector<Cat>& categories) {
  std::string s = "<orven>\n";
  for (const Cat& c : categories) {
    s += "<category>\n<pattern>" + c.pattern + "</pattern>\n";
    // The line is left out altogether when there is no condition, which is what makes such a
    // category one line shorter.
    if (!c.that.empty()) s += "<that>" + c.that + "</that>\n";
    s += "<template>" + c.templ + "</template>\n</category>\n\n";
  }
  return s + "</orven>\n";
}

// Which duplicate loses depends on the pattern: of two exact HELLO the later one is never chosen,
// of two HELLO * the earlier one, yet both findings stand at the later category. Some byte strings
// are split in two on purpose: a hex escape takes in every hex digit that follows, so "\x87"
// directly before "A VA" would swallow the A, and "\x9C" before "BER" the B and E.
const SourceCase kSourceCases[] = {
    // Patterns and that-conditions that no input can match.
    {"LowerCasePattern", one("hello", "Hi."),
     "kb/case.orv:3: warning: pattern \"hello\" can never match: it holds lower-case letters, and inputs are "
     "upper-cased before matching\n"},
    {"ApostropheAndQuestionMark", cats({{"WHAT'S MY NAME", "x"}, {"HOW ARE YOU?", "y"}}),
     "kb/case.orv:3: warning: pattern \"WHAT'S MY NAME\" can never match: it holds \"'\", and inputs keep only "
     "letters, digits, blanks and hyphens\n"
     "kb/case.orv:8: warning: pattern \"HOW ARE YOU?\" can never match: it holds \"?\", and inputs keep only "
     "letters, digits, blanks and hyphens\n"},
    {"TwoWildcards", cats({{"* LIKES *", "x"}, {"_ AND *", "y"}, {"_ OR _", "z"}}),
     "kb/case.orv:3: warning: pattern \"* LIKES *\" can never match: it holds \"*\" besides its wildcard, and only "
     "the first \"*\" (without one, the first \"_\") is a wildcard: inputs never hold the other\n"
     "kb/case.orv:8: warning: pattern \"_ AND *\" can never match: it holds \"_\" besides its wildcard, and only "
     "the first \"*\" (without one, the first \"_\") is a wildcard: inputs never hold the other\n"
     "kb/case.orv:13: warning: pattern \"_ OR _\" can never match: it holds \"_\" besides its wildcard, and only "
     "the first \"*\" (without one, the first \"_\") is a wildcard: inputs never hold the other\n"},
    {"TabAndControlByte", cats({{"HELLO\tTHERE", "x"}, {"A\x01Z", "y"}}),
     "kb/case.orv:3: warning: pattern \"HELLO\tTHERE\" can never match: it holds a tab, and inputs keep only "
     "letters, digits, blanks and hyphens\n"
     "kb/case.orv:8: warning: pattern \"A\x01Z\" can never match: it holds the byte 0x01, and inputs keep only "
     "letters, digits, blanks and hyphens\n"},
    {"BytesThatAreNotUtf8", cats({{"CAF\xC3", "x"}, {"\xED\xA0\x80 SURROGATE", "y"}}),
     "kb/case.orv:3: warning: pattern \"CAF\xC3\" can never match: it holds bytes that are not UTF-8, which inputs "
     "never keep\n"
     "kb/case.orv:8: warning: pattern \"\xED\xA0\x80 SURROGATE\" can never match: it holds bytes that are not "
     "UTF-8, which inputs never keep\n"},
    // Letters beyond ASCII are letters: upper-case ones match once inputs
    // keep them, so they are not reported.
    {"UpperCaseLettersBeyondAscii",
     cats({{"\xC3\x87"
            "A VA",
            "x"},
           {"STRASSE", "y"},
           {"\xC3\x9C"
            "BER *",
            "z"}}),
     ""},
    {"ElementInPattern", one("I LIKE <get_food/>", "Me too."),
     "kb/case.orv:3: warning: pattern \"I LIKE <get_food/>\" can never match: it holds <getvar name=\"food\"/>, and "
     "no element but <name/> has a meaning there\n"},
    {"LowerCaseThat", cats({{"YES", "Good.", "do you like it"}}),
     "kb/case.orv:4: warning: that-condition \"do you like it\" can never match: it holds lower-case letters, and "
     "inputs are upper-cased before matching\n"},
    {"ThatEndingInABlank", cats({{"YES", "Good.", "* LIKE IT "}}),
     "kb/case.orv:4: warning: that-condition \"* LIKE IT \" can never match: it ends with a blank, and the previous "
     "reply is trimmed before it is compared\n"},
    // <name/> in a pattern stands for the data file's botname.
    {"NameInPatternWithUpperCaseBotname", cats({{"HI <name/>", "That is me."}, {"HEY", "<srai>HI NOVA</srai>"}}), ""},
    {"NameInPatternWithLowerCaseBotname", cats({{"HI <name/>", "That is me."}}),
     "kb/case.orv:3: warning: pattern \"HI <name/>\" can never match: it holds <name/>, and the data file's "
     "botname \"Nova\" is not in upper case\n",
     "\nbotname=Nova\n"},
    {"NameInThatWithoutBotname", cats({{"YES", "Good.", "ARE YOU <name/>"}}),
     "kb/case.orv:4: warning: that-condition \"ARE YOU <name/>\" can never match: it holds <name/>, and the data "
     "file gives no botname\n",
     "\nmood=calm\n"},
    // Tags that are neither elements, shorthands nor HTML.
    {"MisspeltElements", one("HELLO", "<sria>HI</sria> <radnom><li>a</li></random>"),
     "kb/case.orv:4: warning: unknown tag <sria>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean <srai>?)\n"
     "kb/case.orv:4: warning: unknown tag </sria>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean </srai>?)\n"
     "kb/case.orv:4: warning: unknown tag <radnom>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean <random>?)\n"
     "kb/case.orv:4: warning: </random> closes nothing in this template, so the player sees it\n"},
    {"StarWithoutSlashAndWrongCase", one("MY NAME IS *", "Hi <star>. <SRAI>HELLO</SRAI>"),
     "kb/case.orv:4: warning: unknown tag <star>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean <star/>?)\n"
     "kb/case.orv:4: warning: unknown tag <SRAI>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean <srai>?)\n"
     "kb/case.orv:4: warning: unknown tag </SRAI>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean </srai>?)\n"},
    {"HtmlThatPostProcessingDoesNotKnow", one("HELLO", "<b>Hi</b><br/><br><a href=\"x\">y</a>"),
     "kb/case.orv:4: warning: unknown tag <b>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it\n"
     "kb/case.orv:4: warning: unknown tag </b>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it\n"
     "kb/case.orv:4: warning: unknown tag <br/>: it is neither an element nor a shorthand nor HTML that "
     "post-processing removes, so the player sees it (did you mean <br>?)\n"},
    {"MalformedShorthand", one("HELLO", "<get_mood> <set_x/>"),
     "kb/case.orv:4: warning: unknown tag <get_mood>: it is a shorthand that the compile turns into <getvar "
     "name=\"mood>, which no element reads, so the player sees it (did you mean <get_mood/>?)\n"
     "kb/case.orv:4: warning: unknown tag <set_x/>: it is a shorthand that the compile turns into <setvar "
     "name=\"x/\">, which no element reads, so the player sees it (did you mean <set_x>?)\n"},
    {"TagWithoutItsEnd", one("HELLO", "Hi <srai HELLO"),
     "kb/case.orv:4: warning: <srai HELLO has no \">\", so the player sees it\n"},
    // Elements opened and not closed, or closed and not opened, in one template.
    {"UnclosedSrai", one("WHO ARE YOU", "<srai>WHAT IS YOUR NAME"),
     "kb/case.orv:4: warning: <srai> is never closed in this template\n"},
    {"ClosedAndNotOpened", one("BYE", "Bye.</gossip></think>"),
     "kb/case.orv:4: warning: </gossip> closes nothing in this template, so the player sees it\n"
     "kb/case.orv:4: warning: </think> closes nothing in this template, so the player sees it\n"},
    {"ElementOverSeveralLines",
     "<orven>\n<category>\n<pattern>HELLO</pattern>\n<template><think>\n<set_mood>glad</set_mood>\n"
     "<setname>Bo\n</template>\n</category>\n</orven>\n",
     "kb/case.orv:4: warning: <think> is never closed in this template\n"
     "kb/case.orv:5: warning: <set_mood> sets the predicate \"mood\", which no template reads\n"
     "kb/case.orv:6: warning: <setname> is never closed in this template\n"},
    {"SameKindInside", one("JOKE", "<random><li>a <random><li>b</li></random></li></random>"),
     "kb/case.orv:4: warning: <random> opens inside another <random> (line 4): elements of one kind do not nest, "
     "the first closing tag ends the outer one\n"
     "kb/case.orv:4: warning: <li> opens inside another <li> (line 4): elements of one kind do not nest, the first "
     "closing tag ends the outer one\n"},
    {"SetterClosedOnAnotherLine",
     "<orven>\n<category>\n<pattern>I AM SAD</pattern>\n<template>Oh. <set_mood>sad\n</set_mood></template>\n"
     "</category>\n</orven>\n",
     "kb/case.orv:4: warning: <set_mood> and its </set_mood> stand on different lines: the compile rewrites the "
     "closing tag only on the line of the opening one, so nothing is set\n"},
    {"SetterClosedByAnotherName", one("I AM SAD", "Oh. <set_mood>sad</set_mod>"),
     "kb/case.orv:4: warning: <set_mood> is closed by </set_mod>: the compile pairs it with the first </set_ tag "
     "behind it, so nothing is set\n"},
    {"SettersDoneRight",
     cats({{"I AM *", "<set_mood><star/></set_mood> <set_it>x</set_it> <setname>A</setvar>"},
           {"STATUS", "<get_mood/>, <get_it/>, <get_name/>."}}),
     "", "\nbotname=NOVA\nmood=*calm\nname=*recruit\n"},
    // <star/> where the pattern has no wildcard.
    {"StarWithoutWildcard", one("HELLO", "<person/> and <star/>"),
     "kb/case.orv:4: warning: <person/> uses <star/>, which is always empty here: the pattern \"HELLO\" has no "
     "wildcard\n"
     "kb/case.orv:4: warning: <star/> is always empty here: the pattern \"HELLO\" has no wildcard\n"},
    // Two categories with the same pattern and that-condition.
    {"DuplicateExactPatterns", cats({{"HELLO", "a"}, {"HI", "b"}, {"HELLO", "c"}}),
     "kb/case.orv:13: warning: duplicate category: pattern \"HELLO\" also at kb/case.orv:3, so the one at "
     "kb/case.orv:13 is never chosen\n"},
    {"DuplicateWildcardPatterns", cats({{"HELLO *", "a"}, {"HELLO *", "b"}}),
     "kb/case.orv:8: warning: duplicate category: pattern \"HELLO *\" also at kb/case.orv:3, so the one at "
     "kb/case.orv:3 is never chosen\n"},
    {"DuplicateThatConditions",
     cats({{"YES", "a", "* LIKE IT"}, {"YES", "b", "* LIKE IT"}, {"ASK", "Do you like it?"}}),
     "kb/case.orv:9: warning: duplicate category: pattern \"YES\" with that-condition \"* LIKE IT\" also at "
     "kb/case.orv:3, so the one at kb/case.orv:9 is never chosen\n"},
    {"SamePatternOtherThatIsNoDuplicate",
     cats({{"YES", "a", "* LIKE IT"}, {"YES", "b", "* HATE IT"}, {"ASK", "Do you like it?"}, {"RANT", "I hate it."}}),
     ""},
    // Categories that the best-match rule never chooses.
    {"PlainYesAboveYesWithThat", cats({{"YES", "What?"}, {"YES", "Good.", "* LIKE IT"}, {"ASK", "Do you like it?"}}),
     "kb/case.orv:8: warning: pattern \"YES\" with that-condition \"* LIKE IT\" is never chosen: the category of "
     "pattern \"YES\" at kb/case.orv:3 comes before it in the scan and wins at once, as an exact pattern without a "
     "that-condition\n"},
    {"YesWithThatAbovePlainYes", cats({{"YES", "Good.", "* LIKE IT"}, {"YES", "What?"}, {"ASK", "Do you like it?"}}),
     ""},
    {"WiderThatFirst", cats({{"YES", "a", "DO YOU *"}, {"YES", "b", "DO YOU LIKE IT"}, {"ASK", "Do you like it?"}}),
     "kb/case.orv:9: warning: pattern \"YES\" with that-condition \"DO YOU LIKE IT\" is never chosen: the category "
     "of pattern \"YES\" with that-condition \"DO YOU *\" at kb/case.orv:3 comes before it in the scan and wins at "
     "once whenever this one matches\n"},
    {"UnderscoreOverStar", cats({{"HELLO *", "a"}, {"HELLO _", "b"}}),
     "kb/case.orv:3: warning: pattern \"HELLO *\" is never chosen: \"HELLO _\" at kb/case.orv:8 matches every "
     "sentence it matches and is preferred to it\n"},
    {"LoneUnderscoreOverLetters", cats({{"_", "a"}, {"HELLO *", "b"}, {"* THERE", "c"}}),
     "kb/case.orv:8: warning: pattern \"HELLO *\" is never chosen: \"_\" at kb/case.orv:3 matches every sentence it "
     "matches and is preferred to it\n"
     "kb/case.orv:13: warning: pattern \"* THERE\" is never chosen: \"_\" at kb/case.orv:3 matches every sentence it "
     "matches and is preferred to it\n"
     "kb/fallback.orv:3: warning: pattern \"*\" is never chosen: \"_\" at kb/case.orv:3 matches every sentence it "
     "matches and is preferred to it\n"},
    // <srai> texts that only a lone wildcard answers.
    {"SraiToNothing", cats({{"HI", "<srai>HELO</srai>"}, {"HELLO", "Hello!"}}),
     "kb/case.orv:4: warning: <srai>HELO</srai>: no category but a lone wildcard answers \"HELO\"\n"},
    {"SraiWithPunctuation", cats({{"HI", "<srai>what's up</srai>"}, {"WHATS UP", "Nothing."}}),
     "kb/case.orv:4: warning: <srai>what's up</srai>: no category but a lone wildcard answers \"WHAT'S UP\" (an "
     "<srai> text is matched as written: write it in upper case, without punctuation)\n"},
    {"SraiAnswered",
     cats({{"HI", "<srai>hello</srai> <srai>HELLO THERE</srai> <srai>HI <star/></srai>"},
           {"HELLO", "Hello!"},
           {"HELLO *", "Hello you!"}}),
     "kb/case.orv:4: warning: <star/> is always empty here: the pattern \"HI\" has no wildcard\n"},
    // Predicates read but set nowhere.
    {"PredicateNeverSet",
     cats({{"HOW DO I FEEL", "You feel <get_mood/>, you like <get_food/>. <getname/>"},
           {"I LIKE *", "<think><set_food><star/></set_food></think>OK."}}),
     "kb/case.orv:4: warning: <getname/> reads the predicate \"name\", which no template sets and the data file "
     "lacks: it is always empty\n"},
    {"PredicateNameTooLong", one("X", "<get_" + std::string(41, 'n') + "/>"),
     "kb/case.orv:4: warning: <get_" + std::string(41, 'n') +
         "/> reads a predicate whose name is longer than 40 characters: it is always empty\n"},
    // Compile faults: each one, not only the first, and the file's other
    // categories are still checked.
    {"EveryCompileFault",
     "<orven>\n"
     "<category>\n"
     "<template>A template before its pattern.</template>\n"
     "</category>\n"
     "<category><pattern>ONE</pattern><template>1</template></category>\n"
     "<category><pattern>TWO</pattern><template>2</template></category>\n"
     "\n"
     "<category>\n"
     "<pattern>three</pattern>\n"
     "<template>Three</template>\n"
     "</category>\n"
     "<category>\n"
     "<pattern>FOUR</pattern>\n"
     "<template>never closed\n"
     "</category>\n"
     "</orven>\n",
     "kb/case.orv:3: error: tag <template> is out of place\n"
     "kb/case.orv:6: error: pattern without a template\n"
     "kb/case.orv:9: warning: pattern \"three\" can never match: it holds lower-case letters, and inputs are "
     "upper-cased before matching\n"
     "kb/case.orv:14: error: <template> is never closed: tag </category> on line 15 is out of place\n"},
    {"MissingRootIsOneFault",
     "<category>\n<pattern>A</pattern>\n<template>1</template>\n</category>\n"
     "<category>\n<pattern>B</pattern>\n<template>2</template>\n</category>\n",
     "kb/case.orv:1: error: tag <category> is out of place\n"},
    {"PatternLeftOpenIsReportedWhereItOpened",
     "<orven>\n<category>\n<pattern>HELLO\n<template>Hi.</template>\n</category>\n</orven>\n",
     "kb/case.orv:3: error: <pattern> is never closed: tag <template> on line 4 is out of place\n"},
    // The bot's question ends its reply: a that-condition without the
    // leading wildcard never meets it.
    {"ThatConditionNoReplyFits",
     cats({{"DRILL", "Listen up... Are you ready to run?"}, {"NO", "Then walk.", "ARE YOU READY TO RUN"}}),
     "kb/case.orv:9: warning: that-condition \"ARE YOU READY TO RUN\" never matches: no template of the bot says a "
     "reply that it fits, compared whole, upper-cased and without punctuation (did you mean \"* ARE YOU READY TO "
     "RUN\"?)\n"},
    {"ThatConditionOfAReplyNobodyGives",
     cats({{"DRILL", "Ready, <get_name/>? Then run."}, {"NO", "Then walk.", "* HAVE YOU EATEN"}}),
     "kb/case.orv:9: warning: that-condition \"* HAVE YOU EATEN\" never matches: no template of the bot says a reply "
     "that it fits, compared whole, upper-cased and without punctuation\n",
     "\nbotname=NOVA\nname=*recruit\n"},
    {"MisspeltPredicates",
     cats({{"PROMOTE ME", "<set_rnak>corporal</set_rnak> is yours now."}, {"RANK", "You are <get_rank/>."}}),
     "kb/case.orv:4: warning: <set_rnak> sets the predicate \"rnak\", which no template reads (did you mean "
     "\"rank\"?)\n"
     "kb/case.orv:4: warning: <set_rnak> shows the name \"rnak\" in the reply, not the value it sets: the data file "
     "does not give \"rnak\" a value that starts with \"*\" (write rnak=* there, or set it inside <think>)\n"
     "kb/case.orv:9: warning: <get_rank/> reads the predicate \"rank\", which no template sets and the data file "
     "lacks: it is always empty (did you mean \"rnak\"?)\n"},
    // What each of those checks lets pass: a question inside a random item
    // and behind an <srai>, a pronoun set for its name, a set inside
    // <think>, a value the data file marks to be shown, a flag for the host.
    {"RepliesAndPredicatesWrittenRight",
     cats({{"DRILL", "<random><li>Are you ready to run?</li><li>Move it, <get_name/>!</li></random>"},
           {"NO", "Then walk.", "* READY TO RUN"},
           {"HELLO", "Hi. <srai>DRILL</srai>"},
           {"YES", "Good.", "HI ARE YOU READY TO RUN"},
           {"I LIKE *", "I like <set_it><star/></set_it> too.<think><set_topic><star/></set_topic></think>"},
           {"MY NAME IS *", "Hello, <set_name><star/></set_name>.<think><set_animagent/></think>"},
           {"WHAT DO WE TALK ABOUT", "<get_topic/>, and <get_it/>."},
           {"NO", "Fine.", "MOVE IT *"}}),
     "", "\nbotname=NOVA\nname=*recruit\n"},
    {"EndOfFileInsideATemplate", "<orven>\n<category>\n<pattern>A</pattern>\n<template>1\n",
     "kb/case.orv:4: error: end of file inside <template>\n"},
};

// Gives one test per row, for example
// Cases/CheckSource.ReportsEachFaultAtItsLine/LowerCasePattern, so a single row can be picked with
// a filter. The last argument supplies the row's name; GoogleTest would number the rows otherwise.
INSTANTIATE_TEST_SUITE_P(Cases, CheckSource, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& param) {
                           return std::string(param.param.name);
                         });

// The check's errors are the compile's own diagnostics: each faulty file
// alone fails the compile tool with the check's first error.
TEST_F(Check, CompileFaultsAreTheCompilesDiagnostics) {
  // Reuses the table above, so a new row with an error is held against the compile tool without
  // further work. It runs the real program, where the table's own tests call the check within this
  // process.
  for (const SourceCase& c : kSourceCases) {
    // Rows with nothing but warnings are left out, as warnings are no reason for the compile to
    // fail.
    if (c.expected.find(": error: ") == std::string::npos) continue;
    // Each row starts from an empty folder, so no file written for the row before, compiled output
    // included, can affect the next run.
    fs::remove_all("kavrel");
    fs::create_directories("kavrel");
    // write_bot writes relative to the working directory, so the test steps into the bot folder
    // for that one call. It steps back out directly afterwards, because the remove_all and
    // create_directories of the next round name kavrel relative to the scratch folder; without the
    // return they would act on kavrel/kavrel.
    fs::current_path("kavrel");
    write_bot(c.source, c.data);
    fs::current_path(dir);
    // Without arguments the program compiles the bot in the folder it is run from, here kavrel.
    RunResult compiled = run_program(bin_path("orven"), {}, dir + "/kavrel");
    EXPECT_EQ(compiled.exit_status, 1) << c.name;
    // "FILE:LINE: error: TEXT" is "orven: FILE:LINE: TEXT" for the compile.
    std::string first = c.expected.substr(0, c.expected.find('\n'));
    // The search is for the label with a blank on both sides, so label is the position just behind
    // the "FILE:LINE:" part. In "kb/case.orv:3: error: tag <template> is out of place" that is 14.
    std::size_t label = first.find(" error: ");
    ASSERT_NE(label, std::string::npos) << c.name;
    // The 8 is the length of " error: ". For label 14 the text resumes at 22, and the expected
    // output is "orven: kb/case.orv:3: tag <template> is out of place". Comparing all of the error
    // output also shows that the compile reports nothing beyond its first error.
    EXPECT_EQ(compiled.err, "orven: " + first.substr(0, label) + " " + first.substr(label + 8) + "\n") << c.name;
  }
}

// The list puts later.orv in front of case.orv, against the alphabet and against the order in
// which the files are written, so only the order of the list can produce the expected report.
TEST_F(Check, FindingsOfSeveralFilesComeInSourceListOrder) {
  write_bot(one("hello", "x"));
  // Replaces the list that write_bot has just written; before that call it would be overwritten.
  write_file("data/sources.txt", "kavrel/kb/later.orv\nkavrel/kb/case.orv\nkavrel/kb/fallback.orv\n");
  write_file("kb/later.orv", cats({{"HELLO", "a"}, {"bye", "b"}}));
  // The duplicate is reported at the category that comes second in the scan.
  write_file("kb/fallback.orv", std::string(kFallback) + "\n" + one("HELLO", "again"));
  EXPECT_EQ(
      report(),
      with_summary("kb/later.orv:8: warning: pattern \"bye\" can never match: it holds lower-case letters, and "
                   "inputs are upper-cased before matching\n"
                   "kb/case.orv:3: warning: pattern \"hello\" can never match: it holds lower-case letters, and "
                   "inputs are upper-cased before matching\n"
                   "kb/fallback.orv:10: warning: duplicate category: pattern \"HELLO\" also at kb/later.orv:3, so "
                   "the one at kb/fallback.orv:10 is never chosen\n"));
}

// Guards the rule that the scan order, not the source order, decides which duplicate wins. With
// both patterns at the start of their lines, the first one would win, as in
// DuplicateExactPatterns.
TEST_F(Check, IndentedPatternsScanInTheOtherBucket) {
  // "   HELLO" sorts into the other bucket, so it is scanned after the
  // letter bucket's "HELLO" even though it stands first in the source.
  write_bot(
      "<orven>\n<category>\n   <pattern>HELLO</pattern>\n<template>a</template>\n</category>\n\n"
      "<category>\n<pattern>HELLO</pattern>\n<template>b</template>\n</category>\n</orven>\n");
  EXPECT_EQ(report(), with_summary("kb/case.orv:8: warning: duplicate category: pattern \"HELLO\" also at "
                                   "kb/case.orv:3, so the one at kb/case.orv:3 is never chosen\n"));
}

// --- Settings and source list ----------------------------------------------------------

struct SettingsCase {
  const char* name;
  std::string settings;  // data/orven.ini
  std::string expected;  // the findings, without the summary
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// A class apart from CheckSource because a GoogleTest fixture takes a single parameter type.
class CheckSettings : public Check, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(CheckSettings, ReportsEachProblemAtItsLine) {
  const SettingsCase& c = GetParam();
  // The source is a clean category and the data file the usual one, so whatever is reported comes
  // from the settings.
  write_bot(one("HELLO", "Hi."), kData, c.settings);
  // A folder where a file is expected. The rows use it both ways: as person2file, which is read,
  // and as templatefile, which is written, each with its own message.
  fs::create_directories("data/folder");
  // Written only so that the folder logs/ exists. Rows with log paths below logs/ then get no
  // finding about the folder, while those below nolog/ do.
  write_file("logs/.keep", "");
  EXPECT_EQ(report(), with_summary(c.expected));
}

const SettingsCase kSettingsCases[] = {
    {"Clean", kSettings, ""},
    {"UnknownKeys", std::string(kSettings) + "colour = red\nsubstitutfile=kavrel/data/substitute.txt\n=x\n",
     "data/orven.ini:7: warning: unknown key \"colour\": the line sets nothing\n"
     "data/orven.ini:8: warning: unknown key \"substitutfile\": the line sets nothing\n"
     "data/orven.ini:9: warning: a line without a key sets nothing\n"},
    {"KeyReadAsAnother",
     std::string(kSettings) + "mypatternfile=kavrel/data/patterns.txt\nlogfileerrorfile=kavrel/logs/l.txt\n",
     "data/orven.ini:7: warning: \"mypatternfile\" is read as the key \"patternfile\"\n"
     "data/orven.ini:7: warning: key \"patternfile\" given again (first on line 2): the last value counts\n"
     "data/orven.ini:8: warning: \"logfileerrorfile\" is read as the keys \"logfile\" and \"errorfile\"\n"},
    {"KeyTwice", std::string(kSettings) + "# a comment\ntemplatefile = kavrel/data/templates.txt\n",
     "data/orven.ini:8: warning: key \"templatefile\" given again (first on line 3): the last value counts\n"},
    {"Switches", std::string(kSettings) + "logging=on\nlog_error=true\nlogging=Yes\nlog_error=0\nlogging=yep\n",
     "data/orven.ini:7: warning: logging=on switches the conversation log off: write yes or no (or 1 or 0)\n"
     "data/orven.ini:8: warning: log_error=true switches the error log off: write yes or no (or 1 or 0)\n"
     "data/orven.ini:9: warning: key \"logging\" given again (first on line 7): the last value counts\n"
     "data/orven.ini:10: warning: key \"log_error\" given again (first on line 8): the last value counts\n"
     "data/orven.ini:11: warning: key \"logging\" given again (first on line 7): the last value counts\n"
     "data/orven.ini:11: warning: logging=yep switches the conversation log on: write yes or no (or 1 or 0)\n"},
    {"IndexSwitch", std::string(kSettings) + "index=no\nindex=maybe\n",
     "data/orven.ini:8: warning: key \"index\" given again (first on line 7): the last value counts\n"
     "data/orven.ini:8: warning: index=maybe switches the index on: write yes or no (or 1 or 0)\n"},
    {"FilesThatCannotBeOpened",
     std::string(kSettings) + "personfile=kavrel/data/person.txt\nperson2file=kavrel/data/folder\n",
     "data/orven.ini:7: error: personfile: cannot open \"data/person.txt\": No such file or directory\n"
     "data/orven.ini:8: error: person2file: cannot open \"data/folder\": not a regular file\n"},
    {"CompiledFilesInAFolderThatDoesNotExist",
     "druxfile=kavrel/data/sources.txt\npatternfile=kavrel/out/patterns.txt\ntemplatefile=kavrel/data/folder\n"
     "unsortedfile=kavrel/data/unsorted.txt\ndatafile=kavrel/data/bot.txt\nsubstitutefile=kavrel/data/substitute.txt\n"
     "sourcemapfile=kavrel/map/sources.map\n",
     "data/orven.ini:2: error: patternfile: cannot write \"out/patterns.txt\": its folder \"out\" does not exist\n"
     "data/orven.ini:3: error: templatefile: cannot write \"data/folder\": it is not a regular file\n"
     "data/orven.ini:7: error: sourcemapfile: cannot write \"map/sources.map\": its folder \"map\" does not exist\n"},
    {"LogsOnlyWhenTheyAreWritten",
     std::string(kSettings) +
         "logfile=kavrel/nolog/chat.log\nerrorfile=kavrel/nolog/errors.log\ngossipfile=kavrel/nolog/gossip.txt\n"
         "logging=yes\nlog_error=no\n",
     "data/orven.ini:7: warning: logfile: cannot append to \"nolog/chat.log\": its folder \"nolog\" does not exist; "
     "nothing is written there\n"
     "data/orven.ini:9: warning: gossipfile: cannot append to \"nolog/gossip.txt\": its folder \"nolog\" does not "
     "exist; nothing is written there\n"},
    {"KeysTheCompileNeeds",
     "datafile=kavrel/data/bot.txt\nsubstitutefile=kavrel/data/substitute.txt\ndruxfile=data/sources.txt\n",
     "data/orven.ini:0: error: no path for patternfile: the compile tool needs a line 'patternfile=kavrel/...'\n"
     "data/orven.ini:0: error: no path for templatefile: the compile tool needs a line 'templatefile=kavrel/...'\n"
     "data/orven.ini:0: error: no path for unsortedfile: the compile tool needs a line 'unsortedfile=kavrel/...'\n"
     "data/orven.ini:3: error: no path for druxfile: the compile tool needs a line 'druxfile=kavrel/...'\n"},
    {"KeysTheEngineWants",
     "druxfile=kavrel/data/sources.txt\npatternfile=kavrel/data/patterns.txt\ntemplatefile=kavrel/data/templates.txt\n"
     "unsortedfile=kavrel/data/unsorted.txt\n",
     "data/orven.ini:0: warning: no datafile: every conversation starts without the bot's predicates\n"
     "data/orven.ini:0: warning: no substitutefile: inputs are not upper-cased, so what players type in lower case "
     "matches no pattern\n"},
    {"PathsThatTheToolsReadApart",
     std::string(kSettings) +
         "gossipfile=logs/gossip.txt\nerrorfile=./kavrel/logs/errors.txt\nlogfile kavrel/logs/chat.txt\n",
     "data/orven.ini:7: warning: the value of \"gossipfile\" holds no \"kavrel/\" prefix: the compile tool reads no "
     "path from it\n"
     "data/orven.ini:8: warning: the engine opens \"./kavrel/logs/errors.txt\" but the compile tool opens "
     "\"logs/errors.txt\": write the path from its \"kavrel/\" on\n"
     "data/orven.ini:9: warning: no \"=\" on the line: the engine reads no value from it\n"},
    {"OutputOverAnotherFile", std::string(kSettings) + "sourcemapfile=kavrel/data/orven.ini\n",
     "data/orven.ini:7: error: sourcemapfile names the same file as the settings file: the compile would overwrite "
     "it\n"},
    {"UnsortedOverTheSourceList",
     "druxfile=kavrel/data/sources.txt\npatternfile=kavrel/data/patterns.txt\ntemplatefile=kavrel/data/templates.txt\n"
     "unsortedfile=kavrel/data/./sources.txt\ndatafile=kavrel/data/bot.txt\nsubstitutefile=kavrel/data/"
     "substitute.txt\n",
     "data/orven.ini:4: error: unsortedfile names the same file as druxfile: the compile would overwrite it\n"},
};

// The names only have to be unique within this suite; the other suite can use the prefix Cases as
// well, since the fixture's name tells them apart.
INSTANTIATE_TEST_SUITE_P(Cases, CheckSettings, ::testing::ValuesIn(kSettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& param) {
                           return std::string(param.param.name);
                         });

// No bot is written, so the settings file is absent. The check then ends with that one finding
// instead of adding one for each key it could not read.
TEST_F(Check, SettingsFileThatCannotBeOpened) {
  // The summary is spelled out here instead of being built by with_summary, which pins the
  // singular "1 error" independently of that helper.
  EXPECT_EQ(report(),
            "data/orven.ini:0: error: cannot open the settings file: No such file or directory\n"
            "1 error, 0 warnings\n");
}

// Mixes good and bad lines to show that one bad line does not stop the rest from being examined.
TEST_F(Check, SourceListProblems) {
  write_bot(one("HELLO", "Hi."));
  write_file(
      "data/sources.txt",
      "kavrel/kb/case.orv\n\nkb/fallback.orv\nkavrel/kb/missing.orv\n  kavrel/kb/case.orv\nkavrel/kb/fallback.orv\n"
      "kavrel/kb\n");
  // Although case.orv is listed twice, no duplicate category is expected for its HELLO: the
  // repetition is reported once, at the list, and the file's categories are not held against
  // themselves.
  EXPECT_EQ(report(),
            with_summary("data/sources.txt:3: warning: no \"kavrel/\" prefix: the compile skips this line\n"
                         "data/sources.txt:4: error: cannot open the source file \"kb/missing.orv\": No such file or "
                         "directory\n"
                         "data/sources.txt:5: warning: \"kb/case.orv\" is listed again (first on line 1): its "
                         "categories would be compiled twice\n"
                         "data/sources.txt:7: error: cannot open the source file \"kb\": not a regular file\n"));
}

TEST_F(Check, SourcesTheListOmits) {
  write_bot(one("HELLO", "Hi."));
  write_file("kb/extra.orv", kFallback);
  write_file("kb/more/deeper.orv", kFallback);
  // These two must stay out of the report: notes.txt does not have the .orv ending, and hook.orv
  // has it but lies in a folder whose name begins with a dot.
  write_file("kb/notes.txt", "not a source\n");
  write_file(".git/hook.orv", kFallback);
  EXPECT_EQ(report(), with_summary("data/sources.txt:0: warning: \"kb/extra.orv\" is in the bot folder but not in "
                                   "the source list: its categories are never compiled\n"
                                   "data/sources.txt:0: warning: \"kb/more/deeper.orv\" is in the bot folder but not "
                                   "in the source list: its categories are never compiled\n"));
}

TEST_F(Check, PathsOfAnotherFolderInASargeBot) {
  // Written for kavrel/ but checked as the folder sarge: the compile tool
  // finds the files, the engine running beside sarge/ would not.
  write_bot(one("HELLO", "Hi."));
  // The six lines of the settings and the two of the source list each give one warning, eight in
  // all, and there is no error, since the files are still found behind the foreign prefix.
  EXPECT_EQ(report("sarge"),
            with_summary("data/orven.ini:1: warning: the path begins with \"kavrel/\" but the bot folder is \"sarge\": "
                         "the engine, which runs beside the bot folder, opens \"kavrel/data/sources.txt\"\n"
                         "data/orven.ini:2: warning: the path begins with \"kavrel/\" but the bot folder is \"sarge\": "
                         "the engine, which runs beside the bot folder, opens \"kavrel/data/patterns.txt\"\n"
                         "data/orven.ini:3: warning: the path begins with \"kavrel/\" but the bot folder is \"sarge\": "
                         "the engine, which runs beside the bot folder, opens \"kavrel/data/templates.txt\"\n"
                         "data/orven.ini:4: warning: the path begins with \"kavrel/\" but the bot folder is \"sarge\": "
                         "the engine, which runs beside the bot folder, opens \"kavrel/data/unsorted.txt\"\n"
                         "data/orven.ini:5: warning: the path begins with \"kavrel/\" but the bot folder is \"sarge\": "
                         "the engine, which runs beside the bot folder, opens \"kavrel/data/bot.txt\"\n"
                         "data/orven.ini:6: warning: the path begins with \"kavrel/\" but the bot folder is \"sarge\": "
                         "the engine, which runs beside the bot folder, opens \"kavrel/data/substitute.txt\"\n"
                         "data/sources.txt:1: warning: the path begins with \"kavrel/\" but the bot folder is "
                         "\"sarge\": the engine, which runs beside the bot folder, compiles \"kavrel/kb/case.orv\"\n"
                         "data/sources.txt:2: warning: the path begins with \"kavrel/\" but the bot folder is "
                         "\"sarge\": the engine, which runs beside the bot folder, compiles "
                         "\"kavrel/kb/fallback.orv\"\n"));
}

// --- The program ---------------------------------------------------------------------

// Bots copied from tests/bots and examples/ into the scratch folder, checked
// by the orven program run inside them.
class CheckTool : public test::ScratchDir {
 protected:
  // The qualified name is needed: inside this class a plain copy_bot would find this very method
  // and call it again.
  void copy_bot(const std::string& from, const std::string& folder) { test::copy_bot(from, dir + "/" + folder); }
  // The program runs with the bot folder as its working directory. The calls of this fixture name
  // neither the settings file nor the folder, so the place it is started from is what selects the
  // bot.
  RunResult run(const std::string& folder, const std::vector<std::string>& args) {
    return run_program(bin_path("orven"), args, dir + "/" + folder);
  }
};

TEST_F(CheckTool, EveryMistakeOfAFirstBot) {
  // The fixture is copied so that the run works on the scratch folder and leaves the source tree
  // alone.
  copy_bot(std::string(ORVEN_SOURCE_DIR) + "/tests/bots/mistakes", "kavrel");
  // Has to be taken after the copy and before the run, as it is the state that the last
  // expectation compares with.
  const auto before = snapshot(dir);
  RunResult r = run("kavrel", {"check"});
  EXPECT_EQ(r.exit_status, 1);
  // Findings are the regular output of the check, even errors, so the error stream stays empty
  // although the exit status is 1.
  EXPECT_EQ(r.err, "");
  // The report runs from the settings through the source list to the sources, and goes on past
  // gone.orv, which cannot be opened, and past errors in a file. A pattern gets one reason only:
  // WHAT'S UP? holds two characters that inputs drop, and the apostrophe is named. The six errors
  // are one each for unsortedfile, personfile and gone.orv and three in broken.orv.
  EXPECT_EQ(
      r.out,
      "data/orven.ini:0: warning: no substitutefile: inputs are not upper-cased, so what players type in lower case "
      "matches no pattern\n"
      "data/orven.ini:6: error: unsortedfile: cannot write \"scratch/unsorted.txt\": its folder \"scratch\" does not "
      "exist\n"
      "data/orven.ini:8: warning: unknown key \"substitutfile\": the line sets nothing\n"
      "data/orven.ini:9: error: personfile: cannot open \"data/person.txt\": No such file or directory\n"
      "data/orven.ini:10: warning: key \"patternfile\" given again (first on line 4): the last value counts\n"
      "data/orven.ini:12: warning: logging=on switches the conversation log off: write yes or no (or 1 or 0)\n"
      "data/sources.txt:4: error: cannot open the source file \"kb/gone.orv\": No such file or directory\n"
      "kb/greetings.orv:9: warning: pattern \"hello there\" can never match: it holds lower-case letters, and inputs "
      "are upper-cased before matching\n"
      "kb/greetings.orv:10: warning: unknown tag <sria>: it is neither an element nor a shorthand nor HTML that "
      "post-processing removes, so the player sees it (did you mean <srai>?)\n"
      "kb/greetings.orv:10: warning: unknown tag </sria>: it is neither an element nor a shorthand nor HTML that "
      "post-processing removes, so the player sees it (did you mean </srai>?)\n"
      "kb/greetings.orv:14: warning: pattern \"WHAT'S UP?\" can never match: it holds \"'\", and inputs keep only "
      "letters, digits, blanks and hyphens\n"
      "kb/greetings.orv:20: warning: unknown tag <star>: it is neither an element nor a shorthand nor HTML that "
      "post-processing removes, so the player sees it (did you mean <star/>?)\n"
      "kb/greetings.orv:20: warning: <set_name> sets the predicate \"name\", which no template reads\n"
      "kb/greetings.orv:24: warning: duplicate category: pattern \"HELLO\" also at kb/greetings.orv:4, so the one at "
      "kb/greetings.orv:24 is never chosen\n"
      "kb/questions.orv:9: warning: pattern \"YES\" with that-condition \"* WHAT IS YOUR NAME\" is never chosen: the "
      "category of pattern \"YES\" at kb/questions.orv:4 comes before it in the scan and wins at once, as an exact "
      "pattern without a that-condition\n"
      "kb/questions.orv:16: warning: that-condition \"do you like jokes\" can never match: it holds lower-case "
      "letters, and inputs are upper-cased before matching\n"
      "kb/questions.orv:22: warning: unknown tag <radnom>: it is neither an element nor a shorthand nor HTML that "
      "post-processing removes, so the player sees it (did you mean <random>?)\n"
      "kb/questions.orv:22: warning: </random> closes nothing in this template, so the player sees it\n"
      "kb/questions.orv:27: warning: <srai> is never closed in this template\n"
      "kb/questions.orv:32: warning: <star/> is always empty here: the pattern \"HOW ARE YOU\" has no wildcard\n"
      "kb/questions.orv:32: warning: </think> closes nothing in this template, so the player sees it\n"
      "kb/questions.orv:36: warning: pattern \"HI <name/>\" can never match: it holds <name/>, and the data file's "
      "botname \"Milo\" is not in upper case\n"
      "kb/questions.orv:37: warning: <srai>HELO</srai>: no category but a lone wildcard answers \"HELO\"\n"
      "kb/questions.orv:37: warning: <get_mood/> reads the predicate \"mood\", which no template sets and the data "
      "file lacks: it is always empty\n"
      "kb/broken.orv:3: error: tag <template> is out of place\n"
      "kb/broken.orv:7: error: pattern without a template\n"
      "kb/broken.orv:11: error: <template> is never closed: tag </category> on line 12 is out of place\n"
      "6 errors, 21 warnings\n");
  // Compares sizes and times of all entries, so it would also notice compiled files left behind or
  // a log that had been started.
  EXPECT_EQ(snapshot(dir), before) << "the check writes nothing";
}

// Holds the example bot to the strictest setting: one warning would be enough to turn the exit
// status to 1. A change to the example or a new kind of finding can thus fail here.
TEST_F(CheckTool, ExampleBotPassesStrict) {
  copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/kavrel", "kavrel");
  const auto before = snapshot(dir);
  RunResult r = run("kavrel", {"check", "--strict"});
  EXPECT_EQ(r.out, "0 errors, 0 warnings\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(snapshot(dir), before) << "the check writes nothing";
}

// Runs the same bot plainly and strictly for each level of finding. Only the middle case separates
// the two, with exit status 0 and 1; an error gives 1 either way.
TEST_F(CheckTool, StrictCountsWarningsAsErrors) {
  struct Case {
    const char* name;
    std::string source;
    int exit_status;
    int strict_exit_status;
    std::string summary;
  };
  // The error case puts the template where the pattern belongs. Its category is otherwise
  // complete, so exactly one error is counted.
  const Case cases[] = {
      {"clean", one("HELLO", "Hi."), 0, 0, "0 errors, 0 warnings\n"},
      {"warning", one("hello", "Hi."), 0, 1, "0 errors, 1 warning\n"},
      {"error", "<orven>\n<category>\n<template>Hi.</template>\n</category>\n</orven>\n", 1, 1,
       "1 error, 0 warnings\n"},
  };
  for (const Case& c : cases) {
    // Removes the previous case's bot first. The files are then written one by one, because this
    // fixture does not have the write_bot of Check.
    fs::remove_all(dir + "/kavrel");
    write_file("kavrel/data/orven.ini", kSettings);
    // The list names the case alone, without a fallback file. The clean case thereby also shows
    // that a bot without a lone wildcard gives no warning.
    write_file("kavrel/data/sources.txt", "kavrel/kb/case.orv\n");
    write_file("kavrel/data/bot.txt", kData);
    write_file("kavrel/data/substitute.txt", "");
    write_file("kavrel/kb/case.orv", c.source);
    RunResult plain = run("kavrel", {"check"});
    RunResult strict = run("kavrel", {"check", "--strict"});
    EXPECT_EQ(plain.exit_status, c.exit_status) << c.name;
    EXPECT_EQ(strict.exit_status, c.strict_exit_status) << c.name;
    // Cuts out the last line. The search runs backwards from size - 2, the character before the
    // final newline, and so stops at the newline of the line above. For "0 errors, 0 warnings\n"
    // there is none: rfind gives npos, adding 1 makes it 0, and the whole text is taken.
    EXPECT_EQ(plain.out.substr(plain.out.rfind('\n', plain.out.size() - 2) + 1), c.summary) << c.name;
    // The strict switch may change the exit status and nothing else: a warning is still labelled
    // and counted as a warning.
    EXPECT_EQ(strict.out, plain.out) << c.name;
  }
}

// A bot folder of any name: the sarge fixture writes sarge/... everywhere.
TEST_F(CheckTool, SargeFolderChecksCompilesAndTalks) {
  // Follows one bot through check, compile and conversation, so that a place where kavrel is taken
  // for granted would show in one of the programs.
  copy_bot(std::string(ORVEN_SOURCE_DIR) + "/tests/bots/sarge", "sarge");
  RunResult checked = run("sarge", {"check", "--strict"});
  EXPECT_EQ(checked.out, "0 errors, 0 warnings\n");
  EXPECT_EQ(checked.exit_status, 0);

  // Runs inside the bot folder and has to come before the conversation, as it produces the
  // patterns and templates that are read next and kept for the comparison at the end.
  RunResult compiled = run("sarge", {});
  EXPECT_EQ(compiled.exit_status, 0) << compiled.err;
  EXPECT_EQ(compiled.err, "");
  EXPECT_NE(compiled.out.find("Adding kb/sarge.orv...Added."), std::string::npos) << compiled.out;
  const std::string patterns = read_file(dir + "/sarge/data/patterns.txt");
  const std::string templates = read_file(dir + "/sarge/data/templates.txt");
  EXPECT_NE(patterns.find("HELLO<tpos="), std::string::npos) << patterns;

  // Typed in lower case, while the compiled pattern is HELLO, so the replies also depend on the
  // engine upper-casing its input. Each line is one sentence from the player and brings one line
  // of output.
  const std::string input = "hello\nwho are you\n";
  // The paths begin with sarge/ because the engine is started beside the bot folder, in contrast
  // to the check and the compile, which run inside it.
  const std::vector<std::string> args = {"--settings", "sarge/data/orven.ini", "--vars", "sarge/data/talk.txt"};
  RunResult talk = run_program(bin_path("orven-chat"), args, dir, &input);
  EXPECT_EQ(talk.exit_status, 0) << talk.err;
  // The blank before each newline is part of the output and has to be kept in the expected text.
  EXPECT_EQ(talk.out, "Listen up, recruit. \nI am Sarge. Drop and give me twenty. \n");

  // The engine compiles the same knowledge base itself when the compiled
  // files are missing.
  fs::remove(dir + "/sarge/data/patterns.txt");
  fs::remove(dir + "/sarge/data/templates.txt");
  // Removed as well, so that the second conversation starts without variables from the first and
  // can be expected to give the same replies.
  fs::remove(dir + "/sarge/data/talk.txt");
  RunResult again = run_program(bin_path("orven-chat"), args, dir, &input);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  // The same arguments and input have to bring the same conversation, whichever program did the
  // compile.
  EXPECT_EQ(again.out, talk.out);
  // Both files are compared byte for byte with those the compile tool wrote. A change to the
  // output of one program that the other does not share would fail here even if the replies stayed
  // the same.
  EXPECT_EQ(read_file(dir + "/sarge/data/patterns.txt"), patterns);
  EXPECT_EQ(read_file(dir + "/sarge/data/templates.txt"), templates);
}

}  // namespace
}  // namespace orven
