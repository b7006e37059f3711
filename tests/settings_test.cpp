// Settings file: both readers, line by line and as whole files.
#include "text/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/support.h"
#include "text/strings.h"

namespace orven {
namespace {

using test::ScratchDir;
using test::write_file;

constexpr SettingsReader kTool = SettingsReader::compile_tool;
constexpr SettingsReader kEngine = SettingsReader::engine_start;

// The fields that hold something, one per line, so a failure shows which key
// went wrong.
std::string render(const Settings& s) {
  // The order of the calls below fixes the order of the output, whatever the order in the file.
  // The CrLf case has logging before errorfile, yet its expected text lists errorfile first.
  std::ostringstream out;
  // An empty path is left out, so a key that was never named and one set to nothing look alike;
  // LastEmptyValueWins therefore expects an empty text.
  auto path = [&out](const char* key, const std::string& value) {
    if (!value.empty()) out << key << "=" << value << "\n";
  };
  // A switch has three states, and only the unset one is left out: "logging=" shows as off, while
  // "Logging=yes", a name the reader does not know, shows nothing.
  auto sw = [&out](const char* key, const std::optional<bool>& value) {
    if (value) out << key << "=" << (*value ? "on" : "off") << "\n";
  };
  // A field without a line here is invisible to every test that compares render(), so a new
  // setting needs its own call as well as its cases.
  path("druxfile", s.druxfile);
  path("logfile", s.logfile);
  path("datafile", s.datafile);
  path("personfile", s.personfile);
  path("person2file", s.person2file);
  path("personffile", s.personffile);
  path("substitutefile", s.substitutefile);
  path("patternfile", s.patternfile);
  path("templatefile", s.templatefile);
  path("unsortedfile", s.unsortedfile);
  path("gossipfile", s.gossipfile);
  path("errorfile", s.errorfile);
  sw("logging", s.logging);
  sw("log_error", s.log_error);
  return out.str();
}

// One run of SettingsFileTest: a whole file, the reader to use and what must be set afterwards.
struct SettingsCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  std::string file;
  SettingsReader reader;
  std::string expected;  // as render() shows it
};

// Found by GoogleTest through the namespace of SettingsCase; without it a failure would print the
// bytes of the struct instead of the case's name.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

// Reads `content` as data/orven.ini through the file reader.
class SettingsFileTest : public ScratchDir, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFileTest, ReadsTheExpectedValues) {
  const SettingsCase& c = GetParam();
  write_file("data/orven.ini", c.file);
  Settings settings;
  // Stops the test here because many cases expect nothing to be set: a file that could not be read
  // would render as an empty text too and pass them.
  ASSERT_TRUE(read_settings_file("data/orven.ini", c.reader, settings));
  EXPECT_EQ(render(settings), c.expected);
}

