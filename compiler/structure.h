// Source markup structure checker: tests, line by line, that the structural
// tags of a source file (root, topic, category, pattern, that, template) stand
// where they may.
//
// The nesting value is the sum of the values of the open elements (root 1,
// topic 2, category 4, pattern 8, that 16, template 32); opening adds, closing
// subtracts, and tests read single bits of the sum. Three flags note a closed
// pattern, that and template of the current category. One compile owns one
// state; it resets the nesting value for each source file, and the flags live
// until a category closes.
#pragma once

#include <cstdint>
#include <string_view>

namespace orven {

// The structural tags of the source that only the source holds; those of
// pattern, that and template are the compiled format's (compiled_format.h).
// A topic's start tag carries an attribute: kTopicOpen is its beginning.
inline constexpr std::string_view kRootOpen = "<orven>";
inline constexpr std::string_view kRootClose = "</orven>";
inline constexpr std::string_view kTopicOpen = "<topic";
inline constexpr std::string_view kTopicClose = "</topic>";
inline constexpr std::string_view kCategoryOpen = "<category>";
inline constexpr std::string_view kCategoryClose = "</category>";

// The nesting values of the elements, one bit each. A plain enum, named like
// the other constants (kName), because its values are numbers that are added
// and masked; the scoped enums, whose values are only told apart, are named
// in lower case (Severity::error).
enum Nesting : std::int32_t {
  kNestRoot = 1,
  kNestTopic = 2,
  kNestCategory = 4,
  kNestPattern = 8,
  kNestThat = 16,
  kNestTemplate = 32
};

struct StructureState {
  std::int32_t nesting = 0;
  bool pattern_done = false;
  bool that_done = false;
  bool template_done = false;
};

// Tests one line against `state` and applies its tags. Returns true when the
// line is accepted, false when a tag stands where it may not; `rejected_tag` then names
// that tag. Changes made by the tags applied before the failing one stay.
bool check_structure(std::string_view line, StructureState& state, std::string_view* rejected_tag = nullptr);

}  // namespace orven
