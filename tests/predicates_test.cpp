// Predicate store and variable file: the rules of predicate_set and
// predicate_get, how a variable file loads and saves, seeding from the data
// file, and loads that fail. (A save killed half way: hostile_test.)
#include "engine/predicates.h"

#include <gtest/gtest.h>
#include <orven/engine.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/classic.h"
#include "engine/conversation.h"
#include "engine/evaluator.h"
#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven {
namespace {

using test::path_exists;
using test::read_file;
using test::write_file;

// A copy of one predicate that owns its texts, so a list taken before a later set does not change
// with it. The comparison covers every field, so comparing two lists checks names, values, flags
// and creation order at once.
struct Entry {
  std::string name;
  std::string value;
  bool flagged = false;  // returns_value
  bool operator==(const Entry&) const = default;
};

// gtest finds this by argument lookup when a comparison fails. PrintToString quotes and escapes
// the texts, so a stray blank or carriage return in a name or value shows in the failure message.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << '{' << ::testing::PrintToString(e.name) << ", " << ::testing::PrintToString(e.value)
      << (e.flagged ? ", returns_value" : "") << '}';
}

// The table as it stands, in creation order.
std::vector<Entry> table() {
  std::vector<Entry> entries;
  // value() is the stored text without the marker; the flag carries that part. A flagged "judge"
  // thus becomes {"judge", true} here, though a saved file shows it as "*judge".
  for (const auto& p : classic_conversation().predicate_table)
    entries.push_back({p->name, std::string(p->value()), p->returns_value});
  return entries;
}

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator gives entries in no fixed order, so they are sorted before tests compare
  // them with a literal list. Names that begin with a dot are listed too, which is why ".keep"
  // appears in the expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

using ::orven::test::case_name;

// Must be the same path as the errorfile setting in SetUp. Tests read the whole file, so an
// expected text covers every message since the start of the test, in order.
constexpr const char* kErrors = "kavrel/logs/errors.txt";

// A started engine (on empty compiled files) with error logging on, the data
// file at kavrel/data/default.txt and variable files in kavrel/vars/.
class Predicates : public test::ScratchDir {
 protected:
  void SetUp() override {
    // The base goes first here and last in TearDown, so the engine starts and stops while the
    // scratch folder is in place.
    ScratchDir::SetUp();
    write_file("kavrel/data/orven.ini", test::bot_settings("kavrel", {{"datafile", "kavrel/data/default.txt"},
                                                                      {"log_error", "yes"},
                                                                      {"errorfile", "kavrel/logs/errors.txt"}}));
    write_file("kavrel/data/patterns.txt", "");
    write_file("kavrel/data/templates.txt", "");
    // These placeholders bring the two folders into being. A save does not create a missing
    // folder, so without this one every save to kavrel/vars would report an error.
    write_file("kavrel/vars/.keep", "");
    write_file("kavrel/logs/.keep", "");
    // If the start fails, gtest skips the test body but still runs TearDown.
    ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
  }
  void TearDown() override {
    // Also runs after NoFileIsTouchedWithoutAStart, which has already shut the engine down, so a
    // second shutdown in a row has to be harmless.
    engine_shutdown();
    ScratchDir::TearDown();
  }
};

// --- predicate_set and predicate_get ----------------------------------------

TEST_F(Predicates, NamesFoldToLowerCaseAndReachOnePredicate) {
  // The result tells what a setvar element shows for this predicate: its name when returns_value
  // is off, its value when it is on.
  EXPECT_EQ(predicate_set(classic_conversation(), "Name", "Al"), SetvarShows::name);
  EXPECT_EQ(predicate_set(classic_conversation(), "NAME", "Bob"), SetvarShows::name);
  EXPECT_EQ(predicate_set(classic_conversation(), "name", "Cy"), SetvarShows::name);
  EXPECT_EQ(predicate_get(classic_conversation(), "nAmE"), "Cy");
  // Only ASCII letters fold; blanks and punctuation are part of a name.
  EXPECT_EQ(predicate_set(classic_conversation(), "My \xC9T\xC9!", "x"), SetvarShows::name);
  // In the second name only M, y and the T between the two 0xC9 bytes differ after folding; the
  // bytes above ASCII, the blank and the "!" are kept. The three sets of "name" left one entry
  // with the last value.
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "Cy"}, {"my \xC9t\xC9!", "x"}}));
  // predicate_find expects a lower-case name and compares bytes.
  EXPECT_NE(predicate_find(classic_conversation().predicate_table, "name"), nullptr);
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "Name"), nullptr);
  // A prefix of an existing name is no match; the whole name must be equal.
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "nam"), nullptr);
}

