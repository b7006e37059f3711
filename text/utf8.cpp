#include "text/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "text/strings.h"

namespace orven::utf8 {
namespace {

using CodePoint = utf8proc_int32_t;

constexpr CodePoint kCapitalSigma = 0x3A3;
constexpr CodePoint kFinalSigma = 0x3C2;

// One character of a text: its code point and its length in bytes. A length
// of 0 means that the byte there begins no valid sequence.
struct Char {
  CodePoint code;
  std::size_t length;
};

Char decode(std::string_view text, std::size_t pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {byte, 1};
  CodePoint code = -1;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                        static_cast<utf8proc_ssize_t>(text.size() - pos), &code);
  if (n <= 0) return {0, 0};
  return {code, static_cast<std::size_t>(n)};
}

void encode(CodePoint code, std::string& out) {
  utf8proc_uint8_t bytes[4];
  utf8proc_ssize_t n = utf8proc_encode_char(code, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

bool has_non_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

utf8proc_category_t category(CodePoint code) { return utf8proc_category(code); }

bool is_letter_or_number(utf8proc_category_t c) {
  return (c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO) ||
         (c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO);
}

bool is_mark(utf8proc_category_t c) { return c >= UTF8PROC_CATEGORY_MN && c <= UTF8PROC_CATEGORY_ME; }

// Cased and case-ignorable characters decide where a word ends for the final
// sigma.
bool is_cased(CodePoint code) {
  utf8proc_category_t c = category(code);
  return c == UTF8PROC_CATEGORY_LU || c == UTF8PROC_CATEGORY_LL || c == UTF8PROC_CATEGORY_LT;
}

bool is_case_ignorable(CodePoint code) {
  utf8proc_category_t c = category(code);
  return c == UTF8PROC_CATEGORY_MN || c == UTF8PROC_CATEGORY_ME || c == UTF8PROC_CATEGORY_CF ||
         c == UTF8PROC_CATEGORY_LM || c == UTF8PROC_CATEGORY_SK;
}

// Unicode's full case mappings that turn one character into several ("ß",
// "ﬁ", Greek letters with a iota below) are exactly the characters whose full
// case folding is several characters. A capital letter keeps its own upper
// case ("İ" folds to two characters but is upper case already). Returns the
// number of characters written to `folded`, 0 when the character maps to one.
constexpr int kFoldMax = 4;
int multiple_folding(CodePoint code, CodePoint (&folded)[kFoldMax]) {
  if (code < 0x80 || category(code) == UTF8PROC_CATEGORY_LU) return 0;
  int boundclass = 0;
  utf8proc_ssize_t n = utf8proc_decompose_char(code, folded, kFoldMax, UTF8PROC_CASEFOLD, &boundclass);
  return n > 1 && n <= kFoldMax ? static_cast<int>(n) : 0;
}

void append_upper(CodePoint code, std::string& out) {
  CodePoint folded[kFoldMax];
  if (int n = multiple_folding(code, folded); n > 0) {
    for (int i = 0; i < n; ++i) encode(utf8proc_toupper(folded[i]), out);
    return;
  }
  encode(utf8proc_toupper(code), out);
}

// The title case of a lower-case letter, appended to `out`; false when it has
// none other than itself.
bool append_title(CodePoint code, std::string& out) {
  if (code < 0x80) {
    if (!is_lower(static_cast<unsigned char>(code))) return false;
    out += upper_of(static_cast<char>(code));
    return true;
  }
  if (category(code) != UTF8PROC_CATEGORY_LL) return false;
  CodePoint title = utf8proc_totitle(code);
  // A title-case letter of its own ("ǅ", Greek capitals with a iota) is the
  // full title case; otherwise a letter of several characters has its first
  // one capitalised ("ß" gives "Ss").
  if (title != code && category(title) == UTF8PROC_CATEGORY_LT) {
    encode(title, out);
    return true;
  }
  CodePoint folded[kFoldMax];
  if (int n = multiple_folding(code, folded); n > 0) {
    CodePoint first = utf8proc_totitle(folded[0]);
    if (first == folded[0]) return false;
    encode(first, out);
    for (int i = 1; i < n; ++i) encode(folded[i], out);
    return true;
  }
  if (title == code) return false;
  encode(title, out);
  return true;
}

// Whether the capital sigma at `pos` (of `length` bytes) ends a word: no
// cased letter follows it, case-ignorable characters skipped.
bool sigma_ends_word(std::string_view text, std::size_t pos, std::size_t length) {
  for (std::size_t p = pos + length; p < text.size();) {
    Char c = decode(text, p);
    if (c.length == 0) return true;
    if (!is_case_ignorable(c.code)) return !is_cased(c.code);
    p += c.length;
  }
  return true;
}

// The longest canonical decomposition of one character is four characters.
constexpr utf8proc_ssize_t kDecompositionMax = 16;

int combining_class(CodePoint code) { return utf8proc_get_property(code)->combining_class; }

// Normal form C of `points`, fully decomposed, appended to `out` as UTF-8.
// utf8proc's own normalisation puts each run of combining marks in order by
// exchanging neighbours, which costs the square of the run's length: the
// runs are sorted here (stably, by combining class), and utf8proc only
// composes, which is linear.
void append_composed(std::vector<CodePoint>& points, std::string& out) {
  auto marked = [](CodePoint code) { return combining_class(code) != 0; };
  std::vector<std::pair<int, CodePoint>> run_by_class;
  for (auto run = points.begin(); run != points.end();) {
    run = std::find_if(run, points.end(), marked);
    auto run_end = std::find_if_not(run, points.end(), marked);
    if (run_end - run > 1) {
      run_by_class.clear();
      for (auto p = run; p != run_end; ++p) run_by_class.emplace_back(combining_class(*p), *p);
      auto by_class = [](const auto& a, const auto& b) { return a.first < b.first; };
      if (!std::is_sorted(run_by_class.begin(), run_by_class.end(), by_class)) {
        std::stable_sort(run_by_class.begin(), run_by_class.end(), by_class);
        for (auto p = run; p != run_end; ++p) *p = run_by_class[static_cast<std::size_t>(p - run)].second;
      }
    }
    run = run_end;
  }
  utf8proc_ssize_t n = utf8proc_normalize_utf32(points.data(), static_cast<utf8proc_ssize_t>(points.size()),
                                                static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  for (utf8proc_ssize_t i = 0; i < n; ++i) encode(points[static_cast<std::size_t>(i)], out);
  points.clear();
}

}  // namespace

bool valid(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode(text, pos);
    if (c.length == 0) return false;
    pos += c.length;
  }
  return true;
}

void to_upper(std::string& text) {
  if (!has_non_ascii(text)) {
    orven::to_upper(text);
    return;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode(text, pos);
    if (c.length == 0) {
      out += text[pos++];
    } else if (c.length == 1) {
      out += upper_of(text[pos++]);
    } else {
      append_upper(c.code, out);
      pos += c.length;
    }
  }
  text = std::move(out);
}

void to_lower(std::string& text) {
  if (!has_non_ascii(text)) {
    orven::to_lower(text);
    return;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  bool after_cased = false;  // the last character that is not case-ignorable was cased
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode(text, pos);
    if (c.length == 0) {
      out += text[pos++];
      after_cased = false;
      continue;
    }
    if (c.length == 1) {
      out += lower_of(text[pos]);
    } else if (c.code == kCapitalSigma && after_cased && sigma_ends_word(text, pos, c.length)) {
      encode(kFinalSigma, out);
    } else {
      encode(utf8proc_tolower(c.code), out);
    }
    if (!is_case_ignorable(c.code)) after_cased = is_cased(c.code);
    pos += c.length;
  }
  text = std::move(out);
}

void compose(std::string& text) {
  if (!has_non_ascii(text)) return;
  std::string out;
  out.reserve(text.size());
  std::vector<CodePoint> points;  // the valid stretch so far, decomposed
  points.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode(text, pos);
    if (c.length == 0) {
      append_composed(points, out);
      out += text[pos++];
      continue;
    }
    pos += c.length;
    if (c.code < 0x80) {
      points.push_back(c.code);
      continue;
    }
    CodePoint decomposed[kDecompositionMax];
    int boundclass = 0;
    utf8proc_ssize_t n =
        utf8proc_decompose_char(c.code, decomposed, kDecompositionMax, UTF8PROC_DECOMPOSE, &boundclass);
    if (n <= 0 || n > kDecompositionMax) {
      points.push_back(c.code);
    } else {
      points.insert(points.end(), decomposed, decomposed + n);
    }
  }
  append_composed(points, out);
  text = std::move(out);
}

void normalize_input(std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool after_kept = false;  // the character before was a kept letter or digit (or a mark on one)
  bool non_ascii = false;
  for (std::size_t pos = 0; pos < text.size();) {
    Char c = decode(text, pos);
    if (c.length == 0) {
      ++pos;
      after_kept = false;
      continue;
    }
    if (c.length == 1) {
      auto b = static_cast<unsigned char>(text[pos]);
      after_kept = is_letter(b) || is_digit(b);
      if (after_kept || b == ' ' || b == '-') out += static_cast<char>(b);
    } else {
      utf8proc_category_t cat = category(c.code);
      if (is_letter_or_number(cat) || (is_mark(cat) && after_kept)) {
        out.append(text, pos, c.length);
        non_ascii = true;
        after_kept = true;
      } else {
        if (cat == UTF8PROC_CATEGORY_ZS) out += ' ';
        after_kept = false;
      }
    }
    pos += c.length;
  }
  trim(out);
  if (non_ascii) compose(out);
  text = std::move(out);
}

std::size_t append_capital(std::string_view text, std::size_t pos, std::string& out) {
  if (pos >= text.size()) return 0;
  Char c = decode(text, pos);
  if (c.length == 0 || !append_title(c.code, out)) return 0;
  return c.length;
}

bool capitalise_at(std::string& text, std::size_t pos) {
  std::string capital;
  std::size_t length = append_capital(text, pos, capital);
  if (length == 0) return false;
  text.replace(pos, length, capital);
  return true;
}

}  // namespace orven::utf8
