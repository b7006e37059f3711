#include "engine/random.h"

namespace orven {

void Random::seed(unsigned seed) {
  state_ = seed;
  draw();
}

// A 64-bit linear congruential generator (Knuth's MMIX constants); the top
// bits are well mixed, so a draw takes 15 of them.
int Random::draw() {
  state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int>((state_ >> 33) & kRandomMax);
}

int Random::below(int n) {
  int r = draw();
  if (r == kRandomMax) return n - 1;
  return static_cast<int>(static_cast<long long>(r) * n / kRandomMax);
}

}  // namespace orven
