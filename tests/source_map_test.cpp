// Source map: written by the compile tool beside compiled files that stay
// byte for byte the same, read back by template position.
#include "compiler/source_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven {
namespace {

namespace fs = std::filesystem;
using test::bin_path;
using test::path_exists;
using test::read_file;
using test::run_program;
using test::RunResult;
using test::write_file;

// Paths in the settings and the source list start with "kavrel/", while the tests find the same
// files without it: "kavrel/kb/a.orv" is kb/a.orv in the scratch folder. Each test appends its own
// lines to this text.
const std::string kSettings = test::bot_settings("kavrel");

// Categories laid out in the ways a source may lay them out: one tag a line,
// a that-condition, a whole category on one line, elements over several
// lines with indentation, bytes the map escapes, a topic.
constexpr const char* kSourceA =
    "<orven>\n"
    "<category>\n"
    "<pattern>HELLO</pattern>\n"
    "<template>Hi there!</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>YES</pattern>\n"
    "<that>DO YOU LIKE IT</that>\n"
    "<template><sr/></template>\n"
    "</category>\n"
    "<category><pattern>HI <name/></pattern><template>Me.</template></category>\n"
    "\n"
    "<category>\n"
    "   <pattern>MY NAME \n"
    "IS *</pattern>\n"
    "<template>Nice\n"
    " to meet you.</template>\n"
    "</category>\n"
    "<category>\n"
    "<pattern>A\tB\\C</pattern>\n"
    "<template>x</template>\n"
    "</category>\n"
    "</orven>\n";

constexpr const char* kSourceB =
    "<orven>\n"
    "<topic name=\"X\">\n"
    "<category>\n"
    "<pattern>BYE</pattern>\n"
    "<that>*</that>\n"
    "<template>Bye.</template>\n"
    "</category>\n"
    "</topic>\n"
    "</orven>\n";

// Template lines: 21, 32, 15, 29 and 13 bytes and the end line (14) of
// kb/a.orv, then kb/b.orv's 16 and 14.
constexpr const char* kMap =
    "orven source map 1\n"
    "0\tkb/a.orv\t3\tHELLO\n"
    "21\tkb/a.orv\t7\tYES\tDO YOU LIKE IT\n"
    "53\tkb/a.orv\t11\tHI <name/>\n"
    "68\tkb/a.orv\t14\tMY NAME IS *\n"
    "97\tkb/a.orv\t20\tA\\tB\\\\C\n"
    "124\tkb/b.orv\t4\tBYE\t*\n"
    "end\t154\n";

// Runs the real compile tool in a scratch folder and reads its results from there, so the relative
// paths in the tests and in the tool's messages mean the same files.
class SourceMapTool : public test::ScratchDir {
 protected:
  // Writes the settings anew, so lines from an earlier call do not pile up. Compiled files already
  // in data/ are left in place, and a second compile has to replace them.
  void write_bot(const std::string& extra_settings) {
    write_file("data/orven.ini", kSettings + extra_settings);
    write_file("data/sources.txt", "kavrel/kb/a.orv\nkavrel/kb/b.orv\n");
    write_file("kb/a.orv", kSourceA);
    write_file("kb/b.orv", kSourceB);
  }
  RunResult compile() { return run_program(bin_path("orven"), {}, dir); }
  // Sorted because a directory iterator gives names in no set order. Comparing the whole list also
  // catches leftover temporary files, which a check for single names would miss.
  std::vector<std::string> data_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/data")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SourceMapTool, CompileWritesTheMapAndTheSameCompiledFiles) {
  // The compile without a map gives the reference output; the compile with one must match it byte
  // for byte.
  write_bot("");
  RunResult plain = compile();
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const std::string patterns = read_file("data/patterns.txt");
  const std::string templates = read_file("data/templates.txt");
  EXPECT_FALSE(path_exists("data/sources.map"));

