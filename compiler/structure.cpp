#include "compiler/structure.h"

#include <cstdint>

#include "compiler/compiled_format.h"

namespace orven {
namespace {

constexpr std::int32_t kRoot = kNestRoot, kTopic = kNestTopic, kCategory = kNestCategory, kPattern = kNestPattern,
                       kThat = kNestThat, kTemplate = kNestTemplate;

bool has(const StructureState& s, std::int32_t bits) { return (s.nesting & bits) == bits; }

// Wrapping addition: a repeated opening carries into the next bit, and no
// count of lines can overflow into undefined behaviour.
void add(StructureState& s, std::int32_t value) {
  s.nesting = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.nesting) + static_cast<std::uint32_t>(value));
}

struct TagRule {
  std::string_view tag;
  bool (*test)(const StructureState&);
  void (*change)(StructureState&);
};

// The tags in the order in which they are applied to a line.
constexpr TagRule kRules[] = {
    {kRootOpen, [](const StructureState& s) { return s.nesting == 0; }, [](StructureState& s) { add(s, kRoot); }},
    {kTopicOpen, [](const StructureState& s) { return s.nesting == kRoot; }, [](StructureState& s) { add(s, kTopic); }},
    {kCategoryOpen, [](const StructureState& s) { return s.nesting == kRoot || s.nesting == kRoot + kTopic; },
     [](StructureState& s) { add(s, kCategory); }},
    {kPatternOpen, [](const StructureState& s) { return has(s, kRoot | kCategory); },
     [](StructureState& s) { add(s, kPattern); }},
    {kPatternClose,
     [](const StructureState& s) { return has(s, kRoot | kCategory | kPattern) && !s.that_done && !s.template_done; },
     [](StructureState& s) {
       add(s, -kPattern);
       s.pattern_done = true;
     }},
    {kThatOpen, [](const StructureState& s) { return has(s, kRoot | kCategory) && s.pattern_done && !s.template_done; },
     [](StructureState& s) { add(s, kThat); }},
    {kThatClose,
     [](const StructureState& s) { return has(s, kRoot | kCategory | kThat) && s.pattern_done && !s.template_done; },
     [](StructureState& s) {
       add(s, -kThat);
       s.that_done = true;
     }},
    {kTemplateOpen, [](const StructureState& s) { return has(s, kRoot | kCategory) && s.pattern_done; },
     [](StructureState& s) { add(s, kTemplate); }},
    {kTemplateClose, [](const StructureState& s) { return has(s, kRoot | kCategory | kTemplate) && s.pattern_done; },
     [](StructureState& s) {
       add(s, -kTemplate);
       s.template_done = true;
     }},
    {kCategoryClose,
     [](const StructureState& s) { return has(s, kRoot | kCategory) && s.pattern_done && s.template_done; },
     [](StructureState& s) {
       add(s, -kCategory);
       s.pattern_done = s.that_done = s.template_done = false;
     }},
    {kTopicClose, [](const StructureState& s) { return s.nesting == kRoot + kTopic; },
     [](StructureState& s) { add(s, -kTopic); }},
    {kRootClose, [](const StructureState&) { return true; }, [](StructureState& s) { add(s, -kRoot); }},
};

}  // namespace

bool check_structure(std::string_view line, StructureState& state, std::string_view* rejected_tag) {
  // Most lines hold no tag at all.
  if (line.find('<') == std::string_view::npos) return true;
  bool present[std::size(kRules)];
  for (std::size_t i = 0; i < std::size(kRules); ++i) present[i] = line.find(kRules[i].tag) != std::string_view::npos;
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    if (!present[i]) continue;
    if (!kRules[i].test(state)) {
      if (rejected_tag) *rejected_tag = kRules[i].tag;
      return false;
    }
    kRules[i].change(state);
  }
  return true;
}

}  // namespace orven
