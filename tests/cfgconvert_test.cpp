// Tests of the cfgconvert program. Most run the built program on files in a
// scratch folder and compare its output file and messages byte for byte; two
// check the path and line helpers of the library directly.
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cfgconvert/convert.h"
#include "tests/support.h"

namespace {

namespace fs = std::filesystem;
using orven::test::bin_path;
using orven::test::path_exists;
using orven::test::read_file;
using orven::test::RunResult;
using orven::test::write_file;

// The profile of the example bot: 23 pairs of a label line and a value line.
const std::string kProfile =
    "Name\n"
    "Kavrel\n"
    "Model\n"
    "barney\n"
    "Top color\n"
    "160\n"
    "Bottom color\n"
    "40\n"
    "Jump\n"
    "3\n"
    "Accuracy\n"
    "4\n"
    "Aggression\n"
    "2\n"
    "Perception\n"
    "5\n"
    "Reflexes\n"
    "3\n"
    "Crossbow\n"
    "1\n"
    "Crowbar\n"
    "2\n"
    "Egon\n"
    "10\n"
    "Gauss\n"
    "9\n"
    "Glock\n"
    "3\n"
    "Hand grenade\n"
    "4\n"
    "Hornet gun\n"
    "5\n"
    "MP5\n"
    "8\n"
    "Python\n"
    "6\n"
    "RPG\n"
    "7\n"
    "Satchel\n"
    "2\n"
    "Shotgun\n"
    "8\n"
    "Snark\n"
    "1\n"
    "Tripmine\n"
    "0\n";

// The .cfg file that kProfile converts into.
const std::string kConfig =
    "//\n"
    "// Kavrel name, model, and model colors\n"
    "//\n"
    "bot_name                 \"Kavrel\"\n"
    "bot_model                \"barney\"\n"
    "bot_top_color            \"160\"\n"
    "bot_bottom_color         \"40\"\n"
    "//\n"
    "// Kavrel traits\n"
    "//\n"
    "bot_trait_jump           3\n"
    "bot_trait_accuracy       4\n"
    "bot_trait_aggression     2\n"
    "bot_trait_perception     5\n"
    "bot_trait_reflexes       3\n"
    "//\n"
    "// Kavrel weapons preferences\n"
    "//\n"
    "bot_wp_crossbow          1\n"
    "bot_wp_crowbar           2\n"
    "bot_wp_egon              10\n"
    "bot_wp_gauss             9\n"
    "bot_wp_glock             3\n"
    "bot_wp_handgrenade       4\n"
    "bot_wp_hornetgun         5\n"
    "bot_wp_mp5               8\n"
    "bot_wp_python            6\n"
    "bot_wp_rpg               7\n"
    "bot_wp_satchel           2\n"
    "bot_wp_shotgun           8\n"
    "bot_wp_snark             1\n"
    "bot_wp_tripmine          0\n";

// An empty profile: every value is empty.
const std::string kEmptyConfig =
    "//\n"
    "// Kavrel name, model, and model colors\n"
    "//\n"
    "bot_name                 \"\"\n"
    "bot_model                \"\"\n"
    "bot_top_color            \"\"\n"
    "bot_bottom_color         \"\"\n"
    "//\n"
    "// Kavrel traits\n"
    "//\n"
    "bot_trait_jump           \n"
    "bot_trait_accuracy       \n"
    "bot_trait_aggression     \n"
    "bot_trait_perception     \n"
    "bot_trait_reflexes       \n"
    "//\n"
    "// Kavrel weapons preferences\n"
    "//\n"
    "bot_wp_crossbow          \n"
    "bot_wp_crowbar           \n"
    "bot_wp_egon              \n"
    "bot_wp_gauss             \n"
    "bot_wp_glock             \n"
    "bot_wp_handgrenade       \n"
    "bot_wp_hornetgun         \n"
    "bot_wp_mp5               \n"
    "bot_wp_python            \n"
    "bot_wp_rpg               \n"
    "bot_wp_satchel           \n"
    "bot_wp_shotgun           \n"
    "bot_wp_snark             \n"
    "bot_wp_tripmine          \n";

// The first three pairs of kProfile alone: the remaining keys repeat the
// last value read.
const std::string kThreePairsConfig =
    "//\n"
    "// Kavrel name, model, and model colors\n"
    "//\n"
    "bot_name                 \"Kavrel\"\n"
    "bot_model                \"barney\"\n"
    "bot_top_color            \"160\"\n"
    "bot_bottom_color         \"160\"\n"
    "//\n"
    "// Kavrel traits\n"
    "//\n"
    "bot_trait_jump           160\n"
    "bot_trait_accuracy       160\n"
    "bot_trait_aggression     160\n"
    "bot_trait_perception     160\n"
    "bot_trait_reflexes       160\n"
    "//\n"
    "// Kavrel weapons preferences\n"
    "//\n"
    "bot_wp_crossbow          160\n"
    "bot_wp_crowbar           160\n"
    "bot_wp_egon              160\n"
    "bot_wp_gauss             160\n"
    "bot_wp_glock             160\n"
    "bot_wp_handgrenade       160\n"
    "bot_wp_hornetgun         160\n"
    "bot_wp_mp5               160\n"
    "bot_wp_python            160\n"
    "bot_wp_rpg               160\n"
    "bot_wp_satchel           160\n"
    "bot_wp_shotgun           160\n"
    "bot_wp_snark             160\n"
    "bot_wp_tripmine          160\n";

// kProfile cut after the label of the fourth pair: that label is the last
// line read, so the remaining keys take it.
const std::string kCutInsidePairConfig =
    "//\n"
    "// Kavrel name, model, and model colors\n"
    "//\n"
    "bot_name                 \"Kavrel\"\n"
    "bot_model                \"barney\"\n"
    "bot_top_color            \"160\"\n"
    "bot_bottom_color         \"Bottom color\"\n"
    "//\n"
    "// Kavrel traits\n"
    "//\n"
    "bot_trait_jump           Bottom color\n"
    "bot_trait_accuracy       Bottom color\n"
    "bot_trait_aggression     Bottom color\n"
    "bot_trait_perception     Bottom color\n"
    "bot_trait_reflexes       Bottom color\n"
    "//\n"
    "// Kavrel weapons preferences\n"
    "//\n"
    "bot_wp_crossbow          Bottom color\n"
    "bot_wp_crowbar           Bottom color\n"
    "bot_wp_egon              Bottom color\n"
    "bot_wp_gauss             Bottom color\n"
    "bot_wp_glock             Bottom color\n"
    "bot_wp_handgrenade       Bottom color\n"
    "bot_wp_hornetgun         Bottom color\n"
    "bot_wp_mp5               Bottom color\n"
    "bot_wp_python            Bottom color\n"
    "bot_wp_rpg               Bottom color\n"
    "bot_wp_satchel           Bottom color\n"
    "bot_wp_shotgun           Bottom color\n"
    "bot_wp_snark             Bottom color\n"
    "bot_wp_tripmine          Bottom color\n";

// Tests compare standard output as a whole, so the line feeds at both ends count. When the path
// then given cannot be opened, the not-found message follows straight after this text.
const std::string kPrompt = "\nEnter the input file name: \n";

// `text` with its line number `index` (from 0) replaced by `line`.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  // The line asked for must exist and end in a line feed. Otherwise find gives npos: in the loop
  // npos + 1 wraps to 0 and counting starts again from the top, and in the last substr npos throws
  // std::out_of_range.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  // The tail begins at the old line's own line feed, so `line` is passed without one. With
  // "a\nb\nc\n" and index 1, start is 2 and the tail starts at 3, which gives "a\n" + line +
  // "\nc\n".
  return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

// Puts a carriage return before each line feed without looking at what is already there, so the
// text passed in should have plain line feeds; "\r\n" would become "\r\r\n".
std::string with_windows_line_ends(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

// Line numbers (from 0) of place `place` (from 1) in a profile and in a .cfg
// file; each of the three groups of the .cfg starts with three comment lines.
std::size_t profile_value_line(int place) { return static_cast<std::size_t>(2 * place - 1); }
std::size_t config_line(int place) { return static_cast<std::size_t>(place + (place <= 4 ? 2 : place <= 9 ? 5 : 8)); }

// Suite names start with the program's name, so that `ctest -R cfgconvert`
// selects all of them.
class cfgconvert_program : public orven::test::ScratchDir {
 protected:
  // Gives the program no answer on standard input, so it suits runs that name an input path. The
  // tests use the same relative names here and in write_file, so both have to resolve them against
  // `dir`.
  RunResult convert(const std::vector<std::string>& args) {
    return orven::test::run_program(bin_path("cfgconvert"), args, dir);
  }
  // Passes the address of `answer` even when it is empty. An empty answer therefore means a prompt
  // that meets end of input at once, which is a different run from convert().
  RunResult convert_answering(const std::vector<std::string>& args, const std::string& answer) {
    return orven::test::run_program(bin_path("cfgconvert"), args, dir, &answer);
  }
};

using ::orven::test::case_name;

// Shows a case by its name in test listings and failure reports.
template <typename Case>
void print_case(const Case& c, std::ostream* os) {
  *os << c.name;
}

TEST_F(cfgconvert_program, ConvertsTheProfileByteForByte) {
  write_file("kavrel.txt", kProfile);
  RunResult result = convert({"kavrel.txt", "kavrel.cfg"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // One comparison of the whole file covers the key order, the padding of the key column, the
  // quotes around the first four values and the final line feed.
  EXPECT_EQ(read_file("kavrel.cfg"), kConfig);
  // The input must come through the conversion unchanged.
  EXPECT_EQ(read_file("kavrel.txt"), kProfile);
}

TEST_F(cfgconvert_program, WindowsLineEndsReadLikeUnixOnes) {
  // Each profile line now ends in "\r\n" while the expected file has no carriage return, so one
  // left on a value would show, for instance just before a closing quote.
  write_file("kavrel.txt", with_windows_line_ends(kProfile));
  RunResult result = convert({"kavrel.txt", "kavrel.cfg"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file("kavrel.cfg"), kConfig);
}

TEST_F(cfgconvert_program, ReplacesAnExistingOutputFile) {
  write_file("kavrel.txt", kProfile);
  // The old file is more than twice as long as the new one, so output written over it without
  // truncating would leave a visible tail.
  write_file("kavrel.cfg", kConfig + kConfig + "old text that must go\n");
  RunResult result = convert({"kavrel.txt", "kavrel.cfg"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(read_file("kavrel.cfg"), kConfig);
}

TEST_F(cfgconvert_program, IgnoresArgumentsAfterTheOutputPath) {
  write_file("kavrel.txt", kProfile);
  RunResult result = convert({"kavrel.txt", "kavrel.cfg", "extra.cfg", "more"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file("kavrel.cfg"), kConfig);
  // The third argument looks like an output path on purpose: it must be neither written to nor
  // created.
  EXPECT_FALSE(path_exists("extra.cfg"));
}

// Long lines are read whole: a label or a value far longer than any fixed
// buffer keeps its pair together, and every later line keeps its place.
TEST_F(cfgconvert_program, LongLinesDoNotShiftLaterLines) {
  // This replaces a label, not a value. Labels are never copied to the output, so its length could
  // only do harm by splitting the line and moving the later pairs out of step.
  const std::string long_label(1000, 'L');
  const std::string long_name(1000, 'x');
  const std::string long_jump(700, '7');
  std::string profile = replace_line(kProfile, 0, long_label);
  profile = replace_line(profile, profile_value_line(1), long_name);
  profile = replace_line(profile, profile_value_line(5), long_jump);
  write_file("kavrel.txt", profile);

  RunResult result = convert({"kavrel.txt", "kavrel.cfg"});
  EXPECT_EQ(result.exit_status, 0);
  std::string expected = replace_line(kConfig, 3, "bot_name                 \"" + long_name + "\"");
  expected = replace_line(expected, 10, "bot_trait_jump           " + long_jump);
  EXPECT_EQ(read_file("kavrel.cfg"), expected);
}

// Output is written to a device that is always full.
TEST_F(cfgconvert_program, FailedWriteIsReported) {
  // GTEST_SKIP returns from the test, so nothing below runs on a system without the device.
  if (!path_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  write_file("kavrel.txt", kProfile);
  // Opening /dev/full succeeds and writing to it fails for want of space. With buffered output
  // such a failure may come to light only at a flush or at the close, so those results matter as
  // well.
  RunResult result = convert({"kavrel.txt", "/dev/full"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "");
  // A failed write is reported on standard error, whereas a path that cannot be opened is reported
  // on standard output, as OpenFailureTest expects.
  EXPECT_EQ(result.err, "cfgconvert: could not write /dev/full\n");
}

// ---- Asking for the input path ----

struct PromptCase {
  std::string name;
  std::string answer;  // what standard input holds
};
// gtest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of its case
// type. Each case type needs its own overload, because print_case has a name gtest does not look
// for; without one, gtest falls back to dumping the object's bytes.
void PrintTo(const PromptCase& c, std::ostream* os) { print_case(c, os); }

// Joins the scratch folder and the convert helpers with gtest's parameter. gtest builds a new
// fixture object for each case, so SetUp runs again and no case sees another's files.
class PromptTest : public cfgconvert_program, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptTest, ReadsTheInputPathFromStandardInput) {
  write_file("kavrel.txt", kProfile);
  // With no arguments the input path comes from the answer and the output path is derived from it,
  // so "kavrel.txt" has to lead to kavrel.cfg.
  RunResult result = convert_answering({}, GetParam().answer);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, kPrompt);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file("kavrel.cfg"), kConfig);
}

// The first three cases differ only in how the line ends, and a carriage return kept in the path
// would make the file unfindable. The last shows that a second line is not read as an output path.
// gtest makes test names from the last argument, and accepts only letters, digits and underscores
// in them, without duplicates.
INSTANTIATE_TEST_SUITE_P(cfgconvert, PromptTest,
                         ::testing::Values(PromptCase{"LineFeed", "kavrel.txt\n"},
                                           PromptCase{"CarriageReturnLineFeed", "kavrel.txt\r\n"},
                                           PromptCase{"NoLineEnd", "kavrel.txt"},
                                           PromptCase{"OnlyTheFirstLine", "kavrel.txt\nother.txt\n"}),
                         case_name<PromptCase>);

// ---- Files that cannot be opened ----

struct OpenFailureCase {
  std::string name;
  std::vector<std::string> folders;  // created before the run
  std::vector<std::string> args;
  const char* answer;  // standard input, or null for none
  std::string out;     // the whole of standard output
  std::string absent;  // a path that must not exist afterwards ("" for none)
};
void PrintTo(const OpenFailureCase& c, std::ostream* os) { print_case(c, os); }

class OpenFailureTest : public cfgconvert_program, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, ReportsThePathAndFails) {
  const OpenFailureCase& c = GetParam();
  write_file("kavrel.txt", kProfile);
  // Runs after the input is written, so a case can put a folder where the program expects a file,
  // as OutputIsAFolder does with kavrel.cfg.
  for (const std::string& folder : c.folders) fs::create_directories(folder);
  // The choice depends on the pointer, not on the text: EndOfInputAtPrompt has the answer "" and
  // still goes through convert_answering, while nullptr means a run without an answer.
  RunResult result = c.answer ? convert_answering(c.args, c.answer) : convert(c.args);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, c.out);
  // These messages belong to standard output, which the line above compares in full; standard
  // error has to stay empty.
  EXPECT_EQ(result.err, "");
  // OutputIsAFolder leaves `absent` empty because its output path exists from the start, as a
  // folder.
  if (!c.absent.empty()) {
    EXPECT_FALSE(path_exists(c.absent)) << c.absent;
  }
  // Cases that fail on the output have already found the input, so this also shows that giving up
  // late does not touch it.
  EXPECT_EQ(read_file("kavrel.txt"), kProfile);
}

// MissingInputWithOutputPath shows that no output is created before the input is known to open. At
// end of input the path is empty, hence the two blanks in "File  not found" and the derived name
// ".cfg". On Linux, fopen can open a folder for reading and only the reads fail, so InputIsAFolder
// asks for more than a check of fopen's result. OutputInMissingFolder expects the folder not to be
// made.
INSTANTIATE_TEST_SUITE_P(
    cfgconvert, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"MissingInput", {}, {"missing.txt"}, nullptr, "File missing.txt not found\n", "missing.cfg"},
        OpenFailureCase{"MissingInputWithOutputPath",
                        {},
                        {"missing.txt", "out.cfg"},
                        nullptr,
                        "File missing.txt not found\n",
                        "out.cfg"},
        OpenFailureCase{
            "MissingInputAtPrompt", {}, {}, "missing.txt\n", kPrompt + "File missing.txt not found\n", "missing.cfg"},
        OpenFailureCase{"EndOfInputAtPrompt", {}, {}, "", kPrompt + "File  not found\n", ".cfg"},
        OpenFailureCase{
            "InputIsAFolder", {"folder.d"}, {"folder.d"}, nullptr, "File folder.d not found\n", "folder.cfg"},
        OpenFailureCase{"OutputInMissingFolder",
                        {},
                        {"kavrel.txt", "nowhere/kavrel.cfg"},
                        nullptr,
                        "File nowhere/kavrel.cfg not found\n",
                        "nowhere"},
        OpenFailureCase{"OutputIsAFolder",
                        {"kavrel.cfg"},
                        {"kavrel.txt", "kavrel.cfg"},
                        nullptr,
                        "File kavrel.cfg not found\n",
                        ""}),
    case_name<OpenFailureCase>);

// ---- An output path that names the input file ----

struct SameFileCase {
  std::string name;
  std::vector<std::string> args;
  const char* answer;  // standard input, or null for none
  std::string out;     // the whole of standard output
  std::string output;  // the output path as the message names it
};
// Same overload as for the other case types, needed again because SameFileCase is a type of its
// own.
void PrintTo(const SameFileCase& c, std::ostream* os) { print_case(c, os); }

class SameFileTest : public cfgconvert_program, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, RefusesAndLeavesTheInputAlone) {
  const SameFileCase& c = GetParam();
  // The profile is stored under a .cfg name so that the derived output path is the input itself:
  // replacing ".cfg" by ".cfg" changes nothing.
  write_file("kavrel.cfg", kProfile);
  // "./sub/../kavrel.cfg" resolves on POSIX systems only if sub exists, since the path is walked
  // through it.
  fs::create_directories("sub");
  // The target is stored as text and looked up from the link's own folder, so the bare name
  // reaches the profile beside it.
  fs::create_symlink("kavrel.cfg", "link.cfg");
  // A hard link is a second name of equal standing, with no target to follow. Comparing resolved
  // paths would miss it; the files themselves have to be compared.
  fs::create_hard_link("kavrel.cfg", "hard.cfg");

  RunResult result = c.answer ? convert_answering(c.args, c.answer) : convert(c.args);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, c.out);
  // The message repeats the output path as it was given or derived, not a resolved form:
  // "link.cfg" stays "link.cfg".
  EXPECT_EQ(result.err, "cfgconvert: output file " + c.output + " is the input file\n");
  // Opening a file for writing normally empties it, so the refusal has to come before the output
  // is opened. Comparing the content catches a refusal that comes too late.
  EXPECT_EQ(read_file("kavrel.cfg"), kProfile);
}

// The first two cases give no output path and clash through the derived one, with the input named
// as an argument and at the prompt. The others name both paths. SymlinkAsInput turns the link
// round, so the input has to be resolved as well as the output.
INSTANTIATE_TEST_SUITE_P(
    cfgconvert, SameFileTest,
    ::testing::Values(SameFileCase{"DerivedPath", {"kavrel.cfg"}, nullptr, "", "kavrel.cfg"},
                      SameFileCase{"DerivedPathAtPrompt", {}, "kavrel.cfg\n", kPrompt, "kavrel.cfg"},
                      SameFileCase{"SameSpelling", {"kavrel.cfg", "kavrel.cfg"}, nullptr, "", "kavrel.cfg"},
                      SameFileCase{
                          "OtherSpelling", {"kavrel.cfg", "./sub/../kavrel.cfg"}, nullptr, "", "./sub/../kavrel.cfg"},
                      SameFileCase{"SymlinkAsOutput", {"kavrel.cfg", "link.cfg"}, nullptr, "", "link.cfg"},
                      SameFileCase{"SymlinkAsInput", {"link.cfg", "kavrel.cfg"}, nullptr, "", "kavrel.cfg"},
                      SameFileCase{"HardLink", {"kavrel.cfg", "hard.cfg"}, nullptr, "", "hard.cfg"}),
    case_name<SameFileCase>);

// ---- Profiles that end early ----

struct ShortInputCase {
  std::string name;
  std::string profile;
  std::string config;
};
void PrintTo(const ShortInputCase& c, std::ostream* os) { print_case(c, os); }

class ShortInputTest : public cfgconvert_program, public ::testing::WithParamInterface<ShortInputCase> {};

TEST_P(ShortInputTest, RunsToTheEnd) {
  write_file("kavrel.txt", GetParam().profile);
  RunResult result = convert({"kavrel.txt", "kavrel.cfg"});
  // A profile that ends early is not an error: the run succeeds, prints nothing and still writes
  // all 23 keys.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file("kavrel.cfg"), GetParam().config);
}

// The expected files follow from read_line leaving its line alone at end of input. After three
// pairs the last line read is "160", so places 4 to 23 get 160; after the label "Bottom color"
// they get that label; from an empty profile nothing was ever read, so the values are empty. Each
// cut is tried with and without a final line feed, and both must give the same file.
INSTANTIATE_TEST_SUITE_P(
    cfgconvert, ShortInputTest,
    ::testing::Values(
        ShortInputCase{"Empty", "", kEmptyConfig},
        ShortInputCase{"ThreePairs", "Name\nKavrel\nModel\nbarney\nTop color\n160\n", kThreePairsConfig},
        ShortInputCase{"ThreePairsNoFinalLineEnd", "Name\nKavrel\nModel\nbarney\nTop color\n160", kThreePairsConfig},
        ShortInputCase{"EndsInsideAPair", "Name\nKavrel\nModel\nbarney\nTop color\n160\nBottom color\n",
                       kCutInsidePairConfig},
        ShortInputCase{"EndsInsideAPairNoLineEnd", "Name\nKavrel\nModel\nbarney\nTop color\n160\nBottom color",
                       kCutInsidePairConfig}),
    case_name<ShortInputCase>);

// ---- Values taken as they stand ----

struct ValueCase {
  std::string name;
  int place;               // 1 to 23
  std::string value_line;  // the value line of the profile, without its line feed
  std::string key_line;    // the line the .cfg must hold for it, without its line feed
};
void PrintTo(const ValueCase& c, std::ostream* os) { print_case(c, os); }

class ValueTest : public cfgconvert_program, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, WritesTheKeyLine) {
  const ValueCase& c = GetParam();
  // replace_line keeps the old line feed, so a value_line that ends in "\r" makes a Windows line
  // end in the profile.
  write_file("kavrel.txt", replace_line(kProfile, profile_value_line(c.place), c.value_line));
  RunResult result = convert({"kavrel.txt", "kavrel.cfg"});
  EXPECT_EQ(result.exit_status, 0);
  // Only one line of kConfig is replaced, so the test also fails if an odd value disturbs any
  // other key.
  EXPECT_EQ(read_file("kavrel.cfg"), replace_line(kConfig, config_line(c.place), c.key_line));
}

