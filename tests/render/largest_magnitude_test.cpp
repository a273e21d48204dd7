// The peak the renderer reports: the largest magnitude written, NaNs left out, to the last bit,
// wherever in a piece it stands (the vector path takes eight values at a time, the rest one).

#include "tools/render/largest_magnitude.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quintarello::render {
namespace {

float plainLargest(const std::vector<float>& values) {
  float largest = 0.0f;
  for (float value : values) {
    if (!std::isnan(value)) largest = std::fmax(largest, std::fabs(value));
  }
  return largest;
}

TEST(LargestMagnitude, TheLargestOfEveryKindAtEveryPlace) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // Each standing out among quieter values and NaNs, at every place of pieces up to 19 long.
  const float standouts[] = {0.5f, -0.75f, 1.0f, -infinity, infinity, 3.0f * tiny, -1e30f};
  for (float standout : standouts) {
    for (std::size_t length = 1; length < 20; ++length) {
      for (std::size_t place = 0; place < length; ++place) {
        std::vector<float> values(length);
        for (std::size_t i = 0; i < length; ++i) {
          values[i] = i % 3 == 1 ? nan : (i % 2 == 0 ? -tiny : 0.0f);
        }
        values[place] = standout;
        const float found = largestMagnitude(values.data(), static_cast<std::int64_t>(length));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(found),
                  std::bit_cast<std::uint32_t>(plainLargest(values)))
            << standout << " at " << place << " of " << length;
      }
    }
  }
}

TEST(LargestMagnitude, NothingButNaNsOrZerosIsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::vector<float>> cases = {
      {}, std::vector<float>(13, nan), std::vector<float>(11, -0.0f), {-nan, 0.0f, -0.0f}};
  for (const std::vector<float>& values : cases) {
    const float found = largestMagnitude(values.data(), static_cast<std::int64_t>(values.size()));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(found), 0u) << values.size() << " values";
  }
}

}  // namespace
}  // namespace quintarello::render
