// Pattern line: one compiled pattern line read into its parts, and judged
// against one sentence and previous reply as the matcher judges it.
//
// The matcher's scan, the pattern index (its build and its confirming
// reads) and the bot check read pattern lines here and nowhere else, and the
// matching rules (the wildcard, the that-condition, the bot's name, which of
// two matching lines is preferred) are written here once:
//
//     PatternLine line = read_pattern_line(text);
//     if (!line.has_position) skip;
//     LineParts parts = split_pattern_line(line.body, botname, scratch);
//     LineVerdict v = judge_pattern_line(parts, sentence, previous_reply);
//     if (v.matches && v.at_once) ...the line wins...
//
// A line is read as the scan reads it: its first kPatternLineMax bytes (line
// feed included when it lies within them). Whatever stands behind the cut is
// never seen, by the scan, the index or the check, so a pattern line whose
// "<tpos=" lies past the cut is skipped by all of them alike, and nobody
// holds more of a line than the cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compiler/compiled_format.h"
#include "text/files.h"

namespace orven {

// The longest part of a pattern line that the readers take. No line that the
// compile makes of a category that can match comes near it.
inline constexpr std::size_t kPatternLineMax = 64 * 1024;

// One pattern line, as far as it is read, cut into its parts. The views point
// into the text handed to read_pattern_line.
struct PatternLine {
  bool has_position = false;      // it holds kTpos; without it the line is skipped
  std::string_view body;          // the text in front of kTpos: pattern and that-condition
  FilePos template_position = 0;  // the number behind kTpos
  bool has_tags = false;          // the body holds a "<": a that-condition or the name element may stand there
};

// Reads `line` (a whole line or the first part of it, with or without its
// line feed) cut at kPatternLineMax.
PatternLine read_pattern_line(std::string_view line);

// Whether a body holds the bot's name element: its pattern then depends on
// the name at the time of the match.
bool names_the_bot(const PatternLine& line);

// A body's pattern text (trimmed) and that-condition (not trimmed), with the
// bot's name put in first when `botname` is given. Views into the body or
// into `scratch`.
struct LineParts {
  std::string_view pattern;
  std::optional<std::string_view> that;
};
LineParts split_pattern_line(std::string_view body, std::optional<std::string_view> botname, std::string& scratch);
inline LineParts split_pattern_line(const PatternLine& line, std::optional<std::string_view> botname,
                                    std::string& scratch) {
  return split_pattern_line(line.body, line.has_tags ? botname : std::nullopt, scratch);
}

// True when `input` matches `pattern` (one wildcard, "*" or "_"). With
// `capture`, a match through the wildcard writes the covered text there.
bool wildcard_match(std::string_view input, std::string_view pattern, std::string* capture = nullptr);

// A pattern's wildcard: its first "*", else its first "_"; npos when it has none.
std::size_t wildcard_at(std::string_view pattern);

// The previous reply as that-conditions are matched against it (upper-cased
// and normalised), made at most once, and only when a line asks for it.
class PreviousReply {
 public:
  template <typename Make>
  explicit PreviousReply(const Make& make)
      : object_(&make),
        call_([](const void* object) -> std::string { return (*static_cast<const Make*>(object))(); }) {}
  const std::string& text() const {
    if (!made_) {
      text_ = call_(object_);
      made_ = true;
    }
    return text_;
  }

 private:
  const void* object_;
  std::string (*call_)(const void*);
  mutable std::string text_;
  mutable bool made_ = false;
};

// What the matcher makes of one line.
struct LineVerdict {
  bool matches = false;
  bool at_once = false;      // it equals the sentence, or its that-condition matched: it wins at once
  std::string_view pattern;  // its pattern text, as matched_pattern holds it
};
LineVerdict judge_pattern_line(const LineParts& parts, std::string_view sentence, const PreviousReply& previous);

// Of two matching lines that do not win at once, whether the one with
// pattern `later`, met after the one with `best`, takes its place: the
// greater pattern text in byte order wins, the later of equal ones.
inline bool replaces_best(std::string_view later, std::string_view best) { return !(later < best); }

// Whether the scan may pass over `line` for a plain `sentence` (one without
// "*", "_" or "<") without reading it into its parts: true only when it
// certainly cannot match. A quick test, for the scan's inner loop.
bool cannot_match(std::string_view line, std::string_view sentence);

}  // namespace orven
