// Template evaluator: turns a matched category's template into reply text.
//
// Element kinds are processed one kind after another, in this order: random,
// think, star, that, person, person2, personf, getvar, setvar, srai, system,
// gossip; each kind until none is left, so every element sees the results of
// the kinds before it. An evaluation counts against template_count; past
// kTemplateCountLimit evaluations in one input the text becomes
// "I'm not sure how to respond to that.". Each kind handles at most
// kElementsPerKind elements in one evaluation (the rest of that kind are
// removed), so a value holding its own element's text cannot loop forever.
// An inserted value (a capture, a predicate, the previous reply, an element's
// result) that would take the text past the text limit is shortened so that
// the template's own text behind it stays whole. The result is also left in
// the conversation's that_text.
#pragma once

#include <string>
#include <string_view>

#include "compiler/template_elements.h"

namespace orven {

// What an evaluation past kTemplateCountLimit gives.
inline constexpr std::string_view kLimitReply = "I'm not sure how to respond to that.";

inline constexpr int kRandomItemsMax = 200;
// getvar and setvar names hold at most this many characters; setvar contents
// at most kSetvarValueMax.
inline constexpr std::size_t kElementNameMax = 39;
inline constexpr std::size_t kSetvarValueMax = 511;

struct Conversation;
class Random;

// Evaluates `text` in place for `chat`.
void eval_template(Conversation& chat, std::string& text);

// Replaces every <random> element by one of its items and a blank.
void expand_random(Random& random, std::string& text);

}  // namespace orven