  // The blanks and the "#" remark behind the value must not become part of the file name, or the
  // map would not be found as data/sources.map below.
  write_bot("sourcemapfile = kavrel/data/sources.map  # where each category came from\n");
  RunResult mapped = compile();
  ASSERT_EQ(mapped.exit_status, 0) << mapped.err;
  EXPECT_EQ(mapped.out, plain.out);
  EXPECT_EQ(mapped.err, "");
  EXPECT_EQ(read_file("data/patterns.txt"), patterns);
  EXPECT_EQ(read_file("data/templates.txt"), templates);
  EXPECT_EQ(read_file("data/sources.map"), kMap);
  EXPECT_EQ(data_files(),
            (std::vector<std::string>{"orven.ini", "patterns.txt", "sources.map", "sources.txt", "templates.txt"}));
}

TEST_F(SourceMapTool, EveryPatternLineFindsItsSource) {
  write_bot("sourcemapfile=kavrel/data/sources.map\n");
  ASSERT_EQ(compile().exit_status, 0);
  SourceMap map;
  std::string error;
  // The map's end line records the template file's size, here 154, and load compares it with this
  // argument. Taking the size from the real file ties the map to this compile.
  const auto template_size = static_cast<FilePos>(read_file("data/templates.txt").size());
  ASSERT_TRUE(map.load("data/sources.map", template_size, &error)) << error;
  EXPECT_EQ(map.size(), 6u);

  // Each compiled pattern line, in the pattern file's bucket order, leads by
  // its "<tpos=N>" to the source line of its pattern.
  struct Want {
    // The compiled form can differ from the map's: "<name/>" is written out as a getvar tag and
    // the indentation before MY NAME stays, while the map has the tag as the author wrote it and
    // no leading blanks.
    std::string pattern_line;  // as compiled, without "<tpos=N>"
    std::string file;
    long line;
    std::string pattern;
    // nullopt means the category has no that-condition, which is not the same as an empty one.
    std::optional<std::string> that;
  };
  // Buckets go by first character, A to Z and then everything else. The line for MY NAME begins
  // with a blank, so it comes last and not under M.
  const std::vector<Want> wanted = {
      {"A\tB\\C", "kb/a.orv", 20, "A\tB\\C", std::nullopt},
      {"BYE<that>*</that>", "kb/b.orv", 4, "BYE", "*"},
      {"HELLO", "kb/a.orv", 3, "HELLO", std::nullopt},
      {"HI <getvar name=\"botname\"/>", "kb/a.orv", 11, "HI <name/>", std::nullopt},
      {"YES<that>DO YOU LIKE IT</that>", "kb/a.orv", 7, "YES", "DO YOU LIKE IT"},
      {"   MY NAME IS *", "kb/a.orv", 14, "MY NAME IS *", std::nullopt},
  };
  const std::string patterns = read_file("data/patterns.txt");
  std::size_t start = 0;
  for (const Want& w : wanted) {
    std::size_t end = patterns.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = patterns.substr(start, end - start);
    start = end + 1;
    std::size_t tpos = line.find("<tpos=");
    ASSERT_NE(tpos, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, tpos), w.pattern_line);
    // The six characters of "<tpos=" are skipped, and stoll stops at the ">": for "HELLO<tpos=0>"
    // it reads "0>" and gives 0.
    const SourceLocation* found = map.find(std::stoll(line.substr(tpos + 6)));
    ASSERT_NE(found, nullptr) << line;
    EXPECT_EQ(found->file, w.file) << line;
    EXPECT_EQ(found->line, w.line) << line;
    EXPECT_EQ(found->pattern, w.pattern) << line;
    EXPECT_EQ(found->that, w.that) << line;
  }
  // Holds only if the six wanted lines make up the whole pattern file, so an extra compiled line
  // fails here.
  EXPECT_EQ(start, patterns.size());
  // Positions that start no template line are not known: the file ends of
  // kb/a.orv (110) and kb/b.orv (140), a position inside a line, the end.
  for (FilePos unknown : {FilePos{110}, FilePos{140}, FilePos{1}, FilePos{154}, FilePos{-1}})
    EXPECT_EQ(map.find(unknown), nullptr) << unknown;

  // A map read afresh knows the same.
  SourceMap again;
  ASSERT_TRUE(again.load("data/sources.map"));
  const SourceLocation* one = again.find(124);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->file, "kb/b.orv");
  EXPECT_EQ(one->line, 4);
  // A lookup needs the exact start of a template line; 125 is one byte into the line for BYE and
  // is not rounded down to 124.
  EXPECT_EQ(again.find(125), nullptr);
  SourceMap none;
  std::string none_error;
  EXPECT_FALSE(none.load("data/none.map", -1, &none_error));
  EXPECT_FALSE(none_error.empty());
  EXPECT_EQ(none.find(0), nullptr);
}

TEST_F(SourceMapTool, MapOfAnotherCompileIsRefused) {
  write_bot("sourcemapfile=kavrel/data/sources.map\n");
  ASSERT_EQ(compile().exit_status, 0);
  SourceMap map;
  std::string error;
  // One byte more than the 154 in the end line is enough for a refusal. The same object then loads
  // the map when no size is given, so a refusal does not spoil it for later use.
  EXPECT_FALSE(map.load("data/sources.map", 155, &error));
  EXPECT_EQ(error, "data/sources.map was written for another compile (template file of 154 bytes, not 155)");
  EXPECT_EQ(map.size(), 0u);
  EXPECT_TRUE(map.load("data/sources.map", -1, &error));  // no size to compare with
  EXPECT_EQ(map.size(), 6u);
}

