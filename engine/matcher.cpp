#include "engine/matcher.h"

#include "compiler/compiled_format.h"
#include "compiler/pattern_line.h"
#include "engine/bot.h"
#include "engine/conversation.h"
#include "engine/evaluator.h"
#include "engine/pattern_index.h"
#include "engine/predicates.h"
#include "engine/trace.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// The previous reply as that-conditions are matched against it: upper-cased
// and normalised like an input sentence.
std::string previous_reply_as_input(const Conversation& chat) {
  std::string that_input = chat.that_text;
  utf8::to_upper(that_input);
  utf8::normalize_input(that_input);
  return that_input;
}

// Hands `visit` the lines a scan reads for `sentence`, in its order: the
// bucket of the sentence's first letter, then the other bucket. `visit`
// returns false to stop.
template <typename Visit>
void scan_lines(Conversation& chat, std::string_view sentence, const Visit& visit) {
  const Bot& bot = *chat.bot;
  BlockLineReader& reader = scan_readers(chat).patterns;
  bool in_letter_bucket = !sentence.empty() && is_upper(static_cast<unsigned char>(sentence[0]));
  reader.seek(bot.bucket_index[in_letter_bucket ? static_cast<std::size_t>(sentence[0] - 'A') : kOtherBucket]);
  std::string_view text;
  while (reader.next(text)) {
    if (in_letter_bucket && text[0] != sentence[0]) {
      in_letter_bucket = false;
      reader.seek(bot.bucket_index[kOtherBucket], true);
      continue;
    }
    if (!visit(text)) return;
  }
}

}  // namespace

BestMatch find_best_match(Conversation& chat, std::string_view sentence) {
  chat.matched_pattern.clear();
  BestMatch best;
  if (!chat.bot) return best;
  const Bot& bot = *chat.bot;
  if (const PatternIndex* index = bot.pattern_index ? bot.pattern_index->get() : nullptr) {
    auto previous_reply = [&chat] { return previous_reply_as_input(chat); };
    IndexAnswer answer;
    if (index->lookup(sentence, PreviousReply(previous_reply), predicate_get(chat, "botname"), answer)) {
      chat.matched_pattern = std::move(answer.pattern);
      return {answer.found, answer.template_position};
    }
  }

  auto make_previous = [&chat] { return previous_reply_as_input(chat); };
  const PreviousReply previous(make_previous);
  std::optional<std::string_view> botname;  // asked for at the first line that names the bot
  bool botname_asked = false;
  std::string scratch;
  const bool plain_sentence = sentence.find_first_of("*_<") == npos;

  scan_lines(chat, sentence, [&](std::string_view text) {
    if (plain_sentence && cannot_match(text, sentence)) return true;
    const PatternLine line = read_pattern_line(text);
    if (!line.has_position) return true;
    if (!botname_asked && names_the_bot(line)) {
      botname = predicate_get(chat, "botname");
      botname_asked = true;
    }
    const LineVerdict verdict = judge_pattern_line(split_pattern_line(line, botname, scratch), sentence, previous);
    if (!verdict.matches) return true;
    if (verdict.at_once) {
      chat.matched_pattern.assign(verdict.pattern);
      best = {true, line.template_position};
      return false;
    }
    if (best.found && !replaces_best(verdict.pattern, chat.matched_pattern)) return true;
    chat.matched_pattern.assign(verdict.pattern);
    best = {true, line.template_position};
    return true;
  });
  return best;
}

namespace {

// For the trace: every category whose pattern matches `sentence` but whose
// that-condition does not meet the previous reply, read from the buckets the
// scan reads, so that an author sees why a follow-up did not answer. Runs
// only while the chat is traced.
void trace_skipped_thats(Conversation& chat, std::string_view sentence) {
  auto make_previous = [&chat] { return previous_reply_as_input(chat); };
  const PreviousReply previous(make_previous);
  const std::optional<std::string_view> botname = predicate_get(chat, "botname");
  std::string scratch;
  bool told = false;
  scan_lines(chat, sentence, [&](std::string_view text) {
    const PatternLine line = read_pattern_line(text);
    if (!line.has_position || !line.has_tags) return true;
    const LineParts parts = split_pattern_line(line, botname, scratch);
    if (!parts.that || !wildcard_match(sentence, parts.pattern) || wildcard_match(previous.text(), *parts.that))
      return true;
    if (!told) chat.trace->previous_reply(previous.text());
    told = true;
    chat.trace->skipped(chat, line.template_position, parts.pattern, *parts.that);
    return true;
  });
}

}  // namespace

const std::string& match_input(Conversation& chat, std::string_view sentence) {
  chat.star_text.clear();
  chat.line_buffer.clear();
  BestMatch best = find_best_match(chat, sentence);
  if (chat.trace && chat.bot) trace_skipped_thats(chat, sentence);
  if (!best.found) {
    if (chat.trace) chat.trace->no_match();
    return chat.line_buffer;
  }

  wildcard_match(sentence, chat.matched_pattern, &chat.star_text);
  if (chat.trace) chat.trace->winner(chat, best.template_position);
  std::string text;
  if (best.template_position >= 0) {
    BlockLineReader& templates = scan_readers(chat).templates;
    templates.seek(best.template_position);
    std::string_view template_line;
    if (templates.next(template_line)) {
      template_line = template_line.substr(0, template_line.find(kTemplateClose));
      if (!template_line.empty() && template_line.back() == '\n') template_line.remove_suffix(1);
      text.assign(template_line.substr(0, kTextMax));
    }
  }
  eval_template(chat, text);
  chat.line_buffer = std::move(text);
  if (chat.trace) chat.trace->reply(chat.line_buffer);
  return chat.line_buffer;
}

}  // namespace orven