TEST_F(Predicates, StarAtCreationSetsReturnsValueAndIsNotStored) {
  classic_conversation().that_text = "Hi.";
  // The leading "*" at creation is a marker: it turns the flag on, is cut from the value and makes
  // the set answer value instead of name.
  EXPECT_EQ(predicate_set(classic_conversation(), "name", "*judge"), SetvarShows::value);
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "judge", true}}));
  variables_save("kavrel/vars/p.txt");
  // A save puts the marker back in front of a flagged value, so "judge" with its flag is written
  // as "*judge".
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "Hi.\nname=*judge\n");

  // An update stores its "*" and keeps the flag.
  EXPECT_EQ(predicate_set(classic_conversation(), "NAME", "*x"), SetvarShows::value);
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "*x", true}}));
  variables_save("kavrel/vars/p.txt");
  // Two stars: the first is the marker for the flag, the second belongs to the stored value "*x".
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "Hi.\nname=**x\n");

  // A predicate created without "*" keeps returns_value 0 for good.
  EXPECT_EQ(predicate_set(classic_conversation(), "mood", "ok"), SetvarShows::name);
  // The flag is decided when the predicate is created. This update stores "*x" whole and still
  // answers name.
  EXPECT_EQ(predicate_set(classic_conversation(), "mood", "*x"), SetvarShows::name);
  // A value of "*" alone, and an empty one.
  EXPECT_EQ(predicate_set(classic_conversation(), "star", "*"), SetvarShows::value);
  EXPECT_EQ(predicate_set(classic_conversation(), "blank", ""), SetvarShows::name);
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "*x", true}, {"mood", "*x"}, {"star", "", true}, {"blank", ""}}));
  variables_save("kavrel/vars/p.txt");
  // "mood=*x" has one star because it is part of an unflagged value, while "star=*" has one
  // because the flag is on and the value is empty. In the file the two kinds look alike; the flag
  // in the table tells them apart.
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "Hi.\nname=**x\nmood=*x\nstar=*\nblank=\n");
}

TEST_F(Predicates, GetWithDefaultCreatesThePredicate) {
  // A named string, since the result of a get that creates the predicate points into the caller's
  // default and is valid no longer than that text.
  std::string normal = "normal";
  auto got = predicate_get(classic_conversation(), "Personality", normal);
  ASSERT_TRUE(got);
  // Comparing the addresses, not the characters, proves that the result is the caller's buffer and
  // not the stored copy.
  EXPECT_EQ(got->data(), normal.data());  // the caller's own text
  EXPECT_EQ(table(), (std::vector<Entry>{{"personality", "normal"}}));
  variables_save("kavrel/vars/p.txt");
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "\npersonality=normal\n");

  // An existing predicate ignores the default.
  EXPECT_EQ(predicate_get(classic_conversation(), "PERSONALITY", "other"), "normal");

  // A default with "*" comes back with it; the stored value lacks it.
  std::string starred = "*Kavrel";
  got = predicate_get(classic_conversation(), "botname", starred);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->data(), starred.data());
  EXPECT_EQ(*got, "*Kavrel");
  // The second call finds the predicate and returns the stored value, so the same name gives
  // "*Kavrel" at creation and "Kavrel" from then on.
  EXPECT_EQ(predicate_get(classic_conversation(), "botname"), "Kavrel");

  // No default: nothing comes back and nothing is created.
  EXPECT_FALSE(predicate_get(classic_conversation(), "age"));
  EXPECT_EQ(table(), (std::vector<Entry>{{"personality", "normal"}, {"botname", "Kavrel", true}}));
}

TEST_F(Predicates, GetLimitsNameAndDefaultLength) {
  // The longest name predicate_get takes is 40 characters; 41 is the first length it turns away.
  const std::string name40(40, 'n');
  const std::string name41(41, 'n');
  EXPECT_EQ(predicate_get(classic_conversation(), name40, "forty"), "forty");
  EXPECT_EQ(predicate_get(classic_conversation(), std::string(40, 'N')), "forty");

  // 41 characters: nothing, even for a predicate of that name.
  predicate_set(classic_conversation(), name41, "exists");
  // The limit belongs to predicate_get. predicate_set accepted this name, and predicate_find still
  // reaches it below, so the empty result here does not mean that the predicate is absent.
  EXPECT_FALSE(predicate_get(classic_conversation(), name41));
  EXPECT_FALSE(predicate_get(classic_conversation(), name41, "default"));
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, name41)->value(), "exists");

  // A default may have up to 512 characters. One more makes the whole call fail: nothing is
  // returned and no predicate is created.
  const std::string default512(512, 'd');
  const std::string default513(513, 'd');
  EXPECT_EQ(predicate_get(classic_conversation(), "long", default512), default512);
  EXPECT_FALSE(predicate_get(classic_conversation(), "longer", default513));
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "longer"), nullptr);
  // name41 stands here through predicate_set alone; its value is still "exists", so the refused
  // default did not touch it.
  EXPECT_EQ(table(), (std::vector<Entry>{{name40, "forty"}, {name41, "exists"}, {"long", default512}}));
}

