#pragma once
// 2 raised to a real power, the same to the last bit on every system: C libraries' pow()
// differ in the last place for about one fractional exponent in a thousand (glibc and the
// Windows runtime do), which would make a pitch-bent note sound different on Windows and
// Linux. Only IEEE-754 additions, multiplications and divisions (no fused multiply-add) and
// exact scaling by powers of two are used, so the result depends on nothing but the input.
// The fractional part is evaluated in double-double arithmetic (about 100 bits), so the
// result is the correctly rounded 2^y for all but astronomically rare inputs, and exact for
// integer y.

#include <cmath>
#include <limits>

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

/// 2^y. NaN gives NaN; results beyond the double range give +infinity or 0.
inline double powerOfTwo(double y) {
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

}  // namespace quintarello
