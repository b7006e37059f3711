// Random draws: one generator per conversation, 15-bit draws from 0 to 32767.
//
// A conversation's generator is seeded from the calendar time when the
// conversation is made; hosts and tests seed it explicitly for repeatable
// sessions. The random element (below) and the typing pace draw from it.
#pragma once

#include <cstdint>

namespace orven {

inline constexpr int kRandomMax = 32767;

class Random {
 public:
  // Seeds the generator; the same seed gives the same sequence of draws.
  void seed(unsigned seed);
  // The next draw, from 0 to kRandomMax.
  int draw();
  // A draw from 0 to n - 1 (n at least 1).
  int below(int n);

 private:
  std::uint64_t state_ = 1;
};

}  // namespace orven