TEST_F(Predicates, ValueStaysValidUntilItsPredicateIsNextSet) {
  predicate_set(classic_conversation(), "name", "Bob");
  // A view into the stored value, not a copy, so it depends on the predicate staying where it is
  // in memory.
  std::string_view value = *predicate_get(classic_conversation(), "name");
  // 200 new entries make the table's own storage grow. The table holds pointers, so growth moves
  // the pointers while the predicates and their texts stay put.
  for (int i = 0; i < 200; ++i) predicate_set(classic_conversation(), std::to_string(i), "v");  // the table grows
  EXPECT_EQ(value, "Bob");
  // The address check matters because freed memory could still happen to read "Bob".
  EXPECT_EQ(value.data(), predicate_find(classic_conversation().predicate_table, "name")->value().data());
}

// --- loading ----------------------------------------------------------------

struct LoadCase {
  // Becomes part of the test's name, where gtest allows letters, digits and underscores but no
  // blanks.
  const char* name;
  // The raw bytes of the variable file. The two fields after it are what the conversation must
  // hold once the file is loaded into an empty table.
  std::string file;
  std::string that_text;
  std::vector<Entry> predicates;
};

// Without this gtest would print the struct's raw bytes as the parameter.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadFile : public Predicates, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFile, SetsThatTextAndPredicates) {
  classic_conversation().that_text = "earlier reply";
  write_file("kavrel/vars/p.txt", GetParam().file);
  variables_load("kavrel/vars/p.txt");
  EXPECT_EQ(classic_conversation().that_text, GetParam().that_text);
  EXPECT_EQ(table(), GetParam().predicates);
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), GetParam().file);  // loading writes nothing
  EXPECT_EQ(read_file(kErrors), "");
}

INSTANTIATE_TEST_SUITE_P(
    VariableFiles, LoadFile,
    ::testing::Values(
        LoadCase{"BlanksAroundTheEqualsStayInNameAndValue", "Hello\n  Name = Bob  \n", "Hello\n", {{"name ", " Bob"}}},
        LoadCase{"ValueKeepsFurtherEquals", "r\na=b=c\n", "r\n", {{"a", "b=c"}}},
        LoadCase{"EmptyName", "r\n=x\n", "r\n", {{"", "x"}}},
        LoadCase{"OnlyLineIsThePreviousReply", "x=y\n", "x=y\n", {}},
        LoadCase{"EmptyLinesAndLinesWithoutEqualsSkipped", "r\n\n   \nno equals\n\tk=v\t\n", "r\n", {{"k", "v"}}},
        LoadCase{"StarMarksReturnsValue",
                 "r\nname=*judge\ntopic=games\n",
                 "r\n",
                 {{"name", "judge", true}, {"topic", "games"}}},
        LoadCase{"DoubleStarKeepsOne", "r\nname=**x\n", "r\n", {{"name", "*x", true}}},
        LoadCase{"LaterLineUpdatesTheFlaggedPredicate",
                 "r\nname=*judge\nNAME=*Bob\nname=Cy\n",
                 "r\n",
                 {{"name", "Cy", true}}},
        LoadCase{"CarriageReturnLineFeed",
                 "Hi there.\r\nname=Bob\r\n\r\ntopic=*games\r\n",
                 "Hi there.\n",
                 {{"name", "Bob"}, {"topic", "games", true}}},
        LoadCase{"LastLineWithoutLineEnd", "reply\nname=Bob", "reply\n", {{"name", "Bob"}}},
        LoadCase{"OnlyLineWithoutLineEnd", "reply", "reply", {}}, LoadCase{"EmptyFile", "", "", {}},
        LoadCase{"NamesFoldToLowerCase", "r\nUserName=Al\nUSERNAME=Bo\n", "r\n", {{"username", "Bo"}}}),
    case_name<LoadCase>);

TEST_F(Predicates, LoadingASecondFileKeepsWhatItDoesNotName) {
  write_file("kavrel/vars/a.txt", "a\nname=Bob\nage=30\n");
  write_file("kavrel/vars/b.txt", "b\nNAME=Al\ntopic=x\n");
  variables_load("kavrel/vars/a.txt");
  variables_load("kavrel/vars/b.txt");
  EXPECT_EQ(classic_conversation().that_text, "b\n");
  // A load merges into the table. "name" is updated in its old place, "age" is left alone as b.txt
  // lacks it, and "topic" goes to the end.
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "Al"}, {"age", "30"}, {"topic", "x"}}));
}

