// normalize_tags and check_structure on arbitrary lines. The input's lines are
// fed to the structure checker in turn (as a source file's are), and each is
// rewritten. Invariants: no line feed survives a rewrite; a rewrite of a text
// without container tags and line feeds is a fixed point (a second rewrite
// changes nothing), but for the two closing tags the generic setter can make;
// a line without "<" is always accepted and leaves the
// checker's state alone.
#include <cstdint>
#include <string>

#include "compiler/normalize.h"
#include "compiler/structure.h"
#include "fuzz/fuzz_support.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

namespace {

bool has_container_tag(const std::string& text) {
  for (const char* tag : {"<orven>", "</orven>", "<category>", "</category>", "<topic", "</topic>"})
    if (text.find(tag) != npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string whole(reinterpret_cast<const char*>(data), size);

  std::string rewritten = whole;
  normalize_tags(rewritten);
  if (rewritten.find('\n') != npos) fail("a line feed survived normalize_tags");
  // The generic setter turns a closing "</set_X>" into "</setX>"; for X
  // "name" or "topic" that is a shorthand of the fixed table, which the next
  // rewrite turns into "</setvar>". Every other rewrite is a fixed point.
  const bool setter_made_a_shorthand = rewritten.find("</setname>") != npos || rewritten.find("</settopic>") != npos;
  if (whole.find('\n') == npos && !has_container_tag(whole) && !setter_made_a_shorthand) {
    std::string again = rewritten;
    normalize_tags(again);
    if (again != rewritten) fail("normalize_tags is not a fixed point on its own output", whole);
  }

  StructureState state;
  std::size_t pos = 0;
  while (pos <= whole.size()) {
    std::size_t end = whole.find('\n', pos);
    std::string_view line = std::string_view(whole).substr(pos, end == npos ? npos : end - pos);
    StructureState before = state;
    std::string_view rejected;
    int ok = check_structure(line, state, &rejected);
    if (ok != 0 && ok != 1) fail("check_structure returned neither 0 nor 1");
    if (line.find('<') == npos &&
        (ok != 1 || state.nesting != before.nesting || state.pattern_done != before.pattern_done ||
         state.that_done != before.that_done || state.template_done != before.template_done))
      fail("a line without tags changed the structure state", line);
    if (ok == 0 && line.find(rejected) == npos) fail("the rejected tag is not in the line", line);
    if (ok == 0) state = StructureState{};
    if (end == npos) break;
    pos = end + 1;
  }
  return 0;
}