TEST_F(SourceMapTool, FailedCompileLeavesTheOldMapAlone) {
  write_bot("sourcemapfile=kavrel/data/sources.map\n");
  write_file("data/sources.map", "an older map\n");
  // The first source is still good, so the compile fails only at the second, when there may
  // already be entries for the map. None of them may reach the old file.
  write_file("kb/b.orv", "<orven>\n<category>\n<template>no pattern</template>\n</category>\n</orven>\n");
  RunResult r = compile();
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(read_file("data/sources.map"), "an older map\n");
  EXPECT_EQ(data_files(), (std::vector<std::string>{"orven.ini", "sources.map", "sources.txt"}))
      << "no temporary map is left";
}

struct RefusalCase {
  const char* name;
  std::string setting;
  std::string err;
};

TEST_F(SourceMapTool, MapThatCannotBeWrittenRefusesTheCompile) {
  // The first case spells the pattern file's path with an extra "./", so comparing the settings as
  // plain text would not notice the clash.
  const RefusalCase cases[] = {
      {"OverThePatternFile", "sourcemapfile=kavrel/data/./patterns.txt\n",
       "orven: the source map would overwrite data/patterns.txt\n"},
      {"OverTheSettings", "sourcemapfile=kavrel/data/orven.ini\n",
       "orven: the source map would overwrite data/orven.ini\n"},
      {"FolderMissing", "sourcemapfile=kavrel/nowhere/sources.map\n",
       "orven: cannot create the source map beside nowhere/sources.map: No such file or directory\n"},
  };
  for (const RefusalCase& c : cases) {
    write_bot(c.setting);
    RunResult r = compile();
    EXPECT_EQ(r.exit_status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    // Neither compiled file may exist after a refusal. The cases share one folder, so this also
    // gives the next case a clean start.
    EXPECT_EQ(data_files(), (std::vector<std::string>{"orven.ini", "sources.txt"})) << c.name;
  }
}

struct MalformedCase {
  const char* name;
  std::string content;
  std::string error;
};

TEST_F(SourceMapTool, MalformedMapsAreRefusedWithTheirLine) {
  const MalformedCase cases[] = {
      {"NotAMap", "patterns\n", "m.map is not a source map"},
      {"Empty", "", "m.map is not a source map"},
      {"TooFewFields", "orven source map 1\n0\tkb/a.orv\t3\nend\t9\n", "m.map:2: malformed line"},
      {"TooManyFields", "orven source map 1\n0\tkb/a.orv\t3\tA\tB\tC\nend\t9\n", "m.map:2: malformed line"},
      {"SignedPosition", "orven source map 1\n-4\tkb/a.orv\t3\tA\nend\t9\n", "m.map:2: malformed line"},
      {"LineNotANumber", "orven source map 1\n0\tkb/a.orv\tthree\tA\nend\t9\n", "m.map:2: malformed line"},
      {"UnknownEscape", "orven source map 1\n0\tkb/a.orv\t3\tA\\x\nend\t9\n", "m.map:2: malformed line"},
      {"EscapeAtTheEnd", "orven source map 1\n0\tkb/a.orv\t3\tA\\\nend\t9\n", "m.map:2: malformed line"},
      {"BadEndLine", "orven source map 1\nend\tnine\n", "m.map:2: malformed end line"},
      {"TextAfterTheEnd", "orven source map 1\nend\t9\n0\tkb/a.orv\t3\tA\n", "m.map:3: text after the end line"},
      {"CutShort", "orven source map 1\n0\tkb/a.orv\t3\tA\n", "m.map has no end line: it was not written to the end"},
  };
  for (const MalformedCase& c : cases) {
    write_file("m.map", c.content);
    SourceMap map;
    std::string error;
    EXPECT_FALSE(map.load("m.map", -1, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // In the CutShort case a good entry comes before the fault, and it must not stay in the map
    // after the refusal.
    EXPECT_EQ(map.size(), 0u) << c.name;
  }
  SourceMap map;
  std::string error;
  EXPECT_FALSE(map.load("none.map", -1, &error));
  EXPECT_EQ(error, "cannot open none.map: No such file or directory");
}

TEST_F(SourceMapTool, EscapesComeBackAsWritten) {
  // In the file itself the name holds a backslash and a "t", not a tab, and its blank needs no
  // escape. The tab before the line end opens a fifth field with nothing in it, which gives the
  // empty that-condition.
  write_file("m.map", "orven source map 1\n7\tk\\tb/a b.orv\t12\t\\\\A\\r\\nB\t\nend\t9\n");
  SourceMap map;
  std::string error;
  ASSERT_TRUE(map.load("m.map", 9, &error)) << error;
  const SourceLocation* found = map.find(7);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->file, "k\tb/a b.orv");
  EXPECT_EQ(found->line, 12);
  EXPECT_EQ(found->pattern, "\\A\r\nB");
  EXPECT_EQ(found->that, std::string());  // an empty that-condition is one
}

}  // namespace
}  // namespace orven