// Loading differs from predicate_set here: setting "*Bob" on a flagged predicate would store the
// star, while loading it takes the star as the marker that a save wrote. A line without the
// marker, such as title=plain, does not turn the flag off.
TEST_F(Predicates, LoadingIntoAFlaggedPredicateDropsTheFileMarker) {
  predicate_set(classic_conversation(), "name", "*judge");
  predicate_set(classic_conversation(), "title", "*Sir");
  predicate_set(classic_conversation(), "mood", "ok");
  write_file("kavrel/vars/p.txt", "r\nname=*Bob\nmood=*sad\ntitle=plain\n");
  variables_load("kavrel/vars/p.txt");
  // The marker goes for a flagged predicate only; a value without one stays whole.
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "Bob", true}, {"title", "plain", true}, {"mood", "*sad"}}));
}

TEST_F(Predicates, ALoadKeepsEveryLineHoweverMany) {
  // Three times the number of predicates a template may grow a conversation
  // to, every third flagged, and a later line for the first one.
  constexpr std::size_t kLines = 3 * kTemplatePredicateMax;
  // `saved` has an empty second line because the loaded reply keeps its line end and the save adds
  // another.
  std::string file = "previous\n", saved = "previous\n\n";
  std::vector<Entry> expected;
  for (std::size_t i = 0; i < kLines; ++i) {
    const std::string number = std::to_string(i);
    const bool flagged = i % 3 == 0;
    // Value 0 is "again" because the line added after the loop names n0 once more. For i = 4 the
    // file gets "N4=v4", saved gets "n4=v4" and the entry is {"n4", "v4", false}.
    const std::string value = i == 0 ? std::string("again") : std::string(1, 'v').append(number);
    // The names are written with a capital N and expected with a small one, so each line also
    // passes through the folding of names.
    file.append("N").append(number).append(flagged ? "=*v" : "=v").append(number).append("\n");
    saved.append("n").append(number).append(flagged ? "=*" : "=").append(value).append("\n");
    expected.push_back({std::string(1, 'n').append(number), value, flagged});
  }
  // n0 is flagged by its first line, so the star here is dropped as a marker and the value becomes
  // "again". It stays first in the table, as an update does not move it.
  file += "n0=*again\n";
  write_file("kavrel/vars/many.txt", file);
  variables_load("kavrel/vars/many.txt");
  EXPECT_EQ(table(), expected);
  variables_save("kavrel/vars/saved.txt");
  EXPECT_EQ(read_file("kavrel/vars/saved.txt"), saved);
  EXPECT_EQ(read_file(kErrors), "");
}

// --- saving -----------------------------------------------------------------

TEST_F(Predicates, SaveWritesLineOneThenEveryPredicate) {
  struct Case {
    const char* name;
    std::string that_text;
    std::string file;
  };
  // The save adds a line end to that_text without looking for one already there: "Hello." gives
  // one line, while "Hi\n", as a load leaves it, gives "Hi\n\n". The extra empty line does no
  // harm, since a load skips empty lines after the first.
  for (const Case& c : {Case{"ReplyOfATemplate", "Hello.", "Hello.\n"}, Case{"NoReply", "", "\n"},
                        Case{"ReplyReadFromAFile", "Hi\n", "Hi\n\n"}}) {
    SCOPED_TRACE(c.name);
    classic_conversation().that_text = c.that_text;
    variables_save("kavrel/vars/p.txt");
    EXPECT_EQ(read_file("kavrel/vars/p.txt"), c.file);  // an empty table: line 1 alone
  }
  predicate_set(classic_conversation(), "name", "Bob");
  predicate_set(classic_conversation(), "botname", "*Kavrel");
  variables_save("kavrel/vars/p.txt");
  // The reply is still "Hi\n" from the last case of the loop.
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "Hi\n\nname=Bob\nbotname=*Kavrel\n");
}

TEST_F(Predicates, SaveReplacesTheOldFileAndLeavesNothingElse) {
  // Longer than what replaces it, so a save that wrote over the old bytes without cutting the file
  // short would leave a tail.
  write_file("kavrel/vars/p.txt", "an old reply that is longer than the new file\nname=Old\nmore=lines\n");
  classic_conversation().that_text = "New.";
  predicate_set(classic_conversation(), "name", "New");
  variables_save("kavrel/vars/p.txt");
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "New.\nname=New\n");
  // The full listing also shows that no temporary file stays behind.
  EXPECT_EQ(folder_entries("kavrel/vars"), (std::vector<std::string>{".keep", "p.txt"}));
  // A path without a folder is saved in the working folder.
  variables_save("here.txt");
  EXPECT_EQ(read_file("here.txt"), "New.\nname=New\n");
  EXPECT_EQ(read_file(kErrors), "");
}

