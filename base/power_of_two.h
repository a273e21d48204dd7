#pragma once
// 2 raised to a real power, the same to the last bit on every system: C libraries' pow()
// differ in the last place for about one fractional exponent in a thousand (glibc and the
// Windows runtime do), which would make a pitch-bent note sound different on Windows and
// Linux. Only IEEE-754 additions, multiplications and divisions (no fused multiply-add) and
// exact scaling by powers of two are used, so the result depends on nothing but the input.
// The fractional part was first evaluated by a double-double series (about 100 bits, some
// 830 ns a call), whose result is the correctly rounded 2^y for all but astronomically rare
// inputs, and exact for integer y. Every pitch change of a sounding voice needs one, so
// powerOfTwo now takes a short path that gives the same bits: a table and a polynomial good to
// 2^-69, whose result is kept only where that error cannot move it across a rounding boundary;
// near one (about one input in 5000) the series decides, as it did before.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/power_of_two_table.h"

namespace quintarello {

namespace power_of_two_detail {

// A value held as the unevaluated sum hi + lo, |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi;
  double lo;
};

inline DoubleDouble quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline DoubleDouble twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Dekker's exact product, for the moderate magnitudes used here.
inline DoubleDouble twoProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ca = kSplitter * a;
  const double aHi = ca - (ca - a);
  const double aLo = a - aHi;
  const double cb = kSplitter * b;
  const double bHi = cb - (cb - b);
  const double bLo = b - bHi;
  const double p = a * b;
  return {p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

inline DoubleDouble add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble s = twoSum(a.hi, b.hi);
  return quickTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

inline DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble p = twoProduct(a.hi, b.hi);
  return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble divide(DoubleDouble a, double n) {
  const double q1 = a.hi / n;
  const DoubleDouble back = twoProduct(q1, n);
  const double remainder = ((a.hi - back.hi) - back.lo) + a.lo;
  return quickTwoSum(q1, remainder / n);
}

}  // namespace power_of_two_detail

/// 2^y by the double-double series alone: the function as it always was, which powerOfTwo
/// answers exactly like. NaN gives NaN; results beyond the double range give +infinity or 0.
inline double powerOfTwoBySeries(double y) {
  using namespace power_of_two_detail;
  if (std::isnan(y)) return y;
  if (y > 1100.0) return std::numeric_limits<double>::infinity();
  if (y < -1100.0) return 0.0;
  // y = k + r with k an integer and |r| <= 1/2; the subtraction is exact.
  const double k = std::floor(y + 0.5);
  const double r = y - k;
  // ln 2 split into two doubles (together about 107 bits).
  constexpr DoubleDouble kLn2{6.93147180559945286227e-01, 2.31904681384629955842e-17};
  const DoubleDouble x = multiply(kLn2, DoubleDouble{r, 0.0});
  // e^x by its Taylor series; |x| <= 0.347, so 24 terms leave an error far below 2^-106.
  DoubleDouble sum{1.0, 0.0};
  DoubleDouble term{1.0, 0.0};
  for (int n = 1; n <= 24; ++n) {
    term = divide(multiply(term, x), static_cast<double>(n));
    sum = add(sum, term);
  }
  return std::ldexp(sum.hi + sum.lo, static_cast<int>(k));
}

namespace power_of_two_detail {

/// 2^r for the r = y - floor(y + 1/2) of powerOfTwo (|r| <= 1/2 and a hair more), as an
/// unevaluated sum: `hi` is hi + lo rounded to the nearest double, and hi + lo lies within
/// kShortPathError of 2^r whenever j != 0 or |r| >= 2^-60 (why: below).
///
/// 2^r = 2^(j/256) x 2^t with j the integer nearest 256 r and t = r - j/256, exact (t is a
/// multiple of the ulp of r, and |t| <= 2^-9 needs fewer than 53 bits of it). 2^(j/256) comes
/// from the table (within 2^-106). 2^t - 1 = c1 t + ... + c7 t^7 with c_n = (ln 2)^n / n!: the
/// terms left out sum to below c8 2^-72 < 2^-91. c1 t is exact as a double-double (ln 2 in two
/// doubles, Dekker's product); the rest, R = t^2 (c2 + t (c3 + ...)), is plain Horner in
/// doubles: |R| < 2^-20, its coefficients and operations are each off by at most half an ulp,
/// which with |t| <= 2^-9 comes to an error below 0.98 2^-53 t^2 <= 2^-71; adding the parts
/// below 2^-62 to it costs 2^-74 more. Then 2^r = T (1 + q) is formed from the exact sum of
/// T_hi and T_hi c1t_hi (twoSum of Dekker's product) plus a tail of terms below 2^-19.5 added
/// in doubles, each rounding at most 2^-73 (three of them, with the dropped T_lo q_lo). With
/// |T| <= 1.4143 the error of q counts 1.4143 times: in all below 2^-70.3 + 2^-71.4 < 2^-69.
/// floor(x) for |x| < 2^62, by a conversion rather than a call.
inline double floorOf(double x) {
  const double whole = static_cast<double>(static_cast<std::int64_t>(x));
  return whole > x ? whole - 1.0 : whole;
}

/// ldexp(x, k) for x in [1/2, 2), exactly: a multiplication by 2^k while the result is surely a
/// normal number (and so exact), ldexp for the rest.
inline double scaleByPowerOfTwo(double x, int k) {
  if (k < -1021 || k > 1023) return std::ldexp(x, k);
  return x * std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

struct ShortPath {
  double hi;
  double lo;
};

inline constexpr double kShortPathError = 0x1p-69;

inline ShortPath shortPath(double r) {
  // (ln 2)^n / n! for n = 1..7, c1 in two doubles.
  constexpr double kC1Hi = 0x1.62e42fefa39efp-1;
  constexpr double kC1Lo = 0x1.abc9e3b39803fp-56;
  constexpr double kC2 = 0x1.ebfbdff82c58fp-3;
  constexpr double kC3 = 0x1.c6b08d704a0c0p-5;
  constexpr double kC4 = 0x1.3b2ab6fba4e77p-7;
  constexpr double kC5 = 0x1.5d87fe78a6731p-10;
  constexpr double kC6 = 0x1.430912f86c787p-13;
  constexpr double kC7 = 0x1.ffcbfc588b0c7p-17;
  // 256 r is exact, and so are the rounding and t; j is -128..128.
  // Adding 1.5 x 2^52 rounds 256 r to an integer (|256 r| <= 128 + 2^-44), which the low bits
  // of the sum hold.
  constexpr double kRounder = 0x1.8p52;
  const double shifted = r * kTableSteps + kRounder;
  const double j = shifted - kRounder;
  const double t = r - j * (1.0 / kTableSteps);
  const auto index =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted)));
  const TableEntry& table = kPowerTable[index + kTableSteps / 2];
  const DoubleDouble c1t = twoProduct(kC1Hi, t);
  const double rest = t * t * (kC2 + t * (kC3 + t * (kC4 + t * (kC5 + t * (kC6 + t * kC7)))));
  const double qLo = (c1t.lo + kC1Lo * t) + rest;
  const DoubleDouble product = twoProduct(table.hi, c1t.hi);
  const DoubleDouble sum = twoSum(table.hi, product.hi);
  const double small = sum.lo + (product.lo + (table.lo + table.lo * c1t.hi));
  const double tail = table.hi * qLo + small;
  const DoubleDouble result = quickTwoSum(sum.hi, tail);
  return {result.hi, result.lo};
}

