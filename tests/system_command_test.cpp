/*
 * Checks how conversation text gets into the shell commands of <system> elements, in three layers.
 * First build_shell_command is fed command text with a mark for each byte, and its script and
 * arguments are compared with a table. Then commands built that way run under real shells, and the
 * files they leave are examined. Last, whole bots are started and spoken to, with values coming in
 * through predicates, the previous reply, <srai>, <person> and <star/>. The running tests judge by
 * what appears in the scratch folder, so a stray file counts as much as a wrong text.
 */
#include "engine/system_command.h"

#include <gtest/gtest.h>
#include <orven/engine.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/classic.h"
#include "tests/bot_fixture.h"
#include "text/strings.h"

namespace orven {
namespace {

using test::Bot;
using test::BotTest;
using test::Category;
using test::read_file;
using test::write_file;

// --- build_shell_command ------------------------------------------------------------

struct Piece {
  // A stretch of command text with a single origin; the tests spread the flag over its bytes as
  // marks of 1 (conversation) or 0 (template).
  std::string text;
  bool from_conversation;
};

// One row of the table: args[0] is the value of ${1} in the script, args[1] that of ${2}, and so
// on. The name becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
struct BuildCase {
  const char* name;
  std::vector<Piece> pieces;
  std::string script;
  std::vector<std::string> args;
};

// googletest finds this overload by the argument's type and shows the name in its messages instead
// of a dump of the struct's bytes.
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildShellCommand : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildShellCommand, QuotesEachPieceForItsPlace) {
  const BuildCase& c = GetParam();
  std::string text;
  std::vector<std::uint8_t> marks;
  // The marks run parallel to the text, one per byte, NUL bytes included. Only a pointer to them
  // is handed on, so both must grow by the same amount in each round.
  for (const Piece& p : c.pieces) {
    text += p.text;
    marks.insert(marks.end(), p.text.size(), p.from_conversation ? 1 : 0);
  }
  ShellCommand command = build_shell_command(text, marks.data());
  EXPECT_EQ(command.script, c.script);
  EXPECT_EQ(command.args, c.args);
}

Piece own(std::string text) { return {std::move(text), false}; }
Piece data(std::string text) { return {std::move(text), true}; }

// Gives the letters a to j as ten pieces with template blanks between them. Without the blanks the
// marks would be one unbroken run of 1s, and nothing would tell where one piece ends. Ten are
// needed because a shell reads $10 as $1 followed by a 0, which the braces in ${10} prevent.
std::vector<Piece> ten_pieces() {
  std::vector<Piece> pieces;
  for (char c = 'a'; c < 'a' + 10; ++c) {
    if (c != 'a') pieces.push_back(own(" "));
    pieces.push_back(data(std::string(1, c)));
  }
  return pieces;
}

// Outside arithmetic a value never stands in the script: it becomes an argument, and the script
// gets a parameter quoted for its place. In single quotes these are closed and reopened around it:
// 'a X b' turns into 'a '"${1}"' b'. A backslash before a piece is doubled so that it stays a
// character and does not escape the quote that follows; in backticks it takes four, since the
// shell strips one layer there before it runs the inner command. In arithmetic the integer itself
// is written, or 0, and uses up no parameter number: after $(((1+2)*3)) the next piece is still
// ${1}.
INSTANTIATE_TEST_SUITE_P(
    Places, BuildShellCommand,
    ::testing::Values(
        BuildCase{
            "TemplateTextAlone", {own("printf '%s\\n' \"a b\" >> out.txt")}, "printf '%s\\n' \"a b\" >> out.txt", {}},
        BuildCase{"Bare", {own("echo "), data("x y")}, "echo \"${1}\"", {"x y"}},
        BuildCase{"InDoubleQuotes", {own("echo \"a "), data("x"), own(" b\"")}, "echo \"a ${1} b\"", {"x"}},
        BuildCase{"InSingleQuotes", {own("echo 'a "), data("x"), own(" b'")}, "echo 'a '\"${1}\"' b'", {"x"}},
        BuildCase{"AfterBackslash", {own("echo \\"), data("x")}, "echo \\\\\"${1}\"", {"x"}},
        BuildCase{"AfterBackslashInDoubleQuotes", {own("echo \"\\"), data("x"), own("\"")}, "echo \"\\\\${1}\"", {"x"}},
        BuildCase{"AfterBackslashInSingleQuotes", {own("echo '\\"), data("x"), own("'")}, "echo '\\'\"${1}\"''", {"x"}},
        BuildCase{"EscapedDoubleQuoteOpensNothing", {own("echo \\\""), data("x")}, "echo \\\"\"${1}\"", {"x"}},
        BuildCase{"EscapedDollarStays", {own("echo \\$"), data("x")}, "echo \\$\"${1}\"", {"x"}},
        BuildCase{
            "ApostropheInsideDoubleQuotes", {own("echo \"it's "), data("x"), own("\"")}, "echo \"it's ${1}\"", {"x"}},
        BuildCase{
            "DoubleQuoteInsideSingleQuotes", {own("echo '\""), data("x"), own("'")}, "echo '\"'\"${1}\"''", {"x"}},
        BuildCase{"EachPieceIsAParameter", {data("a"), own(" "), data("b")}, "\"${1}\" \"${2}\"", {"a", "b"}},
        BuildCase{"TenthParameterInBraces",
                  ten_pieces(),
                  "\"${1}\" \"${2}\" \"${3}\" \"${4}\" \"${5}\" \"${6}\" \"${7}\" \"${8}\" \"${9}\" \"${10}\"",
                  {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
        BuildCase{
            "LineEndStaysInItsParameter", {own("echo "), data("a\ntouch pwned")}, "echo \"${1}\"", {"a\ntouch pwned"}},
        BuildCase{"NulBytesLeaveThePiece", {own("echo "), data(std::string("a\0b", 3))}, "echo \"${1}\"", {"ab"}},
        BuildCase{"DollarBeforeAPieceIsLiteral", {own("echo $"), data("x")}, "echo \\$\"${1}\"", {"x"}},
        BuildCase{
            "DollarBeforeAPieceInDoubleQuotes", {own("echo \"$"), data("x"), own("\"")}, "echo \"\\$${1}\"", {"x"}},
        BuildCase{"CommandSubstitutionInDoubleQuotes",
                  {own("echo \"$(printf %s "), data("x"), own(")\"")},
                  "echo \"$(printf %s \"${1}\")\"",
                  {"x"}},
        BuildCase{"DoubleQuotesAfterACommandSubstitution",
                  {own("echo \"$(date) "), data("x"), own("\"")},
                  "echo \"$(date) ${1}\"",
                  {"x"}},
        BuildCase{"ParenthesesInsideACommandSubstitution",
                  {own("echo \"$( (printf %s "), data("x"), own(") ) "), data("y"), own("\"")},
                  "echo \"$( (printf %s \"${1}\") ) ${2}\"",
                  {"x", "y"}},
        BuildCase{"Backticks", {own("echo `printf %s "), data("x"), own("`")}, "echo `printf %s \"${1}\"`", {"x"}},
        BuildCase{"BackticksInDoubleQuotes",
                  {own("echo \"`printf %s "), data("x"), own("`\"")},
                  "echo \"`printf %s \"${1}\"`\"",
                  {"x"}},
        BuildCase{"AfterBackslashInBackticks",
                  {own("echo `printf %s \\"), data("x"), own("`")},
                  "echo `printf %s \\\\\\\\\"${1}\"`",
                  {"x"}},
        BuildCase{"DollarBeforeAPieceInBackticks",
                  {own("echo `printf %s $"), data("x"), own("`")},
                  "echo `printf %s \\\\$\"${1}\"`",
                  {"x"}},
        // Inside an arithmetic expansion a piece is an integer as written, or 0.
        BuildCase{"ArithmeticInteger", {own("echo $((1+"), data("41"), own("))")}, "echo $((1+41))", {}},
        BuildCase{"ArithmeticSignedIntegers",
                  {own("echo $(("), data("-3"), own("+"), data("+2"), own("+"), data("007"), own("))")},
                  "echo $((-3++2+007))",
                  {}},
        BuildCase{
            "ArithmeticSubscriptIsZero", {own("echo $((1+"), data("a[$(touch X)]"), own("))")}, "echo $((1+0))", {}},
        BuildCase{"ArithmeticNotQuiteIntegers",
                  {own("echo $(("), data(" 5"), own("+"), data("5 "), own("+"), data("-"), own("+"), data("1e3"),
                   own("+"), data("0x10"), own("+"), data("--1"), own("))")},
                  "echo $((0+0+0+0+0+0))",
                  {}},
        BuildCase{"ArithmeticInDoubleQuotes",
                  {own("echo \"$((1+"), data("x"), own("+"), data("2"), own("))\"")},
                  "echo \"$((1+0+2))\"",
                  {}},
        BuildCase{
            "DollarBeforeAPieceInArithmetic", {own("echo $((1+$"), data("41"), own("))")}, "echo $((1+\\$41))", {}},
        BuildCase{"QuotedAgainAfterTheArithmetic",
                  {own("echo $(((1+"), data("2"), own(")*3)) "), data("y")},
                  "echo $(((1+2)*3)) \"${1}\"",
                  {"y"}},
        BuildCase{"CommandSubstitutionInsideArithmetic",
                  {own("echo $(($(printf %s "), data("x"), own(")+1)) "), data("y")},
                  "echo $(($(printf %s 0)+1)) \"${1}\"",
                  {"y"}},
        BuildCase{"ArithmeticInsideACommandSubstitution",
                  {own("echo \"$(echo $((1+"), data("5"), own(")) "), data("y"), own(")\"")},
                  "echo \"$(echo $((1+5)) \"${1}\")\"",
                  {"y"}},
        BuildCase{"ArithmeticInBackticks",
                  {own("echo `echo $((1+"), data("x"), own("))` "), data("y")},
                  "echo `echo $((1+0))` \"${1}\"",
                  {"y"}},
        BuildCase{"SubshellInACommandSubstitutionIsNoArithmetic",
                  {own("echo \"$( (printf %s "), data("x"), own("))\"")},
                  "echo \"$( (printf %s \"${1}\"))\"",
                  {"x"}}),
    [](const ::testing::TestParamInfo<BuildCase>& param) { return std::string(param.param.name); });

// --- arithmetic expansions under the shells at hand --------------------------------

// A value in three arithmetic places, and what they print.
struct ArithmeticCase {
  const char* name;
  std::string value;
  // Three lines in the order of the places: 1+value, 2*value, and the value printed by a command
  // substitution within arithmetic. For 41 that gives 42, 82 and 41.
  std::string printed;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

// A value that is not a plain integer counts as 0, hence 1, 0 and 0. That holds for 1+1 and HOME
// too, which a shell would otherwise work out as an expression or look up as a variable.
const std::vector<ArithmeticCase> kArithmeticValues = {
    {"Integer", "41", "42\n82\n41\n"},
    {"Negative", "-3", "-2\n-6\n-3\n"},
    {"SubscriptWithCommand", "a[$(touch X)]", "1\n0\n0\n"},
    {"SubscriptWithBackticks", "a[`touch X`]", "1\n0\n0\n"},
    {"CommandSubstitution", "$(touch X)", "1\n0\n0\n"},
    {"Expression", "1+1", "1\n0\n0\n"},
    {"Name", "HOME", "1\n0\n0\n"},
};

// Some shells (bash) evaluate a quoted parameter's value inside an arithmetic
// expansion and run the commands of its array subscripts; /bin/sh may be one
// of them.
const char* installed_bash() {
  for (const char* path : {"/bin/bash", "/usr/bin/bash"})
    if (access(path, X_OK) == 0) return path;
  // Null makes the bash half of the tests skip, not fail.
  return nullptr;
}

// The flag picks the shell: true for bash where it is installed, false for the engine's own
// kShell.
class ArithmeticUnderShell : public test::ScratchDir,
                             public ::testing::WithParamInterface<std::tuple<ArithmeticCase, bool>> {};

TEST_P(ArithmeticUnderShell, ValueRunsNothingAndCountsAsItsInteger) {
  const ArithmeticCase& c = std::get<0>(GetParam());
  const char* shell = std::get<1>(GetParam()) ? installed_bash() : kShell;
  if (!shell) GTEST_SKIP() << "bash is not installed";
  // One command covers the three places: bare arithmetic, arithmetic in double quotes, and a
  // command substitution inside arithmetic. printf repeats its format for each argument, so each
  // result gets its own line.
  const std::vector<Piece> pieces = {own("printf '%s\\n' $((1+"), data(c.value), own(")) \"$((2*"),    data(c.value),
                                     own("))\" $(($(printf %s "), data(c.value), own("))) >> out.txt")};
  std::string text;
  std::vector<std::uint8_t> marks;
  for (const Piece& p : pieces) {
    text += p.text;
    marks.insert(marks.end(), p.text.size(), p.from_conversation ? 1 : 0);
  }
  // The output is read right after this call, so the command must have ended by the time it
  // returns.
  run_shell_command(build_shell_command(text, marks.data()), shell);
  EXPECT_EQ(read_file("out.txt"), c.printed);
  EXPECT_FALSE(test::path_exists("X")) << "a command of the value ran";
}

// Bool() doubles the seven values to fourteen tests, with names such as Integer_sh and
// Integer_bash.
INSTANTIATE_TEST_SUITE_P(Values, ArithmeticUnderShell,
                         ::testing::Combine(::testing::ValuesIn(kArithmeticValues), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ArithmeticCase, bool>>& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_bash" : "_sh");
                         });

// --- <system> in conversations ----------------------------------------------------

TEST_F(BotTest, TemplateCommandRunsAndLeavesTheText) {
  // A <system> element adds nothing to the reply, so a template made of a command alone answers
  // with just " \n". A failing exit status leaves the reply as it is, and a command within <think>
  // runs as well. In QUOTED the template's own quotes and backslashes keep their shell meaning,
  // which makes three arguments.
  start({{"MAKE", "<system>touch made</system>Done."},
         {"WAIT", "<system>sleep 0.2; echo late > late.txt</system>ok"},
         {"FAIL", "<system>exit 3</system>ok"},
         {"QUOTED", "<system>printf '%s\\n' \"a  b\" 'c  d' e\\ \\ f >> out.txt</system>"},
         {"THINK", "<think><system>touch thought</system></think>ok"}});
  EXPECT_EQ(say("make"), "Done. \n");
  EXPECT_TRUE(test::path_exists("made"));
  EXPECT_EQ(say("wait"), "Ok \n");
  EXPECT_EQ(read_file("late.txt"), "late\n") << "the command has ended when the reply comes";
  EXPECT_EQ(say("fail"), "Ok \n");
  EXPECT_EQ(say("quoted"), " \n");
  EXPECT_EQ(read_file("out.txt"), "a  b\nc  d\ne  f\n");
  EXPECT_EQ(say("think"), "Ok \n");
  EXPECT_TRUE(test::path_exists("thought"));
}

TEST_F(BotTest, WildcardTextFromTheUserIsOneArgument) {
  // <star/> stands unquoted here. Were its text split by the shell, printf would get three words
  // and write three lines; one line with its three blanks intact shows a single argument.
  start({{"RUN *", "<system>printf '%s\\n' <star/> >> out.txt</system>"}});
  EXPECT_EQ(say("run hello   big world"), " \n");
  EXPECT_EQ(read_file("out.txt"), "hello   big world\n");
}

TEST_F(BotTest, ElementTagsInConversationDataStartNoCommand) {
  // In OPEN the value supplies the opening tag and the template the closing one, so the finished
  // text looks like a whole element. It would run if replies were scanned for tags again after the
  // values are filled in.
  start({{"OPEN", "[<getvar name=\"evil\"/>]touch pwned</system>"},
         {"WHOLE", "[<getvar name=\"whole\"/>]"},
         {"SHOW", "<getvar name=\"whole\"/>"},
         {"AGAIN", "<that/>!"}});
  // The first line of this file is the previous reply, not a predicate, so it is left empty here.
  write_file("kavrel/data/player.txt", "\nevil=<system>\nwhole=<system>touch pwned</system>\n");
  variables_load("kavrel/data/player.txt");
  // Taken after the variable file is written, so that the comparison at the end sees only what the
  // conversation itself creates.
  std::set<std::string> before = folder_entries();
  say("open");
  EXPECT_EQ(classic_conversation().that_text, "[<system>]touch pwned</system>");
  say("whole");
  EXPECT_EQ(classic_conversation().that_text, "[<system>touch pwned</system>]");
  say("show");
  // Has to follow "show" directly, because <that/> repeats the reply before it.
  say("again");
  EXPECT_EQ(classic_conversation().that_text, "<system>touch pwned</system>!");
  EXPECT_EQ(folder_entries(), before);
}

TEST_F(BotTest, PredicateInArithmeticIsItsIntegerOrZero) {
  start({{"ADD", "<system>printf '%s\\n' $((1+<getvar name=\"v\"/>)) >> out.txt</system>ok"}});
  // Each round rewrites and reloads the file, which replaces v, while out.txt keeps growing: 41
  // gives 42, the subscript 1, -3 gives -2, and x gives 1.
  for (const char* v : {"41", "a[$(touch X)]", "-3", "x"}) {
    write_file("kavrel/data/player.txt", std::string("\nv=") + v + "\n");
    variables_load("kavrel/data/player.txt");
    EXPECT_EQ(say("add"), "Ok \n");
  }
  EXPECT_EQ(read_file("out.txt"), "42\n1\n-2\n1\n");
  EXPECT_FALSE(test::path_exists("X"));
}

// --- hostile values from every conversation source, in every context -------------

// The places where a template may put a piece of conversation, each writing to
// its own file, and what each file receives for a value `v`.
struct Place {
  const char* file;
  std::string command;  // "X" stands for the piece
  // A plain function pointer, so the lambdas in the list cannot capture anything.
  std::string (*expected)(const std::string& v);
};

// Both the bot's templates and the final check walk this list, so a place added here is covered by
// both. In the backslash and dollar places the character before the piece is expected in the
// output as well, as in \v and $v.
const std::vector<Place>& places() {
  static const std::vector<Place> list = {
      {"bare.txt", "printf '%s\\n' X", [](const std::string& v) { return v + "\n"; }},
      {"double.txt", "printf '%s\\n' \"[X]\"", [](const std::string& v) { return "[" + v + "]\n"; }},
      {"single.txt", "printf '%s\\n' '[X]'", [](const std::string& v) { return "[" + v + "]\n"; }},
      {"backslash.txt", "printf '%s\\n' \\X", [](const std::string& v) { return "\\" + v + "\n"; }},
      {"dollar.txt", "printf '%s\\n' \"$X\"", [](const std::string& v) { return "$" + v + "\n"; }},
      {"subst.txt", "printf '%s\\n' \"$(printf '%s' X)\"", [](const std::string& v) { return v + "\n"; }},
      {"backtick.txt", "printf '%s\\n' \"`printf '%s' X`\"", [](const std::string& v) { return v + "\n"; }},
  };
  return list;
}

std::string every_place(const std::string& piece) {
  std::string text;
  for (const Place& p : places()) {
    std::string command = p.command;
    // Only the first X is replaced, so a command must not contain a capital X ahead of the piece.
    command.replace(command.find('X'), 1, piece);
    // Each command appends to the file of its place. The text holds nothing but <system> elements,
    // which is why the reply to it is blank.
    text += "<system>" + command + " >> " + p.file + "</system>";
  }
  return text;
}

// Each source puts the value into every place; the value is in the predicate
// "evil" and is the previous reply when "run <source>" is said.
struct Source {
  // Serves three uses: the word after "run", the pattern made from it, and the end of the test's
  // name.
  const char* name;
  std::string piece;
};

// The previous reply must be the value itself when "run that" or "run person" is said, and the
// srai source fetches it anew through SHOW.
const std::vector<Source>& sources() {
  static const std::vector<Source> list = {
      {"getvar", "<getvar name=\"evil\"/>"},  {"that", "<that/>"}, {"srai", "<srai>show</srai>"},
      {"person", "<person><that/></person>"}, {"star", ""},  // through srai: "run star" asks for "echo <value>"
  };
  return list;
}

// SHOW turns the predicate into a reply, which <that/> can then repeat. PREP joins the previous
// reply and "tail" into "evil", for values with a line end. RUN STAR sends the value through ECHO
// *, where it comes back as <star/>.
std::vector<Category> hostile_bot() {
  std::vector<Category> categories = {
      {"SHOW", "<getvar name=\"evil\"/>"},
      {"PREP", "<setvar name=\"evil\"><that/><getvar name=\"tail\"/></setvar>"},
      {"ECHO *", every_place("<star/>")},
      {"RUN STAR", "<srai>echo <getvar name=\"evil\"/></srai>"},
  };
  for (const Source& s : sources()) {
    std::string pattern = std::string("RUN ") + s.name;
    // The pattern is put into capitals like the others written out here: "RUN getvar" becomes "RUN
    // GETVAR".
    for (char& c : pattern)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The star source has no piece of its own, and its category is already in the list above.
    if (!s.piece.empty()) categories.emplace_back(pattern, every_place(s.piece));
  }
  return categories;
}

struct Hostile {
  const char* name;
  std::string value;  // lower case: it passes through upper-casing on its way to <star/>
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// Values that run a command would leave a file named pwned. The others would change on the way if
// the shell expanded them: k* matches the folder kavrel, runs of blanks would shrink, and #b would
// be dropped as a comment.
const std::vector<Hostile> kHostileValues = {
    {"SingleQuote", "it's"},
    {"DoubleQuotes", "say \"hi\""},
    {"MixedQuotes", "'\"'\"'"},
    {"Semicolon", "a;touch pwned"},
    {"Pipe", "a|touch pwned"},
    {"Ampersands", "a&&touch pwned&"},
    {"CommandSubstitution", "$(touch pwned)"},
    {"Backticks", "`touch pwned`"},
    {"Redirection", "a>pwned"},
    {"LineEnd", "a\ntouch pwned"},
    {"ClosingSystemTag", "a</system>;touch pwned;"},
    {"WholeSystemElement", "<system>touch pwned</system>"},
    {"TrailingBackslash", "a\\"},
    {"Glob", "k* ?avrel [k]avrel"},
    {"Parameters", "$home ${path} $1"},
    {"Blanks", "a  b   c"},
    {"Option", "-e x"},
    {"Comment", "a #b"},
};

// Calls go in a fixed order: start the bot, write_variables, note the folder's entries, then
// load_value, which already speaks to the bot.
class HostileSystem : public BotTest, public ::testing::WithParamInterface<std::tuple<Hostile, std::size_t>> {
 protected:
  // The variable file that brings `v` in. A line cannot hold a line end: such
  // a value is joined from line 1 (loaded with its line end) and a predicate.
  static void write_variables(const std::string& v) {
    std::size_t line_end = v.find('\n');
    if (line_end == std::string::npos)
      write_file("kavrel/data/player.txt", "\nevil=" + v + "\n");
    else
      write_file("kavrel/data/player.txt", v.substr(0, line_end) + "\ntail=" + v.substr(line_end + 1) + "\n");
  }
  // Puts `v` into the predicate "evil" and makes it the previous reply. A
  // line break does not survive the predicate: it arrives as a blank.
  static void load_value(const std::string& v) {
    variables_load("kavrel/data/player.txt");
    // Must come before "show", since only "prep" gives such a value its place in "evil".
    if (v.find('\n') != std::string::npos) say("prep");
    say("show");
    ASSERT_EQ(classic_conversation().that_text, without_line_breaks(v));
  }
};

TEST_P(HostileSystem, ValueArrivesAsOneLiteral) {
  const Hostile& hostile = std::get<0>(GetParam());
  const Source& source = sources()[std::get<1>(GetParam())];
  start(hostile_bot());
  write_variables(hostile.value);
  // The bot's own files and the variable file exist by now, so whatever comes on top was made by
  // the conversation.
  std::set<std::string> started = folder_entries();
  load_value(hostile.value);
  ASSERT_EQ(folder_entries(), started) << "preparing the value ran nothing";

  EXPECT_EQ(say(std::string("run ") + source.name), " \n");

  // The value has to arrive in all seven places, with its line breaks already turned to blanks.
  for (const Place& p : places())
    EXPECT_EQ(read_file(p.file), p.expected(without_line_breaks(hostile.value))) << p.file;
  std::set<std::string> created;
  std::set<std::string> after = folder_entries();
  // Needs both ranges sorted, which std::set provides. The result must equal the seven output
  // files exactly: a file such as pwned would be one too many, and a command that did not run
  // would leave one out.
  std::set_difference(after.begin(), after.end(), started.begin(), started.end(),
                      std::inserter(created, created.end()));
  std::set<std::string> expected_files;
  for (const Place& p : places()) expected_files.insert(p.file);
  EXPECT_EQ(created, expected_files);
  // The difference above shows additions only; this catches an entry that was removed.
  EXPECT_TRUE(std::includes(after.begin(), after.end(), started.begin(), started.end()));
}

// Eighteen values times five sources make ninety tests. The source is passed as an index into
// sources(), so its name is looked up again here, giving for example Glob_getvar.
INSTANTIATE_TEST_SUITE_P(EverySource, HostileSystem,
                         ::testing::Combine(::testing::ValuesIn(kHostileValues),
                                            ::testing::Range<std::size_t>(0, sources().size())),
                         [](const ::testing::TestParamInfo<std::tuple<Hostile, std::size_t>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  sources()[std::get<1>(param.param)].name;
                         });

}  // namespace
}  // namespace orven
