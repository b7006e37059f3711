#include "compiler/normalize.h"

#include <string_view>

#include "text/strings.h"

namespace orven {
namespace {

struct Rewrite {
  std::string_view shorthand;
  std::string_view canonical;
};

// Fixed rewrites, applied in this order before the generic getter and setter,
// so the shorthands among them that begin with "<get_" or "<set_" keep these
// forms.
constexpr Rewrite kRewrites[] = {
    {"<getversion/>", "<getvar name=\"version\"/>"},
    {"<set_animagent/>", "<setvar name=\"animagent\">on</setvar>"},
    {"<person/>", "<person><star/></person>"},
    {"<person2/>", "<person2><star/></person2>"},
    {"<personf/>", "<personf><star/></personf>"},
    {"<setname/>", "<setvar name=\"name\"/><star/></setvar>"},
    {"<birthday/>", "<getvar name=\"botbirthday\"/>"},
    {"<birthplace/>", "<getvar name=\"botbirthplace\"/>"},
    {"<botasmter/>", "<getvar name=\"botasmter\"/>"},
    {"<botmaster/>", "<getvar name=\"botmaster\"/>"},
    {"<boyfriend/>", "<getvar name=\"botboyfriend\"/>"},
    {"<favorite_band/>", "<getvar name=\"botband\"/>"},
    {"<favorite_book/>", "<getvar name=\"botbook\"/>"},
    {"<favorite_color/>", "<getvar name=\"botcolor\"/>"},
    {"<favorite_food/>", "<getvar name=\"botfood\"/>"},
    {"<favorite_movie/>", "<getvar name=\"botmovie\"/>"},
    {"<favorite_song/>", "<getvar name=\"botsong\"/>"},
    {"<for_fun/>", "<getvar name=\"botfun\"/>"},
    {"<friends/>", "<getvar name=\"botfriends\"/>"},
    {"<gender/>", "<getvar name=\"botgender\"/>"},
    {"<getname/>", "<getvar name=\"name\"/>"},
    {"<get_gender/>", "<getvar name=\"gender\"/>"},
    {"<getsize/>", "<getvar name=\"botsize\"/>"},
    {"<gettopic/>", "<getvar name=\"topic\"/>"},
    {"<girlfriend/>", "<getvar name=\"botgirlfriend\"/>"},
    {"<location/>", "<getvar name=\"botlocation\"/>"},
    {"<look_like/>", "<getvar name=\"botlooks\"/>"},
    {"<name/>", "<getvar name=\"botname\"/>"},
    {"<kind_music/>", "<getvar name=\"botmusic\"/>"},
    {"<question/>", "<getvar name=\"question\"/>"},
    {"<sign/>", "<getvar name=\"botsign\"/>"},
    {"<talk_about/>", "<getvar name=\"bottalk\"/>"},
    {"<they/>", "<getvar name=\"they\"/>"},
    {"<wear/>", "<getvar name=\"botwear\"/>"},
    {"<setname>", "<setvar name=\"name\">"},
    {"</setname>", "</setvar>"},
    {"<settopic>", "<setvar name=\"topic\">"},
    {"</settopic>", "</setvar>"},
    {"<set_female/>", "<setvar name=\"gender\">she</setvar>"},
    {"<set_male/>", "<setvar name=\"gender\">he</setvar>"},
};

void rewrite_generic_getters(std::string& text) {
  for (std::size_t p = text.find("<get_"); p != npos; p = text.find("<get_", p)) {
    replace_first(text, "<get_", "<getvar name=\"", p);
    replace_first(text, "/>", "\"/>", p);
  }
}

void rewrite_generic_setters(std::string& text) {
  for (std::size_t p = text.find("<set_"); p != npos; p = text.find("<set_", p)) {
    std::size_t name_start = p + 5;
    std::size_t close = text.find('>', name_start);
    if (close == npos) {
      // No ">" behind it: no name can be found; only the start is rewritten.
      replace_first(text, "<set_", "<setvar name=\"", p);
      continue;
    }
    std::string name_and_close = text.substr(name_start, close + 1 - name_start);  // "mood>"
    replace_first(text, "<set_", "<setvar name=\"", p);
    replace_first(text, ">", "\">", p);
    replace_first(text, "</set_", "</set", p);
    replace_first(text, name_and_close, "var>", p);
  }
}

}  // namespace

void normalize_tags(std::string& text) {
  // Most texts hold no tag: only line feeds can change then.
  if (text.find('<') == npos) {
    replace_every(text, "\n", "");
    return;
  }
  replace_first(text, "<orven>", "");
  replace_first(text, "<category>", "");
  replace_first(text, "</category>", "");
  replace_first(text, "</orven>", "");
  cut_span(text, "<topic", ">");
  replace_first(text, "</topic>", "");

  for (const Rewrite& r : kRewrites) replace_every(text, r.shorthand, r.canonical);
  rewrite_generic_getters(text);
  rewrite_generic_setters(text);
  replace_every(text, "<sr/>", "<srai><star/></srai>");
  replace_every(text, "\n", "");
}

}  // namespace orven
