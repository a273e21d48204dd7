#pragma once
// powerOfTwo for many exponents at once, as a pitch change asks for one per sounding voice: on
// x86-64 two exponents go through the short path side by side in the two lanes of SSE2
// registers (power_of_two_lanes.inc; the engine's AVX2 kernels take four). Elsewhere, or with
// QUINTARELLO_NO_SIMD, one after another.

#include "base/power_of_two.h"

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QUINTARELLO_NO_SIMD)
#include <emmintrin.h>
#define QUINTARELLO_POWER_PAIRS 1
#endif

namespace quintarello {

namespace power_of_two_detail {

#ifdef QUINTARELLO_POWER_PAIRS
// Two exponents in the two lanes of SSE2 registers (power_of_two_lanes.inc).
struct Sse2PowerLanes {
  static constexpr int kWidth = 2;
  using Vec = __m128d;
  static __m128d load(const double* from) { return _mm_loadu_pd(from); }
  static void store(__m128d value, double* to) { _mm_storeu_pd(to, value); }
  static __m128d all(double value) { return _mm_set1_pd(value); }
  static __m128d zero() { return _mm_setzero_pd(); }
  static __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
  static __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
  static __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
  static __m128d greaterOrEqual(__m128d a, __m128d b) { return _mm_cmpge_pd(a, b); }
  static __m128d lessOrEqual(__m128d a, __m128d b) { return _mm_cmple_pd(a, b); }
  static __m128d greater(__m128d a, __m128d b) { return _mm_cmpgt_pd(a, b); }
  static __m128d equal(__m128d a, __m128d b) { return _mm_cmpeq_pd(a, b); }
  static __m128d less(__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); }
  static __m128d bitAnd(__m128d a, __m128d b) { return _mm_and_pd(a, b); }
  static __m128d bitOr(__m128d a, __m128d b) { return _mm_or_pd(a, b); }
  static __m128d andNot(__m128d a, __m128d b) { return _mm_andnot_pd(a, b); }
  static int settled(__m128d mask) { return _mm_movemask_pd(mask); }
  static __m128d wholeTowardZero(__m128d value) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(value)); }
  static void tableOf(__m128d shifted, __m128d& hi, __m128d& lo) {
    const __m128i bits = _mm_castpd_si128(shifted);
    const int low = _mm_cvtsi128_si32(bits) + kTableSteps / 2;
    const int high =
        _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 2, 3, 2))) + kTableSteps / 2;
    hi = _mm_set_pd(kPowerTable[high].hi, kPowerTable[low].hi);
    lo = _mm_set_pd(kPowerTable[high].lo, kPowerTable[low].lo);
  }
  static __m128d scaleOf(__m128d k) {
    const __m128i biased = _mm_add_epi32(_mm_cvttpd_epi32(k), _mm_set1_epi32(1023));
    const __m128i widened =
        _mm_unpacklo_epi32(_mm_and_si128(biased, _mm_set1_epi32(0x7FF)), _mm_setzero_si128());
    return _mm_castsi128_pd(_mm_slli_epi64(widened, 52));
  }
};

// What every processor of the build's target runs: no target attribute.
#define QUINTARELLO_POWER_TARGET
#include "base/power_of_two_lanes.inc"
#undef QUINTARELLO_POWER_TARGET
#endif

}  // namespace power_of_two_detail

// A build with QUINTARELLO_NO_SIMD and one without may meet in one program (the portable
// kernels' tests): the two versions have different names, so neither stands in for the other.
#ifdef QUINTARELLO_POWER_PAIRS
inline namespace power_pairs_sse2 {
#else
inline namespace power_pairs_portable {
#endif

/// powerOfTwo(y[i]) into out[i] for i in [0, count): the same bits. `out` may be `y`.
inline void powersOfTwo(const double* y, double* out, int count) {
#ifdef QUINTARELLO_POWER_PAIRS
  power_of_two_detail::powersOfTwoLanes<power_of_two_detail::Sse2PowerLanes>(y, out, count);
#else
  for (int i = 0; i < count; ++i) out[i] = powerOfTwo(y[i]);
#endif
}

}  // inline namespace

}  // namespace quintarello
