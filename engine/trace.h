// Trace: an account of how a conversation answered one input, a readable line
// at a time, for the author who wants to know why the bot said what it said.
//
// A conversation is traced while its `trace` points at one; the respond
// driver, the matcher and the evaluator call it at each step, and without one
// each step costs a pointer test. The lines, indented two blanks a level (a
// sentence's steps one level, an <srai>'s steps one level deeper than the
// <srai>):
//
//   input "TEXT"                          the player's line as given
//   sentence "TEXT"                       a sentence after substitutions and normalisation
//     winner FILE:LINE: pattern "P"       the chosen category, where its <pattern> tag stands,
//     winner FILE:LINE: pattern "P", that "T"     ... with its that-condition, as written
//     winner (source unknown): pattern "P"        no source map, or one that does not know it
//     previous reply "TEXT"               before the first "skipped" line: the previous reply as
//                                         that-conditions meet it (upper-cased, normalised)
//     skipped FILE:LINE: pattern "P", that "T"    a category whose pattern matches the sentence
//                                         but whose that-condition does not meet the previous reply
//     skipped (source unknown): pattern "P", that "T"
//     capture "TEXT"                      what the pattern's wildcard covered
//     no category matches
//     set NAME "VALUE"                    a predicate the template set
//     evaluation limit reached: "TEXT"    the input used up its evaluations; TEXT replaces the reply
//     srai "TEXT"                         a nested match, its steps one level deeper
//     reply "TEXT"                        what the step gives, before the reply's spacing and capitals
//
// FILE is the source file as the source list names it, behind the bot
// folder's prefix (as `orven check` names it); LINE is the line of the
// category's <pattern> tag. In quoted texts a backslash, a double quote and
// control characters are escaped ("\\", "\"", "\n", "\r", "\t", "\xHH"), so
// that every line stays one line.
#pragma once

#include <string>
#include <string_view>

#include "text/files.h"

namespace orven {

struct Conversation;

// Receives each line, without a line end.
using TraceLineFn = void (*)(void* context, const char* line);

class Trace {
 public:
  Trace() = default;
  Trace(TraceLineFn on_line, void* context) : on_line_(on_line), context_(context) {}

  void input(std::string_view text);
  void sentence(std::string_view text);
  // The category at `template_position` won; its pattern text and capture are
  // the conversation's matched_pattern and star_text.
  void winner(const Conversation& chat, FilePos template_position);
  void no_match();
  // A category whose pattern matched but whose that-condition did not; the
  // first of a step is preceded by the previous reply as it was compared.
  void previous_reply(std::string_view compared);
  void skipped(const Conversation& chat, FilePos template_position, std::string_view pattern, std::string_view that);
  // The template set the predicate `name`; its value is read back from `chat`.
  void predicate_set(Conversation& chat, std::string_view name);
  void limit_reached(std::string_view reply);
  void srai_begin(std::string_view text);
  void srai_end();
  void reply(std::string_view text);

 private:
  void line(int level, const std::string& text);

  TraceLineFn on_line_ = nullptr;
  void* context_ = nullptr;
  int depth_ = 0;  // <srai> nesting of the current step
};

// `text` in double quotes, escaped so that it stays on one line.
std::string trace_quoted(std::string_view text);

}  // namespace orven
