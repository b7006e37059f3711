// Engine start-up and shutdown: the settings switches, the files opened, the
// index rebuild against what the compile records, the compile on start, and
// what a start (failed or not) and a shutdown leave behind.
#include <gtest/gtest.h>
#include <orven/engine.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compile.h"
#include "engine/classic.h"
#include "engine/predicates.h"
#include "tests/bot_settings.h"
#include "tests/support.h"
#include "tests/worked_example.h"

namespace orven {
namespace {

using test::path_exists;
using test::read_file;
using test::write_file;

constexpr const char* kSettingsPath = "kavrel/data/orven.ini";

// Every file of the bot except the switches, logs and substitution files.
const std::string kBaseSettings = test::bot_settings(
    "kavrel", {{"datafile", "kavrel/data/default.txt"}, {"gossipfile", "kavrel/logs/gossip.txt"}}, "drux.txt");

// One category a few lines long, as an author writes it.
std::string category(const std::string& pattern, const std::string& templ) {
  return "<category>\n<pattern>" + pattern + "</pattern>\n<template>" + templ + "</template>\n</category>\n";
}

// Five categories in this order; their template lines are 15, 16, 17, 16 and
// 21 bytes long, so the template offsets are 0, 15, 31, 48 and 64.
const std::string kFiveCategories = "<orven>\n" + category("HELLO", "Hi.") + category("BYE", "Bye.") +
                                    category("*", "What?") + category("HI", "Hey.") + category("1 2 3", "Numbers.") +
                                    "</orven>\n";

// Sorted: bucket B at 0, bucket H at 13, the other bucket at 39, end at 65.
const std::string kFivePatterns =
    "BYE<tpos=15>\n"
    "HELLO<tpos=0>\n"
    "HI<tpos=48>\n"
    "*<tpos=31>\n"
    "1 2 3<tpos=64>\n";
const std::string kFiveTemplates =
    "Hi.</template>\n"
    "Bye.</template>\n"
    "What?</template>\n"
    "Hey.</template>\n"
    "Numbers.</template>\n"
    "<end of file>\n";
const std::string kCompileOutput = std::string(test::kLoading) + "Adding kavrel/kb/x.orv...Added.\n" + test::kSorting;

// Entries A to Z, then "[" (every other first character).
BucketIndex index_of(std::initializer_list<FilePos> entries) {
  BucketIndex index{};
  std::size_t k = 0;
  for (FilePos e : entries) index.at(k++) = e;
  EXPECT_EQ(k, index.size()) << "an expected index lists all 27 entries";
  return index;
}

//                                      A  B  C   D   E   F   G   H   I   J   K   L   M   N   O   P   Q   R   S   T   U
//                                      V   W   X   Y   Z   [
const BucketIndex kFiveCompiled = index_of(
    {0, 0, 13, 13, 13, 13, 13, 13, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39, 39});
const BucketIndex kFiveRebuiltFresh =
    index_of({0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 39});

using ::orven::test::case_name;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Each test runs as in a process that has not started the engine before.
class EngineStart : public test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    classic_carried().bucket_index = {};
    classic_carried().logging_enabled = false;
    classic_carried().error_logging_enabled = false;
    write_file("kavrel/logs/.keep", "");
  }
  void TearDown() override {
    engine_shutdown();
    ScratchDir::TearDown();
  }

  // The bot with its knowledge base at kavrel/kb/x.orv, listed with its prefix.
  static void write_bot(const std::string& extra_settings, const std::string& source = kFiveCategories) {
    write_file(kSettingsPath, kBaseSettings + extra_settings);
    write_file("kavrel/data/drux.txt", "kavrel/kb/x.orv\n");
    write_file("kavrel/kb/x.orv", source);
  }

  // engine_init, returning its result and what it printed.
  static std::pair<int, std::string> start(const char* settings = kSettingsPath) {
    ::testing::internal::CaptureStdout();
    int result = engine_init(settings);
    return {result, ::testing::internal::GetCapturedStdout()};
  }
};

