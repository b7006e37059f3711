// The orven compile tool, run as a program inside a bot folder of its own:
// exit status, standard output and error, and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"
#include "tests/worked_example.h"

namespace orven {
namespace {

using test::bin_path;
using test::path_exists;
using test::read_file;
using test::run_program;
using test::RunResult;
using test::write_file;

// Aligned and commented as people write them, which the tool reads all the same.
constexpr const char* kSettings =
    "# bot settings\n"
    "druxfile     = kavrel/data/drux.txt\n"
    "patternfile  = kavrel/data/patterns.txt   # compiled patterns\n"
    "templatefile = kavrel/data/templates.txt\n"
    "unsortedfile = kavrel/data/unsorted.txt\n"
    "logfile      = kavrel/logs/log.txt\n"
    "logging      = yes\n";

using test::kLoading;
using test::kWorkedExample;
using test::kWorkedExamplePatterns;
using test::kWorkedExampleTemplates;
// What a successful run prints after the last source file. Runs that fail stop before this text.
const std::string kSortedAndDone = std::string(test::kSorting) + test::kCompleted;

// Replaces each line feed by line_end: "a\nb" with "\r\n" becomes "a\r\nb", and with "\n" it stays
// the same. The text passed in must use plain line feeds, since an existing "\r\n" would turn into
// "\r\r\n".
std::string with_line_ends(const std::string& text, const std::string& line_end) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += line_end;
    else
      out += c;
  }
  return out;
}

// Runs the real program in a scratch folder laid out as a bot folder. The tests' relative paths
// and the program's working directory name the same place, so "kavrel/data/patterns.txt" in the
// settings is "data/patterns.txt" here, the prefix standing for the folder itself. A test writes
// its files, runs the tool, and then checks exit status, both outputs and the files on disk.
class Tool : public test::ScratchDir {
 protected:
  // Without arguments the tool compiles. Each call starts a new process, so files in the folder
  // are what one run can pass on to the next.
  RunResult run(const std::vector<std::string>& args = {}) { return run_program(bin_path("orven"), args, dir); }

  // A bot folder whose source list names the given files.
  void write_bot(const std::string& source_list, const std::string& settings = kSettings) {
    // The settings always go to data/orven.ini and the list to data/drux.txt. Settings passed in
    // have to name that druxfile themselves, or the list is not the one the tool reads.
    write_file("data/orven.ini", settings);
    write_file("data/drux.txt", source_list);
  }

  // The names in the bot's data folder.
  static std::set<std::string> data_folder() {
    // A set, because directory_iterator returns entries in no specified order. Two snapshots can
    // then be compared directly, which also reveals temporary files whose names a test could not
    // predict.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("data")) names.insert(entry.path().filename());
    return names;
  }

  // Looks at the usual output paths, so it fits tests that put no compiled files there beforehand.
  // Where older outputs exist, the tests compare their contents instead.
  void expect_no_compiled_files() {
    EXPECT_FALSE(path_exists("data/patterns.txt"));
    EXPECT_FALSE(path_exists("data/templates.txt"));
    EXPECT_FALSE(path_exists("data/unsorted.txt"));
  }
};

// --- Success ---------------------------------------------------------------------

class ToolLineEnds : public Tool, public ::testing::WithParamInterface<std::string> {};

// Settings, source list and source file all use the line end under test, while the expected
// outputs are the same for both. A carriage return that got into a path, a pattern or a template
// would therefore show up as a difference.
TEST_P(ToolLineEnds, CompilesTheWorkedExample) {
  const std::string& eol = GetParam();
  write_bot(with_line_ends("kavrel/kb/a.orv\n", eol), with_line_ends(kSettings, eol));
  write_file("kb/a.orv", with_line_ends(kWorkedExample, eol));
  // Files of an earlier compile are emptied first.
  write_file("data/patterns.txt", "OLD<tpos=0>\nOLDER<tpos=9>\nOLDEST<tpos=99>\n");
  write_file("data/templates.txt", "old</template>\n<end of file>\n");

  RunResult r = run();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/a.orv...Added.\n" + kSortedAndDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("data/patterns.txt"), kWorkedExamplePatterns);
  EXPECT_EQ(read_file("data/templates.txt"), kWorkedExampleTemplates);
  // The unsorted file is a working file of the compile and has to be gone after a success.
  EXPECT_FALSE(path_exists("data/unsorted.txt"));
}