// The cases fix the order of the steps on a line. Blanks go first or at least before keys are
// sought: "person file" counts as personfile. What follows "#" is cut before the tool looks for
// its prefix, so "patternfile=#kavrel/a.txt" sets nothing. Keys are then found anywhere in front
// of the first "=", which is how "logfile errorfile" sets both. The tool can do without "=" as
// long as "kavrel/" is there; the engine cannot. A switch looks at one byte only, so "true" is
// off.
INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsFileTest,
    ::testing::Values(
        // The tool's value is behind "kavrel/", the engine's behind "=".
        SettingsCase{"ToolValueBehindPrefix", "patternfile = kavrel/data/patterns.txt   # compiled patterns\n", kTool,
                     "patternfile=data/patterns.txt\n"},
        SettingsCase{"EngineValueBehindEquals", "patternfile = kavrel/data/patterns.txt   # compiled patterns\n",
                     kEngine, "patternfile=kavrel/data/patterns.txt\n"},
        // Switches: the first byte of the value is y, Y or 1.
        SettingsCase{"LoggingYes", "logging = yes\n", kEngine, "logging=on\n"},
        SettingsCase{"LoggingOne", "logging=1\n", kEngine, "logging=on\n"},
        SettingsCase{"LoggingCapitalY", "logging=Y\n", kEngine, "logging=on\n"},
        SettingsCase{"LoggingNo", "logging = no\n", kEngine, "logging=off\n"},
        SettingsCase{"LoggingEmpty", "logging=\n", kEngine, "logging=off\n"},
        SettingsCase{"LoggingTrue", "logging=true\n", kEngine, "logging=off\n"},
        SettingsCase{"LoggingZero", "logging=0\n", kEngine, "logging=off\n"},
        SettingsCase{"LogErrorYes", "log_error = y # errors too\n", kEngine, "log_error=on\n"},
        SettingsCase{"LogErrorNo", "log_error=n\n", kEngine, "log_error=off\n"},
        SettingsCase{"BothSwitches", "logging=yes\nlog_error=1\n", kEngine, "logging=on\nlog_error=on\n"},
        // The tool never reads the switches.
        SettingsCase{"ToolIgnoresSwitches", "logging=yes\nlog_error=yes\nlogging=kavrel/yes\n", kTool, ""},
        // Names are case-sensitive.
        SettingsCase{"SwitchNameCaseSensitive", "Logging=yes\n", kEngine, ""},
        SettingsCase{"KeyNameCaseSensitive", "PatternFile=kavrel/p.txt\n", kEngine, ""},
        // A key counts only in front of the first "=": a value naming another
        // key or the switch sets nothing more.
        SettingsCase{"LogfileValueLeavesSwitchAlone", "logfile=kavrel/logging/chat.txt\n", kEngine,
                     "logfile=kavrel/logging/chat.txt\n"},
        SettingsCase{"LogfileValueTool", "logfile=kavrel/logging/chat.txt\n", kTool, "logfile=logging/chat.txt\n"},
        SettingsCase{"GossipValueNamesErrorfile", "gossipfile=kavrel/logs/errorfile.txt\n", kEngine,
                     "gossipfile=kavrel/logs/errorfile.txt\n"},
        SettingsCase{"GossipValueNamesErrorfileTool", "gossipfile=kavrel/logs/errorfile.txt\n", kTool,
                     "gossipfile=logs/errorfile.txt\n"},
        SettingsCase{"KeyOnlyBehindEquals", "x=patternfile\n", kEngine, ""},
        SettingsCase{"KeyOnlyBehindEqualsTool", "x=patternfile kavrel/p.txt\n", kTool, ""},
        // Two keys in front of the "=" both take the value.
        SettingsCase{"TwoKeysInFront", "logfile errorfile = kavrel/log.txt\n", kEngine,
                     "logfile=kavrel/log.txt\nerrorfile=kavrel/log.txt\n"},
        // The last line naming a key wins, also when its value is empty.
        SettingsCase{"LastLineWins", "templatefile=kavrel/a.txt\ntemplatefile=kavrel/b.txt\n", kTool,
                     "templatefile=b.txt\n"},
        SettingsCase{"LastLineWinsEngine", "templatefile=kavrel/a.txt\ntemplatefile=kavrel/b.txt\n", kEngine,
                     "templatefile=kavrel/b.txt\n"},
        SettingsCase{"LastEmptyValueWins", "patternfile=kavrel/a.txt\npatternfile=\n", kEngine, ""},
        SettingsCase{"LastSwitchWins", "logging=yes\nlogging=no\n", kEngine, "logging=off\n"},
        // Comments.
        SettingsCase{"CommentedLine", "# patternfile=kavrel/x.txt\n", kTool, ""},
        SettingsCase{"CommentedLineEngine", "# patternfile=kavrel/x.txt\n", kEngine, ""},
        SettingsCase{"HashCutsValue", "patternfile=kavrel/a#b.txt\n", kEngine, "patternfile=kavrel/a\n"},
        SettingsCase{"HashBeforePrefix", "patternfile=#kavrel/a.txt\n", kTool, ""},
        // Blanks go everywhere, also inside keys and values; tabs stay.
        SettingsCase{"BlanksRemoved", "person file = kavrel/a b.txt\n", kTool, "personfile=ab.txt\n"},
        SettingsCase{"BlanksRemovedEngine", "  person file = kavrel/a b.txt  \n", kEngine,
                     "personfile=kavrel/ab.txt\n"},
        SettingsCase{"TabsStay", "datafile=\tkavrel/d.txt\t\n", kEngine, "datafile=\tkavrel/d.txt\t\n"},
        SettingsCase{"TabsStayTool", "datafile=\tkavrel/d.txt\t\n", kTool, "datafile=d.txt\t\n"},
        SettingsCase{"TabInsideKeyName", "data\tfile=kavrel/d.txt\n", kEngine, ""},
        // Lines that the reader has no value for set nothing.
        SettingsCase{"NoEqualsEngine", "patternfile kavrel/p.txt\n", kEngine, ""},
        SettingsCase{"NoEqualsTool", "patternfile kavrel/p.txt\n", kTool, "patternfile=p.txt\n"},
        SettingsCase{"NoPrefixTool", "patternfile=data/p.txt\n", kTool, ""},
        SettingsCase{"NoPrefixEngine", "patternfile=data/p.txt\n", kEngine, "patternfile=data/p.txt\n"},
        SettingsCase{"OtherWords", "hello world\n\n   \n=\nkavrel/\n", kTool, ""},
        SettingsCase{"EmptyFile", "", kEngine, ""},
        // The tool's value begins behind the first "kavrel/"; "=" may stand in a value.
        SettingsCase{"PrefixTwice", "patternfile=kavrel/kavrel/p.txt\n", kTool, "patternfile=kavrel/p.txt\n"},
        SettingsCase{"EqualsInValue", "patternfile=kavrel/a=b.txt\n", kEngine, "patternfile=kavrel/a=b.txt\n"},
        SettingsCase{"EqualsInValueTool", "patternfile=kavrel/a=b.txt\n", kTool, "patternfile=a=b.txt\n"},
        // The last line needs no line end; CR LF ends a line like LF.
        SettingsCase{"LastLineWithoutEnd", "druxfile=kavrel/a.txt\nerrorfile=kavrel/e.txt", kTool,
                     "druxfile=a.txt\nerrorfile=e.txt\n"},
        SettingsCase{"CrLf", "druxfile=kavrel/a.txt\r\nlogging=yes\r\nerrorfile = kavrel/e.txt # x\r\n", kEngine,
                     "druxfile=kavrel/a.txt\nerrorfile=kavrel/e.txt\nlogging=on\n"},
        SettingsCase{"CrLfTool", "druxfile=kavrel/a.txt\r\nerrorfile=kavrel/e.txt\r\n", kTool,
                     "druxfile=a.txt\nerrorfile=e.txt\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& param) { return std::string(param.param.name); });

// These tests take no parameter, so they have a fixture apart from SettingsFileTest, whose test
// runs once for each SettingsCase.
class SettingsFile : public ScratchDir {};

// Every key, each with a value of its own: no key sets another.
constexpr const char* kFullFile =
    "# bot settings\n"
    "druxfile       = kavrel/data/drux.txt\n"
    "logfile        = kavrel/logs/log.txt\n"
    "datafile       = kavrel/data/vars.txt\n"
    "personfile     = kavrel/data/person.txt\n"
    "person2file    = kavrel/data/person2.txt\n"
    "personffile    = kavrel/data/personf.txt\n"
    "substitutefile = kavrel/data/subst.txt\n"
    "patternfile    = kavrel/data/patterns.txt\n"
    "templatefile   = kavrel/data/templates.txt\n"
    "unsortedfile   = kavrel/data/unsorted.txt\n"
    "gossipfile     = kavrel/logs/gossip.txt\n"
    "errorfile      = kavrel/logs/error.txt\n"
    "logging        = yes\n"
    "log_error      = no\n";

// The tool's values lose "kavrel/", and the two switches are missing from the result although the
// file sets both.
TEST_F(SettingsFile, FullSettingsFileForTheTool) {
  write_file("data/orven.ini", kFullFile);
  Settings settings;
  ASSERT_TRUE(read_settings_file("data/orven.ini", kTool, settings));
  EXPECT_EQ(render(settings),
            "druxfile=data/drux.txt\nlogfile=logs/log.txt\ndatafile=data/vars.txt\npersonfile=data/person.txt\n"
            "person2file=data/person2.txt\npersonffile=data/personf.txt\nsubstitutefile=data/subst.txt\n"
            "patternfile=data/patterns.txt\ntemplatefile=data/templates.txt\nunsortedfile=data/unsorted.txt\n"
            "gossipfile=logs/gossip.txt\nerrorfile=logs/error.txt\n");
}

// The engine keeps each path as written, "kavrel/" included. log_error appears as off, not left
// out, because the file names it.
TEST_F(SettingsFile, FullSettingsFileForTheEngine) {
  write_file("data/orven.ini", kFullFile);
  Settings settings;
  ASSERT_TRUE(read_settings_file("data/orven.ini", kEngine, settings));
  EXPECT_EQ(render(settings),
            "druxfile=kavrel/data/drux.txt\nlogfile=kavrel/logs/log.txt\ndatafile=kavrel/data/vars.txt\n"
            "personfile=kavrel/data/person.txt\nperson2file=kavrel/data/person2.txt\n"
            "personffile=kavrel/data/personf.txt\nsubstitutefile=kavrel/data/subst.txt\n"
            "patternfile=kavrel/data/patterns.txt\ntemplatefile=kavrel/data/templates.txt\n"
            "unsortedfile=kavrel/data/unsorted.txt\ngossipfile=kavrel/logs/gossip.txt\n"
            "errorfile=kavrel/logs/error.txt\nlogging=on\nlog_error=off\n");
}

TEST_F(SettingsFile, CrLfSettingsFileReadsLikeLf) {
  std::string crlf;
  // Puts a carriage return in front of each line feed, so the two files differ in nothing but
  // their line ends.
  for (const char* p = kFullFile; *p; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  write_file("lf.ini", kFullFile);
  write_file("crlf.ini", crlf);
  for (SettingsReader reader : {kTool, kEngine}) {
    // Declared inside the loop so that the engine's pass starts empty; values left from the tool's
    // pass could hide a key that the engine failed to read.
    Settings lf, cr;
    ASSERT_TRUE(read_settings_file("lf.ini", reader, lf));
    ASSERT_TRUE(read_settings_file("crlf.ini", reader, cr));
    EXPECT_EQ(render(cr), render(lf));
    // back() needs a value that is not empty; kFullFile gives logfile one for both readers, ending
    // in "log.txt".
    EXPECT_EQ(cr.logfile.back(), 't');  // no carriage return left on a value
  }
}

TEST_F(SettingsFile, MissingSettingsFileIsReportedAndSetsNothing) {
  Settings settings;
  // A value set beforehand tells "left alone" from "reset": with empty settings a reader that
  // cleared them before failing would pass as well.
  settings.patternfile = "kept";
  EXPECT_FALSE(read_settings_file("data/orven.ini", kEngine, settings));
  EXPECT_EQ(settings.patternfile, "kept");
}

// Neither value is shortened, and the line after a long one is still read from its own start. Both
// lengths are counted behind "kavrel/", which the tool drops.
TEST_F(SettingsFile, LongValuesAreKeptWhole) {
  const std::string v255(255, 'v');
  const std::string v1000(1000, 'w');
  write_file("data/orven.ini", "patternfile=kavrel/" + v255 + "\ntemplatefile=kavrel/" + v1000 + "\n");
  Settings settings;
  ASSERT_TRUE(read_settings_file("data/orven.ini", kTool, settings));
  EXPECT_EQ(settings.patternfile, v255);
  EXPECT_EQ(settings.templatefile, v1000);
}

TEST_F(SettingsFile, LinesAreReadUpToTheTextLimit) {
  // A value reaching the limit is kept to it; what a line holds past the
  // limit is skipped, a key there included; the next line reads as ever.
  const std::string long_value(kTextMax - 12, 'v');  // "patternfile=" is 12 characters
  // The first line fills the limit exactly with its key and value, so only "xyz" falls off. In the
  // second the 20000 blanks use up the limit before the key is reached, which shows that blanks
  // count although they are removed later. The rest of that line must be skipped to its line feed:
  // taken as a line of its own, "logging=yes" would show up in render().
  write_file("data/orven.ini",
             "patternfile=" + long_value + "xyz\n" + std::string(20000, ' ') + "logging=yes\r\ntemplatefile=t.txt\r\n");
  Settings settings;
  ASSERT_TRUE(read_settings_file("data/orven.ini", kEngine, settings));
  EXPECT_EQ(render(settings), "patternfile=" + long_value + "\ntemplatefile=t.txt\n");
}

TEST_F(SettingsFile, ASettingsFileThatIsNoRegularFileIsRefusedWithItsReason) {
  std::filesystem::create_directories("folder.ini");
  Settings settings;
  std::string reason;
  // The reason is an optional last argument, which the other tests leave out. A folder gets the
  // reader's own wording, a missing file the system's.
  EXPECT_FALSE(read_settings_file("folder.ini", kEngine, settings, &reason));
  EXPECT_EQ(reason, "not a regular file");
  EXPECT_FALSE(read_settings_file("missing.ini", kEngine, settings, &reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST_F(SettingsFile, NamedFilesMustBeRegularFilesOrMissing) {
  std::filesystem::create_directories("folder");
  write_file("plain.txt", "x");
  Settings settings;
  settings.patternfile = "plain.txt";
  settings.templatefile = "missing.txt";
  std::string reason;
  // A missing file passes, so settings may name files that do not exist yet; only something that
  // exists and is not a regular file is refused.
  EXPECT_TRUE(check_named_files(settings, reason));
  settings.gossipfile = "folder";
  settings.errorfile = "/dev/null";
  // Two settings are wrong now, but the reason names just one, gossipfile, which comes before
  // errorfile.
  EXPECT_FALSE(check_named_files(settings, reason));
  EXPECT_EQ(reason, "the setting gossipfile names \"folder\", which is not a regular file");
  // An empty setting is not checked, so clearing this one brings the errorfile message forward;
  // /dev/null is refused as a device, although it can be opened.
  settings.gossipfile.clear();
  EXPECT_FALSE(check_named_files(settings, reason));
  EXPECT_EQ(reason, "the setting errorfile names \"/dev/null\", which is not a regular file");
}

// Needs no scratch folder, since apply_settings_line works on text alone. It takes a line with or
// without its line feed and changes only the keys that line names: patternfile is replaced by the
// later line, templatefile stays, and the commented "logging=no" does not switch logging off
// again.
TEST(ApplySettingsLine, AppliesOneLineOnTopOfEarlierOnes) {
  Settings settings;
  apply_settings_line("patternfile=kavrel/p.txt", kEngine, settings);
  apply_settings_line("templatefile=kavrel/t.txt\n", kEngine, settings);
  apply_settings_line("logging=yes", kEngine, settings);
  apply_settings_line("# logging=no", kEngine, settings);
  apply_settings_line("patternfile=kavrel/q.txt", kEngine, settings);
  EXPECT_EQ(render(settings), "patternfile=kavrel/q.txt\ntemplatefile=kavrel/t.txt\nlogging=on\n");
}

}  // namespace
}  // namespace orven
