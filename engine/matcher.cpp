#include "engine/matcher.h"

#include <cstring>

#include "engine/evaluator.h"
#include "engine/predicates.h"
#include "engine/state.h"
#include "text/strings.h"

namespace orven {
namespace {

constexpr std::string_view kTpos = "<tpos=";
constexpr std::string_view kBotnameElement = "<getvar name=\"botname\"/>";

void capture_star(std::string_view input, std::size_t from, std::size_t length) {
  engine.star_text.assign(input.substr(from, length));
}

// The template position written behind "<tpos=": a signed 32-bit decimal.
FilePos parse_position(std::string_view digits) {
  std::size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
  std::int64_t value = 0;
  for (; i < digits.size() && is_digit(static_cast<unsigned char>(digits[i])); ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > INT32_MAX) return -1;
  }
  return negative ? -value : value;
}

std::string_view trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && is_space(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

int wildcard_match(std::string_view input, std::string_view pattern, bool capture) {
  if (pattern == input) return 1;
  if (pattern == "*") {
    if (capture) capture_star(input, 0, input.size());
    return 1;
  }
  std::size_t w = pattern.find('*');
  if (w == npos) w = pattern.find('_');
  if (w == npos) return 0;
  if (w > 0 && (input.size() < w || input.compare(0, w, pattern, 0, w) != 0)) return 0;
  if (w + 1 == pattern.size()) {
    if (capture) capture_star(input, w, npos);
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
  if (capture) capture_star(input, w, b - w);
  return 1;
}

const std::string& match_input(std::string_view sentence) {
  engine.star_text.clear();
  engine.line_buffer.clear();
  engine.matched_pattern.clear();
  if (!engine.pattern_reader) return engine.line_buffer;

  BlockLineReader& reader = *engine.pattern_reader;
  bool in_letter_bucket = !sentence.empty() && is_upper(static_cast<unsigned char>(sentence[0]));
  reader.seek(engine.bucket_index[in_letter_bucket ? static_cast<std::size_t>(sentence[0] - 'A') : kOtherBucket]);

  bool have_best = false;
  FilePos best_position = 0;
  std::string that_input;  // the previous reply, upper-cased and normalised
  bool that_ready = false;
  std::string botname_line;

  std::string_view line;
  while (reader.next(line)) {
    if (in_letter_bucket && line[0] != sentence[0]) {
      in_letter_bucket = false;
      reader.seek(engine.bucket_index[kOtherBucket]);
      continue;
    }
    std::size_t tpos = line.find(kTpos);
    if (tpos == npos) continue;
    std::size_t digits = tpos + kTpos.size();
    std::size_t digits_end = line.find('>', digits);
    FilePos position = parse_position(line.substr(digits, digits_end == npos ? npos : digits_end - digits));
    line = line.substr(0, tpos);

    if (line.find(kBotnameElement) != npos) {
      if (auto botname = predicate_get("botname")) {
        botname_line.assign(line);
        // A name that holds the element itself would be replaced forever.
        replace_every(botname_line, kBotnameElement, *botname, kElementsPerKind, kTextMax);
        line = botname_line;
      }
    }

    bool that_matched = false;
    if (std::size_t that = line.find("<that>"); that != npos) {
      std::string_view condition = line.substr(that + 6);
      condition = condition.substr(0, condition.find("</that>"));
      line = line.substr(0, that);
      if (!that_ready) {
        that_input = engine.that_text;
        to_upper(that_input);
        normalize_input(that_input);
        that_ready = true;
      }
      if (!wildcard_match(that_input, condition, false)) continue;
      that_matched = true;
    }

    std::string_view pattern = trimmed(line);
    if (!wildcard_match(sentence, pattern, false)) continue;
    if (pattern == sentence || that_matched) {
      engine.matched_pattern.assign(pattern);
      best_position = position;
      have_best = true;
      break;
    }
    if (have_best && pattern < std::string_view(engine.matched_pattern)) continue;
    engine.matched_pattern.assign(pattern);
    best_position = position;
    have_best = true;
  }
  if (!have_best) return engine.line_buffer;

  wildcard_match(sentence, engine.matched_pattern, true);
  std::string text;
  if (engine.template_reader && best_position >= 0) {
    engine.template_reader->seek(best_position);
    std::string_view template_line;
    if (engine.template_reader->next(template_line)) {
      template_line = template_line.substr(0, template_line.find("</template>"));
      if (!template_line.empty() && template_line.back() == '\n') template_line.remove_suffix(1);
      text.assign(template_line.substr(0, kTextMax));
    }
  }
  eval_template(text);
  engine.line_buffer = std::move(text);
  return engine.line_buffer;
}

}  // namespace orven
