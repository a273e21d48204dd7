#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quintarello {

/// The bend range a host's control or parameter sets, from its value in semitones: truncated
/// toward zero, as a cast would, but NaN gives 0 and a value beyond the signed 32-bit range its
/// nearest end, where a cast is undefined.
inline std::int32_t bendRangeFromSemitones(double semitones) {
  if (std::isnan(semitones)) return 0;
  if (semitones >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (semitones <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(semitones);
}

}  // namespace quintarello
