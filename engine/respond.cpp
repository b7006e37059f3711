#include "engine/respond.h"

#include <cstdio>
#include <string_view>

#include "engine/engine.h"
#include "engine/matcher.h"
#include "engine/predicates.h"
#include "engine/state.h"
#include "engine/substitutions.h"
#include "text/files.h"
#include "text/strings.h"

namespace orven {
namespace {

// The input may hold the text limit less the blank that the substitute step
// adds and a "." that may be appended.
constexpr std::size_t kInputMax = kTextMax - 2;

void write_log_entry(const std::string& time_text, std::string_view sentence, std::string_view replies) {
  auto value = [](std::optional<std::string_view> v) { return std::string(v.value_or("(null)")); };
  std::string name = value(predicate_get("name"));
  std::string age = value(predicate_get("age"));
  std::string personality = value(predicate_get("personality", "normal"));
  std::string gender = value(predicate_get("gender"));
  std::string location = value(predicate_get("location"));
  std::string ip = value(predicate_get("ip"));
  std::string entry = time_text + "'" + name + "' " + age + "/" + personality + " " + gender + "/" + location + " " +
                      ip + "\n" + "Client: " + std::string(sentence) + "\n" + "Robot: " + std::string(replies) + "\n";
  write_text(engine.log_file.get(), entry);
  std::fflush(engine.log_file.get());
}

}  // namespace

std::string log_time_text(std::time_t when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  localtime_r(&when, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d\n", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12],
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return text;
}

void fix_reply_case(std::string& reply) {
  std::string out;
  out.reserve(reply.size());
  bool capitalise = true;
  bool blank_pending = false;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    char c = reply[i];
    char next = i + 1 < reply.size() ? reply[i + 1] : '\0';
    if (c == ' ') {
      blank_pending = true;
    } else {
      if (blank_pending && (c == 'i' || c == 'I') && (next == ' ' || next == '\'')) {
        out += " I";
      } else if (capitalise && is_lower(static_cast<unsigned char>(c))) {
        if (blank_pending) out += ' ';
        out += upper_of(c);
      } else {
        if (blank_pending && c != '.') out += ' ';
        out += c;
      }
      blank_pending = false;
      capitalise = false;
    }
    if (c == '.' && next == ' ') capitalise = true;
  }
  if (auto name = predicate_get("name")) {
    std::size_t at = out.find(*name);
    if (at != npos && at < out.size() && is_lower(static_cast<unsigned char>(out[at]))) out[at] = upper_of(out[at]);
  }
  reply = std::move(out);
}

}  // namespace orven

using namespace orven;

extern "C" const char* respond(const char* input) {
  if (!engine.started) return "";
  std::string time_text = log_time_text(std::time(nullptr));
  engine.template_count = 0;

  std::string work(input ? std::string_view(input).substr(0, kInputMax) : std::string_view());
  engine.substitute_file.apply(work);
  replace_every(work, "?", ".");
  replace_every(work, "!", ".");
  replace_every(work, "\n", "");
  if (work.size() < 2 || work[work.size() - 2] != '.') work += '.';

  std::string replies;
  std::string sentence;
  std::size_t cursor = 0;
  do {
    while (cursor < work.size() && work[cursor] == ' ') ++cursor;
    std::size_t stop = work.find('.', cursor);
    sentence.assign(work, cursor, stop == npos ? npos : stop - cursor);
    if (stop != npos) cursor = stop + 1;
    if (sentence.empty()) continue;
    normalize_input(sentence);
    replies += match_input(sentence);
    // Kept within the reply's limit as it grows, so that each log entry of an
    // input of thousands of sentences stays within it too.
    if (replies.size() > kTextMax - 1) replies.resize(kTextMax - 1);
    if (engine.logging_enabled && engine.log_file) write_log_entry(time_text, sentence, replies);
    replies += "  ";
  } while (work.find('.', cursor) != npos);

  if (replies.size() > kTextMax - 1) replies.resize(kTextMax - 1);
  engine.line_buffer = std::move(replies);
  engine.line_buffer += '\n';
  fix_reply_case(engine.line_buffer);
  return engine.line_buffer.c_str();
}
