#pragma once
// Sine and exponential from basic arithmetic only. IEEE addition, multiplication and division
// round the same everywhere (with contraction off), while the system's sin and exp may differ
// in the last bit between C libraries: these keep the synthesised samples byte-identical on
// every system the project builds on.

namespace quintarello::demo {

inline constexpr double kPi = 3.14159265358979323846;

/// e^x for |x| <= 50, to about 1e-15 relative.
inline double exactExp(double x) {
  // e^x = (e^(x/64))^64, with the series converging fast for |x/64| < 0.8.
  double y = x / 64.0;
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < 24; ++n) {
    term = term * y / n;
    sum += term;
  }
  for (int i = 0; i < 6; ++i) sum *= sum;
  return sum;
}

/// 2^x.
inline double exactPow2(double x) {
  return exactExp(x * 0.69314718055994530942);
}

/// sin(2 pi t) for any t (t in turns).
inline double sinTurns(double t) {
  long long whole = static_cast<long long>(t);
  double r = t - static_cast<double>(whole);  // -1 < r < 1
  if (r > 0.5) r -= 1.0;
  if (r < -0.5) r += 1.0;  // -0.5 <= r <= 0.5
  if (r > 0.25) r = 0.5 - r;
  if (r < -0.25) r = -0.5 - r;  // -0.25 <= r <= 0.25
  double x = 2.0 * kPi * r;
  double x2 = x * x;
  double term = x;
  double sum = x;
  for (int n = 1; n < 12; ++n) {
    term = -term * x2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

/// The frequency of MIDI note `key` in hertz (69 is 440 Hz).
inline double keyFrequency(int key) {
  return 440.0 * exactPow2((key - 69) / 12.0);
}

}  // namespace quintarello::demo
