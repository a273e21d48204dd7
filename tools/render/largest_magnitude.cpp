#include "tools/render/largest_magnitude.h"

#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quintarello::render {

float largestMagnitude(const float* values, std::int64_t count) {
  std::int64_t i = 0;
  float largest = 0.0f;
#ifdef __SSE2__
  // maxps gives its second operand when either is a NaN, so a NaN value leaves the maxima as
  // they were. Two sets of maxima, for two maxps under way at once.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 even = _mm_setzero_ps();
  __m128 odd = _mm_setzero_ps();
  for (; i + 8 <= count; i += 8) {
    even = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(values + i), magnitude), even);
    odd = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(values + i + 4), magnitude), odd);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(even, odd));
  for (float lane : lanes) largest = lane > largest ? lane : largest;
#endif
  // The rest on the bit patterns: with the sign cleared, a larger float is a larger integer.
  constexpr std::int32_t kMagnitude = 0x7FFFFFFF;
  constexpr std::int32_t kInfinity = 0x7F800000;
  std::int32_t bits = std::bit_cast<std::int32_t>(largest);
  for (; i < count; ++i) {
    const std::int32_t value = std::bit_cast<std::int32_t>(values[i]) & kMagnitude;
    if (value <= kInfinity && value > bits) bits = value;
  }
  return std::bit_cast<float>(bits);
}

}  // namespace quintarello::render
