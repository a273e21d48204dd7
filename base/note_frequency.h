#pragma once

#include "base/power_of_two.h"

namespace quintarello {

/// 440 x 2^((x - 69) / 12) for a real-valued MIDI note, computed as 2.0 raised to
/// (x - 69) x (1/12), times 440.0. The power is our own (powerOfTwo), not the C library's,
/// so results are the same to the bit on every system.
inline double noteToFrequency(double x) {
  return powerOfTwo((x - 69.0) * (1.0 / 12.0)) * 440.0;
}

}  // namespace quintarello