// Places 1 to 4 are written in quotes and the rest bare; quotes inside a value are not escaped.
// Carriage returns go in two steps: one before the line feed belongs to the line end, then the
// value is cut at the last one left. So "bar\rney\r" becomes "bar\rney" and then "bar", "9\r\r"
// becomes "9", and "1\r0\r5" keeps its first carriage return as "1\r0". The percent signs would
// come out changed if a value were used as a format string.
INSTANTIATE_TEST_SUITE_P(
    cfgconvert, ValueTest,
    ::testing::Values(
        ValueCase{"QuotesInAQuotedValue", 1, "Kav \"the bot\" rel", "bot_name                 \"Kav \"the bot\" rel\""},
        ValueCase{"QuotesInABareValue", 5, "\"3\"", "bot_trait_jump           \"3\""},
        ValueCase{"BlanksAndTabsKept", 2, "  bar\tney  ", "bot_model                \"  bar\tney  \""},
        ValueCase{"EmptyQuotedValue", 4, "", "bot_bottom_color         \"\""},
        ValueCase{"EmptyBareValue", 23, "", "bot_wp_tripmine          "},
        ValueCase{"LongQuotedValue", 3, std::string(1000, 'c'),
                  "bot_top_color            \"" + std::string(1000, 'c') + "\""},
        ValueCase{"LongBareValue", 10, std::string(1000, '9'), "bot_wp_crossbow          " + std::string(1000, '9')},
        ValueCase{"CarriageReturnInTheMiddle", 2, "bar\rney", "bot_model                \"bar\""},
        ValueCase{"CarriageReturnInTheMiddleAndWindowsLineEnd", 2, "bar\rney\r", "bot_model                \"bar\""},
        ValueCase{"CutAtTheLastCarriageReturn", 12, "1\r0\r5", "bot_wp_egon              1\r0"},
        ValueCase{"LoneCarriageReturnBeforeWindowsLineEnd", 13, "9\r\r", "bot_wp_gauss             9"},
        ValueCase{"KeyFormatCharactersKept", 17, "%s %d \\n", "bot_wp_mp5               %s %d \\n"}),
    case_name<ValueCase>);

