// Knowledge-base compile: compile_all over a source list, with the pattern
// file, the template file, the console, the diagnostics and bucket_index
// compared byte for byte.
#include "compiler/compile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "compiler/extract.h"
#include "compiler/pattern_line.h"
#include "compiler/structure.h"
#include "tests/support.h"
#include "tests/worked_example.h"
#include "text/files.h"
#include "text/strings.h"

namespace orven {
namespace {

using test::path_exists;
using test::read_file;
using test::write_file;

using test::kLoading;
using test::kSorting;
using test::kWorkedExample;

// An index that no compile writes, to see that a failed compile leaves it.
constexpr BucketIndex kUntouched = {-7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7,
                                    -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7};

// Turns an index into text such as "A=0 B=13 ... other=44 ", so that a failed comparison names the
// bucket that differs instead of printing bare positions. Slot k becomes a letter by adding k to
// 'A'; the slot kOtherBucket stands for no letter and gets a word instead.
std::string show(const BucketIndex& index) {
  std::string out;
  for (int k = 0; k < kBucketCount; ++k) {
    out += k == kOtherBucket ? std::string("other") : std::string(1, static_cast<char>('A' + k));
    out += '=';
    out += std::to_string(index[static_cast<std::size_t>(k)]);
    out += ' ';
  }
  return out;
}

// Each "\n" of `text` replaced by `line_end`.
std::string with_line_ends(const std::string& text, const std::string& line_end) {
  // A text without a final line feed, such as kLast, comes out without one, so a case about an
  // unfinished last line means the same under both line ends. The input must hold bare line feeds:
  // a carriage return already in it is copied and would stand doubled in front of a CR LF.
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += line_end;
    else
      out += c;
  }
  return out;
}

// What one compile returned and left on disk. The defaults are values that a checked compile does
// not give: -1 is neither the 1 of success nor the 0 of failure, and unsorted_left starts as true,
// so a test that expects the unsorted file to be gone passes only after compile() has looked for
// it.
struct Outcome {
  int result = -1;
  std::string console;
  std::string diagnostics;
  std::string patterns;
  std::string templates;
  BucketIndex index = kUntouched;
  bool unsorted_left = true;
};

// Each test runs in a folder of its own, as the compile tool runs in the bot
// folder: source list lines "kavrel/kb/x.orv" name the files kb/x.orv.
class Compile : public test::ScratchDir {
 protected:
  // Runs one whole compile with real files and reads the results back. The outputs are opened with
  // "w", which empties them, so a second call in the same test reports its own run alone. Source
  // files under kb/ stay between calls until a test writes them again, so a test that loops has to
  // rewrite what it varies.
  Outcome compile(const std::string& source_list, bool keep_prefix = false, const std::string& bot_folder = "") {
    write_file("data/drux.txt", source_list);
    Outcome o;
    {
      // The handles live in this inner block so that they are closed, and their buffers written
      // out, before read_file looks at the same paths below. Reading inside the block could see
      // short or empty files.
      File list("data/drux.txt", "r");
      File patterns("data/patterns.txt", "w");
      File templates("data/templates.txt", "w");
      File console("console.txt", "w");
      File diagnostics("diagnostics.txt", "w");
      EXPECT_TRUE(list && patterns && templates && console && diagnostics);
      CompileJob job;
      job.source_list_file = list.get();
      job.pattern_file = patterns.get();
      job.template_file = templates.get();
      // This file is handed over as a path, not as an open handle: compile_all creates it itself
      // and is expected to have removed it by the time it returns, after a success as after a
      // failure.
      job.unsorted_file_path = "data/unsorted.txt";
      job.keep_prefix = keep_prefix;
      job.bot_folder = bot_folder;
      job.console = file_sink(console.get());
      job.diagnostics = file_sink(diagnostics.get());
      // The index is filled in place. When the compile fails, o.index still holds what the call
      // left there, and the failure tests compare that with kUntouched.
      o.result = compile_all(job, o.index);
    }
    o.console = read_file("console.txt");
    o.diagnostics = read_file("diagnostics.txt");
    o.patterns = read_file("data/patterns.txt");
    o.templates = read_file("data/templates.txt");
    // Looked up after compile_all has returned, so it tells whether the compile cleaned up its
    // intermediate file.
    o.unsorted_left = path_exists("data/unsorted.txt");
    return o;
  }

