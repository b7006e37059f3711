// Substitution files: search-and-replace lists applied to the user's input
// (the substitute file) and to the content of person elements.
//
// One entry a line: the search text between the first and second apostrophe,
// the replacement between the third and fourth; "#" starts a comment; lines
// with fewer than four apostrophes are skipped. The search text is upper-cased
// and the text is upper-cased with its apostrophes turned into grave accents,
// so "DON`T" in a file matches "don't" typed. The text gets a blank at each end
// before the entries run (the blank at the end stays), so " WORD " matches a
// first and a last word too.
//
// An entry with an empty search text is skipped. An entry whose replacement
// re-creates its search text would never stop: each entry makes at most
// kSubstitutionLimit replacements a call, and never lets the text grow past
// the engine's text limit.
#pragma once

#include <cstdio>
#include <string>

namespace orven {

inline constexpr std::size_t kSubstitutionLimit = 16384;

// Applies the entries of `file` (null: the text stays exactly as it was).
void apply_substitutions(std::FILE* file, std::string& text);

}  // namespace orven
