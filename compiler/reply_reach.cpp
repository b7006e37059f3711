#include "compiler/reply_reach.h"

#include <algorithm>
#include <set>

#include "compiler/pattern_reach.h"
#include "compiler/template_elements.h"
#include "compiler/template_tags.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// Stands for any text inside a shape; a normalised text never holds it.
constexpr char kGap = '\x01';
// Past this many shapes of one template, random items stay a gap.
constexpr std::size_t kShapesPerTemplate = 64;
// <srai> texts followed inside <srai> texts.
constexpr int kSraiDepth = 2;

void append_gap(std::string& shape) {
  if (shape.empty() || shape.back() != kGap) shape += kGap;
}

void append_text(std::vector<std::string>& shapes, std::string_view text) {
  for (std::string& s : shapes) s += text;
}

void append_gap(std::vector<std::string>& shapes) {
  for (std::string& s : shapes) append_gap(s);
}

// Every shape of `shapes` followed by every one of `tails`, or a gap when
// that would make too many.
void append_choice(std::vector<std::string>& shapes, const std::vector<std::string>& tails) {
  if (tails.empty() || shapes.size() * tails.size() > kShapesPerTemplate) {
    append_gap(shapes);
    return;
  }
  std::vector<std::string> joined;
  for (const std::string& head : shapes)
    for (const std::string& tail : tails) joined.push_back(head + tail);
  shapes = std::move(joined);
}

// The pieces of a raw shape upper-cased and normalised one by one, empty
// pieces dropped, so that gaps never stand side by side.
std::string normalised(const std::string& raw) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t gap = raw.find(kGap, from);
    std::string piece = raw.substr(from, gap == std::string::npos ? std::string::npos : gap - from);
    utf8::to_upper(piece);
    utf8::normalize_input(piece);
    out += piece;
    if (gap == std::string::npos) break;
    append_gap(out);
    from = gap + 1;
  }
  return out;
}

// The index of the tag that closes the element `tags[open]` opens, counting
// elements of its kind nested inside; tags.size() when none does.
std::size_t closing_tag(const std::vector<TagAt>& tags, std::size_t open, Family family) {
  int depth = 0;
  for (std::size_t t = open; t < tags.size(); ++t) {
    if (!tags[t].ended) continue;
    for (const Pairing& p : meaning_of(tags[t].text).pairings) {
      if (p.family != family) continue;
      depth += p.step;
      if (depth == 0) return t;
    }
  }
  return tags.size();
}

}  // namespace

ReplyReach::Shapes ReplyReach::shapes_of(std::string_view text, int depth) const {
  Shapes shapes{""};
  std::vector<TagAt> tags = tags_of(text);
  std::size_t from = 0;
  for (std::size_t t = 0; t < tags.size(); ++t) {
    const TagAt& tag = tags[t];
    append_text(shapes, text.substr(from, tag.at - from));
    from = tag.at + tag.text.size();
    TagMeaning m = tag.ended ? meaning_of(tag.text) : TagMeaning{};
    int balance = 0;
    for (const Pairing& p : m.pairings) balance += p.step;
    if (m.pairings.empty() || balance != 1) {
      // A value, a shorthand that is a whole element, an unknown tag (which
      // the player sees) or a closing tag on its own.
      append_gap(shapes);
      continue;
    }
    const Family family = m.pairings.back().family;
    const std::size_t close = closing_tag(tags, t, family);
    if (close == tags.size()) {
      append_gap(shapes);
      from = text.size();
      break;
    }
    std::string_view content = text.substr(from, tags[close].at - from);
    from = tags[close].at + tags[close].text.size();
    if (family == kThink) {
      // Evaluated for its effects: it leaves nothing.
    } else if (family == kRandom) {
      Shapes items;
      for (std::size_t u = t + 1; u < close; ++u) {
        if (!tags[u].ended || tags[u].text != kLiOpen) continue;
        std::size_t end = closing_tag(tags, u, kLi);
        if (end > close) break;
        std::size_t item_at = tags[u].at + tags[u].text.size();
        for (std::string& s : shapes_of(text.substr(item_at, tags[end].at - item_at), depth))
          items.push_back(std::move(s));
        u = end;
      }
      append_choice(shapes, items);
    } else if (family == kSetvar && m.sets.size() == 1) {
      // It shows the predicate's name or its new value.
      Shapes shown = shapes_of(content, depth);
      shown.push_back(m.sets.front());
      append_choice(shapes, shown);
    } else if (family == kSrai && depth < kSraiDepth && content.find('<') == std::string_view::npos) {
      std::string sentence(content);
      utf8::to_upper(sentence);
      Shapes said;
      for (std::string_view answer : srai_(sentence))
        for (std::string& s : shapes_of(answer, depth + 1)) said.push_back(std::move(s));
      append_choice(shapes, said);
    } else {
      append_gap(shapes);
    }
    t = close;
  }
  append_text(shapes, text.substr(std::min(from, text.size())));
  return shapes;
}

