// Reply post-processing: what happens to a reply once its templates are
// evaluated. The respond driver gives each whole reply its spacing and
// capitals (fix_reply_case); hosts may strip its markup (strip_markup) and
// show it typed at a human pace (typing_pace, typing_pace_keys), declared for
// them in <orven/engine.h>; this header holds the testable core of those.
//
// Contract. fix_reply_case reads the conversation's "name" predicate and
// nothing else. strip_markup needs nothing here: it is plain in-place text
// editing.
// The typing pace is split into a core that draws from a conversation's
// generator, settles each keystroke and hands every wait, in milliseconds, to
// a caller-given function, and pace_wait, which waits on a clock: it sleeps
// until shortly before the end time and reads the clock for the rest, so the
// waits are exact to the clock's millisecond without keeping a processor busy.
// Tests give the core a recorder instead of a real wait and pace_wait a fake
// clock. Nothing here keeps state between calls; everything runs on the
// caller's thread, which it blocks for the whole wait.
#pragma once

#include <orven/engine.h>

#include <functional>
#include <string>

#include "engine/random.h"

namespace orven {

struct Conversation;

// Rewrites `reply` in place: runs of blanks become one blank, none stays in
// front of a ".", a lone "i" becomes "I", the first letter and each letter
// after ". " become capitals, and the first occurrence of the user's name is
// capitalised.
void fix_reply_case(Conversation& chat, std::string& reply);

// A millisecond clock that pace_wait reads and sleeps on.
struct TypingClock {
  virtual ~TypingClock() = default;
  // The current time in milliseconds; never goes backwards.
  virtual long long now_ms() = 0;
  // Sleeps for about `ms` milliseconds (ms > 0); may wake a little late.
  virtual void sleep_ms(long long ms) = 0;
};

// The process's steady clock, read in whole milliseconds.
TypingClock& steady_typing_clock();

// How close to the end time pace_wait stops sleeping and reads the clock.
inline constexpr long long kPaceWaitSpinMs = 2;

// Waits until `clock` reads at least its first reading plus `ticks`. A count
// of 0 or below returns after one further reading of the clock.
void pace_wait(long long ticks, TypingClock& clock);
// pace_wait on steady_typing_clock().
void pace_wait(long long ticks);

// A second draw below this mistypes the key (1638 in 32768, about 5 %).
inline constexpr int kMistypeBelow = 1638;
// The key that takes a mistyped key back.
inline constexpr int kBackspaceKey = 8;

// The waits for a draw 0..32767, in whole milliseconds: one keystroke (29 to
// 79), the correction of a mistyped key (100 to 300) and the pause after a
// full stop (300 to 633).
int keystroke_wait_ms(int draw);
int correction_wait_ms(int draw);
int full_stop_pause_ms(int draw);

// The key typed by mistake for byte `c`: the QWERTY neighbour of a letter,
// in the letter's case; any other byte gives itself.
int mistyped_key(unsigned char c);

// The typing core: walks `text` keystroke by keystroke, drawing from
// `random`, reporting each key to `on_key` (may be null) and passing every
// wait to `wait`. A null or empty text returns at once without drawing.
void typing_pace_with(Random& random, const char* text, typing_keystroke_fn on_key, void* key_context,
                      const std::function<void(long long ticks)>& wait);

}  // namespace orven
