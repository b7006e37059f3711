// String editing primitives: the in-place edits that all text handling uses.
//
// Texts are std::string holding 8-bit bytes. Character classes are fixed and
// locale-free: white space is space, tab, line feed, vertical tab, form feed
// and carriage return; letters are A-Z and a-z; bytes 0x80-0xFF belong to no
// class (text/utf8.h makes the letters of UTF-8 text letters). Every edit
// touches one occurrence; replace_every repeats replace_first with its exact
// result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orven {

inline constexpr std::size_t npos = std::string::npos;

// The longest text that the system's text buffers hold.
inline constexpr std::size_t kTextMax = 16383;

constexpr bool is_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
constexpr bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
constexpr char upper_of(char c) { return is_lower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 0x20) : c; }
constexpr char lower_of(char c) { return is_upper(static_cast<unsigned char>(c)) ? static_cast<char>(c + 0x20) : c; }

// The first position from `pos`, moving by `step` (+1 or -1), whose byte is not
// white space. Forwards it stops at the end of the text; backwards it stops
// before the first byte (returns npos, which is -1 as a size).
std::size_t skip_spaces(std::string_view text, std::size_t pos, int step);

// Removes leading and trailing white space.
void trim(std::string& text);
// The part of `text` without its leading and trailing white space.
std::string_view trimmed(std::string_view text);

// Deletes from the first `start` marker through the first `end` marker found
// from that same position on; nothing when either is absent or the end marker
// begins where the start marker does.
void cut_span(std::string& text, std::string_view start, std::string_view end);

// ASCII letter case, other bytes unchanged: for names (of predicates,
// elements, settings), which compare by ASCII case alone. Player text,
// captures and replies change case through utf8::to_upper and
// utf8::to_lower (text/utf8.h), which give the same for ASCII text and use
// these for it.
void to_upper(std::string& text);
void to_lower(std::string& text);

// Replaces the first occurrence of `old_text` at or after `from` by
// `new_text`. Returns the number of replacements made, 1 or 0, a count as
// replace_every returns one. An empty `old_text` replaces nothing.
int replace_first(std::string& text, std::string_view old_text, std::string_view new_text, std::size_t from = 0);

// Repeats replace_first from the start of the text until it changes nothing,
// with the same result, without rescanning the unchanged text in front of each
// replacement. At most `limit` replacements are made; a replacement that would
// take the text past `max_length` is not made and ends the repetition.
// Returns the number of replacements.
std::size_t replace_every(std::string& text, std::string_view old_text, std::string_view new_text,
                          std::size_t limit = npos, std::size_t max_length = npos);

// `text` with each line feed and carriage return turned into a blank, so that
// it stays on one line of a file.
std::string without_line_breaks(std::string_view text);

}  // namespace orven
