// Random draws: the engine's one generator, 15-bit draws from 0 to 32767.
//
// engine_init seeds it from the calendar time; engine_seed (and tests) seed it
// explicitly. random_below and typing_pace draw from it.
#pragma once

namespace orven {

inline constexpr int kRandomMax = 32767;

// Seeds the generator; the same seed gives the same sequence of draws.
void random_seed(unsigned seed);

// The next draw, from 0 to kRandomMax.
int random_draw();

}  // namespace orven
