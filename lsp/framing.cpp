/*
 * Splits a byte stream into messages and writes messages out in the same framing.
 * MessageReader::next collects header lines up to the empty one, then reads as many bytes as the
 * length field said. A bad header is read to its end before it is reported, and the stream is then
 * searched for the next length field. That search has to consume the field's name, so pending_
 * carries it over to the following call.
 */
#include "lsp/framing.h"

#include <charconv>

#include "text/strings.h"

namespace orven::lsp {
namespace {

constexpr std::string_view kLengthField = "Content-Length:";

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool same_field(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Skips the stream up to the next "Content-Length:", which is left unread
// in `pending`; false when the stream ends first.
bool skip_to_next_header(std::istream& in, std::string& pending) {
  std::string window;
  char c;
  while (in.get(c)) {
    window += c;
    // The window slides one byte at a time and holds at most the 15 bytes of the field name, so a
    // match is found at any offset, even in the middle of a line.
    if (window.size() > kLengthField.size()) window.erase(0, 1);
    if (same_field(window, kLengthField)) {
      pending = window;
      return true;
    }
  }
  return false;
}

// Reads one header line (ended by "\n", a "\r" before it dropped) into
// `line`, at most a few KiB; false at the end of the stream before any byte.
bool header_line(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  char c;
  bool any = false;
  while (in.get(c)) {
    any = true;
    if (c == '\n') break;
    // Bytes past the cap are still consumed, which keeps the reader at a line boundary.
    if (line.size() < 4096)
      line += c;
    else
      too_long = true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace

ReadResult MessageReader::next(std::string& body, std::string& reason) {
  std::istream& in = in_;
  std::string& pending = pending_;
  std::string line;
  bool too_long = false;
  bool any_field = false;
  std::size_t length = 0;
  bool have_length = false;
  std::string problem;
  for (;;) {
    std::string first = std::move(pending);
    pending.clear();
    if (!header_line(in, line, too_long)) {
      if (first.empty() && !any_field) return ReadResult::end;
      problem = "the stream ended inside a header";
      break;
    }
    // Puts back the field name the search consumed: "Content-Length:" and " 20" become one line
    // again.
    line.insert(0, first);
    if (line.empty()) {
      if (!any_field) continue;  // blank lines between messages
      break;
    }
    any_field = true;
    const std::size_t colon = line.find(':');
    if (too_long || colon == npos) {
      // The first problem is the one reported; later lines are still read.
      if (problem.empty()) problem = "a header line is not \"Name: value\": \"" + line.substr(0, 80) + "\"";
      continue;
    }
    if (!same_field(std::string_view(line).substr(0, colon + 1), kLengthField)) continue;
    std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
    std::size_t parsed = 0;
    auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // Rejects an empty value, a sign, trailing text as in "20x", and a number too large for
    // size_t.
    if (failed != std::errc() || end != value.data() + value.size() || value.empty()) {
      if (problem.empty()) problem = "Content-Length is not a number: \"" + std::string(value.substr(0, 40)) + "\"";
    } else if (parsed > kMessageMax) {
      if (problem.empty()) problem = "Content-Length " + std::to_string(parsed) + " is over the limit";
    } else {
      length = parsed;
      have_length = true;
    }
  }
  if (problem.empty() && !have_length) problem = "the header has no Content-Length";
  if (!problem.empty()) {
    reason = problem;
    // The unread body of the bad message is passed over here too, since its length is unknown or
    // refused.
    skip_to_next_header(in, pending);
    return ReadResult::malformed;
  }
  body.resize(length);
  in.read(body.data(), static_cast<std::streamsize>(length));
  if (static_cast<std::size_t>(in.gcount()) != length) {
    // Keeps just the bytes that arrived. No search follows, as the stream is at its end.
    body.resize(static_cast<std::size_t>(in.gcount()));
    reason = "the stream ended inside a message body";
    return ReadResult::malformed;
  }
  return ReadResult::message;
}

void write_message(std::ostream& out, std::string_view body) {
  // The length counts bytes, not characters.
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out.flush();
}

}  // namespace orven::lsp
