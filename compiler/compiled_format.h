// The compiled files' format, named once for the compile that writes it and
// the matcher and index that read it.
//
//   pattern line:  the pattern text, then kThatOpen condition kThatClose for a
//                  category with a that-condition, then kTpos N ">\n", N being
//                  the byte offset of the template line in the template file.
//   template line: the template text, then kTemplateClose "\n".
//   after each source file's template lines: kEndOfFile.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/files.h"
#include "text/strings.h"

namespace orven {

inline constexpr std::string_view kPatternOpen = "<pattern>";
inline constexpr std::string_view kPatternClose = "</pattern>";
inline constexpr std::string_view kThatOpen = "<that>";
inline constexpr std::string_view kThatClose = "</that>";
inline constexpr std::string_view kTemplateOpen = "<template>";
inline constexpr std::string_view kTemplateClose = "</template>";
inline constexpr std::string_view kTpos = "<tpos=";
inline constexpr std::string_view kTagEnd = ">";  // ends the number behind kTpos
inline constexpr std::string_view kEndOfFile = "<end of file>\n";
// The bot's name in a pattern, replaced by the botname predicate at match time.
inline constexpr std::string_view kBotnameElement = "<getvar name=\"botname\"/>";

// The template position written behind kTpos: a signed 32-bit decimal; -1
// when it runs past that.
inline FilePos parse_position(std::string_view digits) {
  std::size_t i = 0;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
  std::int64_t value = 0;
  for (; i < digits.size() && is_digit(static_cast<unsigned char>(digits[i])); ++i) {
    value = value * 10 + (digits[i] - '0');
    if (value > INT32_MAX) return -1;
  }
  return negative ? -value : value;
}

}  // namespace orven