void ReplyReach::add_template(std::string_view text) {
  std::string_view whole = trimmed(text);
  if (whole.starts_with(kSraiOpen) && whole.ends_with(kSraiClose) && whole.find(kSraiOpen, 1) == std::string_view::npos)
    return;  // it says what the category it asks for says
  for (const std::string& raw : shapes_of(text, 0)) {
    std::string shape = normalised(raw);
    // A template that is one value and nothing of its own (<sr/>, a bot
    // property, a capture) could say anything; a that-condition is written
    // for a sentence of the bot's, so such a template is not taken to say
    // it, or no condition could ever be found that never matches.
    if (shape.size() == 1 && shape[0] == kGap) continue;
    shapes_.push_back(std::move(shape));
  }
  indexed_ = false;
}

void ReplyReach::index() {
  std::sort(shapes_.begin(), shapes_.end());
  shapes_.erase(std::unique(shapes_.begin(), shapes_.end()), shapes_.end());
  by_first_.clear();
  by_last_.clear();
  gap_first_.clear();
  gap_last_.clear();
  for (std::size_t id = 0; id < shapes_.size(); ++id) {
    std::string_view s = shapes_[id];
    if (!s.empty() && s.front() == kGap)
      gap_first_.push_back(id);
    else
      by_first_.emplace_back(s.substr(0, s.find(kGap)), id);
    if (!s.empty() && s.back() == kGap) {
      gap_last_.push_back(id);
    } else {
      std::size_t gap = s.rfind(kGap);
      std::string last(s.substr(gap == std::string_view::npos ? 0 : gap + 1));
      std::reverse(last.begin(), last.end());
      by_last_.emplace_back(std::move(last), id);
    }
  }
  std::sort(by_first_.begin(), by_first_.end());
  std::sort(by_last_.begin(), by_last_.end());
  indexed_ = true;
}

// Whether a text exists that `shape` can say and `condition` matches: a walk
// over both at once, where the condition's wildcard and the shape's gaps may
// each stand for any text.
bool ReplyReach::fits(std::string_view condition, std::size_t wildcard, const std::string& shape) const {
  const std::size_t n = condition.size(), m = shape.size();
  std::vector<char> row(m + 1, 0), next(m + 1, 0);
  row[0] = 1;
  for (std::size_t i = 0; i <= n; ++i) {
    std::fill(next.begin(), next.end(), 0);
    for (std::size_t j = 0; j <= m; ++j) {
      if (!row[j]) continue;
      const bool gap = j < m && shape[j] == kGap;
      if (gap) row[j + 1] = 1;  // the gap says nothing more
      if (i == n) continue;
      if (i == wildcard) {
        next[j] = 1;                        // the wildcard covers nothing more
        if (j < m && !gap) row[j + 1] = 1;  // it covers this character
      } else if (gap) {
        next[j] = 1;  // the gap says this character
      } else if (j < m && shape[j] == condition[i]) {
        next[j + 1] = 1;
      }
    }
    if (i == n) return row[m] != 0;
    row.swap(next);
  }
  return false;
}