TEST_F(Predicates, SavedFileGetsTheModeOfANewFile) {
  auto mode_of = [](const char* path) {
    struct stat st {};
    EXPECT_EQ(stat(path, &st), 0);
    // Keeps the permission bits and the set-user, set-group and sticky bits, and drops the file
    // type that st_mode also holds.
    return st.st_mode & 07777;
  };
  write_file("kavrel/vars/p.txt", "old\n");
  // A mode that none of the umasks below produces, so keeping the old file's mode would show at
  // once.
  ASSERT_EQ(chmod("kavrel/vars/p.txt", 0600), 0);
  // A new file gets 0666 without the bits in the umask: 022 gives 0644, 027 gives 0640 and 0
  // leaves 0666.
  for (auto [mask, mode] : {std::pair<mode_t, mode_t>{022, 0644}, {027, 0640}, {0, 0666}}) {
    mode_t earlier = umask(mask);
    variables_save("kavrel/vars/p.txt");
    // The umask can be read only by setting it. This call puts the earlier one back and returns
    // the one in force after the save, so a save that changed it for its own use and did not
    // restore it is caught.
    mode_t during = umask(earlier);
    EXPECT_EQ(during, mask);  // the save left the umask alone
    EXPECT_EQ(mode_of("kavrel/vars/p.txt"), mode) << "umask " << mask;
  }
  EXPECT_EQ(read_file("kavrel/vars/p.txt"), "\n");
}

TEST_F(Predicates, SaveThatCannotWriteReportsAndLeavesTheOldFile) {
  predicate_set(classic_conversation(), "name", "Bob");
  // The save creates no missing folders; it reports the error and leaves the disk as it was.
  variables_save("kavrel/nowhere/p.txt");
  EXPECT_FALSE(path_exists("kavrel/nowhere"));
  EXPECT_EQ(read_file(kErrors), "Error opening varfile\n");

  // A folder where the file should be: nothing replaces it, nothing is left over.
  write_file("kavrel/vars/taken/inside.txt", "kept");
  variables_save("kavrel/vars/taken");
  EXPECT_EQ(read_file("kavrel/vars/taken/inside.txt"), "kept");
  // No temporary file may remain beside the folder when the last step of a save fails.
  EXPECT_EQ(folder_entries("kavrel/vars"), (std::vector<std::string>{".keep", "taken"}));
  EXPECT_EQ(read_file(kErrors), "Error opening varfile\nError opening varfile\n");
}

TEST_F(Predicates, RepeatedLoadAndSaveGiveBackWhatWasSaved) {
  // Two conversations in turn in one process, naming the same predicates:
  // flagged ones, one whose value itself begins with "*", and unflagged ones
  // whose values begin with "*".
  const std::string conversation1 = "Nice to meet you.\n\nage=*30\nbotname=*Kavrel\nname=**x\ntopic=games\n";
  const std::string conversation2 = "Bye.\n\nage=12\nbotname=*Kavrel\nname=*judge\ntopic=*war\n";
  write_file("kavrel/vars/c1.txt", conversation1);
  write_file("kavrel/vars/c2.txt", conversation2);
  // This fixes age as unflagged, so "age=*30" is loaded as the value "*30" and saved unchanged.
  // Had the file created it, the flag would be on for good, and the second conversation's "age=12"
  // would be saved as "age=*12".
  predicate_set(classic_conversation(), "age", "0");  // exists unflagged before the first load
  // From the second round on, each load meets the flags and values the other conversation left.
  // For name, "**x" must lose exactly one star to become "*x", and "*judge" must then become
  // "judge", or the stars would pile up or vanish from round to round.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    variables_load("kavrel/vars/c1.txt");
    variables_save("kavrel/vars/c1.txt");
    EXPECT_EQ(read_file("kavrel/vars/c1.txt"), conversation1);
    variables_load("kavrel/vars/c2.txt");
    variables_save("kavrel/vars/c2.txt");
    EXPECT_EQ(read_file("kavrel/vars/c2.txt"), conversation2);
  }
  EXPECT_EQ(table(), (std::vector<Entry>{
                         {"age", "12"}, {"botname", "Kavrel", true}, {"name", "judge", true}, {"topic", "*war"}}));
}

// --- the predicates a template may create -----------------------------------

