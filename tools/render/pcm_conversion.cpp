#include "tools/render/pcm_conversion.h"

#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

constexpr float kScale = 2147483648.0f;

// The nearest 32-bit integer to `scaled`, clipped at the top; below the range and for NaN the
// processor's answer (INT32_MIN, which libsndfile's conversion leaves as it is).
std::int32_t nearest32(float scaled) {
  if (scaled >= kScale) return std::numeric_limits<std::int32_t>::max();
  if (!(scaled > -kScale)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::nearbyint(scaled));
}

void store16(std::int32_t value, unsigned char* to) {
  to[0] = static_cast<unsigned char>(value >> 16);
  to[1] = static_cast<unsigned char>(value >> 24);
}

void store24(std::int32_t value, unsigned char* to) {
  to[0] = static_cast<unsigned char>(value >> 8);
  to[1] = static_cast<unsigned char>(value >> 16);
  to[2] = static_cast<unsigned char>(value >> 24);
}

#ifdef __SSE2__
// Four values at once, right in their top 24 bits, which is all that either conversion keeps.
// cvtps2dq rounds by the processor's mode and gives INT32_MIN outside the range (and for NaN);
// the top is clipped first to the largest float below 2^31, 2^31 - 128, whose top 24 bits are
// INT32_MAX's. minps gives its second operand for a NaN, so a NaN stays one.
__m128i nearest32x4(const float* from) {
  const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(from), _mm_set1_ps(kScale));
  return _mm_cvtps_epi32(_mm_min_ps(_mm_set1_ps(kScale - 128.0f), scaled));
}
#endif

}  // namespace

void floatToPcm16(const float* from, unsigned char* to, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  // SSE2 is only ever little endian: the packed 16-bit lanes are the file's bytes.
  for (; i + 8 <= count; i += 8) {
    const __m128i low = _mm_srai_epi32(nearest32x4(from + i), 16);
    const __m128i high = _mm_srai_epi32(nearest32x4(from + i + 4), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < count; ++i) store16(nearest32(from[i] * kScale), to + 2 * i);
}

void floatToPcm24(const float* from, unsigned char* to, std::size_t count) {
  std::size_t i = 0;
#ifdef __SSE2__
  alignas(16) std::int32_t values[4];
  for (; i + 4 <= count; i += 4) {
    _mm_store_si128(reinterpret_cast<__m128i*>(values), nearest32x4(from + i));
    for (int k = 0; k < 4; ++k) store24(values[k], to + 3 * (i + static_cast<std::size_t>(k)));
  }
#endif
  for (; i < count; ++i) store24(nearest32(from[i] * kScale), to + 3 * i);
}

}  // namespace quintarello::render