// ---- The output path when none is given ----

TEST(cfgconvert, DeriveOutputPathReplacesFromTheLastDotOrAppends) {
  struct Case {
    std::string input;
    std::string output;
  };
  // The last dot is looked for in the whole path, not just in the file name. Two results matter
  // elsewhere: "kavrel.cfg" maps to itself, which SameFileTest must see refused, and "" gives
  // ".cfg", the name EndOfInputAtPrompt checks for.
  const std::vector<Case> cases = {
      {"kavrel.txt", "kavrel.cfg"},
      {"kavrel.profile.txt", "kavrel.profile.cfg"},
      {"kavrel.", "kavrel.cfg"},
      {"kavrel.cfg", "kavrel.cfg"},
      {"bots.d/kavrel.txt", "bots.d/kavrel.cfg"},
      {"bots.d/kavrel", "bots.cfg"},  // the last '.' counts even in a folder name
      {"./kavrel", ".cfg"},           // so does the '.' of "./"
      {"kavrel", "kavrel.cfg"},
      {"bots/kavrel", "bots/kavrel.cfg"},
      {"", ".cfg"},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, and the added text tells which input failed.
    EXPECT_EQ(cfgconvert::derive_output_path(c.input), c.output) << "input path: " << c.input;
  }
}

struct DerivedPathCase {
  std::string name;
  std::string input;
  std::string output;
};
void PrintTo(const DerivedPathCase& c, std::ostream* os) { print_case(c, os); }

