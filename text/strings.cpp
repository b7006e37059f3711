/*
 * Trims, cuts, re-cases and substitutes in byte strings, mostly in place. The functions keep no
 * state between calls and share only the header's byte classes and npos. trim finds both ends
 * through skip_spaces, while replace_every runs its own search loop instead of calling
 * replace_first.
 */
#include "text/strings.h"

#include <algorithm>

namespace orven {

std::size_t skip_spaces(std::string_view text, std::size_t pos, int step) {
  if (step > 0) {
    while (pos < text.size() && is_space(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
  }
  while (pos != npos && pos < text.size() && is_space(static_cast<unsigned char>(text[pos]))) --pos;
  return pos;
}

void trim(std::string& text) {
  // Keeps size() - 1 below from wrapping on an empty text.
  if (text.empty()) return;
  std::size_t last = skip_spaces(text, text.size() - 1, -1);
  text.resize(last == npos ? 0 : last + 1);
  std::size_t first = skip_spaces(text, 0, +1);
  if (first > 0) text.erase(0, first);
}

// Copies nothing: the view points into the caller's bytes and lasts only as long as they do.
std::string_view trimmed(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_space(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && is_space(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

void cut_span(std::string& text, std::string_view start, std::string_view end) {
  if (start.empty() || end.empty()) return;
  std::size_t s = text.find(start);
  if (s == npos) return;
  std::size_t e = text.find(end, s);
  if (e == npos || e == s) return;
  // With "a<b>c" and markers "<" and ">", s is 1 and e is 3, so three bytes go and "ac" remains.
  text.erase(s, e + end.size() - s);
}

void to_upper(std::string& text) {
  for (char& c : text) c = upper_of(c);
}

void to_lower(std::string& text) {
  for (char& c : text) c = lower_of(c);
}

int replace_first(std::string& text, std::string_view old_text, std::string_view new_text, std::size_t from) {
  if (old_text.empty() || from > text.size()) return 0;
  std::size_t p = text.find(old_text, from);
  if (p == npos) return 0;
  text.replace(p, old_text.size(), new_text);
  return 1;
}

std::size_t replace_every(std::string& text, std::string_view old_text, std::string_view new_text, std::size_t limit,
                          std::size_t max_length) {
  if (old_text.empty()) return 0;
  std::size_t count = 0;
  std::size_t from = 0;
  // After a replacement at p, no occurrence can begin before p - |old| + 1:
  // one that did would lie wholly in the unchanged text in front of p and
  // would have been found first.
  const bool grows = new_text.size() > old_text.size();
  while (count < limit) {
    std::size_t p = text.find(old_text, from);
    if (p == npos) break;
    // Tested before the edit, so a refused replacement leaves the text as it was; `grows` keeps
    // the subtraction from wrapping.
    if (grows && text.size() + (new_text.size() - old_text.size()) > max_length) break;
    text.replace(p, old_text.size(), new_text);
    ++count;
    // Backing up catches matches that a replacement creates: "aab" with "ab" to "b" becomes "ab",
    // then "b", count 2.
    from = p + 1 > old_text.size() ? p + 1 - old_text.size() : 0;
  }
  return count;
}

std::string without_line_breaks(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace orven
