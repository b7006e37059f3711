#include "engine/respond.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/bot.h"
#include "engine/conversation.h"
#include "engine/evaluator.h"
#include "engine/matcher.h"
#include "engine/postprocess.h"
#include "engine/predicates.h"
#include "engine/substitutions.h"
#include "engine/trace.h"
#include "text/files.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// The input may hold the text limit less the blank that the substitute step
// adds and a "." that may be appended.
constexpr std::size_t kInputMax = kTextMax - 2;

// The most bytes of log that one input writes, its closing note included.
constexpr std::size_t kInputLogMax = 64 * 1024;
// Room kept for that note within the bound.
constexpr std::size_t kLogNoteMax = 128;

// One entry, each text on its own line: a line break in a value, the input or
// the replies becomes a blank, so that nothing can forge a line of the log.
std::string log_entry(Conversation& chat, const std::string& time_text, std::string_view sentence,
                      std::string_view replies) {
  auto value = [](std::optional<std::string_view> v) { return without_line_breaks(v.value_or("(null)")); };
  std::string name = value(predicate_get(chat, "name"));
  std::string age = value(predicate_get(chat, "age"));
  std::string personality = value(predicate_get(chat, "personality", "normal"));
  std::string gender = value(predicate_get(chat, "gender"));
  std::string location = value(predicate_get(chat, "location"));
  std::string ip = value(predicate_get(chat, "ip"));
  return time_text + "'" + name + "' " + age + "/" + personality + " " + gender + "/" + location + " " + ip + "\n" +
         "Client: " + without_line_breaks(sentence) + "\n" + "Robot: " + without_line_breaks(replies) + "\n";
}

// The log of one input: entries while they fit in kInputLogMax, then one note
// that says how many sentences were left out.
class InputLog {
 public:
  InputLog(Conversation& chat, const std::string& time_text) : chat_(chat), time_text_(time_text) {}

  void sentence(std::string_view sentence, std::string_view replies) {
    if (left_out_ == 0) {
      std::string entry = log_entry(chat_, time_text_, sentence, replies);
      if (written_ + entry.size() + kLogNoteMax <= kInputLogMax) {
        bot_shared_write(*chat_.bot, SharedFile::log, entry);
        written_ += entry.size();
        return;
      }
    }
    ++left_out_;
  }

  void finish() {
    if (left_out_ == 0) return;
    bot_shared_write(*chat_.bot, SharedFile::log,
                     time_text_ + "Log: " + std::to_string(left_out_) + " more sentence" + (left_out_ == 1 ? "" : "s") +
                         " of this input left out\n");
  }

 private:
  Conversation& chat_;
  const std::string& time_text_;
  std::size_t written_ = 0;
  std::size_t left_out_ = 0;
};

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

const std::string& respond_to(Conversation& chat, std::string_view input) {
  // An answer that fails half-way (memory run out) leaves the conversation
  // as it was.
  ConversationCheckpoint checkpoint(chat);
  chat.line_buffer.clear();
  // An input without a sentence matches nothing: last_pattern says so.
  chat.matched_pattern.clear();
  if (!chat.bot) return chat.line_buffer;
  const Bot& bot = *chat.bot;
  std::string time_text = log_time_text(std::time(nullptr));
  chat.template_count = 0;
  if (chat.trace) chat.trace->input(input.substr(0, kInputMax));

  std::string work(input.substr(0, kInputMax));
  bot.substitute_file.apply(work);
  replace_every(work, "?", ".");
  replace_every(work, "!", ".");
  replace_every(work, "\n", "");
  if (work.size() < 2 || work[work.size() - 2] != '.') work += '.';

  std::string replies;
  std::string sentence;
  std::size_t cursor = 0;
  const bool logging = bot.logging_enabled && bot.log_file;
  InputLog log(chat, time_text);
  do {
    while (cursor < work.size() && work[cursor] == ' ') ++cursor;
    std::size_t stop = work.find('.', cursor);
    sentence.assign(work, cursor, stop == npos ? npos : stop - cursor);
    if (stop != npos) cursor = stop + 1;
    if (sentence.empty()) continue;
    utf8::normalize_input(sentence);
    if (chat.trace) chat.trace->sentence(sentence);
    // Past the evaluation limit a matched sentence gives the limit text
    // anyway: the remaining sentences give it without scanning the pattern
    // file, so an input of thousands of sentences costs no more than a few.
    if (chat.template_count >= kTemplateCountLimit) {
      replies += kLimitReply;
      if (chat.trace) chat.trace->limit_reached(kLimitReply);
    } else {
      replies += match_input(chat, sentence);
    }
    // Kept within the reply's limit as it grows, so that each log entry of an
    // input of thousands of sentences stays within it too.
    if (replies.size() > kTextMax - 1) replies.resize(kTextMax - 1);
    if (logging) log.sentence(sentence, replies);
    replies += "  ";
  } while (work.find('.', cursor) != npos);
  if (logging) log.finish();

  if (replies.size() > kTextMax - 1) replies.resize(kTextMax - 1);
  // A NUL byte (from a template or a value) would end the reply as C text
  // before its line end: it is dropped.
  replies.erase(std::remove(replies.begin(), replies.end(), '\0'), replies.end());
  // The read buffers are made again for the next input: an idle conversation
  // holds none.
  chat.readers.reset();
  chat.line_buffer = std::move(replies);
  chat.line_buffer += '\n';
  fix_reply_case(chat, chat.line_buffer);
  checkpoint.commit();
  return chat.line_buffer;
}

}  // namespace orven
