#include "engine/random.h"

#include <cstdint>

namespace orven {
namespace {

// A 64-bit linear congruential generator (Knuth's MMIX constants); the top
// bits are well mixed, so a draw takes 15 of them.
std::uint64_t generator_state = 1;

}  // namespace

void random_seed(unsigned seed) {
  generator_state = seed;
  random_draw();
}

int random_draw() {
  generator_state = generator_state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int>((generator_state >> 33) & kRandomMax);
}

}  // namespace orven