  // Compiles a knowledge base of the one source file kb/x.orv.
  Outcome compile_one(const std::string& source) {
    write_file("kb/x.orv", source);
    // The path is fixed, so callers can expect "Adding kb/x.orv..." on the console and "kb/x.orv:"
    // with a line number in the diagnostics.
    return compile("kavrel/kb/x.orv\n");
  }
};

// --- The worked example ----------------------------------------------------------

TEST_F(Compile, WorkedExample) {
  write_file("kb/a.orv", kWorkedExample);
  Outcome o = compile("kavrel/kb/a.orv\n");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/a.orv...Added.\n" + kSorting);
  EXPECT_EQ(o.diagnostics, "");
  EXPECT_EQ(o.patterns, test::kWorkedExamplePatterns);
  EXPECT_EQ(o.templates, test::kWorkedExampleTemplates);
  // A-H begin at 0, I-Y at 14 (behind the H line), Z and the other bucket at the end.
  EXPECT_EQ(show(o.index),
            show({0, 0, 0, 0, 0, 0, 0, 0, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 54, 54}));
  EXPECT_FALSE(o.unsorted_left);
}

// --- A knowledge base of several files, with LF or CR LF line ends ------------------

constexpr const char* kGreet =
    "<orven>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template>Hi there!</template>\n"
    "</category>\n"
    "<topic name=\"WEATHER\">\n"
    "<category>\n"
    "<pattern>IS IT RAINING</pattern>\n"
    "<template>I am <name/>, I cannot see outside.</template>\n"
    "</category>\n"
    "</topic>\n"
    "<category>\n"
    "<pattern>MY NAME IS *</pattern>\n"
    "<template>Nice to meet you, <setname/>.\n"
    "Really.</template>\n"
    "</category>\n"
    "</orven>\n";

// Holds the awkward inputs of the set: a pattern with blanks in front and in lower case, a pattern
// that starts with a digit, a lone star, a second HELLO, and a template with "%s %d 100%". The
// last must come out byte for byte, which would break if template text were ever used as a printf
// format.
constexpr const char* kMore =
    "<orven>\n"
    "<category>\n"
    "  <pattern>what is up</pattern>\n"
    "<template><sr/></template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>YES</pattern>\n"
    "<that>DO YOU LIKE <get_thing/></that>\n"
    "<template>Good. <set_mood>happy</set_mood></template>\n"
    "</category>\n"
    "<category><pattern>100% SURE</pattern><template>%s %d 100%</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>*</pattern>\n"
    "<template>I have no answer for that.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template>Hello again.</template>\n"
    "</category>\n"
    "</orven>\n";

// Its last line has no line end.
constexpr const char* kLast =
    "<orven>\n"
    "<category>\n"
    "<pattern>ZEBRA</pattern>\n"
    "<template>Stripes.</template>\n"
    "</category>\n"
    "</orven>";

// The parameter is the line end written into the sources and the source list. Both values are held
// to the same expected output, so a carriage return must not reach the compiled files or shift a
// position.
class KnowledgeBase : public Compile, public ::testing::WithParamInterface<std::string> {};

// Follows three sources and one absent file through the whole compile. Templates are written in
// source order and their byte positions become the tpos values; the pattern lines are then grouped
// by first byte, and the index records where each group starts.
TEST_P(KnowledgeBase, CompilesEveryListedFileIntoBuckets) {
  const std::string& eol = GetParam();
  write_file("kb/greet.orv", with_line_ends(kGreet, eol));
  write_file("kb/more.orv", with_line_ends(kMore, eol));
  write_file("kb/last.orv", with_line_ends(kLast, eol));
  // kb/missing.orv does not exist; the list's last line has no line end.
  Outcome o = compile(with_line_ends("kavrel/kb/greet.orv\nkavrel/kb/missing.orv\nkavrel/kb/more.orv\n", eol) +
                      "kavrel/kb/last.orv");

  EXPECT_EQ(o.result, 1);
  // The absent file leaves no trace: no "Adding" line here, no diagnostic, and no end line among
  // the templates below.
  EXPECT_EQ(o.console, std::string(kLoading) +
                           "Adding kb/greet.orv...Added.\n"
                           "Adding kb/more.orv...Added.\n"
                           "Adding kb/last.orv...Added.\n" +
                           kSorting);
  EXPECT_EQ(o.diagnostics, "");
  // The number beside each line is its byte offset, the sum of the lengths before it. "Hi there!"
  // and its closing tag and line feed take 9 + 11 + 1 = 21 bytes, so the next template starts at
  // 21. The end line of a source takes 14 bytes and counts too: 160 + 14 = 174 is the first
  // template of the second file.
  EXPECT_EQ(o.templates,
            "Hi there!</template>\n"                                                          // 0
            "I am <getvar name=\"botname\"/>, I cannot see outside.</template>\n"             // 21
            "Nice to meet you, <setvar name=\"name\"/><star/></setvar>.Really.</template>\n"  // 85
            "<end of file>\n"                                                                 // 160
            "<srai><star/></srai></template>\n"                                               // 174
            "Good. <setvar name=\"mood\">happy</setvar></template>\n"                         // 206
            "%s %d 100%</template>\n"                                                         // 258
            "I have no answer for that.</template>\n"                                         // 280
            "Hello again.</template>\n"                                                       // 318
            "<end of file>\n"                                                                 // 342
            "Stripes.</template>\n"                                                           // 356
            "<end of file>\n");                                                               // 376
  // Within a bucket the source order is kept: the HELLO of the first file, at 0, stands in front
  // of the one at 318. A blank is a first byte like any other, so "  what is up" goes to the other
  // bucket, ahead of "100% SURE" and "*" because it was read before them.
  EXPECT_EQ(o.patterns,
            "HELLO<tpos=0>\n"                                                   // H at 0
            "HELLO<tpos=318>\n"                                                 //
            "IS IT RAINING<tpos=21>\n"                                          // I at 30
            "MY NAME IS *<tpos=85>\n"                                           // M at 53
            "YES<that>DO YOU LIKE <getvar name=\"thing\"/></that><tpos=206>\n"  // Y at 75
            "ZEBRA<tpos=356>\n"                                                 // Z at 136
            "  what is up<tpos=174>\n"                                          // other at 152
            "100% SURE<tpos=258>\n"
            "*<tpos=280>\n");
  EXPECT_EQ(show(o.index), show({0,  0,  0,  0,  0,  0,  0,  0,  30, 53, 53, 53,  53, 75,
                                 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 75, 136, 152}));
  EXPECT_FALSE(o.unsorted_left);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, KnowledgeBase, ::testing::Values("\n", "\r\n"),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           // GoogleTest builds the test name from this text and accepts no control
                           // characters in it, so the line ends themselves cannot serve as names.
                           return std::string(param.param == "\n" ? "Lf" : "CrLf");
                         });