// What a template's <setvar> leaves, evaluated as the reply to one input.
std::string evaluated(Conversation& chat, std::string text) {
  // Resets the count, so that several calls in one test stand for separate inputs and do not add
  // up.
  chat.template_count = 0;
  // The template is evaluated in place: `text` goes in as the template and holds the reply
  // afterwards.
  eval_template(chat, text);
  return text;
}

// The number is spelled out in the message, so this text has to change together with
// kTemplatePredicateMax.
constexpr const char* kTooManyPredicates =
    "Too many predicates: this conversation holds 4096, so a template creates no more\n";

TEST_F(Predicates, ATemplateCreatesNoPredicatePastTheLimit) {
  Conversation& chat = classic_conversation();
  // Creates p0 up to one short of the limit, which leaves room for a single predicate. The setvar
  // for "Last" takes that place and must still succeed without a message.
  for (std::size_t i = 0; i + 1 < kTemplatePredicateMax; ++i)
    predicate_set(chat, std::string(1, 'p').append(std::to_string(i)), "v");
  // The element shows the name as the template wrote it, "Last", though the table stores "last".
  EXPECT_EQ(evaluated(chat, "<setvar name=\"Last\">kept</setvar>."), "Last.");
  ASSERT_EQ(chat.predicate_table.size(), kTemplatePredicateMax);
  EXPECT_EQ(read_file(kErrors), "");
  // What the element leaves is what it leaves when it creates the predicate.
  EXPECT_EQ(evaluated(chat, "<setvar name=\"over\">*gone</setvar>."), "*gone.");
  EXPECT_EQ(evaluated(chat, "<setvar name=\"more\">x</setvar>."), "more.");
  EXPECT_EQ(chat.predicate_table.size(), kTemplatePredicateMax);
  EXPECT_EQ(predicate_find(chat.predicate_table, "over"), nullptr);
  EXPECT_EQ(predicate_find(chat.predicate_table, "more"), nullptr);
  // Predicates that exist are still set.
  EXPECT_EQ(evaluated(chat, "<setvar name=\"P7\">new</setvar><setvar name=\"last\">again</setvar>"), "P7last");
  EXPECT_EQ(predicate_find(chat.predicate_table, "p7")->value(), "new");
  EXPECT_EQ(predicate_find(chat.predicate_table, "last")->value(), "again");
  // Two elements were turned away above, yet the message stands once.
  EXPECT_EQ(read_file(kErrors), kTooManyPredicates) << "told once per conversation";

  // The host's own calls and loads are not held to it.
  predicate_set(chat, "host", "v");
  write_file("kavrel/vars/p.txt", "r\nloaded=v\n");
  variables_load("kavrel/vars/p.txt");
  // Two past the limit: "host" from the direct call and "loaded" from the file.
  EXPECT_EQ(chat.predicate_table.size(), kTemplatePredicateMax + 2);
  EXPECT_EQ(evaluated(chat, "<setvar name=\"more\">x</setvar>"), "more");
  EXPECT_EQ(predicate_find(chat.predicate_table, "more"), nullptr);

  // Another conversation at the limit is told too.
  Conversation other(classic_bot());
  // A copy of the full table puts the new conversation at the limit without creating thousands of
  // predicates again.
  other.predicate_table = copy_predicates(chat.predicate_table);
  evaluated(other, "<setvar name=\"more\">x</setvar>");
  EXPECT_EQ(predicate_find(other.predicate_table, "more"), nullptr);
  // One message for each conversation. The refusal in `chat` after the load added none, since that
  // conversation had been told before.
  EXPECT_EQ(read_file(kErrors), std::string(kTooManyPredicates) + kTooManyPredicates);
}

// --- seeding a new conversation from the data file ---------------------------

TEST_F(Predicates, MissingVariableFileIsSeededFromTheDataFile) {
  write_file("kavrel/data/default.txt", "Welcome.\r\nbotname=*Kavrel\ngender=male\n");
  // Set before the load to show that seeding merges as a normal load does: mood stays, comes
  // first, and is written to the new file with the rest.
  predicate_set(classic_conversation(), "mood", "ok");
  // p1.txt does not exist, so the load reads the data file instead and then saves the result under
  // p1.txt.
  variables_load("kavrel/vars/p1.txt");
  EXPECT_EQ(classic_conversation().that_text, "Welcome.\n");
  EXPECT_EQ(table(), (std::vector<Entry>{{"mood", "ok"}, {"botname", "Kavrel", true}, {"gender", "male"}}));
  EXPECT_EQ(read_file("kavrel/vars/p1.txt"), "Welcome.\n\nmood=ok\nbotname=*Kavrel\ngender=male\n");
  EXPECT_EQ(read_file(kErrors), "");

  // The seeded file loads like any other; the data file is no longer read.
  write_file("kavrel/data/default.txt", "Changed.\nbotname=Other\n");
  // Cleared so that the reply checked below can only come from the load that follows.
  classic_conversation().that_text.clear();
  variables_load("kavrel/vars/p1.txt");
  EXPECT_EQ(classic_conversation().that_text, "Welcome.\n");
  EXPECT_EQ(predicate_get(classic_conversation(), "botname"), "Kavrel");
}

