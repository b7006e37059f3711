#include "compiler/template_tags.h"

#include <utility>

#include "compiler/compiled_format.h"
#include "compiler/normalize.h"
#include "compiler/structure.h"
#include "compiler/template_elements.h"
#include "text/strings.h"

namespace orven {
namespace {

// A kind's opening tag as messages show it; a <setvar> opens with a name
// attribute, which the message leaves out.
constexpr std::string_view kSetvarShown = "<setvar>";
constexpr std::string_view kFamilyTag[kFamilies] = {kRandomOpen,  kLiOpen,      kThinkOpen, kPersonOpen, kPerson2Open,
                                                    kPersonfOpen, kSetvarShown, kSraiOpen,  kSystemOpen, kGossipOpen};

constexpr std::pair<std::string_view, Pairing> kPairedTags[] = {
    {kRandomOpen, {kRandom, 1}},     {kRandomClose, {kRandom, -1}}, {kLiOpen, {kLi, 1}},
    {kLiClose, {kLi, -1}},           {kThinkOpen, {kThink, 1}},     {kThinkClose, {kThink, -1}},
    {kPersonOpen, {kPerson, 1}},     {kPersonClose, {kPerson, -1}}, {kPerson2Open, {kPerson2, 1}},
    {kPerson2Close, {kPerson2, -1}}, {kPersonfOpen, {kPersonf, 1}}, {kPersonfClose, {kPersonf, -1}},
    {kSetvarClose, {kSetvar, -1}},   {kSetItClose, {kSetvar, -1}},  {kSraiOpen, {kSrai, 1}},
    {kSraiClose, {kSrai, -1}},       {kSystemOpen, {kSystem, 1}},   {kSystemClose, {kSystem, -1}},
    {kGossipOpen, {kGossip, 1}},     {kGossipClose, {kGossip, -1}},
};

// The name between the quotes of `name="` in an element, or nothing.
std::optional<std::string_view> attribute_name(std::string_view tag) {
  std::size_t at = tag.find(kNameAttribute);
  if (at == npos) return std::nullopt;
  const std::size_t name_start = at + kNameAttribute.size();
  std::size_t close = tag.find('"', name_start);
  if (close == npos) return std::nullopt;
  return tag.substr(name_start, close - name_start);
}

// What a canonical element (one the evaluator reads) does; nothing when `tag`
// is none.
struct ElementMeaning {
  std::optional<Pairing> pairing;
  std::optional<std::string> reads;  // a getvar's predicate
  std::optional<std::string> sets;   // a setvar's predicate
  bool star = false;
};

std::optional<ElementMeaning> canonical_element(std::string_view tag) {
  ElementMeaning m;
  for (const auto& [text, pairing] : kPairedTags)
    if (tag == text) {
      m.pairing = pairing;
      return m;
    }
  if (tag == kStarElement) {
    m.star = true;
    return m;
  }
  if (tag == kThatElement) return m;
  if (tag.starts_with(kGetvarOpen) && tag.substr(kGetvarOpen.size()).starts_with(' ') && tag.ends_with(kEmptyEnd)) {
    auto name = attribute_name(tag);
    if (!name || name->empty()) return std::nullopt;
    m.reads = std::string(*name);
    return m;
  }
  if (tag.starts_with(kSetvarOpen) && tag.substr(kSetvarOpen.size()).starts_with(' ') && tag.ends_with(kTagEnd)) {
    auto name = attribute_name(tag);
    if (!name || name->empty() || name->find('/') != npos) return std::nullopt;
    m.pairing = Pairing{kSetvar, 1};
    m.sets = std::string(*name);
    return m;
  }
  return std::nullopt;
}

bool is_html(std::string_view tag) {
  for (std::string_view t : {kLineBreak, kLineBreakUpper, kListOpen, kListClose, kLinkClose, kLinkCloseUpper,
                             kAppletCloseUpper, kAppletClose})
    if (tag == t) return true;
  for (std::string_view t : {kLinkOpen, kLinkOpenUpper, kAppletOpenUpper, kAppletOpen})
    if (tag.starts_with(t)) return true;
  return false;
}

bool is_structural(std::string_view tag) {
  for (std::string_view t : {kRootOpen, kRootClose, kCategoryOpen, kCategoryClose, kTopicClose, kPatternOpen,
                             kPatternClose, kThatOpen, kThatClose, kTemplateOpen, kTemplateClose})
    if (tag == t) return true;
  return tag.starts_with(kTopicOpen);
}

}  // namespace

std::string_view family_tag(Family family) { return kFamilyTag[family]; }

std::vector<TagAt> tags_of(std::string_view text) {
  std::vector<TagAt> tags;
  for (std::size_t i = text.find('<'); i != npos; i = text.find('<', i + 1)) {
    if (i + 1 >= text.size()) break;
    auto next = static_cast<unsigned char>(text[i + 1]);
    if (!is_letter(next) && next != '/') continue;
    std::size_t end = text.find('>', i);
    if (end == npos) {
      tags.push_back({i, text.substr(i), false});
      break;
    }
    tags.push_back({i, text.substr(i, end + 1 - i), true});
    i = end;
  }
  return tags;
}

TagMeaning meaning_of(std::string_view tag) {
  TagMeaning m;
  auto take = [&](const ElementMeaning& e) {
    if (e.pairing) m.pairings.push_back(*e.pairing);
    if (e.reads) m.reads.push_back(*e.reads);
    if (e.sets) m.sets.push_back(*e.sets);
    m.star = m.star || e.star;
  };
  if (auto e = canonical_element(tag)) {
    m.known = true;
    take(*e);
    return m;
  }
  if (is_html(tag) || is_structural(tag)) {
    m.known = true;
    return m;
  }
  if (tag.starts_with(kSetShorthandClose) && tag.size() > kSetShorthandClose.size() + kTagEnd.size()) {
    m.known = true;
    m.pairings.push_back({kSetvar, -1});
    return m;
  }
  std::string rewritten(tag);
  normalize_tags(rewritten);
  if (rewritten == tag) {
    m.problem = "it is neither an element nor a shorthand nor HTML that post-processing removes";
    return m;
  }
  // A shorthand: what the compile makes of it must be elements throughout.
  for (const TagAt& t : tags_of(rewritten)) {
    auto e = t.ended ? canonical_element(t.text) : std::nullopt;
    if (!e) {
      m.problem = "it is a shorthand that the compile turns into " + rewritten + ", which no element reads";
      m.pairings.clear();
      m.reads.clear();
      m.sets.clear();
      return m;
    }
    take(*e);
  }
  m.known = true;
  if (tag.starts_with(kSetShorthandOpen) && !tag.ends_with(kEmptyEnd))
    m.generic_setter =
        std::string(tag.substr(kSetShorthandOpen.size(), tag.size() - kSetShorthandOpen.size() - kTagEnd.size()));
  return m;
}

std::optional<std::string> suggestion_for(std::string_view tag) {
  if (tag.size() < 4 || tag.size() > 40 || !tag.ends_with(">")) return std::nullopt;
  auto known = [](const std::string& t) { return meaning_of(t).known && !is_structural(t); };
  std::string lower(tag);
  to_lower(lower);
  if (lower != tag && known(lower)) return lower;
  if (!tag.ends_with(kEmptyEnd)) {
    std::string closed = std::string(tag.substr(0, tag.size() - kTagEnd.size())) + std::string(kEmptyEnd);
    if (known(closed)) return closed;
  }
  std::string body(tag.substr(1, tag.size() - 2));  // between "<" and ">"
  // A name of one letter is a slip away from too many others.
  std::string_view name = body;
  if (name.starts_with('/')) name.remove_prefix(1);
  if (name.ends_with('/')) name.remove_suffix(1);
  if (name.size() < 2) return std::nullopt;
  auto wrap = [](const std::string& b) { return "<" + b + ">"; };
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    std::string t = body;
    std::swap(t[i], t[i + 1]);
    if (known(wrap(t))) return wrap(t);
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::string t = body;
    t.erase(i, 1);
    if (known(wrap(t))) return wrap(t);
  }
  constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789_/";
  for (std::size_t i = 0; i <= body.size(); ++i)
    for (char c : kAlphabet) {
      if (i < body.size()) {
        std::string t = body;
        t[i] = c;
        if (known(wrap(t))) return wrap(t);
      }
      std::string t = body;
      t.insert(i, 1, c);
      if (known(wrap(t))) return wrap(t);
    }
  return std::nullopt;
}

}  // namespace orven
