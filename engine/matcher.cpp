#include "engine/matcher.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler/compiled_format.h"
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

bool space_at(std::string_view s, std::size_t i) { return is_space(static_cast<unsigned char>(s[i])); }

// The length of the common prefix of a[0..n) and b[0..n), eight bytes a step.
std::size_t common_prefix(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      std::uint64_t d = x ^ y;
      int bit = std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
      return i + static_cast<std::size_t>(bit / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Whether the scan can skip `line` for a plain `sentence` (one without "*",
// "_" or "<") without doing its work, decided from the first
// byte i where the two differ. Bytes 0..i-1 of the line equal the sentence's,
// so they hold no wildcard and no "<": no "<tpos=", that-condition or name
// element begins before i, and unless the line begins with white space the
// pattern text starts with those same bytes. Every "true" follows from the
// matching rules; whatever is not certain is left to the full test. A change
// to wildcard_match or to the line format must be mirrored here (the
// differential test, tests/matcher_differential_test.cpp, compares the two).
bool cannot_match(std::string_view line, std::string_view sentence) {
  if (line.empty() || space_at(line, 0)) return false;
  const std::size_t i = common_prefix(line.data(), sentence.data(), std::min(line.size(), sentence.size()));
  if (i == line.size()) return false;
  const char c = line[i];
  if (c == '*' || c == '_') {
    // The pattern text runs to the first "<", "<tpos=" when the line has no
    // tag. The wildcard is at i, and what follows it has to end the sentence
    // behind i. (Unless c is "_" and a "*" follows: the "*" is the wildcard
    // then, and the "_" at i would have to be in the sentence; such a
    // suffix, holding a "*", cannot end the sentence either.)
    const char* lt = static_cast<const char*>(std::memchr(line.data() + i + 1, '<', line.size() - i - 1));
    if (!lt) return true;  // no "<tpos=": skipped
    std::size_t end = static_cast<std::size_t>(lt - line.data());
    if (!line.substr(end).starts_with(kTpos)) return false;
    while (end > i + 1 && space_at(line, end - 1)) --end;
    std::string_view suffix = line.substr(i + 1, end - i - 1);
    if (suffix.empty()) return false;  // a match
    return sentence.size() - i < suffix.size() || !sentence.ends_with(suffix);
  }
  if (c == '<') {
    // The pattern text ends at i, shorter than the sentence, and has no wildcard.
    std::string_view rest = line.substr(i);
    return i < sentence.size() && (rest.starts_with(kTpos) || rest.starts_with(kThatOpen));
  }
  if (is_space(static_cast<unsigned char>(c))) {
    // Blanks up to a "<" may be trimmed away (a pattern equal to the sentence
    // or shorter than it); blanks before any other byte stay, and then the
    // pattern differs from the sentence at i, or goes on past its end, before
    // any wildcard.
    std::size_t j = i;
    while (j < line.size() && space_at(line, j)) ++j;
    return j == line.size() || line[j] != '<';
  }
  // An ordinary byte: before any wildcard the pattern differs from the
  // sentence at i, or goes on past its end.
  return true;
}

}  // namespace

int wildcard_match(std::string_view input, std::string_view pattern, std::string* capture) {
  if (pattern == input) return 1;
  if (pattern == "*") {
    if (capture) capture->assign(input);
    return 1;
  }
  std::size_t w = pattern.find('*');
  if (w == npos) w = pattern.find('_');
  if (w == npos) return 0;
  if (w > 0 && (input.size() < w || input.compare(0, w, pattern, 0, w) != 0)) return 0;
  if (w + 1 == pattern.size()) {
    if (capture) capture->assign(input.substr(w));
    return 1;
  }
  std::string_view suffix = pattern.substr(w + 1);
  // The suffix must end the input, at its first occurrence followed by the
  // end of the input (a line feed inside the input can hide it), and may not
  // overlap the prefix.
  if (input.size() < suffix.size()) return 0;
  std::size_t b;
  if (input.find('\n') == npos && suffix.find('\n') == npos) {
    if (input.compare(input.size() - suffix.size(), npos, suffix) != 0) return 0;
    b = input.size() - suffix.size();
  } else {
    std::string haystack(input), needle(suffix);
    haystack += '\n';
    needle += '\n';
    b = haystack.find(needle);
    if (b == npos || b + suffix.size() != input.size()) return 0;
  }
  if (b < w) return 0;
  if (capture) capture->assign(input.substr(w, b - w));
  return 1;
}

namespace {

// The previous reply as that-conditions are matched against it: upper-cased
// and normalised like an input sentence.
std::string previous_reply_as_input(const Conversation& chat) {
  std::string that_input = chat.that_text;
  utf8::to_upper(that_input);
  utf8::normalize_input(that_input);
  return that_input;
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

  BlockLineReader& reader = scan_readers(chat).patterns;
  bool in_letter_bucket = !sentence.empty() && is_upper(static_cast<unsigned char>(sentence[0]));
  reader.seek(bot.bucket_index[in_letter_bucket ? static_cast<std::size_t>(sentence[0] - 'A') : kOtherBucket]);

  std::string that_input;  // the previous reply, upper-cased and normalised
  bool that_ready = false;
  std::string botname_line;
  const bool plain_sentence = sentence.find_first_of("*_<") == npos;

  std::string_view line;
  while (reader.next(line)) {
    if (in_letter_bucket && line[0] != sentence[0]) {
      in_letter_bucket = false;
      reader.seek(bot.bucket_index[kOtherBucket], true);
      continue;
    }
    if (plain_sentence && cannot_match(line, sentence)) continue;
    // "<that>" and the name element can only stand in front of "<tpos=" when
    // the line's first "<" is not that of "<tpos=".
    std::size_t tpos = line.find('<');
    const bool tags = tpos == npos || !line.substr(tpos).starts_with(kTpos);
    if (tags) tpos = line.find(kTpos);
    if (tpos == npos) continue;
    std::string_view position_text = line.substr(tpos + kTpos.size());
    line = line.substr(0, tpos);

    if (tags && line.find(kBotnameElement) != npos) {
      if (auto botname = predicate_get(chat, "botname")) {
        botname_line.assign(line);
        // A name that holds the element itself would be replaced forever.
        replace_every(botname_line, kBotnameElement, *botname, kElementsPerKind, kTextMax);
        line = botname_line;
      }
    }

    bool that_matched = false;
    if (std::size_t that = tags ? line.find(kThatOpen) : npos; that != npos) {
      std::string_view condition = line.substr(that + kThatOpen.size());
      condition = condition.substr(0, condition.find(kThatClose));
      line = line.substr(0, that);
      if (!that_ready) {
        that_input = previous_reply_as_input(chat);
        that_ready = true;
      }
      if (!wildcard_match(that_input, condition)) continue;
      that_matched = true;
    }

    std::string_view pattern = trimmed(line);
    if (!wildcard_match(sentence, pattern)) continue;
    FilePos position = parse_position(position_text.substr(0, position_text.find('>')));
    if (pattern == sentence || that_matched) {
      chat.matched_pattern.assign(pattern);
      best = {true, position};
      break;
    }
    if (best.found && pattern < std::string_view(chat.matched_pattern)) continue;
    chat.matched_pattern.assign(pattern);
    best = {true, position};
  }
  return best;
}

const std::string& match_input(Conversation& chat, std::string_view sentence) {
  chat.star_text.clear();
  chat.line_buffer.clear();
  BestMatch best = find_best_match(chat, sentence);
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