TEST_F(Predicates, SeedingIntoAMissingFolderLoadsButReportsTheSave) {
  write_file("kavrel/data/default.txt", "Welcome.\nbotname=*Kavrel\n");
  // The two halves of seeding are independent: the data file is applied to the conversation even
  // though the save after it fails.
  variables_load("kavrel/nowhere/p1.txt");
  EXPECT_EQ(classic_conversation().that_text, "Welcome.\n");
  EXPECT_EQ(table(), (std::vector<Entry>{{"botname", "Kavrel", true}}));
  EXPECT_FALSE(path_exists("kavrel/nowhere"));
  EXPECT_EQ(read_file(kErrors), "Error opening varfile\n");
}

TEST_F(Predicates, NeitherVariableNorDataFileOpens) {
  predicate_set(classic_conversation(), "mood", "ok");
  classic_conversation().that_text = "earlier reply";
  variables_load("kavrel/vars/p1.txt");  // there is no data file either
  // The reply is cleared but the predicates stay, unlike a load of an unreadable file, which
  // leaves both as they were.
  EXPECT_EQ(classic_conversation().that_text, "");
  EXPECT_EQ(table(), (std::vector<Entry>{{"mood", "ok"}}));
  EXPECT_EQ(folder_entries("kavrel/vars"), (std::vector<std::string>{".keep"}));
  EXPECT_EQ(read_file(kErrors), "Error opening datafile\n");
  // The table still holds an earlier conversation's predicates: they never
  // reach this conversation's file.
  variables_save("kavrel/vars/p1.txt");
  // The failed load marked this path, so the save is refused and mood=ok does not end up in a file
  // for p1.
  EXPECT_EQ(folder_entries("kavrel/vars"), (std::vector<std::string>{".keep"}));
  EXPECT_EQ(read_file(kErrors),
            "Error opening datafile\nError saving varfile kavrel/vars/p1.txt: refused until it loads\n");
}

// --- a variable file that exists but cannot be read -----------------------------

struct UnreadableCase {
  const char* name;
  // Changes the disk before the load. A condition that lies in the process and not on the disk
  // belongs in `load` instead, and this step is then empty.
  std::function<void(const std::string& path)> spoil;    // makes the file at `path` unreadable
  std::function<void(const std::string& path)> load;     // loads it while it is
  std::function<void(const std::string& path)> restore;  // makes it readable again
  // The end of the error line. For a failed system call it is the C library's text for the error,
  // so it has to match that wording exactly.
  const char* reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class Unreadable : public Predicates, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(Unreadable, VariableFileIsKeptAndNeverSavedOverUntilItLoads) {
  const UnreadableCase& c = GetParam();
  const std::string path = "kavrel/vars/ann.txt";
  const std::string ann = "Ann's last reply.\nname=Ann\nmode=hard\n";
  // The data file is there on purpose: if an unreadable file were treated like a missing one,
  // "Welcome." and mode=easy would appear in the checks below.
  write_file("kavrel/data/default.txt", "Welcome.\nbotname=*Kavrel\nmode=easy\n");
  write_file(path, ann);
  c.spoil(path);
  // The previous player's conversation is still in the table.
  predicate_set(classic_conversation(), "name", "Bob");
  classic_conversation().that_text = "Bob's reply";

  c.load(path);
  // Not seeded, not applied, not saved over; the error file says why.
  EXPECT_EQ(classic_conversation().that_text, "Bob's reply");
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "Bob"}}));
  std::string errors = "Error reading varfile " + path + ": " + c.reason + "\n";
  EXPECT_EQ(read_file(kErrors), errors);

  // A save to that path is refused, also under another name of the same file.
  variables_save(path.c_str());
  // The refusal goes by the file and not by the spelling of its path, while the message repeats
  // the path as the caller wrote it.
  variables_save("kavrel/vars/../vars/ann.txt");
  errors += "Error saving varfile " + path + ": refused until it loads\n";
  errors += "Error saving varfile kavrel/vars/../vars/ann.txt: refused until it loads\n";
  EXPECT_EQ(read_file(kErrors), errors);
  // Other paths save as ever.
  variables_save("kavrel/vars/bob.txt");
  // The refusal covers one file; Bob's conversation can still be kept elsewhere.
  EXPECT_EQ(read_file("kavrel/vars/bob.txt"), "Bob's reply\nname=Bob\n");

  c.restore(path);
  EXPECT_EQ(read_file(path), ann);
  // A load that succeeds lifts the refusal, which the save below relies on. It also drops nothing
  // from the table by itself: name is overwritten because Ann's file names it.
  variables_load(path.c_str());
  EXPECT_EQ(classic_conversation().that_text, "Ann's last reply.\n");
  EXPECT_EQ(table(), (std::vector<Entry>{{"name", "Ann"}, {"mode", "hard"}}));
  predicate_set(classic_conversation(), "mode", "harder");
  variables_save(path.c_str());
  EXPECT_EQ(read_file(path), "Ann's last reply.\n\nname=Ann\nmode=harder\n");
  // Neither the load nor the save after restoring added a message.
  EXPECT_EQ(read_file(kErrors), errors);
}

