// UTF-8 letters: normalising, upper- and lower-casing and capitalising texts
// in which letters of every script count, with Unicode's tables (utf8proc).
//
// Texts are std::string of 8-bit bytes. ASCII bytes keep the fixed classes of
// text/strings.h and are converted exactly as its to_upper and to_lower do, so
// a text made only of ASCII gives the same bytes here as there. A byte that
// does not begin a valid UTF-8 sequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF) is never
// converted: the case functions leave it as it is, normalisation drops it.
//
// Case rules:
// - Upper case is Unicode's full upper-case mapping: a character whose upper
//   case is several characters becomes all of them ("ß" becomes "SS", "ﬁ"
//   becomes "FI"), so that "straße" and "strasse" meet as "STRASSE". A
//   capital letter stays as it is ("ẞ" too).
// - Lower case is Unicode's one-to-one lower-case mapping ("İ" becomes "i"),
//   and a capital sigma that ends a word becomes the final sigma "ς".
// - A capital is the title case of a lower-case letter (category Ll): its
//   upper case for almost every letter, "ǅ" for "ǆ", "Ss" for "ß".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orven::utf8 {

// Whether the whole text is valid UTF-8.
bool valid(std::string_view text);

// Upper-cases every letter by the full mapping; other bytes stay.
void to_upper(std::string& text);

// Lower-cases every letter by the one-to-one mapping and the final-sigma
// rule; other bytes stay.
void to_lower(std::string& text);

// Composes the text to Unicode's normal form C, so that a letter typed as a
// base and a combining accent equals the same letter typed whole, in time
// linear in the text's length whatever runs of combining marks it holds.
// Bytes that are not valid UTF-8 stay where they are; the valid text between
// them is composed piece by piece. A text made only of ASCII stays as it is.
void compose(std::string& text);

// Keeps letters and digits (Unicode categories L and N), marks (category M)
// that follow a kept letter or digit, blanks and hyphens; every other space
// character (category Zs, such as the no-break space) becomes a blank, and
// every other character or invalid byte is deleted. Then trims the text and
// composes it to Unicode's normal form C, so that a letter typed as a base and
// a combining accent equals the same letter typed whole. Runs of blanks stay.
void normalize_input(std::string& text);

// When a lower-case letter begins at byte `pos` of `text`, appends its capital
// to `out` and returns the letter's length in bytes; otherwise returns 0 and
// leaves `out` alone.
std::size_t append_capital(std::string_view text, std::size_t pos, std::string& out);

// Replaces the lower-case letter that begins at byte `pos` by its capital.
// Returns false, changing nothing, when no lower-case letter begins there.
bool capitalise_at(std::string& text, std::size_t pos);

}  // namespace orven::utf8
