// Substitution files with arbitrary entries applied to arbitrary text. The
// input is the file, a NUL, then the text. Invariants: the result never holds
// more than the text limit; a file without a single entry gives the prepared
// text (upper case by the UTF-8 rules, apostrophes as grave accents, cut to
// the limit, a blank added at its end);
// a second run of the same file on the same text gives the same result.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/substitutions.h"
#include "fuzz/fuzz_support.h"
#include "text/strings.h"
#include "text/utf8.h"

using namespace orven;
using namespace orven::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = split_at_nul(data, size, 2);
  std::string& entries = parts[0];
  std::string text = parts.size() > 1 ? parts[1] : std::string("I can't do that, you're too fast");

  std::FILE* entries_file = std::tmpfile();
  std::fwrite(entries.data(), 1, entries.size(), entries_file);
  SubstitutionFile file;
  file.adopt(File(entries_file));
  std::string result = text;
  file.apply(result);
  if (result.size() > kTextMax) fail("a substitution took the text past the limit");
  std::string again = text;
  file.apply(again);
  if (again != result) fail("the same entries on the same text gave two results");
  file.close();

  if (std::count(entries.begin(), entries.end(), '\'') < 4) {
    std::string prepared = text;
    utf8::to_upper(prepared);
    std::replace(prepared.begin(), prepared.end(), '\'', '`');
    prepared = prepared.substr(0, kTextMax - 2) + ' ';
    if (result != prepared) fail("a file without entries changed the text", result);
  }

  std::string untouched = text;
  SubstitutionFile{}.apply(untouched);
  if (untouched != text) fail("no file changed the text");
  return 0;
}
