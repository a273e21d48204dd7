#pragma once

#include "base/power_of_two.h"
#include "base/power_of_two_pairs.h"

namespace quintarello {

/// 440 x 2^((x - 69) / 12) for a real-valued MIDI note, computed as 2.0 raised to
/// (x - 69) x (1/12), times 440.0. The power is our own (powerOfTwo), not the C library's,
/// so results are the same to the bit on every system.
inline double noteToFrequency(double x) {
  return powerOfTwo((x - 69.0) * (1.0 / 12.0)) * 440.0;
}

#ifdef QUINTARELLO_POWER_PAIRS
inline namespace power_pairs_sse2 {
#else
inline namespace power_pairs_portable {
#endif

/// The way a caller works out many powers of two at once: powersOfTwo, or a wider one (the
/// engine's kernels) that answers to the bit as it does.
using PowersOfTwo = void (*)(const double* y, double* out, int count);

/// noteToFrequency(notes[i]) into out[i] for i in [0, count), the powers worked out side by
/// side by `powers`. `out` may be `notes`.
inline void notesToFrequencies(const double* notes, double* out, int count,
                               PowersOfTwo powers = powersOfTwo) {
  constexpr int kBatch = 16;
  for (int first = 0; first < count; first += kBatch) {
    const int n = count - first < kBatch ? count - first : kBatch;
    double values[kBatch];
    for (int i = 0; i < n; ++i) values[i] = (notes[first + i] - 69.0) * (1.0 / 12.0);
    powers(values, values, n);
    for (int i = 0; i < n; ++i) out[first + i] = values[i] * 440.0;
  }
}

}  // inline namespace

}  // namespace quintarello
