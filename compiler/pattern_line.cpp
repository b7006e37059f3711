#include "compiler/pattern_line.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler/template_elements.h"
#include "text/strings.h"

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

}  // namespace

PatternLine read_pattern_line(std::string_view line) {
  line = line.substr(0, kPatternLineMax);
  PatternLine parts;
  // "<that>" and the name element can only stand in front of "<tpos=" when
  // the line's first "<" is not that of "<tpos=".
  const void* lt = std::memchr(line.data(), '<', line.size());
  if (!lt) return parts;
  std::size_t tpos = static_cast<std::size_t>(static_cast<const char*>(lt) - line.data());
  parts.has_tags = !line.substr(tpos).starts_with(kTpos);
  if (parts.has_tags && (tpos = line.find(kTpos, tpos)) == npos) return parts;
  parts.has_position = true;
  parts.body = line.substr(0, tpos);
  std::string_view digits = line.substr(tpos + kTpos.size());
  parts.template_position = parse_position(digits.substr(0, digits.find(kTagEnd)));
  return parts;
}

bool names_the_bot(const PatternLine& line) { return line.has_tags && line.body.find(kBotnameElement) != npos; }

LineParts split_pattern_line(std::string_view body, std::optional<std::string_view> botname, std::string& scratch) {
  if (botname && body.find(kBotnameElement) != npos) {
    scratch.assign(body);
    replace_every(scratch, kBotnameElement, *botname, kElementsPerKind, kTextMax);
    body = scratch;
  }
  LineParts parts;
  if (std::size_t that = body.find(kThatOpen); that != npos) {
    std::string_view condition = body.substr(that + kThatOpen.size());
    parts.that = condition.substr(0, condition.find(kThatClose));
    body = body.substr(0, that);
  }
  parts.pattern = trimmed(body);
  return parts;
}

std::size_t wildcard_at(std::string_view t) {
  if (const void* star = std::memchr(t.data(), '*', t.size()))
    return static_cast<std::size_t>(static_cast<const char*>(star) - t.data());
  if (const void* under = std::memchr(t.data(), '_', t.size()))
    return static_cast<std::size_t>(static_cast<const char*>(under) - t.data());
  return npos;
}

bool wildcard_match(std::string_view input, std::string_view pattern, std::string* capture) {
  if (pattern == input) return true;
  if (pattern == "*") {
    if (capture) capture->assign(input);
    return true;
  }
  const std::size_t w = wildcard_at(pattern);
  if (w == npos) return false;
  if (w > 0 && (input.size() < w || input.compare(0, w, pattern, 0, w) != 0)) return false;
  if (w + 1 == pattern.size()) {
    if (capture) capture->assign(input.substr(w));
    return true;
  }
  std::string_view suffix = pattern.substr(w + 1);
  // The suffix must end the input, at its first occurrence followed by the
  // end of the input (a line feed inside the input can hide it), and may not
  // overlap the prefix.
  if (input.size() < suffix.size()) return false;
  std::size_t b;
  if (input.find('\n') == npos && suffix.find('\n') == npos) {
    if (input.compare(input.size() - suffix.size(), npos, suffix) != 0) return false;
    b = input.size() - suffix.size();
  } else {
    std::string haystack(input), needle(suffix);
    haystack += '\n';
    needle += '\n';
    b = haystack.find(needle);
    if (b == npos || b + suffix.size() != input.size()) return false;
  }
  if (b < w) return false;
  if (capture) capture->assign(input.substr(w, b - w));
  return true;
}

LineVerdict judge_pattern_line(const LineParts& parts, std::string_view sentence, const PreviousReply& previous) {
  // The that-condition is tested first; whatever its wildcard covers is never captured.
  if (parts.that && !wildcard_match(previous.text(), *parts.that)) return {};
  if (!wildcard_match(sentence, parts.pattern)) return {};
  return {true, parts.pattern == sentence || parts.that.has_value(), parts.pattern};
}

// Decided from the first byte i where the line and the sentence differ.
// Bytes 0..i-1 of the line equal the sentence's, so they hold no wildcard and
// no "<": no "<tpos=", that-condition or name element begins before i, and
// unless the line begins with white space the pattern text starts with those
// same bytes. Every "true" follows from the rules above; whatever is not
// certain is left to the full test (tests/matcher_differential_test.cpp
// compares the two).
bool cannot_match(std::string_view line, std::string_view sentence) {
  line = line.substr(0, kPatternLineMax);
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

}  // namespace orven