bool ReplyReach::says_at_end(std::string_view text) {
  if (!indexed_) index();
  std::string reversed(text);
  std::reverse(reversed.begin(), reversed.end());
  // The text must begin a word of the shape's own text.
  for (auto it = std::lower_bound(by_last_.begin(), by_last_.end(), std::make_pair(reversed, std::size_t{0}));
       it != by_last_.end() && std::string_view(it->first).starts_with(reversed); ++it)
    if (it->first.size() == reversed.size() || it->first[reversed.size()] == ' ') return true;
  return false;
}

bool ReplyReach::can_match(std::string_view condition) {
  if (!indexed_) index();
  PatternShape parts = shape_of(condition);
  const std::size_t wildcard = parts.wildcard ? parts.prefix.size() : std::string_view::npos;
  std::string_view first = parts.prefix, last = parts.wildcard ? parts.suffix : parts.prefix;
  if (parts.wildcard && first.empty() && last.empty()) return !shapes_.empty();
  if (parts.wildcard && first.empty() && !gap_last_.empty()) return true;
  if (parts.wildcard && last.empty() && !gap_first_.empty()) return true;

  std::set<std::size_t> tried;
  auto fits_one = [&](std::size_t id) { return tried.insert(id).second && fits(condition, wildcard, shapes_[id]); };
  // Shapes whose first text agrees with `first`: it begins with `first`, or
  // `first` begins with it and a gap follows.
  auto by_first = [&](std::string_view text, const std::vector<std::size_t>* only) {
    auto allowed = [&](std::size_t id) { return !only || std::binary_search(only->begin(), only->end(), id); };
    for (auto it = std::lower_bound(by_first_.begin(), by_first_.end(), std::make_pair(text, std::size_t{0}));
         it != by_first_.end() && it->first.starts_with(text); ++it)
      if (allowed(it->second) && fits_one(it->second)) return true;
    for (std::size_t k = 1; k < text.size(); ++k) {
      std::string_view head = text.substr(0, k);
      for (auto it = std::lower_bound(by_first_.begin(), by_first_.end(), std::make_pair(head, std::size_t{0}));
           it != by_first_.end() && it->first == head; ++it)
        if (allowed(it->second) && fits_one(it->second)) return true;
    }
    return false;
  };
  auto by_last = [&](std::string_view text, const std::vector<std::size_t>* only) {
    std::string reversed(text);
    std::reverse(reversed.begin(), reversed.end());
    auto allowed = [&](std::size_t id) { return !only || std::binary_search(only->begin(), only->end(), id); };
    for (auto it = std::lower_bound(by_last_.begin(), by_last_.end(), std::make_pair(reversed, std::size_t{0}));
         it != by_last_.end() && std::string_view(it->first).starts_with(reversed); ++it)
      if (allowed(it->second) && fits_one(it->second)) return true;
    for (std::size_t k = 1; k < reversed.size(); ++k) {
      std::string tail = reversed.substr(0, k);
      for (auto it = std::lower_bound(by_last_.begin(), by_last_.end(), std::make_pair(tail, std::size_t{0}));
           it != by_last_.end() && it->first == tail; ++it)
        if (allowed(it->second) && fits_one(it->second)) return true;
    }
    return false;
  };
  if (last.empty()) return by_first(first, nullptr);
  if (first.empty()) return by_last(last, nullptr);
  // Both ends hold text: a shape that begins with text is found by its
  // first text, one that begins with a gap by its last, or tried whole when
  // it ends with a gap too.
  if (by_first(first, nullptr) || by_last(last, &gap_first_)) return true;
  std::vector<std::size_t> both;
  std::set_intersection(gap_first_.begin(), gap_first_.end(), gap_last_.begin(), gap_last_.end(),
                        std::back_inserter(both));
  return std::any_of(both.begin(), both.end(), fits_one);
}

}  // namespace orven
