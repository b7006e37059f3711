// Template tags: what each tag of a template, as the source writes it, means
// once the compile has rewritten its shorthands: an element the evaluator
// reads (and which element kind it opens or closes, which predicate it reads
// or sets), HTML that post-processing removes, or nothing known, in which
// case the player sees it. Used by the check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orven {

// The element kinds that have an opening and a closing tag. A plain enum
// named like constants (kName), as its values index arrays (one stack of
// open elements per kind).
enum Family { kRandom, kLi, kThink, kPerson, kPerson2, kPersonf, kSetvar, kSrai, kSystem, kGossip, kFamilies };

// The opening tag of a kind, for messages: "<srai>".
std::string_view family_tag(Family family);

struct Pairing {
  Family family;
  int step;  // +1 opens an element, -1 closes one
};

// A tag of a text: from a "<" followed by a letter or "/" up to the next
// ">"; one that never ends runs to the end of the text.
struct TagAt {
  std::size_t at;
  std::string_view text;
  bool ended;
};

std::vector<TagAt> tags_of(std::string_view text);

struct TagMeaning {
  bool known = false;
  std::string problem;                        // why it is not known
  std::vector<Pairing> pairings;              // the elements it opens and closes, in order
  std::vector<std::string> reads;             // predicates read by getvar, as written
  std::vector<std::string> sets;              // predicates set by setvar, as written
  bool star = false;                          // holds <star/>
  std::optional<std::string> generic_setter;  // X of a "<set_X>" shorthand
};

// What `tag` (a whole tag, "<" to ">") means. The tags of the source's
// structure (root, topic, category, pattern, that, template) count as known.
TagMeaning meaning_of(std::string_view tag);

// A known tag one typing slip away from `tag`: a byte left out, swapped with
// its neighbour, changed or added, the wrong letter case, or a missing "/"
// before the ">". Nothing when there is none.
std::optional<std::string> suggestion_for(std::string_view tag);

}  // namespace orven