// Adapts variables_load, which is called with a C string, to the std::string that the case's steps
// receive.
const auto kLoad = [](const std::string& path) { variables_load(path.c_str()); };
const auto kNothing = [](const std::string&) {};

INSTANTIATE_TEST_SUITE_P(Loads, Unreadable,
                         ::testing::Values(
                             // A directory where the file was: kept, and the file comes back later.
                             UnreadableCase{"Directory",
                                            [](const std::string& path) {
                                              // Moved aside, not deleted, so the original bytes
                                              // can come back in the last step. The name must be
                                              // free before a directory can take it.
                                              std::filesystem::rename(path, path + ".away");
                                              std::filesystem::create_directories(path + "/inside");
                                            },
                                            kLoad,
                                            [](const std::string& path) {
                                              // The directory has to go first, since a file cannot
                                              // be renamed onto a directory.
                                              std::filesystem::remove_all(path);
                                              std::filesystem::rename(path + ".away", path);
                                            },
                                            "not a regular file"},
                             UnreadableCase{"NoDescriptorLeft", kNothing,
                                            [](const std::string& path) {
                                              // Lives for this one load. The test can open files
                                              // again afterwards, which it needs for reading the
                                              // error file and for the saves that follow.
                                              test::NoDescriptorLeft limit;
                                              variables_load(path.c_str());
                                            },
                                            kNothing, "Too many open files"}),
                         case_name<UnreadableCase>);

TEST_F(Predicates, AVariableFileWithoutReadPermissionIsKept) {
  // Root ignores permission bits, so the load would succeed and there would be nothing to test.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_file("kavrel/data/default.txt", "Welcome.\nbotname=*Kavrel\n");
  write_file("kavrel/vars/ann.txt", "Hi.\nname=Ann\n");
  std::filesystem::permissions("kavrel/vars/ann.txt", std::filesystem::perms::none);
  variables_load("kavrel/vars/ann.txt");
  variables_save("kavrel/vars/ann.txt");
  // Gives the owner read access back so that the test itself can compare the contents.
  std::filesystem::permissions("kavrel/vars/ann.txt", std::filesystem::perms::owner_read);
  EXPECT_EQ(read_file("kavrel/vars/ann.txt"), "Hi.\nname=Ann\n");
  // Empty although a data file exists: missing permission does not count as a missing file, so
  // nothing is seeded.
  EXPECT_EQ(table(), std::vector<Entry>{});
  EXPECT_EQ(read_file(kErrors),
            "Error reading varfile kavrel/vars/ann.txt: Permission denied\n"
            "Error saving varfile kavrel/vars/ann.txt: refused until it loads\n");
}

TEST_F(Predicates, NoFileIsTouchedWithoutAStart) {
  write_file("kavrel/data/default.txt", "Welcome.\n");
  // With the engine running, the load of q.txt would find no file, seed from the data file and
  // create it. The listing below shows that neither call wrote anything.
  engine_shutdown();
  variables_save("kavrel/vars/p.txt");
  variables_load("kavrel/vars/q.txt");
  EXPECT_EQ(folder_entries("kavrel/vars"), (std::vector<std::string>{".keep"}));
  // Without an engine the result is an empty C string and not a null pointer, so callers may print
  // it unchecked.
  EXPECT_STREQ(last_pattern(), "");
}

TEST_F(Predicates, LastPatternGivesTheMatchedPattern) {
  // last_pattern reads this field of the classic conversation, so the test can set it directly
  // without matching an input.
  classic_conversation().matched_pattern = "HELLO *";
  EXPECT_STREQ(last_pattern(), "HELLO *");
}

}  // namespace
}  // namespace orven
