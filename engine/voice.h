#pragma once
// One of the 16 playing notes.

#include <cstdint>

#include "base/constants.h"

namespace quintarello {

/// Free when neither flag is set, held when `active`, releasing when `releasing`; never both.
struct Voice {
  bool active = false;
  bool releasing = false;
  std::int32_t note = kInitialNote;
  std::int32_t velocity = 0;
  /// Read position in source frames; 0.0 at note on.
  double position = 0.0;
  /// Release level: 1.0 at note off, times the decay factor on every released frame.
  double level = 0.0;
};

}  // namespace quintarello