// --- compile on start and the index -----------------------------------------

TEST_F(EngineStart, CompilesMissingFilesFromSourcesInsideTheBotFolder) {
  write_bot("");
  ASSERT_FALSE(path_exists("kb/x.orv"));  // nothing beside the bot folder
  auto [result, printed] = start();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, kCompileOutput);
  EXPECT_EQ(read_file("kavrel/data/patterns.txt"), kFivePatterns);
  EXPECT_EQ(read_file("kavrel/data/templates.txt"), kFiveTemplates);
  EXPECT_FALSE(path_exists("kavrel/data/unsorted.txt"));
  EXPECT_EQ(classic_carried().bucket_index, kFiveCompiled);
  EXPECT_TRUE((classic_bot() != nullptr));
}

// One compiled file missing: both are written anew, the other one's old
// content lost.
class OneCompiledFileMissing : public EngineStart, public ::testing::WithParamInterface<const char*> {};

TEST_P(OneCompiledFileMissing, RewritesBoth) {
  write_bot("");
  write_file(GetParam(), "OLD<tpos=0>\nOld.</template>\n");
  auto [result, printed] = start();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, kCompileOutput);
  EXPECT_EQ(read_file("kavrel/data/patterns.txt"), kFivePatterns);
  EXPECT_EQ(read_file("kavrel/data/templates.txt"), kFiveTemplates);
  EXPECT_EQ(classic_carried().bucket_index, kFiveCompiled);
}

INSTANTIATE_TEST_SUITE_P(EitherFile, OneCompiledFileMissing,
                         ::testing::Values("kavrel/data/patterns.txt", "kavrel/data/templates.txt"));

TEST_F(EngineStart, BothCompiledFilesPresentPrintsNothingAndRebuildsTheIndex) {
  write_bot("");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  write_file("kavrel/data/templates.txt", kFiveTemplates);
  write_file("kavrel/kb/x.orv", "<orven>\n<orven>\n");  // would fail, were it compiled
  auto [result, printed] = start();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(read_file("kavrel/data/patterns.txt"), kFivePatterns);
  // The letters with lines agree with the compile; the others keep 0.
  EXPECT_EQ(classic_carried().bucket_index, kFiveRebuiltFresh);
}

TEST_F(EngineStart, RebuildAgreesWithTheCompileForLettersWithLines) {
  write_bot("");
  ASSERT_EQ(start().first, 0);
  ASSERT_EQ(classic_carried().bucket_index, kFiveCompiled);
  engine_shutdown();

  // A second start in the process: the rebuild writes B, H and "[" with the
  // values the compile recorded and leaves the rest as the compile left them.
  auto [result, printed] = start();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(classic_carried().bucket_index, kFiveCompiled);

  // Entries the rebuild does not write keep whatever they held.
  engine_shutdown();
  classic_carried().bucket_index.fill(999);
  ASSERT_EQ(start().first, 0);
  EXPECT_EQ(classic_carried().bucket_index,
            index_of({999, 0,   999, 999, 999, 999, 999, 13,  999, 999, 999, 999, 999, 999,
                      999, 999, 999, 999, 999, 999, 999, 999, 999, 999, 999, 999, 39}));
}

