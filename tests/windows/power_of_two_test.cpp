#include "base/power_of_two.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/note_frequency.h"

namespace quintarello {
namespace {

TEST(PowerOfTwo, IntegerPowersAreExact) {
  for (int k = -1074; k <= 1023; ++k) {
    ASSERT_EQ(powerOfTwo(static_cast<double>(k)), std::ldexp(1.0, k)) << "k = " << k;
  }
}

// Exponents met by pitch-bent notes, where C libraries disagree in the last place (glibc is
// off on the second, the Windows runtime on the first); the values are correctly rounded.
TEST(PowerOfTwo, FractionalPowersAreCorrectlyRounded) {
  struct Case {
    double y;
    double expected;
  };
  const Case cases[] = {
      {-0x1.9fac000000000p+2, 0x1.6b53da4a2fe3fp-7},
      {-0x1.96aaaaaaaaaaap+2, 0x1.908c6e3115541p-7},
      {-0x1.5765d55555555p+2, 0x1.8d63afd4f82f4p-6},
      {-0x1.b37baaaaaaaaap+2, 0x1.252aa6ec69ebfp-7},
      {0.5, 0x1.6a09e667f3bcdp+0},
      {-0.5, 0x1.6a09e667f3bcdp-1},
  };
  for (const Case& c : cases) EXPECT_EQ(powerOfTwo(c.y), c.expected) << std::hexfloat << c.y;
}

TEST(PowerOfTwo, OutOfRangeAndNotANumber) {
  EXPECT_EQ(powerOfTwo(1024.0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(powerOfTwo(1e300), std::numeric_limits<double>::infinity());
  EXPECT_EQ(powerOfTwo(-1075.0), 0.0);
  EXPECT_EQ(powerOfTwo(-1e300), 0.0);
  EXPECT_EQ(powerOfTwo(-std::numeric_limits<double>::infinity()), 0.0);
  EXPECT_TRUE(std::isnan(powerOfTwo(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NoteToFrequency, OctavesOfTheTuningNoteAreExact) {
  EXPECT_EQ(noteToFrequency(69.0), 440.0);
  EXPECT_EQ(noteToFrequency(81.0), 880.0);
  EXPECT_EQ(noteToFrequency(57.0), 220.0);
  EXPECT_EQ(noteToFrequency(-51.0), 440.0 / 1024.0);
}

}  // namespace
}  // namespace quintarello
