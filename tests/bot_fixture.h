// A tiny bot per test: writes kavrel/data/orven.ini, a source list, one .orv
// source (kavrel/kb/bot.orv) and the substitution files into the test's
// scratch folder, starts the engine on it (which compiles the knowledge base)
// and talks to it.
#pragma once

#include <gtest/gtest.h>
#include <orven/engine.h>
#include <orven/orven.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/bot_settings.h"
#include "tests/support.h"

namespace orven::test {

struct Category {
  Category(std::string p, std::string t, std::string th = "")
      : pattern(std::move(p)), templ(std::move(t)), that(std::move(th)) {}
  std::string pattern;
  std::string templ;
  std::string that;  // no that-condition when empty
};

// The source text of `categories`, one element a line, so that every
// category compiles on its own whatever its neighbours hold.
inline std::string orv_source(const std::vector<Category>& categories) {
  std::string text = "<orven>\n";
  for (const Category& c : categories) {
    text += "<category>\n<pattern>" + c.pattern + "</pattern>\n";
    if (!c.that.empty()) text += "<that>" + c.that + "</that>\n";
    text += "<template>" + c.templ + "</template>\n</category>\n";
  }
  return text + "</orven>\n";
}

struct Bot {
  std::vector<Category> categories;
  // The substitute file; present by default, so that input is upper-cased.
  std::optional<std::string> substitute = std::string();
  std::optional<std::string> person, person2, personf;
  std::optional<std::string> data;  // the data file
  bool logging = false;
  std::string logfile = "kavrel/logs/chat.txt";
  std::string gossipfile = "kavrel/logs/gossip.txt";
  std::string folder = "kavrel";  // the bot folder, in the scratch folder
};

class BotTest : public ScratchDir {
 protected:
  void TearDown() override {
    engine_shutdown();
    ScratchDir::TearDown();
  }

  static void write_bot(const Bot& bot) {
    const std::string f = bot.folder + "/";
    const std::string settings = bot_settings(bot.folder, {{"logfile", bot.logfile},
                                                           {"datafile", f + "data/default.txt"},
                                                           {"personfile", f + "data/person.txt"},
                                                           {"person2file", f + "data/person2.txt"},
                                                           {"personffile", f + "data/personf.txt"},
                                                           {"substitutefile", f + "data/substitute.txt"},
                                                           {"gossipfile", bot.gossipfile},
                                                           {"errorfile", f + "logs/errors.txt"},
                                                           {"logging", bot.logging ? "yes" : "no"},
                                                           {"log_error", "no"}});
    write_file(f + "data/orven.ini", settings);
    write_file(f + "data/sources.txt", f + "kb/bot.orv\n");
    write_file(f + "kb/bot.orv", orv_source(bot.categories));
    if (bot.substitute) write_file(f + "data/substitute.txt", *bot.substitute);
    if (bot.person) write_file(f + "data/person.txt", *bot.person);
    if (bot.person2) write_file(f + "data/person2.txt", *bot.person2);
    if (bot.personf) write_file(f + "data/personf.txt", *bot.personf);
    if (bot.data) write_file(f + "data/default.txt", *bot.data);
    std::filesystem::create_directories(f + "logs");
  }

  // Writes the bot and starts the engine on it.
  static void start_bot(const Bot& bot) {
    write_bot(bot);
    ASSERT_EQ(engine_init("kavrel/data/orven.ini"), 0);
  }
  static void start(const std::vector<Category>& categories) {
    Bot bot;
    bot.categories = categories;
    start_bot(bot);
  }

  static std::string say(const std::string& input) { return respond(input.c_str()); }

  // Every entry of the scratch folder, recursively, relative to it.
  std::set<std::string> folder_entries() const {
    std::set<std::string> entries;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      entries.insert(std::filesystem::relative(e.path(), dir).string());
    return entries;
  }
};

}  // namespace orven::test
