// Reply post-processing: strip_markup, typing_pace and typing_pace_keys.
#include "engine/postprocess.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/export.h"
#include "engine/random.h"

namespace orven {
namespace {

// --- strip_markup -----------------------------------------------------------
//
// The text primitives below work on the caller's buffer in place and never
// lengthen it, so a text of any length can be stripped without another byte.

// Deletes from the first occurrence S of `opener` through the end of the first
// occurrence of `closer` searched from S itself (so it may lie inside the
// opener's own text). Nothing changes when the opener is absent, no closer
// follows, or the closer begins exactly at S.
void cut_span(char* text, const char* opener, const char* closer) {
  char* start = std::strstr(text, opener);
  if (start == nullptr) return;
  const char* end = std::strstr(start, closer);
  if (end == nullptr || end == start) return;
  const char* rest = end + std::strlen(closer);
  std::memmove(start, rest, std::strlen(rest) + 1);
}

// Replaces the first occurrence of `old_text` by `new_text`, which is never
// longer here.
void replace_first(char* text, const char* old_text, const char* new_text) {
  char* at = std::strstr(text, old_text);
  if (at == nullptr) return;
  const std::size_t new_length = std::strlen(new_text);
  const char* rest = at + std::strlen(old_text);
  std::memmove(at + new_length, rest, std::strlen(rest) + 1);
  // The terminator moved with the rest; only the replacement's bytes go in.
  std::memcpy(at, new_text, new_length);  // NOLINT(bugprone-not-null-terminated-result)
}

// Replaces every occurrence of `old_text` by the shorter `new_text` with the
// result of repeating replace_first from the start until nothing changes, but
// in one pass: output is written behind the reading position, and whenever
// the written text ends with `old_text` (an occurrence in the input, or one
// formed by what is left around a removed one) that tail is replaced. This is
// the same result because every pair used here has `old_text` overlapping
// itself nowhere and sharing no byte with `new_text`: the written text never
// holds an occurrence, and the rewriting has only one possible end result.
void replace_all(char* text, const char* old_text, const char* new_text) {
  char* first = std::strstr(text, old_text);
  if (first == nullptr) return;
  const std::size_t old_length = std::strlen(old_text);
  const std::size_t new_length = std::strlen(new_text);
  char* out = first;
  const char* in = first;
  while (*in != '\0') {
    *out++ = *in++;
    if (static_cast<std::size_t>(out - text) >= old_length &&
        std::memcmp(out - old_length, old_text, old_length) == 0) {
      out -= old_length;
      std::memcpy(out, new_text, new_length);
      out += new_length;
    }
  }
  *out = '\0';
}

enum class Edit { kCutSpan, kReplaceOnce, kReplaceAll };

struct MarkupEdit {
  Edit edit;
  const char* opener_or_text;
  const char* closer_or_replacement;
};

// The edits in the order they apply; the order matters (escapes are undone
// last, so an escaped "<br>" survives as text).
constexpr MarkupEdit kMarkupEdits[] = {
    {Edit::kCutSpan, "<a href=", ">"},        {Edit::kReplaceOnce, "</a>", ""},
    {Edit::kCutSpan, "<A HREF=", ">"},        {Edit::kReplaceOnce, "</A>", ""},
    {Edit::kReplaceAll, "<br>", " "},         {Edit::kReplaceAll, "<BR>", " "},
    {Edit::kReplaceOnce, "<ul>", ""},         {Edit::kReplaceAll, "<li>", ""},
    {Edit::kReplaceAll, "</li>", " "},        {Edit::kReplaceOnce, "</ul>", ""},
    {Edit::kCutSpan, "<APPLET", "</APPLET>"}, {Edit::kCutSpan, "<applet", "</applet>"},
    {Edit::kReplaceOnce, "&lt;", "<"},        {Edit::kReplaceOnce, "&gt;", ">"},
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

TypingClock& steady_typing_clock() {
  static SteadyTypingClock clock;
  return clock;
}

void busy_wait(long long ticks, TypingClock& clock) {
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
    if (remaining > kBusyWaitSpinMs) clock.sleep_ms(remaining - kBusyWaitSpinMs);
  }
}

void busy_wait(long long ticks) { busy_wait(ticks, steady_typing_clock()); }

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
  for (const orven::MarkupEdit& step : orven::kMarkupEdits) {
    switch (step.edit) {
      case orven::Edit::kCutSpan:
        orven::cut_span(text, step.opener_or_text, step.closer_or_replacement);
        break;
      case orven::Edit::kReplaceOnce:
        orven::replace_first(text, step.opener_or_text, step.closer_or_replacement);
        break;
      case orven::Edit::kReplaceAll:
        orven::replace_all(text, step.opener_or_text, step.closer_or_replacement);
        break;
    }
  }
}