INSTANTIATE_TEST_SUITE_P(Files, ToolLineEnds, ::testing::Values("\n", "\r\n"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           // Test names may hold only letters, digits and underscores, so the line
                           // end itself cannot serve as the name.
                           return std::string(param.param == "\n" ? "Lf" : "CrLf");
                         });

// A source list without entries is a successful compile: both output files are created, with
// nothing in them.
TEST_F(Tool, EmptyKnowledgeBase) {
  write_bot("");
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kLoading) + kSortedAndDone);
  EXPECT_EQ(r.err, "");
  // Existence is checked on its own, so that an empty file is not confused with a missing one.
  EXPECT_TRUE(path_exists("data/patterns.txt"));
  EXPECT_EQ(read_file("data/patterns.txt"), "");
  EXPECT_EQ(read_file("data/templates.txt"), "");
}

TEST_F(Tool, SourceListLinesWithoutPrefixOrMissingFilesAreSkipped) {
  // An empty line, a line without the prefix, a file that does not exist, and
  // a last line without a line end.
  write_bot("\nkavrel/kb/a.orv\n\nkb/b.orv\nkavrel/kb/missing.orv\nkavrel/kb/c.orv");
  write_file("kb/a.orv",
             "<orven>\n<category>\n<pattern>APPLE</pattern>\n<template>Red.</template>\n</category>\n"
             "</orven>\n");
  write_file("kb/b.orv",
             "<orven>\n<category>\n<pattern>BANANA</pattern>\n<template>No.</template>\n</category>\n"
             "</orven>\n");
  write_file("kb/c.orv",
             "<orven>\n<category>\n<pattern>*</pattern>\n<template>What?</template>\n</category>\n"
             "</orven>\n");
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 0);
  // Skipped entries leave no "Adding" line, and the run still succeeds.
  EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/a.orv...Added.\nAdding kb/c.orv...Added.\n" + kSortedAndDone);
  // A bot folder of any name: its own name is the prefix too.
  const std::string folder = std::filesystem::path(dir).filename().string();
  // Empty lines count towards the line number: kb/b.orv is the fourth line, after an empty one,
  // kb/a.orv and another empty one. The missing file is passed over without a message. The folder
  // name is taken from dir because the scratch folder's name is not fixed.
  EXPECT_EQ(r.err, "orven: source list line 4 has no \"kavrel/\" or \"" + folder + "/\" prefix; skipped: kb/b.orv\n");
  // tpos is the offset of the template in the template file. "Red.</template>" and its line feed
  // take 16 characters and "<end of file>" with its line feed 14, so the next template starts at
  // 30.
  EXPECT_EQ(read_file("data/patterns.txt"), "APPLE<tpos=0>\n*<tpos=30>\n");
  EXPECT_EQ(read_file("data/templates.txt"), "Red.</template>\n<end of file>\nWhat?</template>\n<end of file>\n");
}

TEST_F(Tool, BotFolderOfAnyNameCompiles) {
  // The folder's own name stands where "kavrel/" would.
  write_file("sarge/data/orven.ini", test::bot_settings("sarge", {}, "drux.txt"));
  // Seen from inside the folder this is kb/a.orv, just as "kavrel/kb/a.orv" would be in the other
  // tests.
  write_file("sarge/data/drux.txt", "sarge/kb/a.orv\n");
  write_file("sarge/kb/a.orv", kWorkedExample);
  // The program runs inside the subfolder, because the prefix it accepts comes from the name of
  // the folder it stands in.
  RunResult r = run_program(bin_path("orven"), {}, dir + "/sarge");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/a.orv...Added.\n" + kSortedAndDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("sarge/data/patterns.txt"), kWorkedExamplePatterns);
}

// --- Refusals before any compile ---------------------------------------------------

TEST_F(Tool, SettingsFileMissing) {
  // An output of an earlier compile, which must survive a run that finds no settings.
  write_file("data/patterns.txt", "KEPT<tpos=0>\n");
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  // This refusal writes to both streams: the short notice goes to standard output and the hint
  // with the folder to standard error. The other refusals in this group leave standard output
  // empty.
  EXPECT_EQ(r.out, "Init file not found - data/orven.ini aborting\n");
  EXPECT_EQ(r.err, "orven: looked for data/orven.ini in " + dir +
                       "; run orven inside a bot folder, the folder that holds data/orven.ini (for example: cd "
                       "kavrel && orven)\n");
  EXPECT_EQ(read_file("data/patterns.txt"), "KEPT<tpos=0>\n");
}

