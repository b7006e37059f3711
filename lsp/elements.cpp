/*
 * Keeps a fixed table of the markup's elements and finds the entry that belongs to a tag taken
 * from a document. Completion walks the table in its order, while hover goes through describe_tag,
 * which cuts the name out of the tag and scans the same table for it. A name without an entry
 * falls back to one of two prefix entries, so tags that carry a predicate's name need no entry
 * each.
 */
#include "lsp/elements.h"

namespace orven::lsp {

const std::vector<ElementInfo>& elements() {
  // Built on the first call. The fields are views of string literals, so a description handed out
  // stays valid while the program runs. describe_tag looks up get_ and set_ by exactly these
  // names; renaming either entry would end its fallback.
  static const std::vector<ElementInfo> kElements = {
      {"orven", "orven>", "The root of a source file: every category stands in it."},
      {"topic", "topic name=\"\">", "A group of categories under a topic name."},
      {"category", "category>", "One category: a pattern, an optional that-condition and a template."},
      {"pattern", "pattern></pattern>", "What the player's sentence must match: upper case, at most one * or _."},
      {"that", "that></that>",
       "In a category: a pattern the bot's previous reply must match. In a template: the previous reply."},
      {"template", "template></template>", "The reply, with its elements."},
      {"random", "random><li></li></random>", "One of its <li> items, chosen at random."},
      {"li", "li></li>", "One item of a <random>."},
      {"think", "think></think>", "Evaluates its content for its effects and inserts nothing."},
      {"star", "star/>", "The text the pattern's wildcard covered, lower-cased."},
      {"sr", "sr/>", "Shorthand of <srai><star/></srai>: the reply to the wildcard's text."},
      {"srai", "srai></srai>", "The reply to its content, matched as if the player had typed it."},
      {"person", "person></person>", "Its content with first and second person swapped (the person file)."},
      {"person2", "person2></person2>", "Its content with first and third person swapped (the person2 file)."},
      {"personf", "personf></personf>", "Its content through the personf file."},
      {"getvar", "getvar name=\"\"/>", "The value of a predicate (nothing when it has none)."},
      {"setvar", "setvar name=\"\"></setvar>", "Sets a predicate to its content."},
      {"get_", "get_/>", "Shorthand of <getvar name=\"...\"/>: the value of the predicate named after get_."},
      {"set_", "set_></set_>", "Shorthand of <setvar>: sets the predicate named after set_ (keep it on one line)."},
      {"system", "system></system>", "Runs its content as a /bin/sh command and inserts nothing."},
      {"gossip", "gossip></gossip>", "Its content, also appended as a line to the gossip file."},
      {"name", "name/>", "The bot's name (predicate botname); in a pattern too."},
      {"getname", "getname/>", "The player's name (predicate name)."},
      {"setname", "setname></setname>", "Sets the player's name (predicate name)."},
      {"gettopic", "gettopic/>", "The current topic (predicate topic)."},
      {"settopic", "settopic></settopic>", "Sets the current topic (predicate topic)."},
      {"set_male", "set_male/>", "Sets the predicate gender to male."},
      {"set_female", "set_female/>", "Sets the predicate gender to female."},
      {"get_gender", "get_gender/>", "The player's gender (predicate gender)."},
      {"getversion", "getversion/>", "The bot's property getversion."},
      {"birthday", "birthday/>", "The bot's property birthday."},
      {"birthplace", "birthplace/>", "The bot's property birthplace."},
      {"botmaster", "botmaster/>", "The bot's property botmaster."},
      {"location", "location/>", "The bot's property location."},
      {"gender", "gender/>", "The bot's property gender."},
      {"br", "br>", "A line break, removed from the reply by post-processing."},
  };
  return kElements;
}

std::optional<std::string_view> describe_tag(std::string_view tag) {
  // The shortest tag with a name takes three bytes: '<', one letter and '>'.
  if (tag.size() < 3 || tag.front() != '<') return std::nullopt;
  std::string_view body = tag.substr(1);
  // A closing tag shares the entry of its opening tag.
  if (body.starts_with("/")) body.remove_prefix(1);
  // An attribute, a self-closing slash or the final '>' ends the name: a getvar tag with a name
  // attribute gives getvar. If none of them occurs, end is npos and the whole rest is the name.
  std::size_t end = body.find_first_of(" />");
  std::string_view name = body.substr(0, end);
  auto find = [](std::string_view wanted) -> std::optional<std::string_view> {
    for (const ElementInfo& e : elements())
      if (e.name == wanted) return e.description;
    return std::nullopt;
  };
  // Whole names go first because some look like shorthands: get_gender and set_male have
  // descriptions of their own, while get_mood has no entry and gets the one of get_.
  if (auto known = find(name)) return known;
  // The shorthands that carry a predicate's name.
  if (name.starts_with("get_")) return find("get_");
  if (name.starts_with("set_")) return find("set_");
  return std::nullopt;
}

}  // namespace orven::lsp
