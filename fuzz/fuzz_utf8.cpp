// The UTF-8 text functions on arbitrary bytes. Invariants: a normalised text
// is valid UTF-8, trimmed, free of ASCII punctuation, and normalising it again
// changes nothing, nor does upper-casing a normalised upper-case text; case
// conversion keeps a valid text valid, leaves every invalid byte where it was
// (the text's invalid bytes come out in the same order), and is the identity
// on a second pass; a text made only of ASCII gives exactly what the ASCII
// primitives and rule give; a capital is found only where a letter begins, and
// capitalising there keeps a valid text valid.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "text/strings.h"
#include "text/utf8.h"

using namespace orven;
using namespace orven::fuzz;

namespace {

bool is_ascii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The bytes of `text` that begin no valid sequence, in order.
std::string invalid_bytes(const std::string& text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 1;
    while (length <= 4 && pos + length <= text.size() && !utf8::valid(text.substr(pos, length))) ++length;
    if (length > 4 || pos + length > text.size()) {
      out += text[pos++];
    } else {
      pos += length;
    }
  }
  return out;
}

void check_case(const std::string& text, void (*convert)(std::string&), void (*ascii)(std::string&), const char* name) {
  std::string once = text;
  convert(once);
  if (utf8::valid(text) && !utf8::valid(once)) fail(name, "made a valid text invalid");
  if (invalid_bytes(once) != invalid_bytes(text)) fail(name, "changed the invalid bytes");
  std::string twice = once;
  convert(twice);
  if (twice != once) fail(name, "changed its own result");
  if (is_ascii(text)) {
    std::string plain = text;
    ascii(plain);
    if (plain != once) fail(name, "differs from the ASCII primitive on ASCII text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string normal = text;
  utf8::normalize_input(normal);
  if (!utf8::valid(normal)) fail("a normalised text is not valid UTF-8", normal);
  if (!normal.empty() &&
      (is_space(static_cast<unsigned char>(normal.front())) || is_space(static_cast<unsigned char>(normal.back()))))
    fail("a normalised text is not trimmed", normal);
  if (normal.find_first_of("!\"#$%&'()*+,./:;<=>?@[\\]^_`{|}~\t\n\r") != npos)
    fail("a normalised text holds ASCII punctuation", normal);
  std::string again = normal;
  utf8::normalize_input(again);
  if (again != normal) fail("normalising twice changed the text", normal);
  if (is_ascii(text)) {
    // ASCII text: letters, digits, blanks and hyphens stay, the rest goes,
    // then the text is trimmed.
    std::string plain = text;
    std::erase_if(plain, [](char ch) {
      auto c = static_cast<unsigned char>(ch);
      return !(is_letter(c) || is_digit(c) || c == ' ' || c == '-');
    });
    trim(plain);
    if (plain != normal) fail("normalising differs from the ASCII rule on ASCII text", text);
  }

  // The sentence the matcher sees: upper-cased, then normalised.
  std::string sentence = text;
  utf8::to_upper(sentence);
  utf8::normalize_input(sentence);
  std::string upper_again = sentence;
  utf8::to_upper(upper_again);
  if (upper_again != sentence) fail("a normalised upper-case sentence is not upper case", sentence);

  check_case(text, utf8::to_upper, to_upper, "to_upper");
  check_case(text, utf8::to_lower, to_lower, "to_lower");

  for (std::size_t pos = 0; pos <= text.size(); ++pos) {
    std::string capital;
    std::size_t length = utf8::append_capital(text, pos, capital);
    if (length == 0) {
      if (!capital.empty()) fail("no capital, but something appended");
      continue;
    }
    if (length > 4 || pos + length > text.size()) fail("a capital past the letter's bytes");
    if (!utf8::valid(text.substr(pos, length)) || !utf8::valid(capital)) fail("a capital of no valid letter");
    std::string capitalised = text;
    if (!utf8::capitalise_at(capitalised, pos)) fail("capitalise_at refused a letter append_capital took");
    if (capitalised != text.substr(0, pos) + capital + text.substr(pos + length))
      fail("capitalise_at and append_capital disagree");
  }
  return 0;
}
