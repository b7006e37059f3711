/*
 * Checks that draws repeat for a seed, that generators share no state, and that below(n) scales a
 * draw to an index from 0 to n - 1. The scaling cases name a draw, not a seed: seed_giving
 * searches for a seed whose first draw is that value, and the test seeds with it just before
 * calling below. The cases thus do not depend on which seed yields which draw.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "tests/support.h"

namespace orven {
namespace {

using ::orven::test::case_name;

// A seed after which a generator's next draw is `draw`.
unsigned seed_giving(int draw) {
  Random random;
  // Tries seeds upwards and returns the first match. If none fits, the failure is recorded and 0
  // returned, so the calling test fails but goes on.
  for (unsigned seed = 0; seed < (1u << 24); ++seed) {
    random.seed(seed);
    if (random.draw() == draw) return seed;
  }
  ADD_FAILURE() << "no seed gives " << draw;
  return 0;
}

// --- seeding ----------------------------------------------------------------------

std::vector<int> draws(Random& random, int count) {
  std::vector<int> result;
  for (int i = 0; i < count; ++i) result.push_back(random.draw());
  return result;
}

TEST(RandomSeed, TheSameSeedGivesTheSameDraws) {
  Random a, b;
  a.seed(42);
  b.seed(42);
  const std::vector<int> first = draws(a, 50);
  EXPECT_EQ(draws(b, 50), first);
  a.seed(42);
  EXPECT_EQ(draws(a, 50), first);  // seeding again starts over
  b.seed(43);
  EXPECT_NE(draws(b, 50), first);
}

TEST(RandomSeed, GeneratorsAreIndependent) {
  Random a, b;
  a.seed(7);
  b.seed(7);
  const int first = a.draw();
  b.seed(8);  // seeding or drawing from one leaves the other alone
  draws(b, 10);
  Random c;
  c.seed(7);
  c.draw();
  EXPECT_EQ(a.draw(), c.draw());
  EXPECT_EQ(first, [] {
    Random d;
    d.seed(7);
    return d.draw();
  }());
}

TEST(RandomDraw, StaysWithinTheRangeAndReachesBothEnds) {
  Random random;
  random.seed(1);
  bool low = false, high = false;
  // Stops as soon as both ends were seen; the large bound just keeps a generator that misses one
  // from looping forever.
  for (int i = 0; i < 1'000'000 && !(low && high); ++i) {
    const int d = random.draw();
    ASSERT_GE(d, 0);
    ASSERT_LE(d, kRandomMax);
    low = low || d == 0;
    high = high || d == kRandomMax;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

// --- below ----------------------------------------------------------------------

struct BelowCase {
  const char* name;
  int draw;
  int n;
  int expected;
};

void PrintTo(const BelowCase& c, std::ostream* os) { *os << c.name; }

class RandomBelow : public ::testing::TestWithParam<BelowCase> {};

TEST_P(RandomBelow, ScalesTheDraw) {
  const BelowCase& c = GetParam();
  Random random;
  random.seed(seed_giving(c.draw));
  EXPECT_EQ(random.below(c.n), c.expected);
}

// The results agree with draw * n / 32768, rounded down. For n = 5, 6553 gives 32765 / 32768, so
// 0, and 6554 gives 32770 / 32768, so 1. The highest draw, 32767, stays just under n.
INSTANTIATE_TEST_SUITE_P(
    Draws, RandomBelow,
    ::testing::Values(BelowCase{"LowestDrawGivesZero", 0, 5, 0}, BelowCase{"HighestDrawGivesTheLastIndex", 32767, 5, 4},
                      BelowCase{"HighestDrawOfOneGivesZero", 32767, 1, 0},
                      BelowCase{"HighestDrawOf200Gives199", 32767, 200, 199},
                      BelowCase{"BelowTheHighestDraw", 32766, 5, 4}, BelowCase{"JustBelowAStep", 6553, 5, 0},
                      BelowCase{"JustAtAStep", 6554, 5, 1}, BelowCase{"LowerHalfOfTwo", 16383, 2, 0},
                      BelowCase{"UpperHalfOfTwo", 16384, 2, 1}),
    case_name<BelowCase>);

TEST(RandomBelowOfOne, IsAlwaysZero) {
  Random random;
  for (unsigned seed = 0; seed < 2000; ++seed) {
    random.seed(seed);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(random.below(1), 0) << "seed " << seed;
  }
}

}  // namespace
}  // namespace orven
