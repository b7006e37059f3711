/*
 * Checks the helpers that other tests build on: file writing and reading in a scratch folder,
 * copying a bot folder, and the settings text made for a bot.
 */
#include "tests/support.h"

#include "tests/bot_settings.h"

namespace orven::test {

TEST_F(ScratchDir, WritesAndReadsFilesByteForByte) {
  // The explicit length 6 keeps the NUL and the z after it; built from the bare literal, the
  // string would end at four bytes.
  write_file("a/b.txt", std::string("x\r\ny\0z", 6));
  EXPECT_EQ(read_file("a/b.txt"), std::string("x\r\ny\0z", 6));
}

TEST_F(ScratchDir, CopiesABotWithoutItsCompiledFilesAndLeftovers) {
  // Each file holds its own path, so the text of a copy tells which original it came from.
  for (const char* file : {"from/data/orven.ini", "from/data/patterns.txt", "from/data/templates.txt",
                           "from/data/talk.txt", "from/kb/a.orv"})
    write_file(file, file);
  // The two compiled files stay behind without being named; talk.txt does so because the third
  // argument lists it.
  copy_bot("from", "to", {"data/talk.txt"});
  EXPECT_EQ(read_file("to/data/orven.ini"), "from/data/orven.ini");
  EXPECT_EQ(read_file("to/kb/a.orv"), "from/kb/a.orv");
  EXPECT_FALSE(path_exists("to/data/patterns.txt"));
  EXPECT_FALSE(path_exists("to/data/templates.txt"));
  EXPECT_FALSE(path_exists("to/data/talk.txt"));
  EXPECT_TRUE(path_exists("from/data/talk.txt")) << "the original stays whole";
}

TEST(BotSettings, NamesTheSourceListAndCompiledFilesThenTheExtraLines) {
  EXPECT_EQ(bot_settings("kavrel"),
            "druxfile=kavrel/data/sources.txt\n"
            "patternfile=kavrel/data/patterns.txt\n"
            "templatefile=kavrel/data/templates.txt\n"
            "unsortedfile=kavrel/data/unsorted.txt\n");
  // An extra line for one of those files moves it in its own line.
  EXPECT_EQ(bot_settings("sarge",
                         {{"datafile", "sarge/data/bot.txt"}, {"templatefile", "sarge/out/t.txt"}, {"logging", "yes"}},
                         "drux.txt"),
            "druxfile=sarge/data/drux.txt\n"
            "patternfile=sarge/data/patterns.txt\n"
            "templatefile=sarge/out/t.txt\n"
            "unsortedfile=sarge/data/unsorted.txt\n"
            "datafile=sarge/data/bot.txt\n"
            "logging=yes\n");
}

}  // namespace orven::test
