/*
 * Converts floats to 16-bit samples by way of the 32-bit range, eight at a time where SSE2 exists
 * and singly for the remainder. Both paths must agree on clipping, NaN and rounding, or a sample's
 * value would depend on its position.
 */
#include "tools/render/pcm16_conversion.h"

#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

constexpr float kScale = 2147483648.0f;

// The nearest 32-bit integer to `scaled`, with the processor's answer outside that range
// (INT32_MIN, which libsndfile's conversion leaves as it is).
std::int32_t nearest32(float scaled) {
  // Written as a negation so that NaN lands here too; casting it or an out-of-range float is
  // undefined.
  if (!(scaled > -kScale && scaled < kScale)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::nearbyint(scaled));
}

}  // namespace

void floatToPcm16(const float* from, std::int16_t* to, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  const __m128 scale = _mm_set1_ps(kScale);
  const __m128i top = _mm_set1_epi32(32767);
  for (; i + 8 <= count; i += 8) {
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
      const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(from + i + 4 * static_cast<std::size_t>(h)), scale);
      // cvtps2dq answers INT32_MIN from 2^31 up, so these lanes need replacing with 32767.
      const __m128i clipped = _mm_castps_si128(_mm_cmpge_ps(scaled, scale));
      const __m128i value = _mm_srai_epi32(_mm_cvtps_epi32(scaled), 16);
      halves[h] = _mm_or_si128(_mm_andnot_si128(clipped, value), _mm_and_si128(clipped, top));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_packs_epi32(halves[0], halves[1]));
  }
#endif
  for (; i < count; ++i) {
    const float scaled = from[i] * kScale;
    // The shift rounds down: 0.5 gives 16384, while -0.00001 gives -1.
    to[i] = scaled >= kScale ? std::int16_t{32767} : static_cast<std::int16_t>(nearest32(scaled) >> 16);
  }
}

}  // namespace quintarello::render
