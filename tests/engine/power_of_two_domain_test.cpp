// powerOfTwo takes a short path (a table and a polynomial) and must answer exactly like the
// double-double series it replaced, powerOfTwoBySeries, on every exponent the engine can reach.
// Those exponents are y = (note + bend - 69) x (1/12) with bend = range x pitchBend x 2^-13 for
// every key, every 14-bit bend and any 32-bit bend range (a program file and the host parameter
// take any), and y = (key - 69) x (1/12) for the root key of a sample list (any 32-bit integer).
// Both are y = m 2^-13 x (1/12) for an integer m, and beyond |y| = 1100 both functions give
// infinity or 0 without computing: so the reachable exponents are those of the integers
// |m| <= 1100 x 12 x 8192, every one of which some key, bend and range give.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/constants.h"
#include "base/note_frequency.h"
#include "base/power_of_two.h"
#include "base/power_of_two_pairs.h"
#include "engine/kernels.h"

namespace quintarello {
namespace {

using power_of_two_detail::DoubleDouble;

// Beyond this |m| the exponent passes 1100.
constexpr std::int64_t kLargestM = 1100LL * 12 * 8192;

// The exponent the engine hands powerOfTwo for note + bend = 69 + m 2^-13, worked out as
// noteToFrequency does.
double exponentOf(std::int64_t m) {
  return (static_cast<double>(m) * kBendScale) * (1.0 / 12.0);
}

// Compares both functions on the exponents of m = first, first + step, ... up to last; answers
// the number of differences and adds to `fallbacks` the inputs the short path left to the
// series.
std::int64_t differences(std::int64_t first, std::int64_t last, std::int64_t step,
                         std::int64_t& fallbacks) {
  std::int64_t count = 0;
  for (std::int64_t m = first; m <= last; m += step) {
    const double y = exponentOf(m);
    const double r = y - std::floor(y + 0.5);
    if (!power_of_two_detail::clearOfBoundary(power_of_two_detail::shortPath(r))) ++fallbacks;
    if (powerOfTwo(y) != powerOfTwoBySeries(y)) {
      if (count++ < 5) ADD_FAILURE() << "m = " << m << ", y = " << std::hexfloat << y;
    }
  }
  return count;
}

// The series' double-double sum for 2^r, before it is rounded to a double: as
// powerOfTwoBySeries works it out.
DoubleDouble seriesSum(double r) {
  using namespace power_of_two_detail;
  constexpr DoubleDouble kLn2{6.93147180559945286227e-01, 2.31904681384629955842e-17};
  const DoubleDouble x = multiply(kLn2, DoubleDouble{r, 0.0});
  DoubleDouble sum{1.0, 0.0};
  DoubleDouble term{1.0, 0.0};
  for (int n = 1; n <= 24; ++n) {
    term = divide(multiply(term, x), static_cast<double>(n));
    sum = add(sum, term);
  }
  return sum;
}

TEST(PowerOfTwoTable, EntriesAreTheSeriesRoundedAndProductsOfEntriesAgree) {
  using namespace power_of_two_detail;
  const auto entry = [](int j) { return kPowerTable[j + kTableSteps / 2]; };
  for (int j = -kTableSteps / 2; j <= kTableSteps / 2; ++j) {
    const TableEntry e = entry(j);
    const DoubleDouble series = seriesSum(j / static_cast<double>(kTableSteps));
    EXPECT_EQ(e.hi, series.hi) << "j = " << j;
    // The low parts agree to the series' accuracy, far below the short path's error.
    EXPECT_LE(std::fabs((e.hi - series.hi) + (e.lo - series.lo)), 0x1p-95) << "j = " << j;
    EXPECT_EQ(e.hi + e.lo, e.hi) << "j = " << j << ": not normalised";
  }
  // 2^(j/256) 2^(-j/256) = 1 and 2^(j/256)^2 = 2^(2j/256), in double-double.
  for (int j = -kTableSteps / 4; j <= kTableSteps / 4; ++j) {
    const DoubleDouble a{entry(j).hi, entry(j).lo};
    const DoubleDouble square = multiply(a, a);
    const TableEntry twice = entry(2 * j);
    EXPECT_LE(std::fabs((square.hi - twice.hi) + (square.lo - twice.lo)), 0x1p-102) << "j = " << j;
    const DoubleDouble one = multiply(a, DoubleDouble{entry(-j).hi, entry(-j).lo});
    EXPECT_LE(std::fabs((one.hi - 1.0) + one.lo), 0x1p-102) << "j = " << j;
  }
}

// The error bound the short path's proof gives, against the series' sum, on exponents spread
// over the whole reachable domain and on random fractions.
TEST(PowerOfTwoShortPath, StaysWithinItsErrorBound) {
  using namespace power_of_two_detail;
  double largest = 0.0;
  const auto check = [&largest](double r) {
    const ShortPath p = shortPath(r);
    const DoubleDouble s = seriesSum(r);
    const double error = std::fabs((p.hi - s.hi) + (p.lo - s.lo));
    largest = std::max(largest, error);
    ASSERT_LE(error, kShortPathError) << std::hexfloat << r;
    // hi is hi + lo rounded, as clearOfBoundary assumes.
    ASSERT_EQ(p.hi + p.lo, p.hi) << std::hexfloat << r;
  };
  for (std::int64_t m = -kLargestM; m <= kLargestM; m += 2003) {
    const double y = exponentOf(m);
    check(y - std::floor(y + 0.5));
  }
  std::uint64_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    check(static_cast<double>(seed >> 11) * 0x1p-53 - 0.5);
  }
  // Half-way fractions, the table's own points and their neighbours.
  for (int j = -128; j <= 128; ++j) {
    const double r = j / 256.0;
    check(r);
    check(std::nextafter(r, 1.0));
    check(std::nextafter(r, -1.0));
  }
  RecordProperty("largest_error_log2", std::to_string(std::log2(largest)));
  EXPECT_LT(largest, kShortPathError);
}

TEST(PowerOfTwoDomain, EveryKeyBendAndRegisteredRange) {
  // Bend ranges 0..127 (all the registered parameter sets) with every key and bend: the m they
  // give, each once.
  constexpr std::int64_t kLow = (0 - 69) * 8192LL - 127 * 8192LL;
  constexpr std::int64_t kHigh = (127 - 69) * 8192LL + 127 * 8191LL;
  // Range 1 alone reaches every m from (0 - 69 - 1) 8192 to (127 - 69 + 1) 8192 - 1; the
  // other ranges add those outside.
  constexpr std::int64_t kCoreLow = (0 - 69 - 1) * 8192LL;
  constexpr std::int64_t kCoreHigh = (127 - 69 + 1) * 8192LL - 1;
  std::vector<std::uint8_t> reached(static_cast<std::size_t>(kHigh - kLow + 1));
  std::fill(reached.begin() + (kCoreLow - kLow), reached.begin() + (kCoreHigh - kLow + 1), 1);
  for (std::int64_t range = 0; range <= 127; ++range) {
    for (std::int64_t bend = -8192; bend <= 8191; ++bend) {
      const std::int64_t lowest = (0 - 69) * 8192 + range * bend;
      const std::int64_t highest = (127 - 69) * 8192 + range * bend;
      for (std::int64_t m = lowest; m < kCoreLow; m += 8192)
        reached[static_cast<std::size_t>(m - kLow)] = 1;
      for (std::int64_t m = highest; m > kCoreHigh; m -= 8192)
        reached[static_cast<std::size_t>(m - kLow)] = 1;
    }
  }
  std::int64_t count = 0;
  std::int64_t fallbacks = 0;
  std::int64_t different = 0;
  for (std::int64_t m = kLow; m <= kHigh; ++m) {
    if (reached[static_cast<std::size_t>(m - kLow)] == 0) continue;
    ++count;
    different += differences(m, m, 1, fallbacks);
  }
  RecordProperty("inputs", std::to_string(count));
  RecordProperty("series_fallbacks", std::to_string(fallbacks));
  EXPECT_EQ(different, 0) << "of " << count;
  EXPECT_EQ(count, 2893899);
}

TEST(PowerOfTwoDomain, EveryRootKeyAndAPrimeStrideThroughEveryRange) {
  std::int64_t fallbacks = 0;
  // Root keys: every integer whose exponent is inside the computed range.
  EXPECT_EQ(differences(-13300 * 8192LL, 13400 * 8192LL, 8192, fallbacks), 0);
  // Any bend range: a sample of every 97th m of the whole domain, about 2.2 million exponents.
  EXPECT_EQ(differences(-kLargestM, kLargestM, 97, fallbacks), 0);
  RecordProperty("series_fallbacks", std::to_string(fallbacks));
}

// The side-by-side versions, against powerOfTwo one at a time: powersOfTwo and the kernels'
// (four lanes where this processor has AVX2), on the exponents of every key and bend at bend
// ranges 1 and 12, on those the short path leaves to the series, on values outside its range,
// and on every count up to a few vectors' worth (the last lanes of a vector unused), in place
// and not.
struct PowersCase {
  const char* name;
  PowersOfTwo powers;
};

class PowersSideBySide : public testing::TestWithParam<PowersCase> {};

TEST_P(PowersSideBySide, AnswerAsPowerOfTwoDoes) {
  const PowersOfTwo powers = GetParam().powers;
  std::vector<double> exponents;
  for (std::int64_t m = -(69 + 12) * 8192LL; m <= (58 + 12) * 8192LL; ++m)
    exponents.push_back(exponentOf(m));
  int fallbacks = 0;
  for (std::int64_t m = -kLargestM; m <= kLargestM && fallbacks < 300; m += 7) {
    const double y = exponentOf(m);
    if (!power_of_two_detail::clearOfBoundary(
            power_of_two_detail::shortPath(y - std::floor(y + 0.5)))) {
      exponents.push_back(y);
      ++fallbacks;
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (double y : {0.0,
                   -0.0,
                   1.0,
                   -1.0,
                   0.5,
                   -0.5,
                   1e-300,
                   -1e-300,
                   0x1p-61,
                   1100.0,
                   -1100.0,
                   1100.5,
                   -1100.5,
                   1023.9,
                   1024.0,
                   -1021.5,
                   -1022.5,
                   -1074.0,
                   -1075.5,
                   1e300,
                   inf,
                   -inf,
                   std::numeric_limits<double>::quiet_NaN()}) {
    exponents.push_back(y);
  }
  const auto same = [](double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
  };
  std::vector<double> side(exponents.size());
  powers(exponents.data(), side.data(), static_cast<int>(exponents.size()));
  for (std::size_t i = 0; i < exponents.size(); ++i)
    ASSERT_TRUE(same(side[i], powerOfTwo(exponents[i]))) << std::hexfloat << exponents[i];
  EXPECT_EQ(fallbacks, 300);
  // Every count from 0 to 13, in place and not, from the special values on (the last
  // exponents): nothing past `count` is written.
  const std::size_t from = exponents.size() - 13;
  for (int count = 0; count <= 13; ++count) {
    std::vector<double> in(exponents.begin() + static_cast<std::ptrdiff_t>(from), exponents.end());
    std::vector<double> out(in.size(), -2.0);
    powers(in.data(), out.data(), count);
    std::vector<double> inPlace = in;
    powers(inPlace.data(), inPlace.data(), count);
    for (int i = 0; i < 13; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const double expected = i < count ? powerOfTwo(in[k]) : -2.0;
      ASSERT_TRUE(same(out[k], expected)) << count << " " << i;
      ASSERT_TRUE(same(inPlace[k], i < count ? expected : in[k])) << count << " " << i;
    }
  }
  // noteToFrequency side by side: notes with bends of range 2.
  std::vector<double> notes;
  for (int note = 0; note < kKeyCount; ++note)
    notes.push_back(note + 2.0 * (note * 61 - 4000) * kBendScale);
  std::vector<double> frequencies(notes.size());
  notesToFrequencies(notes.data(), frequencies.data(), static_cast<int>(notes.size()), powers);
  for (std::size_t i = 0; i < notes.size(); ++i)
    ASSERT_EQ(frequencies[i], noteToFrequency(notes[i])) << notes[i];
}

INSTANTIATE_TEST_SUITE_P(
    EveryWidth, PowersSideBySide,
    testing::Values(PowersCase{"powersOfTwo", powersOfTwo},
                    PowersCase{"baselineKernels",
                               render::kernelsFor(render::KernelChoice::kBaseline).powersOfTwo},
                    PowersCase{"widestKernels",
                               render::kernelsFor(render::KernelChoice::kWidest).powersOfTwo}),
    [](const testing::TestParamInfo<PowersCase>& info) { return std::string(info.param.name); });

// The whole reachable domain, 216 million exponents: about a minute on six cores, so only on
// demand (QUINTARELLO_WHOLE_POWER_DOMAIN=1).
TEST(PowerOfTwoDomain, WholeReachableDomainOnDemand) {
  if (std::getenv("QUINTARELLO_WHOLE_POWER_DOMAIN") == nullptr)
    GTEST_SKIP() << "QUINTARELLO_WHOLE_POWER_DOMAIN not set";
  const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::vector<std::int64_t> different(threads, 0);
  std::vector<std::int64_t> fallbacks(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([i, threads, &different, &fallbacks] {
      // Interleaved, so that every thread gets as many large exponents as small ones.
      different[i] = differences(-kLargestM + i, kLargestM, threads, fallbacks[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::int64_t total = 0;
  std::int64_t fell = 0;
  for (unsigned i = 0; i < threads; ++i) {
    total += different[i];
    fell += fallbacks[i];
  }
  RecordProperty("series_fallbacks", std::to_string(fell));
  EXPECT_EQ(total, 0);
}

}  // namespace
}  // namespace quintarello