class DerivedPathTest : public cfgconvert_program, public ::testing::WithParamInterface<DerivedPathCase> {};

TEST_P(DerivedPathTest, WritesToTheDerivedPath) {
  const DerivedPathCase& c = GetParam();
  // Some inputs lie in bots.d or bots, which nothing here creates beforehand, so this relies on
  // write_file making the folders.
  write_file(c.input, kProfile);
  RunResult result = convert({c.input});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(c.output), kConfig);
  EXPECT_EQ(read_file(c.input), kProfile);
}

// Runs the built program on paths like those tried on derive_output_path above. For
// "bots.d/kavrel" the output lands beside the folder as bots.cfg, not inside it.
INSTANTIATE_TEST_SUITE_P(
    cfgconvert, DerivedPathTest,
    ::testing::Values(DerivedPathCase{"ExtensionReplaced", "kavrel.txt", "kavrel.cfg"},
                      DerivedPathCase{"LastExtensionReplaced", "kavrel.profile.txt", "kavrel.profile.cfg"},
                      DerivedPathCase{"DotInAFolderName", "bots.d/kavrel", "bots.cfg"},
                      DerivedPathCase{"ExtensionInAFolder", "bots.d/kavrel.txt", "bots.d/kavrel.cfg"},
                      DerivedPathCase{"NoDotAppends", "kavrel", "kavrel.cfg"},
                      DerivedPathCase{"NoDotInAFolderAppends", "bots/kavrel", "bots/kavrel.cfg"}),
    case_name<DerivedPathCase>);

