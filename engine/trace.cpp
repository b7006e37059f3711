/*
 * Turns the steps of answering an input into text lines and hands them to a callback. The event
 * methods build their text, with variable parts escaped by trace_quoted, and pass it to line(),
 * which indents and delivers it. They share one piece of state, depth_, which srai_begin raises,
 * srai_end lowers and input and sentence reset, so calls must arrive in the order the steps
 * happen.
 */
#include "engine/trace.h"

#include <optional>

#include "compiler/source_map.h"
#include "engine/bot.h"
#include "engine/conversation.h"
#include "engine/predicates.h"
#include "text/strings.h"

namespace orven {

std::string trace_quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test; the
    // cast lets UTF-8 text through unescaped.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      // High half first: byte 0x1b gives "\x1b".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

void Trace::line(int level, const std::string& text) {
  if (!on_line_) return;
  std::string indented(static_cast<std::size_t>(level) * 2, ' ');
  indented += text;
  // The pointer is good only during the call, as the string is local; a receiver that keeps the
  // line must copy it.
  on_line_(context_, indented.c_str());
}

void Trace::input(std::string_view text) {
  depth_ = 0;
  line(0, "input " + trace_quoted(text));
}

void Trace::sentence(std::string_view text) {
  depth_ = 0;
  line(0, "sentence " + trace_quoted(text));
}

namespace {

// A category as FILE:LINE with its pattern and that-condition as written, or
// as compiled when the source map does not know it.
std::string category_text(const Conversation& chat, FilePos template_position, std::string_view pattern,
                          std::optional<std::string_view> that) {
  // Stays null without a bot, without a map or when the map has no entry; all three use the
  // compiled text.
  const SourceLocation* source = nullptr;
  if (chat.bot && chat.bot->source_map) source = chat.bot->source_map->find(template_position);
  std::string text;
  if (source) {
    text += source->file + ":" + std::to_string(source->line) + ": pattern " + trace_quoted(source->pattern);
    if (source->that) text += ", that " + trace_quoted(*source->that);
  } else {
    text += "(source unknown): pattern " + trace_quoted(pattern);
    if (that) text += ", that " + trace_quoted(*that);
  }
  return text;
}

}  // namespace

void Trace::winner(const Conversation& chat, FilePos template_position) {
  line(depth_ + 1, "winner " + category_text(chat, template_position, chat.matched_pattern, std::nullopt));
  // The matched pattern decides, not the source text: "HELLO *" gets a capture line, "HELLO" none.
  if (chat.matched_pattern.find_first_of("*_") != npos) line(depth_ + 1, "capture " + trace_quoted(chat.star_text));
}

void Trace::no_match() { line(depth_ + 1, "no category matches"); }

void Trace::previous_reply(std::string_view compared) { line(depth_ + 1, "previous reply " + trace_quoted(compared)); }

void Trace::skipped(const Conversation& chat, FilePos template_position, std::string_view pattern,
                    std::string_view that) {
  line(depth_ + 1, "skipped " + category_text(chat, template_position, pattern, that));
}

void Trace::predicate_set(Conversation& chat, std::string_view name) {
  std::string lower(name);
  to_lower(lower);
  // A predicate that is not found is shown with the value "".
  Predicate* p = predicate_find(chat.predicate_table, lower);
  line(depth_ + 1, "set " + lower + " " + trace_quoted(p ? p->value() : std::string_view()));
}

void Trace::limit_reached(std::string_view reply) {
  line(depth_ + 1, "evaluation limit reached: " + trace_quoted(reply));
}

void Trace::srai_begin(std::string_view text) {
  // Written before depth_ rises: at depth 0 this line gets two blanks and the nested steps four.
  line(depth_ + 1, "srai " + trace_quoted(text));
  ++depth_;
}

void Trace::srai_end() {
  // An unpaired end must not take depth_ below zero, since line() would turn a negative level into
  // a huge blank count.
  if (depth_ > 0) --depth_;
}

void Trace::reply(std::string_view text) { line(depth_ + 1, "reply " + trace_quoted(text)); }

}  // namespace orven
