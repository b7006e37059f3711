// Reply reach: which previous replies the bot's templates can leave, told
// from their text alone, so that the check finds that-conditions that can
// never match anything the bot says.
//
// A template becomes one or more shapes: its fixed text, upper-cased and
// normalised as the engine normalises the previous reply before a
// that-condition meets it, with gaps where the text depends on the
// conversation (predicates, captures, the previous reply, commands, person
// substitutions). A gap may stand for any text, so a shape says at least
// everything the template can; the check warns only where no shape fits.
// One exception: a template that is a single value and nothing of its own
// (<sr/>, a bot property alone) adds no shape, since it could say anything
// and a that-condition is written for a sentence of the bot's own.
// Random items become one shape each (a few dozen at most per template); an
// <srai> of fixed text takes the shapes of the exact patterns that answer it,
// and a template that is nothing but one <srai> adds no shape of its own,
// since it says what another category says. <think> says nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orven {

class ReplyReach {
 public:
  // The templates of the categories whose pattern is exactly the upper-case
  // `sentence`, for an <srai> inside a template.
  using SraiTemplates = std::function<std::vector<std::string_view>(std::string_view sentence)>;

  explicit ReplyReach(SraiTemplates srai) : srai_(std::move(srai)) {}

  // Adds what a template (as the source writes it) can say.
  void add_template(std::string_view text);

  // Whether some shape fits `condition`, a that-condition as the matcher
  // takes it (with at most one wildcard, "*" or "_").
  bool can_match(std::string_view condition);

  // Whether some shape ends with `text` as fixed text of its own, from the
  // start of a word.
  bool says_at_end(std::string_view text);

 private:
  using Shapes = std::vector<std::string>;
  Shapes shapes_of(std::string_view text, int depth) const;
  void index();
  bool fits(std::string_view condition, std::size_t wildcard, const std::string& shape) const;

  SraiTemplates srai_;
  std::vector<std::string> shapes_;  // normalised, gaps as kGap
  bool indexed_ = false;
  std::vector<std::pair<std::string_view, std::size_t>> by_first_;  // shapes that begin with text, by that text
  std::vector<std::pair<std::string, std::size_t>> by_last_;        // shapes that end with text, by that text reversed
  std::vector<std::size_t> gap_first_;                              // shapes that begin with a gap
  std::vector<std::size_t> gap_last_;                               // shapes that end with a gap
};

}  // namespace orven
