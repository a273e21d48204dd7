#pragma once
// powerOfTwo for many exponents at once, as a pitch change asks for one per sounding voice: on
// x86-64 two exponents go through the short path side by side in the two lanes of SSE2
// registers, by the same operations in the same order as the scalar short path, so each lane
// comes out as powerOfTwo does; a lane that the scalar function would not settle on its short
// path (out of its range, near a rounding boundary, or scaled past the normal range) is left
// to powerOfTwo itself. Elsewhere, or with QUINTARELLO_NO_SIMD, one after another.

#include "base/power_of_two.h"

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QUINTARELLO_NO_SIMD)
#include <emmintrin.h>
#define QUINTARELLO_POWER_PAIRS 1
#endif

namespace quintarello {

namespace power_of_two_detail {

#ifdef QUINTARELLO_POWER_PAIRS
struct Pair {
  __m128d hi;
  __m128d lo;
};

inline __m128d add(__m128d a, __m128d b) {
  return _mm_add_pd(a, b);
}
inline __m128d sub(__m128d a, __m128d b) {
  return _mm_sub_pd(a, b);
}
inline __m128d mul(__m128d a, __m128d b) {
  return _mm_mul_pd(a, b);
}
inline __m128d all(double value) {
  return _mm_set1_pd(value);
}

// twoProduct, twoSum and quickTwoSum lane by lane, written as the scalar ones are.
inline Pair twoProductPair(__m128d a, __m128d b) {
  const __m128d splitter = all(134217729.0);
  const __m128d ca = mul(splitter, a);
  const __m128d aHi = sub(ca, sub(ca, a));
  const __m128d aLo = sub(a, aHi);
  const __m128d cb = mul(splitter, b);
  const __m128d bHi = sub(cb, sub(cb, b));
  const __m128d bLo = sub(b, bHi);
  const __m128d p = mul(a, b);
  return {p, add(add(add(sub(mul(aHi, bHi), p), mul(aHi, bLo)), mul(aLo, bHi)), mul(aLo, bLo))};
}

inline Pair twoSumPair(__m128d a, __m128d b) {
  const __m128d s = add(a, b);
  const __m128d bb = sub(s, a);
  return {s, add(sub(a, sub(s, bb)), sub(b, bb))};
}

inline Pair quickTwoSumPair(__m128d a, __m128d b) {
  const __m128d s = add(a, b);
  return {s, sub(b, sub(s, a))};
}

// powerOfTwo of both lanes of y into `out` where its short path settles them; answers the
// lanes settled as the bits of a mask (1: the low lane, 2: the high one).
inline int powerOfTwoPair(__m128d y, __m128d& out) {
  const __m128d inRange = _mm_and_pd(_mm_cmpge_pd(y, all(-1100.0)), _mm_cmple_pd(y, all(1100.0)));
  // Lanes out of range (or not numbers) carry 0 through the arithmetic and are not settled.
  const __m128d x = _mm_and_pd(y, inRange);
  // floorOf(x + 1/2), by a conversion (|x + 1/2| < 2^31).
  const __m128d half = add(x, all(0.5));
  const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(half));
  const __m128d k = sub(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, half), all(1.0)));
  const __m128d r = sub(x, k);
  const __m128d magnitude = _mm_andnot_pd(all(-0.0), r);
  const __m128d boundOk =
      _mm_or_pd(_mm_cmpeq_pd(r, _mm_setzero_pd()), _mm_cmpge_pd(magnitude, all(0x1p-60)));

  // shortPath, lane by lane.
  constexpr double kRounder = 0x1.8p52;
  const __m128d shifted = add(mul(r, all(static_cast<double>(kTableSteps))), all(kRounder));
  const __m128d j = sub(shifted, all(kRounder));
  const __m128d t = sub(r, mul(j, all(1.0 / kTableSteps)));
  const __m128i bits = _mm_castpd_si128(shifted);
  const int low = _mm_cvtsi128_si32(bits) + kTableSteps / 2;
  const int high =
      _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 2, 3, 2))) + kTableSteps / 2;
  const __m128d tableHi = _mm_set_pd(kPowerTable[high].hi, kPowerTable[low].hi);
  const __m128d tableLo = _mm_set_pd(kPowerTable[high].lo, kPowerTable[low].lo);
  const Pair c1t = twoProductPair(all(0x1.62e42fefa39efp-1), t);
  const __m128d poly =
      add(all(0x1.ebfbdff82c58fp-3),
          mul(t, add(all(0x1.c6b08d704a0c0p-5),
                     mul(t, add(all(0x1.3b2ab6fba4e77p-7),
                                mul(t, add(all(0x1.5d87fe78a6731p-10),
                                           mul(t, add(all(0x1.430912f86c787p-13),
                                                      mul(t, all(0x1.ffcbfc588b0c7p-17)))))))))));
  const __m128d rest = mul(mul(t, t), poly);
  const __m128d qLo = add(add(c1t.lo, mul(all(0x1.abc9e3b39803fp-56), t)), rest);
  const Pair product = twoProductPair(tableHi, c1t.hi);
  const Pair sum = twoSumPair(tableHi, product.hi);
  const __m128d small = add(sum.lo, add(product.lo, add(tableLo, mul(tableLo, c1t.hi))));
  const __m128d tail = add(mul(tableHi, qLo), small);
  const Pair result = quickTwoSumPair(sum.hi, tail);

  // clearOfBoundary, lane by lane.
  const __m128d above = _mm_or_pd(
      _mm_cmpgt_pd(result.hi, all(1.0)),
      _mm_and_pd(_mm_cmpeq_pd(result.hi, all(1.0)), _mm_cmpge_pd(result.lo, _mm_setzero_pd())));
  const __m128d halfUlp =
      _mm_or_pd(_mm_and_pd(above, all(0x1p-53)), _mm_andnot_pd(above, all(0x1p-54)));
  const __m128d clear =
      _mm_cmplt_pd(_mm_andnot_pd(all(-0.0), result.lo), sub(halfUlp, all(kBoundaryMargin)));

  // scaleByPowerOfTwo where it multiplies: k in [-1021, 1023].
  const __m128d scalable = _mm_and_pd(_mm_cmpge_pd(k, all(-1021.0)), _mm_cmple_pd(k, all(1023.0)));
  const __m128i biased = _mm_add_epi32(_mm_cvttpd_epi32(k), _mm_set1_epi32(1023));
  const __m128i widened =
      _mm_unpacklo_epi32(_mm_and_si128(biased, _mm_set1_epi32(0x7FF)), _mm_setzero_si128());
  out = mul(result.hi, _mm_castsi128_pd(_mm_slli_epi64(widened, 52)));
  return _mm_movemask_pd(_mm_and_pd(_mm_and_pd(inRange, boundOk), _mm_and_pd(clear, scalable)));
}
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
  int i = 0;
#ifdef QUINTARELLO_POWER_PAIRS
  for (; i + 2 <= count; i += 2) {
    __m128d values;
    const int settled = power_of_two_detail::powerOfTwoPair(_mm_loadu_pd(y + i), values);
    double lanes[2];
    _mm_storeu_pd(lanes, values);
    out[i] = (settled & 1) != 0 ? lanes[0] : powerOfTwo(y[i]);
    out[i + 1] = (settled & 2) != 0 ? lanes[1] : powerOfTwo(y[i + 1]);
  }
#endif
  for (; i < count; ++i) out[i] = powerOfTwo(y[i]);
}

}  // inline namespace

}  // namespace quintarello
