#include "engine/evaluator.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/template_elements.h"
#include "engine/bot.h"
#include "engine/conversation.h"
#include "engine/matcher.h"
#include "engine/predicates.h"
#include "engine/random.h"
#include "engine/substitutions.h"
#include "engine/system_command.h"
#include "engine/trace.h"
#include "text/files.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// The text being evaluated, with a mark on every byte that came from the
// conversation (wildcard text, previous reply, predicate values, person and
// srai results). Only <system> reads the marks; every edit keeps them in step.
class EvalText {
 public:
  explicit EvalText(std::string text) : text_(std::move(text)), marks_(text_.size(), 0) {}

  const std::string& str() const { return text_; }
  std::string take() { return std::move(text_); }
  std::size_t find(std::string_view what, std::size_t from = 0) const { return text_.find(what, from); }
  std::size_t rfind(std::string_view what) const { return text_.rfind(what); }
  std::string_view slice(std::size_t from, std::size_t to) const {
    return std::string_view(text_).substr(from, to - from);
  }
  const std::uint8_t* marks() const { return marks_.data(); }

  // Replaces [from, to) by `inserted`, marked as conversation data or not. The
  // text never grows past the engine's text limit: the inserted value is
  // shortened instead, so that the template's own text behind it stays whole
  // (an element never loses its closing tag, and a <system> command's text
  // never becomes the reply).
  void replace(std::size_t from, std::size_t to, std::string_view inserted, bool from_conversation) {
    const std::size_t kept = text_.size() - (to - from);
    inserted = inserted.substr(0, kept < kTextMax ? kTextMax - kept : 0);
    text_.replace(from, to - from, inserted);
    marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(from), marks_.begin() + static_cast<std::ptrdiff_t>(to));
    marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(from), inserted.size(), from_conversation ? 1 : 0);
    if (text_.size() > kTextMax) {
      text_.resize(kTextMax);
      marks_.resize(kTextMax);
    }
  }
  void erase(std::size_t from, std::size_t to) { replace(from, to, {}, false); }

  // The first occurrence at or after `from` that lies wholly in the template's
  // own text.
  std::size_t find_unmarked(std::string_view what, std::size_t from = 0) const {
    for (std::size_t p = text_.find(what, from); p != npos; p = text_.find(what, p + 1)) {
      bool own = true;
      for (std::size_t i = p; i < p + what.size() && own; ++i) own = marks_[i] == 0;
      if (own) return p;
    }
    return npos;
  }

 private:
  std::string text_;
  std::vector<std::uint8_t> marks_;
};

// An element of the form open-tag content close-tag, found from the start.
struct Element {
  std::size_t start;          // of the open tag
  std::size_t content_start;  // behind the open tag
  std::size_t close;          // of the close tag, or npos
  std::size_t end;            // behind the close tag
};

// Where the tags of an element may lie: anywhere, or only in the template's
// own text (for <system>, whose tags a player must not be able to supply).
enum class Tags { anywhere, template_only };

Element find_element(const EvalText& text, std::string_view open, std::string_view close_tag, Tags tags) {
  auto find = [&](std::string_view what, std::size_t from) {
    return tags == Tags::template_only ? text.find_unmarked(what, from) : text.find(what, from);
  };
  Element e{};
  e.start = find(open, 0);
  if (e.start == npos) return e;
  e.content_start = e.start + open.size();
  e.close = find(close_tag, e.content_start);
  e.end = e.close == npos ? npos : e.close + close_tag.size();
  return e;
}

// Replaces every `tag` by `value`, one occurrence after the other from the
// start of the text, as replace_every does.
void replace_each(EvalText& text, std::string_view tag, std::string_view value) {
  std::size_t from = 0;
  for (int n = 0;; ++n) {
    std::size_t p = text.find(tag, from);
    if (p == npos) return;
    if (n >= kElementsPerKind) {
      text.erase(p, p + tag.size());
      continue;
    }
    text.replace(p, p + tag.size(), value, true);
    from = p + 1 > tag.size() ? p + 1 - tag.size() : 0;
  }
}

