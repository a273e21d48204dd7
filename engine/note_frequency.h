#pragma once

#include <cmath>

namespace quintarello {

/// 440 x 2^((x - 69) / 12) for a real-valued MIDI note, computed exactly as
/// 2.0 raised to (x - 69) x (1/12), times 440.0, so results are bit-reproducible.
inline double noteToFrequency(double x) { return std::pow(2.0, (x - 69.0) * (1.0 / 12.0)) * 440.0; }

}  // namespace quintarello
