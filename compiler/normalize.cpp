#include "compiler/normalize.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "compiler/compiled_format.h"
#include "compiler/structure.h"
#include "compiler/template_elements.h"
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
    {"<name/>", kBotnameElement},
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

// Which tags a text may hold: one bit for the four bytes behind each of its
// "<". A tag whose bit is not set is not in the text, so a rule that looks
// for it would find nothing and change nothing. Every tag looked for here
// has at least four bytes behind its "<". (The multiplier spreads the usual
// tags of templates away from the bits of the shorthands.)
class TagSummary {
 public:
  explicit TagSummary(const std::string& text) { update(text); }

  void update(const std::string& text) {
    bits_ = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p))) {
      p = static_cast<const char*>(lt) + 1;
      if (end - p >= 4) bits_ |= bit(p);
    }
  }
  bool may_hold(std::string_view tag) const { return (bits_ & bit(tag.data() + 1)) != 0; }

 private:
  static std::uint64_t bit(const char* behind) {
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(behind[i])); };
    std::uint32_t four = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    return std::uint64_t{1} << ((four * 0x04CF3AC5u) >> 26);
  }
  std::uint64_t bits_ = 0;
};

void rewrite_generic_getters(std::string& text) {
  for (std::size_t p = text.find(kGetShorthandOpen); p != npos; p = text.find(kGetShorthandOpen, p)) {
    replace_first(text, kGetShorthandOpen, "<getvar name=\"", p);
    replace_first(text, "/>", "\"/>", p);
  }
}

void rewrite_generic_setters(std::string& text) {
  for (std::size_t p = text.find(kSetShorthandOpen); p != npos; p = text.find(kSetShorthandOpen, p)) {
    std::size_t name_start = p + kSetShorthandOpen.size();
    std::size_t close = text.find('>', name_start);
    if (close == npos) {
      // No ">" behind it: no name can be found; only the start is rewritten.
      replace_first(text, kSetShorthandOpen, "<setvar name=\"", p);
      continue;
    }
    std::string name_and_close = text.substr(name_start, close + 1 - name_start);  // "mood>"
    replace_first(text, kSetShorthandOpen, "<setvar name=\"", p);
    replace_first(text, ">", "\">", p);
    replace_first(text, kSetShorthandClose, "</set", p);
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
  // Each rule runs only when its tag may be in the text as it stands then;
  // after a rule has run, the summary is taken again.
  TagSummary summary(text);
  auto rule = [&](std::string_view tag, auto&& apply) {
    if (!summary.may_hold(tag)) return;
    apply();
    summary.update(text);
  };
  rule(kRootOpen, [&] { replace_first(text, kRootOpen, ""); });
  rule(kCategoryOpen, [&] { replace_first(text, kCategoryOpen, ""); });
  rule(kCategoryClose, [&] { replace_first(text, kCategoryClose, ""); });
  rule(kRootClose, [&] { replace_first(text, kRootClose, ""); });
  rule(kTopicOpen, [&] { cut_span(text, kTopicOpen, kTagEnd); });
  rule(kTopicClose, [&] { replace_first(text, kTopicClose, ""); });

  for (const Rewrite& r : kRewrites) rule(r.shorthand, [&] { replace_every(text, r.shorthand, r.canonical); });
  rule(kGetShorthandOpen, [&] { rewrite_generic_getters(text); });
  rule(kSetShorthandOpen, [&] { rewrite_generic_setters(text); });
  rule("<sr/>", [&] { replace_every(text, "<sr/>", "<srai><star/></srai>"); });
  replace_every(text, "\n", "");
}

}  // namespace orven
