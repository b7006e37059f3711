// Reply post-processing: the reply's spacing and capitals, strip_markup,
// typing_pace and typing_pace_keys.
#include "engine/postprocess.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "compiler/template_elements.h"
#include "engine/boundary.h"
#include "engine/conversation.h"
#include "engine/export.h"
#include "engine/predicates.h"
#include "engine/random.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace orven {
namespace {

// --- strip_markup -----------------------------------------------------------

enum class Edit { cut_span, replace_once, replace_all };

struct MarkupEdit {
  Edit edit;
  std::string_view opener_or_text;
  std::string_view closer_or_replacement;
};

// The edits in the order they apply; the order matters (escapes are undone
// last, so an escaped "<br>" survives as text).
constexpr MarkupEdit kMarkupEdits[] = {
    {Edit::cut_span, kLinkOpen, ">"},
    {Edit::replace_once, kLinkClose, ""},
    {Edit::cut_span, kLinkOpenUpper, ">"},
    {Edit::replace_once, kLinkCloseUpper, ""},
    {Edit::replace_all, kLineBreak, " "},
    {Edit::replace_all, kLineBreakUpper, " "},
    {Edit::replace_once, kListOpen, ""},
    {Edit::replace_all, kLiOpen, ""},
    {Edit::replace_all, kLiClose, " "},
    {Edit::replace_once, kListClose, ""},
    {Edit::cut_span, kAppletOpenUpper, kAppletCloseUpper},
    {Edit::cut_span, kAppletOpen, kAppletClose},
    {Edit::replace_once, "&lt;", "<"},
    {Edit::replace_once, "&gt;", ">"},
};

// --- typing pace ------------------------------------------------------------

class SteadyTypingClock final : public TypingClock {
 public:
  long long now_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void sleep_ms(long long ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// QWERTY neighbours of 'A' to 'Z', in alphabet order.
constexpr char kNeighbourKeys[] = "SHXFWGTJOKLKNBPOWEAYIBECUX";

void report_key(typing_keystroke_fn on_key, void* context, int key) {
  if (on_key != nullptr) on_key(context, key);
}

// A wait of (draw / divisor + base) seconds in whole milliseconds, cut towards
// zero. The bases are single-precision constants widened to double, which is
// why a draw of 0 gives 29 ms for a base of 0.03.
int wait_ms(int draw, double divisor, float base) {
  return static_cast<int>((draw / divisor + static_cast<double>(base)) * 1000.0);
}

}  // namespace

// --- reply capitals ---------------------------------------------------------

void fix_reply_case(Conversation& chat, std::string& reply) {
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
      std::string capital;
      const std::size_t letter_length = capitalise ? utf8::append_capital(reply, i, capital) : 0;
      if (blank_pending && (c == 'i' || c == 'I') && (next == ' ' || next == '\'')) {
        out += " I";
      } else if (letter_length > 0) {
        if (blank_pending) out += ' ';
        out += capital;
        i += letter_length - 1;
      } else {
        if (blank_pending && c != '.') out += ' ';
        out += c;
      }
      blank_pending = false;
      capitalise = false;
    }
    if (c == '.' && next == ' ') capitalise = true;
  }
  if (auto name = predicate_get(chat, "name")) {
    std::size_t at = out.find(*name);
    if (at != npos) utf8::capitalise_at(out, at);
  }
  reply = std::move(out);
}

TypingClock& steady_typing_clock() {
  static SteadyTypingClock clock;
  return clock;
}

void pace_wait(long long ticks, TypingClock& clock) {
  const long long start = clock.now_ms();
  if (ticks <= 0) {
    clock.now_ms();
    return;
  }
  constexpr long long kLatest = std::numeric_limits<long long>::max();
  const long long end = start > kLatest - ticks ? kLatest : start + ticks;
  // Sleep while the end is further than the sleep's lateness, then read the
  // clock for the last moments.
  for (long long now = clock.now_ms(); now < end; now = clock.now_ms()) {
    const long long remaining = end - now;
    if (remaining > kPaceWaitSpinMs) clock.sleep_ms(remaining - kPaceWaitSpinMs);
  }
}

void pace_wait(long long ticks) { pace_wait(ticks, steady_typing_clock()); }

int keystroke_wait_ms(int draw) { return wait_ms(draw, 655340.0, 0.03f); }
int correction_wait_ms(int draw) { return wait_ms(draw, 163835.0, 0.1f); }
int full_stop_pause_ms(int draw) { return wait_ms(draw, 98301.0, 0.3f); }

int mistyped_key(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return kNeighbourKeys[c - 'A'];
  if (c >= 'a' && c <= 'z') return kNeighbourKeys[c - 'a'] + ('a' - 'A');
  return c;
}

void typing_pace_with(Random& random, const char* text, typing_keystroke_fn on_key, void* key_context,
                      const std::function<void(long long ticks)>& wait) {
  if (text == nullptr) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // Each step draws the keystroke time and whether the key goes wrong; a wrong
  // key is corrected and the same character typed again in the next step.
  while (*p != '\0') {
    wait(keystroke_wait_ms(random.draw()));
    if (random.draw() < kMistypeBelow) {
      report_key(on_key, key_context, mistyped_key(*p));
      wait(correction_wait_ms(random.draw()));
      report_key(on_key, key_context, kBackspaceKey);
      continue;
    }
    report_key(on_key, key_context, *p);
    if (*p == '.') wait(full_stop_pause_ms(random.draw()));
    ++p;
  }
}

}  // namespace orven

ORVEN_EXPORT void strip_markup(char* text) {
  if (text == nullptr) return;
  // Edited in a copy: without memory for it the text stays as it was.
  orven::guarded([&] {
    std::string edited(text);
    const std::size_t length = edited.size();
    for (const orven::MarkupEdit& step : orven::kMarkupEdits) {
      switch (step.edit) {
        case orven::Edit::cut_span:
          orven::cut_span(edited, step.opener_or_text, step.closer_or_replacement);
          break;
        case orven::Edit::replace_once:
          orven::replace_first(edited, step.opener_or_text, step.closer_or_replacement);
          break;
        case orven::Edit::replace_all:
          orven::replace_every(edited, step.opener_or_text, step.closer_or_replacement);
          break;
      }
    }
    // Every edit shortens the text, so the result fits where it came from.
    if (edited.size() <= length) std::memcpy(text, edited.c_str(), edited.size() + 1);
  });
}
