// Pattern matcher: finds the best category for one sentence in the pattern
// file, captures its wildcard text, and evaluates its template.
//
// Only two buckets are read: the sentence's first letter's, then the other
// bucket, through bucket_index. The first line in that order whose pattern
// equals the sentence, or whose that-condition matches the previous reply and
// whose pattern matches, wins at once; otherwise the matching pattern that is
// greatest in byte order wins, the later of equal ones.
#pragma once

#include <string>
#include <string_view>

#include "compiler/pattern_line.h"  // wildcard_match, the matching rules
#include "text/files.h"

namespace orven {

struct Conversation;

struct BestMatch {
  bool found = false;
  FilePos template_position = 0;  // of the winner's template line
};

// Finds the best category for `sentence` and leaves its pattern text in
// matched_pattern ("" when none matches): from the bot's pattern index when
// it has one ready and the pattern file is unchanged, else by the scan.
BestMatch find_best_match(Conversation& chat, std::string_view sentence);

// Answers `sentence` (upper case). Returns the evaluated reply, which is
// line_buffer; "" when no pattern matches.
const std::string& match_input(Conversation& chat, std::string_view sentence);

}  // namespace orven