// --- Buckets ------------------------------------------------------------------

// One category per pattern, templates t1, t2, ... (14 bytes per template line).
std::string source_of(const std::vector<std::string>& patterns) {
  std::string s = "<orven>\n";
  // The count goes into the template text, which fixes the positions that tests expect: "t1" with
  // its closing tag and line feed is 14 bytes, so the k-th pattern has its template at 14 * (k -
  // 1). This holds up to nine patterns; "t10" makes a line of 15 bytes and moves what follows it.
  int n = 0;
  for (const std::string& p : patterns)
    s += "<category>\n<pattern>" + p + "</pattern>\n<template>t" + std::to_string(++n) + "</template>\n</category>\n";
  return s + "</orven>\n";
}

TEST_F(Compile, EveryFirstByteOutsideAToZGoesToTheOtherBucketInSourceOrder) {
  // AB is listed last, so its template is the ninth, at 8 * 14 = 112, yet its pattern line comes
  // first in the output. The tpos values therefore show the source order and the lines show the
  // bucket order. "\xC4PFEL" checks a byte above 127, which is negative where char is signed, and
  // "@" and "[" are the neighbours of A and Z in ASCII.
  Outcome o = compile_one(source_of({"hello there", "RABBIT", "*", "HELLO", "42", "\xC4PFEL", "[x]", "@home", "AB"}));
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.patterns,
            "AB<tpos=112>\n"
            "HELLO<tpos=42>\n"
            "RABBIT<tpos=14>\n"
            "hello there<tpos=0>\n"
            "*<tpos=28>\n"
            "42<tpos=56>\n"
            "\xC4PFEL<tpos=70>\n"
            "[x]<tpos=84>\n"
            "@home<tpos=98>\n");
  // Empty buckets begin where the next one does: Q equals R, S-Z equal the other bucket.
  EXPECT_EQ(show(o.index), show({0,  13, 13, 13, 13, 13, 13, 13, 28, 28, 28, 28, 28, 28,
                                 28, 28, 28, 28, 44, 44, 44, 44, 44, 44, 44, 44, 44}));
}

TEST_F(Compile, EmptyKnowledgeBaseGivesEmptyFilesAndAZeroIndex) {
  Outcome o = compile("");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) + kSorting);
  EXPECT_EQ(o.patterns, "");
  EXPECT_EQ(o.templates, "");
  // With no pattern lines, the buckets all begin at 0. That differs from the -7 the index started
  // with, so this also shows that a successful compile writes the index even when there is nothing
  // to sort.
  EXPECT_EQ(show(o.index), show(BucketIndex{}));
  EXPECT_FALSE(o.unsorted_left);
}

TEST_F(Compile, EmptySourceFileGivesOnlyItsEndLine) {
  write_file("kb/empty.orv", "");
  Outcome o = compile("kavrel/kb/empty.orv\n");
  EXPECT_EQ(o.result, 1);
  // An empty source counts as added and still gets its end line among the templates. The end line
  // belongs to the source file, not to its categories.
  EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/empty.orv...Added.\n" + kSorting);
  EXPECT_EQ(o.patterns, "");
  EXPECT_EQ(o.templates, "<end of file>\n");
  EXPECT_EQ(show(o.index), show(BucketIndex{}));
}

TEST_F(Compile, SamePatternInTwoFilesKeepsTheListOrder) {
  write_file("kb/a.orv", source_of({"HELLO"}));
  write_file("kb/b.orv", source_of({"HELLO"}));
  // The list names b before a, against the order of the names, so the result can come only from
  // the list and not from sorting the paths.
  Outcome o = compile("kavrel/kb/b.orv\nkavrel/kb/a.orv\n");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/b.orv...Added.\nAdding kb/a.orv...Added.\n" + kSorting);
  // b's template at 0, its end line at 14, a's template at 28.
  EXPECT_EQ(o.templates, "t1</template>\n<end of file>\nt1</template>\n<end of file>\n");
  EXPECT_EQ(o.patterns, "HELLO<tpos=0>\nHELLO<tpos=28>\n");
}

TEST_F(Compile, MissingSourceFilesAreSkippedSilently) {
  write_file("kb/a.orv", source_of({"A"}));
  Outcome o = compile("kavrel/kb/none.orv\nkavrel/kb/a.orv\nkavrel/kb/gone.orv\n");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/a.orv...Added.\n" + kSorting);
  EXPECT_EQ(o.diagnostics, "");
  // A's template is at 0 although an absent file is listed before it: a source that cannot be
  // found adds no bytes to the template file.
  EXPECT_EQ(o.patterns, "A<tpos=0>\n");
  EXPECT_EQ(o.templates, "t1</template>\n<end of file>\n");
}