// Runs `handle` on each element open...close from the first on. An element
// without its close tag loses its open tag alone. Past the bound, elements are
// removed whole.
template <typename Handle>
void each_element(EvalText& text, std::string_view open, std::string_view close, Handle handle,
                  Tags tags = Tags::anywhere) {
  for (int n = 0;; ++n) {
    Element e = find_element(text, open, close, tags);
    if (e.start == npos) return;
    if (e.close == npos) {
      text.erase(e.start, e.content_start);
    } else if (n >= kElementsPerKind) {
      text.erase(e.start, e.end);
    } else {
      handle(e);
    }
  }
}

void eval_think(Conversation& chat, EvalText& text) {
  each_element(text, kThinkOpen, kThinkClose, [&](const Element& e) {
    std::string content(text.slice(e.content_start, e.close));
    eval_template(chat, content);
    text.erase(e.start, e.end);
  });
}

void eval_person(EvalText& text, std::string_view open, std::string_view close, const SubstitutionFile& file) {
  each_element(text, open, close, [&](const Element& e) {
    std::string content(text.slice(e.content_start, e.close));
    file.apply(content);
    utf8::to_lower(content);
    text.replace(e.start, e.end, content, true);
  });
}

// <getvar name="..."/>: the predicate's value, or nothing. The name is the
// first quoted text after the word name.
void eval_getvar(Conversation& chat, EvalText& text) {
  each_element(text, kGetvarOpen, kEmptyEnd, [&](const Element& e) {
    std::optional<std::string_view> value;
    // The word is looked for behind the tag's name and the byte after it.
    std::size_t word = text.find(kWordName, std::min(e.start + kGetvarOpen.size() + 1, text.str().size()));
    if (word != npos) {
      std::size_t open_quote = text.find("\"", word);
      std::size_t close_quote = open_quote == npos ? npos : text.find("\"", open_quote + 1);
      if (close_quote != npos) {
        std::string name(text.slice(open_quote + 1, close_quote));
        if (name.size() <= kElementNameMax) value = predicate_get(chat, name);
      }
    }
    std::string inserted(value.value_or(std::string_view()));
    text.replace(e.start, e.end, inserted, true);
  });
}

// <setvar> is evaluated from the last element back, so that an element nested
// in another's content is set first, and its end tag may also be written
// </set_it>: its own loop, not each_element.
void eval_setvar(Conversation& chat, EvalText& text) {
  for (int n = 0;; ++n) {
    std::size_t start = text.rfind(kSetvarOpen);
    if (start == npos) return;
    std::size_t name_attr = text.find(kNameAttribute, start);
    std::size_t open_quote = name_attr == npos ? npos : name_attr + kNameAttribute.size() - 1;  // at the quote
    std::size_t close_quote = open_quote == npos ? npos : text.find("\"", open_quote + 1);
    std::size_t content_start = close_quote == npos ? npos : text.find(">", open_quote + 1);
    if (content_start == npos || n >= kElementsPerKind) {
      text.erase(start, start + kSetvarOpen.size());  // no name or no end of the start tag: the tag's start goes
      continue;
    }
    ++content_start;
    std::string_view close_tag = kSetvarClose;
    std::size_t close = text.find(close_tag, content_start);
    if (close == npos) {
      close_tag = kSetItClose;
      close = text.find(close_tag, content_start);
    }
    if (close == npos) {
      // Never closed: the start tag leaves, the rest stays, nothing is set.
      text.erase(start, content_start);
      continue;
    }
    if (close_quote > close) {
      // The name's closing quote lies behind the closing tag: no element can
      // be cut out of that; the tag's start goes, as for a missing name.
      text.erase(start, start + kSetvarOpen.size());
      continue;
    }
    std::string name(text.slice(open_quote + 1, close_quote));
    std::string_view content = text.slice(content_start, close);
    SetvarShows shows = SetvarShows::value;
    if (name.size() <= kElementNameMax) {
      bool refused = false;
      shows = template_predicate_set(chat, name, content.substr(0, kSetvarValueMax), &refused);
      if (chat.trace && !refused) chat.trace->predicate_set(chat, name);
    }
    if (shows == SetvarShows::name) {
      // The element leaves the name as written.
      text.erase(close_quote, close + close_tag.size());
      text.erase(start, open_quote + 1);
    } else {
      // The element leaves its content.
      std::size_t tag_end = text.find(">", start) + 1;
      text.erase(start, tag_end);
      std::size_t closing = text.find(close_tag, start);
      text.erase(closing, closing + close_tag.size());
    }
  }
}

