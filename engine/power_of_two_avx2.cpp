// powersOfTwo four exponents at a time, for processors with AVX2: a pitch change retunes every
// sounding voice, and the short path's chain of dependent operations takes four lanes in about
// the time it takes two.
#include "engine/direct_render_avx2.h"

#ifdef QUINTARELLO_AVX2

#include <immintrin.h>

#include "base/power_of_two.h"

namespace quintarello::render::avx2 {

namespace {

// The target attribute turns AVX2 on for one function at a time, so the rest of the build keeps
// its baseline. It names avx2 without FMA, so a product followed by a sum keeps both roundings,
// which the promise of the same bits as the other widths depends on.
#define QUINTARELLO_POWER_TARGET __attribute__((target("avx2")))
#define QUINTARELLO_AVX2_INLINE QUINTARELLO_POWER_TARGET __attribute__((always_inline)) inline

// Four exponents in the four lanes of 256-bit registers (power_of_two_lanes.inc). The
// comparisons are the quiet forms of SSE2's: the same answers for every input, NaN included.
struct Avx2PowerLanes {
  // Lanes handled per step; load and store move this many doubles and accept any alignment.
  static constexpr int kWidth = 4;
  using Vec = __m256d;
  QUINTARELLO_AVX2_INLINE static __m256d load(const double* from) { return _mm256_loadu_pd(from); }
  QUINTARELLO_AVX2_INLINE static void store(__m256d value, double* to) {
    _mm256_storeu_pd(to, value);
  }
  QUINTARELLO_AVX2_INLINE static __m256d all(double value) { return _mm256_set1_pd(value); }
  QUINTARELLO_AVX2_INLINE static __m256d zero() { return _mm256_setzero_pd(); }
  QUINTARELLO_AVX2_INLINE static __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
  QUINTARELLO_AVX2_INLINE static __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
  QUINTARELLO_AVX2_INLINE static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
  QUINTARELLO_AVX2_INLINE static __m256d greaterOrEqual(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_GE_OQ);
  }
  QUINTARELLO_AVX2_INLINE static __m256d lessOrEqual(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LE_OQ);
  }
  QUINTARELLO_AVX2_INLINE static __m256d greater(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_GT_OQ);
  }
  QUINTARELLO_AVX2_INLINE static __m256d equal(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_EQ_OQ);
  }
  QUINTARELLO_AVX2_INLINE static __m256d less(__m256d a, __m256d b) {
    return _mm256_cmp_pd(a, b, _CMP_LT_OQ);
  }
  QUINTARELLO_AVX2_INLINE static __m256d bitAnd(__m256d a, __m256d b) {
    return _mm256_and_pd(a, b);
  }
  QUINTARELLO_AVX2_INLINE static __m256d bitOr(__m256d a, __m256d b) { return _mm256_or_pd(a, b); }
  // The first operand is the inverted one: the result is (not a) and b, so swapping the arguments
  // selects the wrong lanes.
  QUINTARELLO_AVX2_INLINE static __m256d andNot(__m256d a, __m256d b) {
    return _mm256_andnot_pd(a, b);
  }
  // One bit per lane, lane 0 lowest, taken from the sign bits: a comparison true in all four lanes
  // gives 15, one true in lanes 0 and 2 gives 5.
  QUINTARELLO_AVX2_INLINE static int settled(__m256d mask) { return _mm256_movemask_pd(mask); }
  // Goes through 32-bit integers, so 2.7 gives 2 and -2.7 gives -2; NaN or a value beyond that
  // range gives -2147483648.
  QUINTARELLO_AVX2_INLINE static __m256d wholeTowardZero(__m256d value) {
    return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(value));
  }
  // Looks up a hi and lo pair for each lane. The low word of a lane's bits is a signed step count,
  // and adding half of kTableSteps moves it to a table index: -kTableSteps / 2 reads entry 0.
  // Nothing here checks the bounds.
  QUINTARELLO_AVX2_INLINE static void tableOf(__m256d shifted, __m256d& hi, __m256d& lo) {
    using power_of_two_detail::kPowerTable;
    using power_of_two_detail::kTableSteps;
    // The low 32 bits of each lane, gathered into the low half.
    const __m256i words = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(shifted),
                                                      _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    const __m128i low = _mm256_castsi256_si128(words);
    const int i0 = _mm_cvtsi128_si32(low) + kTableSteps / 2;
    const int i1 = _mm_extract_epi32(low, 1) + kTableSteps / 2;
    const int i2 = _mm_extract_epi32(low, 2) + kTableSteps / 2;
    const int i3 = _mm_extract_epi32(low, 3) + kTableSteps / 2;
    // The intrinsic takes its highest lane first, so i3 leads and i0 lands in lane 0.
    hi = _mm256_set_pd(kPowerTable[i3].hi, kPowerTable[i2].hi, kPowerTable[i1].hi,
                       kPowerTable[i0].hi);
    lo = _mm256_set_pd(kPowerTable[i3].lo, kPowerTable[i2].lo, kPowerTable[i1].lo,
                       kPowerTable[i0].lo);
  }
  // Builds 2^k by writing the exponent field directly: k = 3 gives 1026 in bits 52 to 62, which is
  // 8.0, and k = -1 gives 1022, which is 0.5. The mask keeps the sign bit clear; k must lie in
  // -1022..1023 for a normal power of two.
  QUINTARELLO_AVX2_INLINE static __m256d scaleOf(__m256d k) {
    const __m128i biased = _mm_add_epi32(_mm256_cvttpd_epi32(k), _mm_set1_epi32(1023));
    const __m256i widened = _mm256_cvtepu32_epi64(_mm_and_si128(biased, _mm_set1_epi32(0x7FF)));
    return _mm256_castsi256_pd(_mm256_slli_epi64(widened, 52));
  }
};

#include "base/power_of_two_lanes.inc"

}  // namespace

QUINTARELLO_POWER_TARGET void powersOfTwo(const double* y, double* out, int count) {
  powersOfTwoLanes<Avx2PowerLanes>(y, out, count);
}

#undef QUINTARELLO_AVX2_INLINE
#undef QUINTARELLO_POWER_TARGET

}  // namespace quintarello::render::avx2

#endif
