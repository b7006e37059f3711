/*
 * Lays out a whole bot folder from string literals. The settings name the other files by paths
 * that begin with kavrel/, so the caller makes `dir` the working folder before engine_init. No
 * compiled file is written here, so the first start on a fresh folder compiles main.orv.
 */
#include "fuzz/tiny_bot.h"

#include "fuzz/fuzz_support.h"
#include "tests/bot_settings.h"

namespace orven::fuzz {

void write_tiny_bot(const std::string& dir) {
  const std::string k = dir + "/kavrel/";
  write_file(k + "data/orven.ini", test::bot_settings("kavrel", {{"datafile", "kavrel/data/bot.txt"},
                                                                 {"substitutefile", "kavrel/subst/substitute.txt"},
                                                                 {"personfile", "kavrel/subst/person.txt"},
                                                                 {"person2file", "kavrel/subst/person2.txt"},
                                                                 {"personffile", "kavrel/subst/personf.txt"},
                                                                 {"logging", "yes"},
                                                                 {"log_error", "yes"}}) +
                                       kBotLogSettings);
  write_file(k + "logs/.keep", "");
  write_file(k + "data/sources.txt", "kavrel/kb/main.orv\n");
  write_file(k + "data/bot.txt", "HELLO THERE\nbotname=Tiny\nname=*Rookie\ntopic=*games\nmood=calm\nit=it\n");
  // LOOP matches itself again on each srai, so only the limit of 9 evaluations ends it. The "HI *"
  // condition is met after a reply such as "Hi, Rookie.", normalised to HI ROOKIE.
  write_file(
      k + "kb/main.orv",
      "<orven>\n"
      "<category>\n<pattern>HELLO</pattern>\n<template>Hi, <getname/>.</template>\n</category>\n"
      "<category>\n<pattern>HELLO *</pattern>\n<template><sr/></template>\n</category>\n"
      "<category>\n<pattern>LOOP</pattern>\n<template><srai>LOOP</srai></template>\n</category>\n"
      "<category>\n<pattern>MY NAME IS *</pattern>\n<template>Hi <setname><star/></setname>.</template>\n</category>\n"
      "<category>\n<pattern>SAY *</pattern>\n<template><person><star/></person> <that/></template>\n</category>\n"
      "<category>\n<pattern>*</pattern>\n<that>HI *</that>\n<template>Again?</template>\n</category>\n"
      "<category>\n<pattern>*</pattern>\n<template><random><li>What?</li><li>Go "
      "on.</li></random></template>\n</category>\n"
      "</orven>\n");
  write_file(k + "subst/substitute.txt", "' DONT ' ' DO NOT '\n' U ' ' YOU '\n'' 'X'\n");
  write_file(k + "subst/person.txt", "' I ' ' YOU '\n' ME ' ' YOU '\n");
  // 'A' 'AA' puts its own search text back: rescanning the output would give A, AA, AAA and so on.
  write_file(k + "subst/person2.txt", "' HE ' ' I '\n'A' 'AA'\n");
  write_file(k + "subst/personf.txt", "'X' 'X'\n");
}

}  // namespace orven::fuzz