void eval_srai(Conversation& chat, EvalText& text) {
  each_element(text, kSraiOpen, kSraiClose, [&](const Element& e) {
    std::string content(text.slice(e.content_start, e.close));
    utf8::to_upper(content);
    if (chat.trace) chat.trace->srai_begin(content);
    std::string reply = match_input(chat, content);
    if (chat.trace) chat.trace->srai_end();
    text.replace(e.start, e.end, reply, true);
  });
}

void eval_system(EvalText& text) {
  each_element(
      text, kSystemOpen, kSystemClose,
      [&](const Element& e) {
        run_shell_command(build_shell_command(text.slice(e.content_start, e.close), text.marks() + e.content_start));
        text.erase(e.start, e.end);
      },
      Tags::template_only);
}

void eval_gossip(const Bot& bot, EvalText& text) {
  each_element(text, kGossipOpen, kGossipClose, [&](const Element& e) {
    if (bot.gossip_file)
      bot_shared_write(bot, SharedFile::gossip, std::string(text.slice(e.content_start, e.close)) + "\n");
    text.erase(e.close, e.end);
    text.erase(e.start, e.content_start);
  });
}

}  // namespace

void expand_random(Random& random, std::string& text) {
  EvalText t(std::move(text));
  each_element(t, kRandomOpen, kRandomClose, [&](const Element& e) {
    std::string_view content = t.slice(e.content_start, e.close);
    std::size_t item_offsets[kRandomItemsMax];
    int items = 0;
    for (std::size_t p = content.find(kLiOpen); p != npos && items < kRandomItemsMax; p = content.find(kLiOpen, p + 1))
      item_offsets[items++] = p + kLiOpen.size();
    std::string chosen;
    if (items > 0) {
      std::size_t item = item_offsets[random.below(items)];
      std::size_t item_end = content.find(kLiClose, item);
      chosen.assign(content.substr(item, item_end == npos ? npos : item_end - item));
    }
    chosen += ' ';
    t.replace(e.start, e.end, chosen, false);
  });
  text = t.take();
}

void eval_template(Conversation& chat, std::string& text) {
  if (++chat.template_count > kTemplateCountLimit) {
    text = kLimitReply;
    if (chat.trace) chat.trace->limit_reached(text);
    return;
  }
  static const Bot kNoBot;
  const Bot& bot = chat.bot ? *chat.bot : kNoBot;
  utf8::to_lower(chat.star_text);
  expand_random(chat.random, text);
  EvalText t(std::move(text));
  eval_think(chat, t);
  replace_each(t, kStarElement, chat.star_text);
  replace_each(t, kThatElement, chat.that_text);
  eval_person(t, kPersonOpen, kPersonClose, bot.person_file);
  eval_person(t, kPerson2Open, kPerson2Close, bot.person2_file);
  eval_person(t, kPersonfOpen, kPersonfClose, bot.personf_file);
  eval_getvar(chat, t);
  eval_setvar(chat, t);
  eval_srai(chat, t);
  eval_system(t);
  eval_gossip(bot, t);
  text = t.take();
  chat.that_text = text;
}

}  // namespace orven