TEST_F(Compile, SourceListLinesWithoutPrefixAreSkippedWithAWarning) {
  write_file("kb/a.orv", source_of({"A"}));
  write_file("kb/b.orv", source_of({"B"}));
  write_file("kb/c.orv", source_of({"C"}));
  // The path is the text behind the first "kavrel/", whatever stands in front.
  Outcome o = compile("kavrel/kb/a.orv\n\nkb/b.orv\n\n\n  my/kavrel/kb/c.orv\n");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/a.orv...Added.\nAdding kb/c.orv...Added.\n" + kSorting);
  EXPECT_EQ(o.diagnostics, "orven: source list line 3 has no \"kavrel/\" prefix; skipped: kb/b.orv\n");
  EXPECT_EQ(o.patterns, "A<tpos=0>\nC<tpos=28>\n");
}

TEST_F(Compile, EngineKeepsThePrefixOfListedPaths) {
  write_file("kavrel/kb/a.orv", source_of({"A"}));
  // With keep_prefix set, the listed path is opened as it stands, relative to the scratch folder,
  // which is why the source is written below kavrel/ here and not directly in kb/.
  Outcome o = compile("kavrel/kb/a.orv\n", /*keep_prefix=*/true);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) + "Adding kavrel/kb/a.orv...Added.\n" + kSorting);
  EXPECT_EQ(o.patterns, "A<tpos=0>\n");
}

TEST_F(Compile, ToolTakesPathsBehindTheBotFolderName) {
  write_file("kb/a.orv", source_of({"A"}));
  write_file("kb/b.orv", source_of({"B"}));
  write_file("kb/c.orv", source_of({"C"}));
  // "kavrel/" still counts in a folder of another name; a line with neither
  // prefix is skipped with the folder's name in the message.
  Outcome o = compile("sarge/kb/a.orv\nkavrel/kb/b.orv\nkb/c.orv\n  sarge/kb/c.orv\n", false, "sarge");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console, std::string(kLoading) +
                           "Adding kb/a.orv...Added.\nAdding kb/b.orv...Added.\nAdding kb/c.orv...Added.\n" + kSorting);
  // The folder name given to the compile widens what is accepted and appears in the message as the
  // second choice. The file kb/c.orv is still compiled, through the fourth list line, where the
  // blanks in front of the prefix do no harm.
  EXPECT_EQ(o.diagnostics, "orven: source list line 3 has no \"kavrel/\" or \"sarge/\" prefix; skipped: kb/c.orv\n");
  EXPECT_EQ(o.patterns, "A<tpos=0>\nB<tpos=28>\nC<tpos=56>\n");
}

TEST_F(Compile, EngineTakesALineWithoutKavrelWhole) {
  // The engine runs beside the bot folder and takes a path of any other
  // folder as written, as it takes the paths of the settings.
  write_file("sarge/kb/a.orv", source_of({"A"}));
  write_file("kavrel/kb/b.orv", source_of({"B"}));
  // With the prefix kept, a line that lacks it is a plain path and not a mistake, so
  // "sarge/kb/a.orv" compiles without a diagnostic. Without keep_prefix and with no folder name,
  // such a line would be skipped with a warning, as the test of lines without a prefix shows.
  Outcome o = compile("sarge/kb/a.orv\n  kavrel/kb/b.orv\n", /*keep_prefix=*/true);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.console,
            std::string(kLoading) + "Adding sarge/kb/a.orv...Added.\nAdding kavrel/kb/b.orv...Added.\n" + kSorting);
  EXPECT_EQ(o.diagnostics, "");
  EXPECT_EQ(o.patterns, "A<tpos=0>\nB<tpos=28>\n");
}

TEST_F(Compile, LongElementsAreKeptWhole) {
  // A pattern line longer than the sort's read block, and a template of
  // several lines longer than 16383 bytes, each written over source lines
  // within the line limit (the line feeds inside an element vanish).
  const std::string pattern = "LONG " + std::string((1 << 20) + 100, 'X');
  // The pattern is cut into pieces of 10000 bytes so that no source line comes near 16383 even
  // with its tags. Its 1048681 bytes give 104 full pieces and one of 8681. The line feed behind
  // the last piece is removed so that the closing tag follows the text directly.
  std::string pattern_lines;
  for (std::size_t at = 0; at < pattern.size(); at += 10000) pattern_lines += pattern.substr(at, 10000) + "\n";
  pattern_lines.pop_back();
  const std::string part(9000, 'y');
  write_file("kb/a.orv",
             "<orven>\n<category>\n<pattern>SHORT</pattern>\n<template>s</template>\n</category>\n"
             "<category>\n<pattern>" +
                 pattern_lines + "</pattern>\n<template>" + part + "\n" + part + "\n" + part +
                 "</template>\n</category>\n</orven>\n");
  Outcome o = compile("kavrel/kb/a.orv\n");
  EXPECT_EQ(o.result, 1);
  // Compared with EXPECT_TRUE and ==, because EXPECT_EQ would print both long strings when they
  // differ.
  EXPECT_TRUE(o.templates == "s</template>\n" + part + part + part + "</template>\n<end of file>\n");
  EXPECT_TRUE(o.patterns == pattern + "<tpos=13>\nSHORT<tpos=0>\n");
  // The pattern line is the pattern, nine bytes of "<tpos=13>" and a line feed, hence the 10. The
  // 13 is the length of the template line of SHORT, "s" and twelve more bytes, since SHORT comes
  // first in the source.
  const FilePos long_line = static_cast<FilePos>(pattern.size()) + 10;
  EXPECT_EQ(o.index[static_cast<std::size_t>(bucket_of('L'))], 0);
  EXPECT_EQ(o.index[static_cast<std::size_t>(bucket_of('M'))], long_line);
  EXPECT_EQ(o.index[static_cast<std::size_t>(bucket_of('S'))], long_line);
  // The line of SHORT is 5 + 8 + 1 = 14 bytes long, so the empty other bucket starts 14 bytes
  // behind S, at the end of the file.
  EXPECT_EQ(o.index[kOtherBucket], long_line + 14);
}