TEST_F(Tool, RefusesArguments) {
  // The bot is complete and could be compiled, so the absence of outputs shows that a refused
  // command line does not fall back to a plain compile.
  write_bot("kavrel/kb/a.orv\n");
  write_file("kb/a.orv", kWorkedExample);
  // Covers a file without a subcommand, an option of check without check, an unknown option, a
  // surplus operand, a subcommand in the wrong case, --settings without its path, and --version
  // together with a subcommand.
  const std::vector<std::vector<std::string>> refused = {{"kb/a.orv"},
                                                         {"--strict"},
                                                         {"check", "--loose"},
                                                         {"check", "--strict", "kb/a.orv"},
                                                         {"Check"},
                                                         {"check", "--settings"},
                                                         {"--version", "check"}};
  for (const auto& args : refused) {
    RunResult r = run(args);
    EXPECT_EQ(r.exit_status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err,
              "usage: orven [--help | --version]\n"
              "       orven check [--strict] [--settings PATH]\n"
              "       orven test [--seed N] [--settings PATH] FILE...\n"
              "Try 'orven --help' for more.\n");
    expect_no_compiled_files();
  }
}

// key is the setting that must be reported, and settings is a text that gives the other three
// paths properly, so the message can come only from the one under test.
struct MissingSettingCase {
  const char* key;
  std::string settings;
};

void PrintTo(const MissingSettingCase& c, std::ostream* os) { *os << c.key; }

class ToolMissingSetting : public Tool, public ::testing::WithParamInterface<MissingSettingCase> {};

TEST_P(ToolMissingSetting, IsNamedOnStandardError) {
  const MissingSettingCase& c = GetParam();
  write_bot("kavrel/kb/a.orv\n", c.settings);
  write_file("kb/a.orv", kWorkedExample);
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  // Nothing on standard output, not even the loading line: the settings are checked before the
  // compile begins.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            std::string("orven: the settings file names no ") + c.key + " (a line '" + c.key + "=kavrel/...')\n");
  expect_no_compiled_files();
}

// A setting counts as unnamed when its line is absent, commented out, or has a value without the
// folder prefix. The three lead to the same message.
INSTANTIATE_TEST_SUITE_P(
    Keys, ToolMissingSetting,
    ::testing::Values(
        MissingSettingCase{"druxfile",
                           "patternfile=kavrel/data/patterns.txt\ntemplatefile=kavrel/data/templates.txt\n"
                           "unsortedfile=kavrel/data/unsorted.txt\n"},
        MissingSettingCase{"patternfile",
                           "druxfile=kavrel/data/drux.txt\ntemplatefile=kavrel/data/templates.txt\n"
                           "unsortedfile=kavrel/data/unsorted.txt\n"},
        // A commented line and a line without the prefix name nothing.
        MissingSettingCase{"templatefile",
                           "druxfile=kavrel/data/drux.txt\npatternfile=kavrel/data/patterns.txt\n"
                           "# templatefile=kavrel/data/templates.txt\nunsortedfile=kavrel/data/unsorted.txt\n"},
        MissingSettingCase{"unsortedfile",
                           "druxfile=kavrel/data/drux.txt\npatternfile=kavrel/data/patterns.txt\n"
                           "templatefile=kavrel/data/templates.txt\nunsortedfile=data/unsorted.txt\n"}),
    [](const ::testing::TestParamInfo<MissingSettingCase>& param) { return std::string(param.param.key); });

TEST_F(Tool, SourceListThatCannotBeOpened) {
  // Written directly and not through write_bot, which would create the source list as well.
  write_file("data/orven.ini", kSettings);
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orven: cannot open the source list data/drux.txt: No such file or directory\n");
  expect_no_compiled_files();
}

TEST_F(Tool, PatternFileThatCannotBeCreated) {
  // The folder "nowhere" does not exist, so creating a file in it fails with the system's "No such
  // file or directory", which the message passes on.
  write_bot("kavrel/kb/a.orv\n",
            test::bot_settings("kavrel", {{"patternfile", "kavrel/nowhere/patterns.txt"}}, "drux.txt"));
  write_file("kb/a.orv", kWorkedExample);
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orven: cannot create the pattern file nowhere/patterns.txt: No such file or directory\n");
  expect_no_compiled_files();
}