/// The margin by which hi + lo must stay away from every rounding boundary for `hi` to be the
/// series' result: the short path's error and the series' own (below 2^-90: 24 terms of
/// double-double operations, each within a few 2^-106 of its exact result on values below 1.5,
/// the sums' cancellation at most a factor 2 for negative r), with room to spare. 2^r then
/// lies on the same side of every boundary as hi + lo and as the series' sum, so both round it
/// to `hi`.
inline constexpr double kBoundaryMargin = 0x1p-66;

/// True when `hi` is the series' rounding of 2^r for this short path's sum.
inline bool clearOfBoundary(const ShortPath& p) {
  // hi lies in [2^-1/2, 2^1/2]: half an ulp is 2^-54 below 1 and 2^-53 from 1 up, and below 1
  // (hi == 1, lo < 0) the nearest boundary is 1 - 2^-54.
  const double halfUlp = p.hi > 1.0 || (p.hi == 1.0 && p.lo >= 0.0) ? 0x1p-53 : 0x1p-54;
  return std::fabs(p.lo) < halfUlp - kBoundaryMargin;
}

}  // namespace power_of_two_detail

/// 2^y, the same to the last bit as powerOfTwoBySeries for every y. NaN gives NaN; results
/// beyond the double range give +infinity or 0.
inline double powerOfTwo(double y) {
  using namespace power_of_two_detail;
  if (std::isnan(y)) return y;
  if (y > 1100.0) return std::numeric_limits<double>::infinity();
  if (y < -1100.0) return 0.0;
  const double k = floorOf(y + 0.5);
  const double r = y - k;
  // The bound needs |t| >= 2^-60 or t == 0 (no product falls below the normal range), which
  // only exponents within 2^-60 of an integer miss; none of them is a pitch the engine plays.
  if (r == 0.0 || std::fabs(r) >= 0x1p-60) {
    const ShortPath p = shortPath(r);
    if (clearOfBoundary(p)) return scaleByPowerOfTwo(p.hi, static_cast<int>(k));
  }
  return powerOfTwoBySeries(y);
}

}  // namespace quintarello