TEST_F(Compile, ElementsPastTheJoinBoundKeepTheirFirstPart) {
  // An element joined past 4 MiB, far more than any reader takes, keeps its
  // first part and the text just in front of its closing tag; the category
  // and the one after it compile as usual.
  const std::size_t bound = 64 * kPatternLineMax;
  // Half as long again as the bound, so the joining has to stop well before the closing tag. The
  // source lines stay at 10000 bytes, so it is the bound on the joined element that is met and not
  // the limit on a single line.
  const std::string pattern = "LONG " + std::string(bound + bound / 2, 'X');
  std::string pattern_lines;
  for (std::size_t at = 0; at < pattern.size(); at += 10000) pattern_lines += pattern.substr(at, 10000) + "\n";
  write_file("kb/a.orv", "<orven>\n<category>\n<pattern>" + pattern_lines +
                             "END</pattern>\n<template>t</template>\n</category>\n"
                             "<category>\n<pattern>SHORT</pattern>\n<template>s</template>\n</category>\n</orven>\n");
  Outcome o = compile("kavrel/kb/a.orv\n");
  EXPECT_EQ(o.result, 1);
  EXPECT_TRUE(o.templates == "t</template>\ns</template>\n<end of file>\n");
  const std::size_t end = o.patterns.find('\n');
  // Stops the test when there is no line feed. With npos, end + 1 would wrap to 0 and the checks
  // below would compare the wrong part of the text.
  ASSERT_NE(end, npos);
  const std::string long_line = o.patterns.substr(0, end + 1);
  // The cut need not fall exactly on the bound, because the text arrives in pieces of 10000 bytes.
  // The check therefore asks for the first part up to one piece below the bound, and the size
  // check further down allows one piece above it.
  EXPECT_EQ(long_line.substr(0, bound - 10000), pattern.substr(0, bound - 10000));
  // END stands on the last source line, far behind the point where joining stopped. Finding it
  // here shows that the text in front of the closing tag was kept and that the element was closed
  // properly; the tpos of 13 on SHORT shows that the next category was read in its right place.
  EXPECT_TRUE(long_line.ends_with("XXXEND<tpos=0>\n"));
  EXPECT_LE(long_line.size(), bound + 10000 + 256 + 20);
  EXPECT_EQ(o.patterns.substr(end + 1), "SHORT<tpos=13>\n");
}

TEST_F(Compile, SourceLinesPastTheTextLimitAreCutThere) {
  // One source line of 200,000 bytes costs no more than one of the limit:
  // what lies past 16383 bytes is skipped, the next line read as usual.
  const std::string long_line(200000, 'y');
  // The long line stands alone between the lines with the opening and the closing tag, so the cut
  // falls on plain text and the closing tag is read from the next line. The expected text has
  // exactly kTextMax bytes under both line ends, so no part of the line end may count or slip in.
  for (const char* end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end == std::string("\n") ? "LF" : "CRLF");
    write_file("kb/a.orv", std::string("<orven>\n<category>\n<pattern>LONG</pattern>\n<template>") + end + long_line +
                               end + "</template>\n</category>\n</orven>\n");
    Outcome o = compile("kavrel/kb/a.orv\n");
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.patterns, "LONG<tpos=0>\n");
    EXPECT_TRUE(o.templates == std::string(kTextMax, 'y') + "</template>\n<end of file>\n") << o.templates.size();
  }
  // A line of exactly the limit, and the limit and a carriage return, stay whole.
  for (const char* end : {"\n", "\r\n"}) {
    write_file("kb/a.orv", std::string("<orven>\n<category>\n<pattern>LONG</pattern>\n<template>\n") +
                               std::string(kTextMax, 'z') + end + "</template>\n</category>\n</orven>\n");
    // Together with the loop above this pins the limit from both sides. Under CR LF the source
    // line holds kTextMax + 1 bytes before its line feed, and a limit that counted the carriage
    // return would lose the last z or leave the return in the template.
    Outcome o = compile("kavrel/kb/a.orv\n");
    EXPECT_TRUE(o.templates == std::string(kTextMax, 'z') + "</template>\n<end of file>\n") << o.templates.size();
  }
}

// --- One source file: what each layout of a category gives -------------------------