TEST_F(Tool, TemplateFileThatCannotBeCreated) {
  // The pattern path is valid here, so the tool gets past the pattern file before it fails, and
  // has to undo that step.
  write_bot("kavrel/kb/a.orv\n",
            test::bot_settings("kavrel", {{"templatefile", "kavrel/nowhere/templates.txt"}}, "drux.txt"));
  write_file("kb/a.orv", kWorkedExample);
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orven: cannot create the template file nowhere/templates.txt: No such file or directory\n");
  expect_no_compiled_files();  // the pattern file it had created is gone again
}

// --- Failed compiles -----------------------------------------------------------------

TEST_F(Tool, UnsortedFileThatCannotBeCreated) {
  write_bot("kavrel/kb/a.orv\n",
            test::bot_settings("kavrel", {{"unsortedfile", "kavrel/nowhere/unsorted.txt"}}, "drux.txt"));
  write_file("kb/a.orv", kWorkedExample);
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  // Unlike the pattern and template files, the unsorted file is opened once loading has been
  // announced. The failure comes before the first source, so no "Adding" line appears.
  EXPECT_EQ(r.out, std::string(kLoading) + "Compile failed.");
  EXPECT_EQ(r.err, "orven: cannot create the unsorted file \"nowhere/unsorted.txt\": No such file or directory\n");
  expect_no_compiled_files();
}

// --- Outputs that name inputs, files that are not files ---------------------------

// A settings file whose outputs are replaced by those of `outputs` ("key=value"
// lines, applied after the usual ones: the last line of a key wins).
std::string settings_with(const std::string& outputs) {
  return std::string(kSettings) + "datafile=kavrel/data/bot.txt\n" + outputs;
}

