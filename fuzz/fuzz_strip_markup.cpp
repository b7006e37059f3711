// strip_markup on arbitrary text, against a plain model built from the
// string primitives (each "replace all" as replace_first repeated from the
// start until nothing changes). Invariants: the text never grows, and the
// result is the model's.
#include <orven/engine.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/strings.h"

using namespace orven;
using namespace orven::fuzz;

namespace {

void replace_all_model(std::string& text, std::string_view old_text, std::string_view new_text) {
  while (replace_first(text, old_text, new_text)) {
  }
}

std::string model(std::string text) {
  cut_span(text, "<a href=", ">");
  replace_first(text, "</a>", "");
  cut_span(text, "<A HREF=", ">");
  replace_first(text, "</A>", "");
  replace_all_model(text, "<br>", " ");
  replace_all_model(text, "<BR>", " ");
  replace_first(text, "<ul>", "");
  replace_all_model(text, "<li>", "");
  replace_all_model(text, "</li>", " ");
  replace_first(text, "</ul>", "");
  cut_span(text, "<APPLET", "</APPLET>");
  cut_span(text, "<applet", "</applet>");
  replace_first(text, "&lt;", "<");
  replace_first(text, "&gt;", ">");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The C text ends at the first NUL; an exact-size buffer lets the address
  // sanitizer see any write or read past its end.
  std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  strip_markup(buffer.get());
  std::size_t length = std::strlen(buffer.get());
  if (length > text.size()) fail("strip_markup lengthened the text");
  if (std::string(buffer.get(), length) != model(text)) fail("strip_markup differs from its model", text);
  return 0;
}
