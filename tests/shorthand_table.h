// The shorthand tags and the long forms they are rewritten to, written out
// for the tests, in the order the rewriting applies them.
//
// The list repeats compiler/normalize.cpp's table on purpose: it is the
// tests' own statement of what each shorthand becomes, so that a slip in the
// product's table (a wrong predicate name, a lost entry, a changed order)
// fails a test. Taken from the product, the tests would agree with any slip.
#pragma once

#include <string_view>

namespace orven::test {

struct Shorthand {
  std::string_view shorthand;
  std::string_view canonical;
};

inline constexpr Shorthand kShorthands[] = {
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

}  // namespace orven::test