// outputs holds the settings lines that redirect an output file onto another named file, and err
// is the complete text expected on standard error.
struct OutputCase {
  const char* name;
  std::string outputs;
  std::string err;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class ToolOutputNamesInput : public Tool, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(ToolOutputNamesInput, IsRefusedBeforeAnythingIsWritten) {
  const OutputCase& c = GetParam();
  // The second source is listed but not created. A case points an output at it, and the clash has
  // to be found although there is no file to compare yet.
  write_bot("kavrel/kb/a.orv\nkavrel/kb/later.orv\n", settings_with(c.outputs));
  write_file("kb/a.orv", kWorkedExample);
  write_file("data/bot.txt", "\nbotname=Kavrel\n");
  // The target of a symbolic link is resolved from the link's own folder, hence plain "a.orv". The
  // hard link below takes its target from the working directory, hence "kb/a.orv".
  std::filesystem::create_symlink("a.orv", "kb/link.orv");
  std::filesystem::create_hard_link("kb/a.orv", "kb/hard.orv");
  // Taken after the setup is complete, so that a difference later can come only from the run.
  const std::set<std::string> before = data_folder();
  const std::string settings = read_file("data/orven.ini");

  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  // Every input as it was, and nothing new.
  EXPECT_EQ(read_file("kb/a.orv"), kWorkedExample);
  EXPECT_EQ(read_file("data/orven.ini"), settings);
  EXPECT_EQ(read_file("data/drux.txt"), "kavrel/kb/a.orv\nkavrel/kb/later.orv\n");
  EXPECT_EQ(read_file("data/bot.txt"), "\nbotname=Kavrel\n");
  // Opening the output for writing would have created this file, even if the run had then been
  // refused.
  EXPECT_FALSE(path_exists("kb/later.orv"));
  EXPECT_EQ(data_folder(), before);
}

// The clash has to be found by which file is meant, not by how the path is spelled: through "..",
// a symbolic link, or a hard link whose path shows no relation to the source. Outputs are compared
// with the sources, the source list, the settings file, the data file and one another. The message
// quotes the output's path as the settings spell it, without the prefix.
INSTANTIATE_TEST_SUITE_P(
    Paths, ToolOutputNamesInput,
    ::testing::Values(
        OutputCase{"PatternFileIsASource", "patternfile=kavrel/kb/a.orv\n",
                   "orven: the patternfile \"kb/a.orv\" is also the source file \"kb/a.orv\"; nothing was written\n"},
        OutputCase{"TemplateFileIsASourceByAnotherPath", "templatefile=kavrel/data/../kb/./a.orv\n",
                   "orven: the templatefile \"data/../kb/./a.orv\" is also the source file \"kb/a.orv\"; nothing was "
                   "written\n"},
        OutputCase{
            "PatternFileIsASourceThroughASymlink", "patternfile=kavrel/kb/link.orv\n",
            "orven: the patternfile \"kb/link.orv\" is also the source file \"kb/a.orv\"; nothing was written\n"},
        OutputCase{
            "PatternFileIsASourceThroughAHardLink", "patternfile=kavrel/kb/hard.orv\n",
            "orven: the patternfile \"kb/hard.orv\" is also the source file \"kb/a.orv\"; nothing was written\n"},
        OutputCase{"PatternFileIsASourceNotYetWritten", "patternfile=kavrel/kb/later.orv\n",
                   "orven: the patternfile \"kb/later.orv\" is also the source file \"kb/later.orv\"; nothing was "
                   "written\n"},
        OutputCase{"UnsortedFileIsASource", "unsortedfile=kavrel/kb/a.orv\n",
                   "orven: the unsortedfile \"kb/a.orv\" is also the source file \"kb/a.orv\"; nothing was written\n"},
        OutputCase{"TemplateFileIsTheSourceList", "templatefile=kavrel/data/drux.txt\n",
                   "orven: the templatefile \"data/drux.txt\" is also the druxfile \"data/drux.txt\"; nothing was "
                   "written\n"},
        OutputCase{"PatternFileIsTheSettingsFile", "patternfile=kavrel/data/orven.ini\n",
                   "orven: the patternfile \"data/orven.ini\" is also the settings file \"data/orven.ini\"; nothing "
                   "was written\n"},
        OutputCase{"PatternFileIsTheDataFile", "patternfile=kavrel/data/bot.txt\n",
                   "orven: the patternfile \"data/bot.txt\" is also the datafile \"data/bot.txt\"; nothing was "
                   "written\n"},
        OutputCase{"PatternFileIsTheTemplateFile", "patternfile=kavrel/data/templates.txt\n",
                   "orven: the patternfile \"data/templates.txt\" is also the templatefile \"data/templates.txt\"; "
                   "nothing was written\n"},
        OutputCase{"TemplateFileIsTheUnsortedFile", "templatefile=kavrel/data/unsorted.txt\n",
                   "orven: the templatefile \"data/unsorted.txt\" is also the unsortedfile \"data/unsorted.txt\"; "
                   "nothing was written\n"}),
    [](const ::testing::TestParamInfo<OutputCase>& param) { return std::string(param.param.name); });

TEST_F(Tool, NamedFilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  write_file("kb/a.orv", kWorkedExample);
  std::filesystem::create_directories("kb/folder");
  // Opening a FIFO normally waits until another process opens the other end, so a tool that simply
  // opened the path would hang instead of failing.
  ASSERT_EQ(mkfifo("kb/fifo", 0600), 0);
  struct Case {
    const char* setting;
    const char* path;
  };
  // Reading /dev/zero has no end, so it must be refused before it is read. Its setting becomes
  // "kavrel//dev/zero", and removing "kavrel/" leaves the absolute path. The substitute and log
  // files are checked along with the inputs and outputs of the compile.
  for (const Case& c : {Case{"druxfile", "kb/fifo"}, Case{"druxfile", "kb/folder"}, Case{"patternfile", "kb/folder"},
                        Case{"templatefile", "kb/fifo"}, Case{"unsortedfile", "kb/fifo"},
                        Case{"substitutefile", "/dev/zero"}, Case{"logfile", "kb/fifo"}}) {
    // The cases share the assertions below, so the trace tells which setting and path a failure
    // belongs to.
    SCOPED_TRACE(std::string(c.setting) + " " + c.path);
    write_bot("kavrel/kb/a.orv\n", settings_with(std::string(c.setting) + "=kavrel/" + c.path + "\n"));
    RunResult r = run_program(bin_path("orven"), {}, dir, nullptr, 20);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orven: the setting " + std::string(c.setting) + " names \"" + c.path +
                         "\", which is not a regular file\n");
    expect_no_compiled_files();
  }
  // The settings file itself.
  std::filesystem::remove("data/orven.ini");
  // mkfifo fails if the name exists, which is why the settings file of the last case is removed
  // first.
  ASSERT_EQ(mkfifo("data/orven.ini", 0600), 0);
  RunResult r = run_program(bin_path("orven"), {}, dir, nullptr, 20);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "orven: the settings file is not a regular file: data/orven.ini\n");
  // A source file.
  std::filesystem::remove("data/orven.ini");
  // The FIFO had to be removed before this: writing the settings to it would wait for a reader.
  write_bot("kavrel/kb/a.orv\nkavrel/kb/fifo\n");
  r = run_program(bin_path("orven"), {}, dir, nullptr, 20);
  EXPECT_EQ(r.exit_status, 1);
  // A source is checked when its turn comes, not ahead of the compile. The first one has been
  // added by then, yet no output may remain.
  EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/a.orv...Added.\nCompile failed.");
  EXPECT_EQ(r.err, "orven: kb/fifo: not a regular file\n");
  expect_no_compiled_files();
}