struct SourceCase {
  // Also becomes the test name, so it must be unique in the table and made of letters and digits.
  const char* name;
  std::string source;
  // The whole pattern file after sorting, so with several patterns the lines stand in bucket order
  // and not in source order.
  std::string patterns;
  // The whole template file, with the end line that a source gets even when it has no category.
  std::string templates;
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay in the
// same namespace as the struct. Without it a failure would print the raw bytes of the object.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class CompileSource : public Compile, public ::testing::WithParamInterface<SourceCase> {};

// Runs each layout with LF and with CR LF against the same expectation. The source and the outputs
// are rewritten on each pass, so the second does not depend on the first.
TEST_P(CompileSource, WritesTheExpectedLines) {
  const SourceCase& c = GetParam();
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    Outcome o = compile_one(with_line_ends(c.source, eol));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/x.orv...Added.\n" + kSorting);
    EXPECT_EQ(o.diagnostics, "");
    EXPECT_EQ(o.patterns, c.patterns);
    EXPECT_EQ(o.templates, c.templates);
  }
}

// Line feeds inside an element vanish without leaving a blank, so HELLO and THERE on two lines
// become HELLOTHERE. Blanks in front of an element are kept and become part of the compiled line.
// A that joins the line of its pattern, whether it stood beside it or on the next line. A setter
// closed on a later line keeps its own closing tag, while the one-line setter in kMore is closed
// by setvar. With one-character templates the positions go up by 13: 0, 13, 26.
const SourceCase kSourceCases[] = {
    {"PatternAndTemplateOnOneLine",
     "<orven>\n<category>\n<pattern>HI</pattern><template>Hello</template>\n</category>\n</orven>\n", "HI<tpos=0>\n",
     "Hello</template>\n<end of file>\n"},
    {"MultiLinePatternAndTemplate",
     "<orven>\n<category>\n<pattern>HELLO\nTHERE</pattern>\n<template>Hello\nthere\nfriend</template>\n</category>\n"
     "</orven>\n",
     "HELLOTHERE<tpos=0>\n", "Hellotherefriend</template>\n<end of file>\n"},
    {"ThatOnThePatternLine",
     "<orven>\n<category>\n<pattern>YES</pattern><that>DO YOU</that>\n<template>Good.</template>\n</category>\n"
     "</orven>\n",
     "YES<that>DO YOU</that><tpos=0>\n", "Good.</template>\n<end of file>\n"},
    {"MultiLineThat",
     "<orven>\n<category>\n<pattern>YES</pattern>\n<that>DO YOU\nLIKE IT</that>\n<template>Good.</template>\n"
     "</category>\n</orven>\n",
     "YES<that>DO YOULIKE IT</that><tpos=0>\n", "Good.</template>\n<end of file>\n"},
    {"ThatAndTemplateOnOneLine",
     "<orven>\n<category>\n<pattern>YES</pattern>\n<that>X</that><template>Good.</template>\n</category>\n</orven>\n",
     "YES<that>X</that><tpos=0>\n", "Good.</template>\n<end of file>\n"},
    {"BlanksInFrontStay",
     "<orven>\n<category>\n   <pattern>HI</pattern>\n  <template>Hello</template>\n</category>\n</orven>\n",
     "   HI<tpos=0>\n", "  Hello</template>\n<end of file>\n"},
    {"TextBehindTemplateIsDropped",
     "<orven>\n<category>\n<pattern>HI</pattern>\n<template>A</template>more text\n</category>\n</orven>\n",
     "HI<tpos=0>\n", "A</template>\n<end of file>\n"},
    {"ShorthandsInPatternAndThat",
     "<orven>\n<category>\n<pattern>HI <name/></pattern>\n<that>I AM <name/></that>\n<template><person/></template>\n"
     "</category>\n</orven>\n",
     "HI <getvar name=\"botname\"/><that>I AM <getvar name=\"botname\"/></that><tpos=0>\n",
     "<person><star/></person></template>\n<end of file>\n"},
    {"SetterClosedOnALaterLine",
     "<orven>\n<category>\n<pattern>I AM *</pattern>\n<template><set_mood><star/>\n</set_mood>OK</template>\n"
     "</category>\n</orven>\n",
     "I AM *<tpos=0>\n", "<setvar name=\"mood\"><star/></set_mood>OK</template>\n<end of file>\n"},
    {"TwoOneLineCategoriesWithAnEmptyLineBetween",
     "<orven>\n<category><pattern>A</pattern><template>1</template></category>\n\n"
     "<category><pattern>B</pattern><template>2</template></category>\n</orven>\n",
     "A<tpos=0>\nB<tpos=13>\n", "1</template>\n2</template>\n<end of file>\n"},
    {"TopicsGroupCategories",
     "<orven>\n<topic name=\"A\">\n<category>\n<pattern>X</pattern>\n<template>1</template>\n</category>\n"
     "<category>\n<pattern>Y</pattern>\n<template>2</template>\n</category>\n</topic>\n<topic name=\"B\">\n"
     "<category>\n<pattern>Z</pattern>\n<template>3</template>\n</category>\n</topic>\n</orven>\n",
     "X<tpos=0>\nY<tpos=13>\nZ<tpos=26>\n", "1</template>\n2</template>\n3</template>\n<end of file>\n"},
    {"TextWithoutTags", "just some words\nand more\n", "", "<end of file>\n"},
    // A template still carried when the file ends is compiled.
    {"WholeCategoryOnTheLastLine", "<orven>\n<category><pattern>A</pattern><template>B</template></category></orven>\n",
     "A<tpos=0>\n", "B</template>\n<end of file>\n"},
    {"WholeCategoryOnTheLastLineWithoutLineEnd",
     "<orven>\n<category><pattern>A</pattern><template>B</template></category></orven>", "A<tpos=0>\n",
     "B</template>\n<end of file>\n"},
    {"FileOfOneLine", "<orven><category><pattern>A</pattern><template>B</template></category></orven>\n", "A<tpos=0>\n",
     "B</template>\n<end of file>\n"},
    {"WholeCategoryWithThatOnTheLastLine",
     "<orven>\n<category><pattern>A</pattern><that>T</that><template>B</template></category></orven>",
     "A<that>T</that><tpos=0>\n", "B</template>\n<end of file>\n"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, CompileSource, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Failures --------------------------------------------------------------------

struct FailureCase {
  // Used as the test name, under the same rules as the name of a SourceCase.
  const char* name;
  std::string source;      // kb/x.orv
  std::string diagnostic;  // the one line on the diagnostics stream
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CompileFailure : public Compile, public ::testing::WithParamInterface<FailureCase> {};

// kb/a.orv compiles, kb/x.orv fails, kb/z.orv is never reached.
TEST_P(CompileFailure, StopsAtOnceAndNamesFileAndLine) {
  const FailureCase& c = GetParam();
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    write_file("kb/a.orv", source_of({"A"}));
    write_file("kb/x.orv", with_line_ends(c.source, eol));
    write_file("kb/z.orv", source_of({"Z"}));
    // The source that compiles comes first, so the checks cover a failure with work already done:
    // a pattern of kb/a.orv was collected, yet the pattern file must stay empty and the index
    // untouched. The console stops in the middle of its line, with no "Added." for kb/x.orv and no
    // sorting message.
    Outcome o = compile("kavrel/kb/a.orv\nkavrel/kb/x.orv\nkavrel/kb/z.orv\n");
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.console, std::string(kLoading) + "Adding kb/a.orv...Added.\nAdding kb/x.orv...");
    EXPECT_EQ(o.diagnostics, c.diagnostic);
    EXPECT_EQ(o.patterns, "");  // nothing sorted
    EXPECT_EQ(show(o.index), show(kUntouched));
    EXPECT_FALSE(o.unsorted_left);
  }
}

const FailureCase kFailures[] = {
    {"TagOutOfPlace", "<orven>\n<category>\n<template>Hi</template>\n</category>\n</orven>\n",
     "orven: kb/x.orv:3: tag <template> is out of place\n"},
    {"TagOutOfPlaceOnTheFirstLine", "</category>\n<orven>\n", "orven: kb/x.orv:1: tag </category> is out of place\n"},
    // A pattern left open is reported where it opened.
    {"TagOutOfPlaceWhileJoining", "<orven>\n<category>\n<pattern>HI\nTHERE\n<template>x</template>\n",
     "orven: kb/x.orv:3: <pattern> is never closed: tag <template> on line 5 is out of place\n"},
    {"CategoryInsideCategory", "<orven>\n<category>\n<pattern>A</pattern>\n<category>\n",
     "orven: kb/x.orv:4: tag <category> is out of place\n"},
    // Two categories each on one line, the second directly behind the first:
    // the second pattern comes before the first template.
    {"AdjacentOneLineCategories",
     "<orven>\n<category><pattern>A</pattern><template>1</template></category>\n"
     "<category><pattern>B</pattern><template>2</template></category>\n</orven>\n",
     "orven: kb/x.orv:3: pattern without a template\n"},
    // An empty line between the pattern and its that: the that stands alone.
    {"ThatSeparatedFromItsPattern",
     "<orven>\n<category>\n<pattern>YES</pattern>\n\n<that>X</that>\n<template>T</template>\n</category>\n"
     "</orven>\n",
     "orven: kb/x.orv:6: pattern without a template\n"},
    {"SecondTemplateInACategory",
     "<orven>\n<category>\n<pattern>A</pattern>\n<template>1</template>\n<template>2</template>\n</category>\n"
     "</orven>\n",
     "orven: kb/x.orv:5: template without a pattern\n"},
    {"PatternWithoutTemplateAtTheEnd", "<orven>\n<category>\n<pattern>A</pattern>\n",
     "orven: kb/x.orv:3: pattern without a template at the end of the file\n"},
    // Elements left open at the end of the file.
    {"PatternOpenAtTheEnd", "<orven>\n<category>\n<pattern>A\n", "orven: kb/x.orv:3: end of file inside <pattern>\n"},
    {"ThatOpenAtTheEnd", "<orven>\n<category>\n<pattern>A</pattern>\n<that>X\n",
     "orven: kb/x.orv:4: end of file inside <that>\n"},
    {"TemplateOpenAtTheEnd", "<orven>\n<category>\n<pattern>A</pattern>\n<template>Hi\nthere\n",
     "orven: kb/x.orv:5: end of file inside <template>\n"},
    {"CategoryOpenAtTheEnd", "<orven>\n<category>\n<pattern>A</pattern>\n<template>B</template>\n",
     "orven: kb/x.orv:4: end of file inside <category>\n"},
};

INSTANTIATE_TEST_SUITE_P(Sources, CompileFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(Compile, ARootOrTopicLeftOpenAtTheEndStillCompiles) {
  write_file("kb/x.orv",
             "<orven>\n<topic name=\"T\">\n<category>\n<pattern>A</pattern>\n<template>B</template>\n"
             "</category>\n");
  write_file("kb/y.orv", "<orven><category><pattern>C</pattern><template>D</template></category>");
  // An unclosed category fails the compile, as CategoryOpenAtTheEnd shows, but an unclosed root or
  // topic does not, and what kb/x.orv leaves open must not carry over into kb/y.orv, whose own
  // root tag would then be out of place. C's template is at 27: 13 bytes for B's line and 14 for
  // the end line.
  Outcome outcome = compile("kavrel/kb/x.orv\nkavrel/kb/y.orv\n");
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.diagnostics, "");
  EXPECT_EQ(outcome.patterns, "A<tpos=0>\nC<tpos=27>\n");
  EXPECT_EQ(outcome.templates, "B</template>\n<end of file>\nD</template>\n<end of file>\n");
}

TEST_F(Compile, ACompileAfterAFailedOneStartsClean) {
  // Fails with a category open whose pattern and template have closed.
  write_file("kb/bad.orv", "<orven>\n<category>\n<pattern>A</pattern>\n<template>B</template>\n<orven>\n");
  Outcome bad = compile("kavrel/kb/bad.orv\n");
  EXPECT_EQ(bad.result, 0);
  EXPECT_EQ(bad.diagnostics, "orven: kb/bad.orv:5: tag <orven> is out of place\n");

  // The same process compiles a sound knowledge base next (as a host that
  // starts the engine again after fixing its sources would).
  write_file("kb/good.orv", source_of({"A"}));
  // If the open category of the failed run were still remembered, the first tags of this source
  // would be reported as out of place. The template position of 0 shows that the byte count starts
  // afresh as well.
  Outcome good = compile("kavrel/kb/good.orv\n");
  EXPECT_EQ(good.result, 1);
  EXPECT_EQ(good.diagnostics, "");
  EXPECT_EQ(good.patterns, "A<tpos=0>\n");
}

TEST_F(Compile, UnsortedFileThatCannotBeCreatedFailsTheCompile) {
  write_file("kb/a.orv", source_of({"A"}));
  write_file("data/drux.txt", "kavrel/kb/a.orv\n");
  // The job is set up by hand here because compile() fixes the path of the unsorted file, which is
  // the one thing this test has to change.
  File list("data/drux.txt", "r");
  File patterns("data/patterns.txt", "w");
  File templates("data/templates.txt", "w");
  File console("console.txt", "w");
  File diagnostics("diagnostics.txt", "w");
  CompileJob job;
  job.source_list_file = list.get();
  job.pattern_file = patterns.get();
  job.template_file = templates.get();
  job.unsorted_file_path = "no/such/folder/unsorted.txt";
  job.console = file_sink(console.get());
  job.diagnostics = file_sink(diagnostics.get());
  BucketIndex index = kUntouched;
  EXPECT_EQ(compile_all(job, index), 0);
  // Closes the two files so that their buffered text is on disk before it is read back. The
  // handles are still in scope here, unlike in compile(), where the end of the block does this.
  console.reset();
  diagnostics.reset();
  // The loading message is out but no "Adding" line follows, so the unsorted file is created
  // before the first source is read.
  EXPECT_EQ(read_file("console.txt"), kLoading);
  EXPECT_EQ(read_file("diagnostics.txt"),
            "orven: cannot create the unsorted file \"no/such/folder/unsorted.txt\": No such file or directory\n");
  EXPECT_EQ(show(index), show(kUntouched));
}

// A template file that cannot take what is written (a full disk) fails the
// compile at the end of the file whose lines were lost, with a reason.
TEST_F(Compile, TemplateFileThatCannotBeWrittenFailsTheCompile) {
  // On Linux this device opens like a file but refuses writes with "No space left on device",
  // which gives a full disk without filling one. Systems without it skip the test.
  if (!test::path_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string source = "<orven>\n";
  // Small writes can sit in the stdio buffer and seem to succeed. Twenty templates of 10000 bytes
  // make about 200,000 bytes, which is meant to go well past the buffer, while each source line
  // stays under the text limit.
  for (int i = 0; i < 20; ++i)
    source += "<category>\n<pattern>A</pattern>\n<template>" + std::string(10000, 'x') + "</template>\n</category>\n";
  write_file("kb/a.orv", source + "</orven>\n");
  write_file("data/drux.txt", "kavrel/kb/a.orv\n");
  File list("data/drux.txt", "r");
  File patterns("data/patterns.txt", "w");
  File templates("/dev/full", "w");
  std::string diagnostics;
  CompileJob job;
  job.source_list_file = list.get();
  job.pattern_file = patterns.get();
  job.template_file = templates.get();
  job.unsorted_file_path = "data/unsorted.txt";
  // An empty sink in place of a console: the compile has to run without anyone to take its
  // progress messages.
  job.console = nullptr;
  // Collects the messages in memory through a reference to the local string, so the job must not
  // be used after that string is gone.
  job.diagnostics = [&diagnostics](std::string_view text) { diagnostics += text; };
  BucketIndex index = kUntouched;
  EXPECT_EQ(compile_all(job, index), 0);
  EXPECT_EQ(diagnostics, "orven: kb/a.orv:82: cannot write the compiled files: No space left on device\n");
  EXPECT_EQ(show(index), show(kUntouched));
}

}  // namespace
}  // namespace orven