// ---- Reading lines ----

TEST(cfgconvert, ReadLineReadsWholeLinesAndKeepsTheLineAtTheEnd) {
  // tmpfile opens in binary update mode, so the carriage returns below reach read_line unaltered,
  // and the file is removed when it is closed.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // Holds a Windows line end, a plain one, an empty line, a carriage return inside a line, and a
  // long last line without a line feed.
  const std::string content = "one\r\ntwo\n\nthree\rstill three\n" + std::string(600, 'z');
  std::fwrite(content.data(), 1, content.size(), file);
  // C requires a repositioning call between writing to a stream and reading from it; this one also
  // goes back to the first byte.
  std::rewind(file);

  // The carriage return inside the fourth line stays: read_line drops only one that stands before
  // the line feed. The cut at a carriage return that ValueTest expects is therefore a separate
  // step on the value.
  const std::vector<std::string> expected = {"one", "two", "", "three\rstill three", std::string(600, 'z')};
  // Starts with other text, so the first comparison shows that read_line replaces the line rather
  // than adding to it.
  std::string line = "before";
  for (const std::string& want : expected) {
    // The last line has no line feed and must still count as read. ASSERT stops the test at the
    // first failed read, since the later comparisons would mean nothing.
    ASSERT_TRUE(cfgconvert::read_line(file, line));
    EXPECT_EQ(line, want);
  }
  // Only the call after the last line reports the end. ShortInputTest's repeated values rest on
  // this and on the line staying as it was.
  EXPECT_FALSE(cfgconvert::read_line(file, line));
  EXPECT_EQ(line, std::string(600, 'z'));  // end of input leaves the line as it was
  std::fclose(file);
}

}  // namespace
