// Elements of the markup, as an editor shows them: each tag's name, what an
// author types, and one line on what it does (for completion and hover).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace orven::lsp {

struct ElementInfo {
  std::string_view name;         // as the tag begins: "srai", "get_", "/srai"
  std::string_view insert;       // what completion inserts after "<"
  std::string_view description;  // one line
};

// Every element, shorthand and structure tag, in the order an author meets them.
const std::vector<ElementInfo>& elements();

// The description of the tag `tag` (a whole tag, "<" to ">"), if it is known.
std::optional<std::string_view> describe_tag(std::string_view tag);

}  // namespace orven::lsp