TEST_F(Tool, ASettingsLineIsReadUpToTheTextLimit) {
  // The key of the second line stands past 16383 characters: it names nothing,
  // and the line costs no more than one at the limit.
  write_bot("kavrel/kb/a.orv\n",
            std::string(kSettings) + std::string(20000, ' ') + "patternfile=kavrel/data/far.txt\n");
  write_file("kb/a.orv", kWorkedExample);
  RunResult r = run();
  EXPECT_EQ(r.exit_status, 0);
  // Cut at the limit, the long line holds nothing but blanks, so the patternfile line in kSettings
  // stands. Read in full, the later line would win and the patterns would go to data/far.txt.
  EXPECT_TRUE(path_exists("data/patterns.txt"));
  EXPECT_FALSE(path_exists("data/far.txt"));
}

// One faulty source and the complete message it has to cause. The message starts with the file and
// the line at which the tool notices the fault.
struct FailureCase {
  const char* name;
  std::string source;  // kb/x.orv, listed after kb/a.orv
  std::string err;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ToolFailure : public Tool, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ToolFailure, ReportsAndKeepsTheEarlierCompiledFiles) {
  const FailureCase& c = GetParam();
  // The faulty file stands between two good ones: the first shows that work already done is
  // dropped, the last that the run stops at the fault.
  write_bot("kavrel/kb/a.orv\nkavrel/kb/x.orv\nkavrel/kb/z.orv\n");
  write_file("kb/a.orv", kWorkedExample);
  write_file("kb/x.orv", c.source);
  write_file("kb/z.orv", kWorkedExample);
  // The knowledge base compiled earlier stays exactly as it was, and nothing
  // half-written is left beside it.
  write_file("data/patterns.txt", "OLD<tpos=0>\n");
  write_file("data/templates.txt", "old</template>\n<end of file>\n");

  RunResult r = run();
  EXPECT_EQ(r.exit_status, 1);
  // "Compile failed." follows on the same line, in the place where "Added." would stand. There is
  // no line for kb/z.orv.
  EXPECT_EQ(r.out, std::string(kLoading) + "Adding kb/a.orv...Added.\nAdding kb/x.orv...Compile failed.");
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(read_file("data/patterns.txt"), "OLD<tpos=0>\n");
  EXPECT_EQ(read_file("data/templates.txt"), "old</template>\n<end of file>\n");
  // The exact set of names rules out a leftover unsorted file as well as temporary files under
  // other names.
  EXPECT_EQ(data_folder(), (std::set<std::string>{"drux.txt", "orven.ini", "patterns.txt", "templates.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ToolFailure,
    ::testing::Values(FailureCase{"TagOutOfPlace",
                                  "<orven>\n<category>\n<template>Hi</template>\n</category>\n</orven>\n",
                                  "orven: kb/x.orv:3: tag <template> is out of place\n"},
                      FailureCase{"OutOfStep",
                                  "<orven>\n<category><pattern>A</pattern><template>1</template></category>\n"
                                  "<category><pattern>B</pattern><template>2</template></category>\n</orven>\n",
                                  "orven: kb/x.orv:3: pattern without a template\n"},
                      FailureCase{"TwoCategoriesOnTheLastLine",
                                  "<orven>\n<category><pattern>A</pattern><template>1</template></category>"
                                  "<category><pattern>B</pattern><template>2</template></category></orven>",
                                  "orven: kb/x.orv:2: pattern without a template\n"},
                      FailureCase{"PatternWithoutTemplateAtTheEnd", "<orven>\n<category>\n<pattern>A</pattern>\n",
                                  "orven: kb/x.orv:3: pattern without a template at the end of the file\n"},
                      FailureCase{"TemplateOpenAtTheEnd", "<orven>\n<category>\n<pattern>A</pattern>\n<template>Hi\n",
                                  "orven: kb/x.orv:4: end of file inside <template>\n"},
                      FailureCase{"CategoryOpenAtTheEnd",
                                  "<orven>\n<category>\n<pattern>A</pattern>\n<template>B</template>",
                                  "orven: kb/x.orv:4: end of file inside <category>\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orven
