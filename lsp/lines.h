// Lines of a text: a file's text with where each of its lines begins, so
// that many look-ups by line number cost one pass over the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orven::lsp {

class LinedText {
 public:
  explicit LinedText(std::string text) : text_(std::move(text)) {
    starts_.push_back(0);
    for (std::size_t i = text_.find('\n'); i != std::string::npos; i = text_.find('\n', i + 1))
      starts_.push_back(i + 1);
  }

  // Line `line` (1-based) without its line end ("\n" or "\r\n"); "" past the end.
  std::string_view line(long line) const {
    if (line < 1 || static_cast<std::size_t>(line) > starts_.size()) return {};
    std::string_view rest = std::string_view(text_).substr(starts_[static_cast<std::size_t>(line - 1)]);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    return rest;
  }

 private:
  std::string text_;
  std::vector<std::size_t> starts_;  // of line 1, 2, ...
};

}  // namespace orven::lsp
