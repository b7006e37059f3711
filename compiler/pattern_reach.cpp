/*
 * Tells from pattern text alone whether one pattern takes everything another does, and whether any
 * input could match at all. Both questions split the text at its wildcard into a prefix and a
 * suffix. The cover table files wildcard patterns under those two texts, then probes its maps with
 * pieces cut from the ends of the text in question, trying only lengths that were added. The last
 * function walks a text byte by byte and gives a readable reason at the first byte that rules out
 * a match.
 */
#include "compiler/pattern_reach.h"

#include <algorithm>
#include <cstdio>

#include "compiler/pattern_line.h"
#include "text/strings.h"

namespace orven {
namespace {

std::string in_quotes(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at
// `text[i]`, or 0.
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the end
  // of the text fails the checks below without a bounds test at each step.
  auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  unsigned c = byte(i);
  auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned c1 = byte(i + 1);
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;  // overlong, surrogate
    return continuation(i + 1) && continuation(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned c1 = byte(i + 1);
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;  // overlong, past U+10FFFF
    return continuation(i + 1) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
  }
  // ASCII, stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
  // upwards all end here.
  return 0;
}

std::string show_byte(char c) {
  if (c == '\t') return "a tab";
  if (c == '"') return "'\"'";
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", u);
    return std::string("the byte ") + hex;
  }
  return in_quotes(std::string(1, c));
}

}  // namespace

// Both parts are views into `pattern`: "HI * THERE" splits at index 3 into "HI " and " THERE",
// blanks included.
PatternShape shape_of(std::string_view pattern) {
  const std::size_t w = wildcard_at(pattern);
  if (w == npos) return {false, pattern, {}};
  return {true, pattern.substr(0, w), pattern.substr(w + 1)};
}

bool is_lone_wildcard(std::string_view pattern) { return pattern == "*" || pattern == "_"; }

bool pattern_matches(std::string_view input, std::string_view pattern) { return wildcard_match(input, pattern); }

bool pattern_covers(std::string_view a, std::string_view b) {
  if (a == b) return true;
  PatternShape sa = shape_of(a);
  PatternShape sb = shape_of(b);
  if (!sa.wildcard) return false;
  if (!sb.wildcard) return pattern_matches(b, a);
  // `b` must be at least as specific on both sides: "HI *" covers "HI THERE *" because "HI THERE "
  // starts with "HI " and both suffixes are empty, but not the other way round.
  return sb.prefix.starts_with(sa.prefix) && sb.suffix.ends_with(sa.suffix);
}

namespace {

void add_length(std::vector<std::size_t>& lengths, std::size_t n) {
  auto at = std::lower_bound(lengths.begin(), lengths.end(), n);
  if (at == lengths.end() || *at != n) lengths.insert(at, n);
}

}  // namespace

// A length is recorded only when its prefix or suffix is new, which keeps the length lists in step
// with the map keys that find looks up.
void CoverTable::add(std::size_t id, std::string_view pattern) {
  PatternShape shape = shape_of(pattern);
  auto [group, added] = by_prefix_.try_emplace(shape.prefix);
  if (added) add_length(prefix_lengths_, shape.prefix.size());
  auto [ids, new_suffix] = group->second.by_suffix.try_emplace(shape.suffix);
  if (new_suffix) add_length(group->second.suffix_lengths, shape.suffix.size());
  ids->second.push_back(id);
}

// The groups whose prefix begins `prefix_of` and whose suffix ends
// `suffix_of`, the two together at most `limit` long; without the group of
// the lone wildcards unless `lone`.
std::vector<const CoverTable::Ids*> CoverTable::find(std::string_view prefix_of, std::string_view suffix_of,
                                                     std::size_t limit, bool lone) const {
  std::vector<const Ids*> found;
  for (std::size_t n : prefix_lengths_) {
    if (n > prefix_of.size()) break;
    auto group = by_prefix_.find(prefix_of.substr(0, n));
    if (group == by_prefix_.end()) continue;
    for (std::size_t m : group->second.suffix_lengths) {
      // The limit stops prefix and suffix from sharing characters: "AB*BA" has n + m = 4 and so
      // cannot match the three characters of "ABA", though both ends agree with it.
      if (m > suffix_of.size() || n + m > limit) break;
      if (!lone && n == 0 && m == 0) continue;
      auto ids = group->second.by_suffix.find(suffix_of.substr(suffix_of.size() - m));
      if (ids != group->second.by_suffix.end()) found.push_back(&ids->second);
    }
  }
  return found;
}

std::vector<const CoverTable::Ids*> CoverTable::covering(std::string_view pattern) const {
  PatternShape shape = shape_of(pattern);
  // Here the two ends lie on separate sides of the wildcard and cannot overlap, so no limit
  // applies.
  if (shape.wildcard) return find(shape.prefix, shape.suffix, npos, true);
  return find(pattern, pattern, pattern.size(), true);
}

std::vector<const CoverTable::Ids*> CoverTable::matched_by(std::string_view input) const {
  return find(input, input, input.size(), false);
}

std::optional<std::string> unmatchable_reason(std::string_view text, bool is_that) {
  if (is_that && !text.empty() && (text.front() == ' ' || text.back() == ' '))
    return std::string("it ") + (text.front() == ' ' ? "begins" : "ends") +
           " with a blank, and the previous reply is trimmed before it is compared";
  PatternShape shape = shape_of(text);
  std::size_t wildcard = shape.wildcard ? shape.prefix.size() : npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The index decides, not the character: in "A _ B *" the wildcard is the "*" at 6, so the "_"
    // at 2 falls through to the message below.
    if (is_upper(c) || is_digit(c) || c == ' ' || c == '-' || i == wildcard) continue;
    if (c == '<') {
      std::size_t end = text.find('>', i);
      std::string_view tag = text.substr(i, end == npos ? npos : end + 1 - i);
      return "it holds " + std::string(tag) + ", and no element but <name/> has a meaning there";
    }
    if (is_lower(c)) return std::string("it holds lower-case letters, and inputs are upper-cased before matching");
    if (c == '*' || c == '_')
      return "it holds " + in_quotes(std::string(1, static_cast<char>(c))) +
             " besides its wildcard, and only the first \"*\" (without one, the first \"_\") is a wildcard: inputs "
             "never hold the other";
    if (c >= 0x80) {
      if (std::size_t n = utf8_sequence(text, i)) {
        // The loop's own increment steps over the last byte of the sequence.
        i += n - 1;
        continue;
      }
      return std::string("it holds bytes that are not UTF-8, which inputs never keep");
    }
    return "it holds " + show_byte(static_cast<char>(c)) + ", and inputs keep only letters, digits, blanks and hyphens";
  }
  return std::nullopt;
}

}  // namespace orven
