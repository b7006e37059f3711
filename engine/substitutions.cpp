#include "engine/substitutions.h"

#include <algorithm>
#include <string_view>

#include "text/files.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {

void apply_substitutions(std::FILE* file, std::string& text) {
  if (!file) return;
  utf8::to_upper(text);
  std::replace(text.begin(), text.end(), '\'', '`');
  // Room for the blank on each side within the text limit.
  if (text.size() > kTextMax - 2) text.resize(kTextMax - 2);
  std::string working;
  working.reserve(kTextMax + 1);
  working += ' ';
  working += text;
  working += ' ';

  std::rewind(file);
  LineReader lines(file);
  std::string_view line;
  std::string search;
  while (lines.next(line)) {
    line = line.substr(0, line.find('#'));
    std::size_t quote[4];
    std::size_t from = 0;
    int found = 0;
    for (; found < 4; ++found) {
      std::size_t q = line.find('\'', from);
      if (q == std::string_view::npos) break;
      quote[found] = q;
      from = q + 1;
    }
    if (found < 4) continue;
    search.assign(line.substr(quote[0] + 1, quote[1] - quote[0] - 1));
    utf8::to_upper(search);
    std::string_view replacement = line.substr(quote[2] + 1, quote[3] - quote[2] - 1);
    replace_every(working, search, replacement, kSubstitutionLimit, kTextMax);
  }
  text.assign(working, working.empty() ? 0 : 1);
}

}  // namespace orven