TEST_F(EngineStart, RebuildMatchesTheCompileForEveryCharacterWithLines) {
  // Lines for most letters, several to a letter, the other bucket last; no
  // lines for C, Q, R and Z.
  const std::string with_lines = "ABDEFGHIJKLMNOPSTUVWXY";
  std::string source = "<orven>\n";
  for (int round = 0; round < 3; ++round) {
    for (char c : with_lines) source += category(std::string(1, c) + " WORD " + std::to_string(round), "T.");
    source += category("*", "Other.") + category("123", "Digits.");
  }
  write_bot("", source + "</orven>\n");
  ASSERT_EQ(start().first, 0);
  const BucketIndex compiled = classic_carried().bucket_index;
  engine_shutdown();
  classic_carried().bucket_index = {};  // as in a new process
  ASSERT_EQ(start().first, 0);
  for (int k = 0; k < kBucketCount; ++k) {
    char c = static_cast<char>(k == kOtherBucket ? '[' : 'A' + k);
    bool has_lines = c == '[' || with_lines.find(c) != std::string::npos;
    EXPECT_EQ(classic_carried().bucket_index.at(static_cast<std::size_t>(k)),
              has_lines ? compiled.at(static_cast<std::size_t>(k)) : 0)
        << "entry " << c;
  }
  // Where a letter has no lines the compile recorded the next bucket's start.
  EXPECT_EQ(compiled[bucket_of('C')], compiled[bucket_of('D')]);
  EXPECT_EQ(compiled[bucket_of('Q')], compiled[bucket_of('S')]);
  EXPECT_EQ(compiled[bucket_of('Z')], compiled[kOtherBucket]);
  EXPECT_NE(compiled[bucket_of('Q')], 0);
}

TEST_F(EngineStart, OtherBucketWithoutLinesIsEndOfFileAfterACompileButKeptByTheRebuild) {
  write_bot("", "<orven>\n" + category("HELLO", "Hi.") + category("BYE", "Bye.") + "</orven>\n");
  ASSERT_EQ(start().first, 0);
  ASSERT_EQ(read_file("kavrel/data/patterns.txt"), "BYE<tpos=15>\nHELLO<tpos=0>\n");
  //                                   A  B  C   D   E   F   G   H   I ... Z, [ at the end of the file (27)
  EXPECT_EQ(classic_carried().bucket_index, index_of({0,  0,  13, 13, 13, 13, 13, 13, 27, 27, 27, 27, 27, 27,
                                                      27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27, 27}));
  engine_shutdown();
  classic_carried().bucket_index = {};  // as in a new process
  ASSERT_EQ(start().first, 0);
  EXPECT_EQ(classic_carried().bucket_index,
            index_of({0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

struct RebuildCase {
  const char* name;
  std::string patterns;                           // the pattern file as found at start
  std::vector<std::pair<char, FilePos>> written;  // entries the rebuild sets; the others stay 0
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.name; }

class IndexRebuild : public EngineStart, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(IndexRebuild, TakesTheFirstLineOfTheLastRunOfEachCharacter) {
  write_bot("");
  write_file("kavrel/data/patterns.txt", GetParam().patterns);
  write_file("kavrel/data/templates.txt", "T.</template>\n");
  auto [result, printed] = start();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(printed, "");
  BucketIndex expected{};
  for (auto [c, pos] : GetParam().written) expected.at(static_cast<std::size_t>(bucket_of(c))) = pos;
  EXPECT_EQ(classic_carried().bucket_index, expected);
}

INSTANTIATE_TEST_SUITE_P(
    PatternFiles, IndexRebuild,
    ::testing::Values(
        // Lines of 11 bytes each: "1" at 0, "B" at 11, "*" at 22 and 33.
        RebuildCase{"UnsortedOtherLinesTakeTheFirstStarLine",
                    "1X<tpos=0>\nBY<tpos=0>\n*<tpos=0>\n*Z<tpos=0>\n",
                    {{'B', 11}, {'[', 22}}},
        RebuildCase{
            "SplitRunKeepsTheLaterRun", "A1<tpos=0>\nB1<tpos=0>\nA2<tpos=0>\nA3<tpos=0>\n", {{'A', 22}, {'B', 11}}},
        // Bytes from 128 up and lower-case letters go to the other bucket.
        RebuildCase{"HighBytesAndLowerCaseAreOther", "\xE9T<tpos=0>\nbe<tpos=0>\nZ<tpos=0>\n", {{'Z', 22}, {'[', 0}}},
        RebuildCase{"EmptyPatternFileWritesNothing", "", {}},
        RebuildCase{"LastLineWithoutLineEnd", "A<tpos=0>\nQ<tpos=0>", {{'A', 0}, {'Q', 10}}}),
    case_name<RebuildCase>);

TEST_F(EngineStart, FailingSourceFailsTheStartAndLeavesNoCompiledFiles) {
  write_bot("", "<orven>\n" + category("HELLO", "Hi.") + "<orven>\n</orven>\n");
  classic_carried().bucket_index.fill(5);
  std::size_t before = open_descriptors();
  auto [result, printed] = start();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(printed, std::string(test::kLoading) + "Adding kavrel/kb/x.orv...");
  EXPECT_FALSE(path_exists("kavrel/data/patterns.txt"));
  EXPECT_FALSE(path_exists("kavrel/data/templates.txt"));
  EXPECT_FALSE(path_exists("kavrel/data/unsorted.txt"));
  EXPECT_FALSE((classic_bot() != nullptr));
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(classic_carried().bucket_index,
            index_of({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));

  // Fixed, the next start compiles again.
  write_file("kavrel/kb/x.orv", kFiveCategories);
  auto [again, printed_again] = start();
  EXPECT_EQ(again, 0);
  EXPECT_EQ(printed_again, kCompileOutput);
  EXPECT_EQ(read_file("kavrel/data/patterns.txt"), kFivePatterns);
}

TEST_F(EngineStart, AFailedCompileAtStartLeavesTheEarlierFilesAsTheyWere) {
  // The template file is missing, so the start compiles; the source fails.
  write_bot("", "<orven>\n" + category("HELLO", "Hi.") + "<orven>\n</orven>\n");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  auto [result, printed] = start();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_file("kavrel/data/patterns.txt"), kFivePatterns);
  EXPECT_FALSE(path_exists("kavrel/data/templates.txt"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("kavrel/data"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"drux.txt", "orven.ini", "patterns.txt"}));
}

TEST_F(EngineStart, CompileWithoutItsFilesFailsTheStart) {
  struct Case {
    const char* name;
    const char* settings;
  };
  for (const Case& c : {
           Case{"NoSourceList", "druxfile = kavrel/data/missing.txt\n"},
           Case{"PatternFileInMissingFolder", "patternfile = kavrel/nowhere/patterns.txt\n"},
           Case{"NoScratchFile", "unsortedfile = kavrel/nowhere/unsorted.txt\n"},
       }) {
    SCOPED_TRACE(c.name);
    write_bot(c.settings);
    std::size_t before = open_descriptors();
    EXPECT_EQ(start().first, 1);
    EXPECT_FALSE((classic_bot() != nullptr));
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(path_exists("kavrel/data/patterns.txt"));
    EXPECT_FALSE(path_exists("kavrel/data/templates.txt"));
  }
}

// --- settings ---------------------------------------------------------------

struct SwitchCase {
  const char* name;
  const char* value;  // as written behind "logging =" and "log_error ="
  bool on;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class Switches : public EngineStart, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, FirstCharacterOfTheValueDecides) {
  const SwitchCase& c = GetParam();
  write_bot(std::string("logfile = kavrel/logs/chat.txt\nerrorfile = kavrel/logs/errors.txt\n") +
            "logging = " + c.value + "\nlog_error = " + c.value + "\n");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  write_file("kavrel/data/templates.txt", kFiveTemplates);
  ASSERT_EQ(start().first, 0);
  EXPECT_EQ(classic_carried().logging_enabled, c.on);
  EXPECT_EQ(classic_carried().error_logging_enabled, c.on);
  // Each log is opened (and so created) only when its switch is on.
  EXPECT_EQ(path_exists("kavrel/logs/chat.txt"), c.on);
  EXPECT_EQ(path_exists("kavrel/logs/errors.txt"), c.on);
  error_log_write("reported\n");
  EXPECT_EQ(read_file("kavrel/logs/errors.txt"), c.on ? "reported\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Values, Switches,
                         ::testing::Values(SwitchCase{"Yes", "yes", true}, SwitchCase{"One", "1", true},
                                           SwitchCase{"UpperY", "Y", true}, SwitchCase{"No", "no", false},
                                           SwitchCase{"Empty", "", false}, SwitchCase{"True", "true", false}),
                         case_name<SwitchCase>);

TEST_F(EngineStart, SwitchesKeepTheirValuesWhenTheSettingsDoNotNameThem) {
  write_bot("logging = yes\nlog_error = 1\nerrorfile = kavrel/logs/errors.txt\n");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  write_file("kavrel/data/templates.txt", kFiveTemplates);
  ASSERT_EQ(start().first, 0);
  engine_shutdown();
  // Both switches stay set through a shutdown and a start that does not name them.
  write_bot("errorfile = kavrel/logs/errors.txt\n");
  ASSERT_EQ(start().first, 0);
  EXPECT_TRUE(classic_carried().logging_enabled);
  EXPECT_TRUE(classic_carried().error_logging_enabled);
  engine_shutdown();
  // A settings file that cannot be opened changes neither.
  EXPECT_EQ(start("kavrel/data/missing.ini").first, 1);
  EXPECT_TRUE(classic_carried().logging_enabled);
  EXPECT_TRUE(classic_carried().error_logging_enabled);
  write_bot("logging = no\n");
  ASSERT_EQ(start().first, 0);
  EXPECT_FALSE(classic_carried().logging_enabled);
  EXPECT_TRUE(classic_carried().error_logging_enabled);
}

TEST_F(EngineStart, KeyNamesCountOnlyBeforeTheEqualsSign) {
  // Both values hold another key's name ("logging", "errorfile"); neither
  // value may set that key.
  write_bot(
      "logging = yes\n"
      "log_error = yes\n"
      "errorfile = kavrel/logs/errors.txt\n"
      "logfile = kavrel/logging/chat.txt\n"
      "gossipfile = kavrel/logs/errorfile.txt\n");
  write_file("kavrel/logging/.keep", "");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  write_file("kavrel/data/templates.txt", kFiveTemplates);
  ASSERT_EQ(start().first, 0);
  EXPECT_TRUE(classic_carried().logging_enabled);
  EXPECT_TRUE(path_exists("kavrel/logging/chat.txt"));
  EXPECT_TRUE(path_exists("kavrel/logs/errorfile.txt"));  // the gossip file
  EXPECT_FALSE(path_exists("kavrel/logs/gossip.txt"));
  error_log_write("to the error file\n");
  EXPECT_EQ(read_file("kavrel/logs/errors.txt"), "to the error file\n");
  EXPECT_EQ(read_file("kavrel/logs/errorfile.txt"), "");
}

TEST_F(EngineStart, MissingSettingsFileFailsTheStart) {
  std::size_t before = open_descriptors();
  EXPECT_EQ(start("kavrel/data/missing.ini"), std::make_pair(1, std::string()));
  EXPECT_EQ(engine_init(nullptr), 1);
  EXPECT_FALSE((classic_bot() != nullptr));
  EXPECT_EQ(open_descriptors(), before);
}

// --- logs, error file, shutdown ---------------------------------------------

TEST_F(EngineStart, LogThatCannotBeOpenedIsReportedAndTheStartGoesOn) {
  write_bot("logging = yes\nlogfile = kavrel/nowhere/chat.txt\nlog_error = yes\nerrorfile = kavrel/logs/errors.txt\n");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  write_file("kavrel/data/templates.txt", kFiveTemplates);
  ASSERT_EQ(start().first, 0);
  EXPECT_TRUE((classic_bot() != nullptr));
  EXPECT_FALSE(classic_bot()->log_file);
  EXPECT_EQ(read_file("kavrel/logs/errors.txt"), "Error opening logfile\n");
}

TEST_F(EngineStart, ErrorFileGetsTextsUnchangedOnlyWhileErrorLoggingIsOn) {
  write_bot("log_error = no\nerrorfile = kavrel/logs/errors.txt\n");
  write_file("kavrel/data/patterns.txt", kFivePatterns);
  write_file("kavrel/data/templates.txt", kFiveTemplates);
  ASSERT_EQ(start().first, 0);
  error_log_write("ignored\n");
  EXPECT_FALSE(path_exists("kavrel/logs/errors.txt"));
  engine_shutdown();

  write_file("kavrel/logs/errors.txt", "earlier\n");
  write_bot("log_error = yes\nerrorfile = kavrel/logs/errors.txt\n");
  ASSERT_EQ(start().first, 0);
  error_log_write("one");
  error_log_write(" two\n");
  error_log_write(nullptr);
  EXPECT_EQ(read_file("kavrel/logs/errors.txt"), "earlier\none two\n");
  engine_shutdown();
  error_log_write("after shutdown\n");
  EXPECT_EQ(read_file("kavrel/logs/errors.txt"), "earlier\none two\n");

  // Error logging on but no error file that opens: nothing, and no failure.
  write_bot("log_error = yes\nerrorfile = kavrel/nowhere/errors.txt\n");
  ASSERT_EQ(start().first, 0);
  error_log_write("lost\n");
  EXPECT_FALSE(path_exists("kavrel/nowhere"));
}

TEST_F(EngineStart, ShutdownClosesEveryFileAndEmptiesTheBuffers) {
  write_bot(
      "logging = yes\nlogfile = kavrel/logs/chat.txt\n"
      "log_error = yes\nerrorfile = kavrel/logs/errors.txt\n"
      "personfile = kavrel/data/person.txt\nperson2file = kavrel/data/person2.txt\n"
      "personffile = kavrel/data/personf.txt\nsubstitutefile = kavrel/data/substitute.txt\n");
  for (const char* f :
       {"kavrel/data/person.txt", "kavrel/data/person2.txt", "kavrel/data/personf.txt", "kavrel/data/substitute.txt"})
    write_file(f, "'I' 'you'\n");
  std::size_t before = open_descriptors();
  ASSERT_EQ(start().first, 0);  // compiles, then opens all nine files
  EXPECT_EQ(open_descriptors(), before + 9);
  classic_conversation().that_text = "Hi.\n";
  engine_shutdown();
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_FALSE((classic_bot() != nullptr));
  EXPECT_EQ(classic_conversation().that_text, "");
  EXPECT_EQ(classic_conversation().line_buffer, "");
  EXPECT_TRUE(classic_carried().logging_enabled);  // the switches stay
  engine_shutdown();                               // a second shutdown does no harm
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(EngineStart, SecondStartReleasesThePredicatesOfTheFirst) {
  write_bot("");
  ASSERT_EQ(start().first, 0);
  predicate_set(classic_conversation(), "name", "Bob");
  predicate_set(classic_conversation(), "topic", "*games");
  ASSERT_EQ(classic_conversation().predicate_table.size(), 2u);
  ASSERT_EQ(start().first, 0);  // without a shutdown in between
  EXPECT_TRUE(classic_conversation().predicate_table.empty());
  EXPECT_EQ(predicate_find(classic_conversation().predicate_table, "name"), nullptr);
  // A start that fails empties it as well.
  predicate_set(classic_conversation(), "name", "Bob");
  EXPECT_EQ(start("kavrel/data/missing.ini").first, 1);
  EXPECT_TRUE(classic_conversation().predicate_table.empty());
}

TEST_F(EngineStart, FileExistsNeedsNoStart) {
  write_file("present.txt", "x");
  write_file("empty.txt", "");
  EXPECT_EQ(file_exists("present.txt"), 1);
  EXPECT_EQ(file_exists("empty.txt"), 1);
  EXPECT_EQ(file_exists("absent.txt"), 0);
  EXPECT_EQ(file_exists(""), 0);
  EXPECT_EQ(file_exists(nullptr), 0);
  EXPECT_FALSE((classic_bot() != nullptr));
}

}  // namespace
}  // namespace orven
