#pragma once
// The registered-parameter tracking state (controllers 101, 100, 6 and 38). It is held once
// for the whole loaded module, not per instrument: every instrument of the module sees the
// same four values, so a parameter number selected through one instrument can be completed
// through another.

#include <cstdint>

namespace quintarello {

/// A snapshot of the four values; -1 means "not received since the last completed change",
/// any other value is the controller's 7-bit value (0 for dataEntryLsb).
struct RegisteredParameterValues {
  std::int32_t rpnMsb;
  std::int32_t rpnLsb;
  std::int32_t dataEntryMsb;
  std::int32_t dataEntryLsb;
};

/// Feeds one control change (controller and value 0..127) to the module-wide state. When it
/// completes a change of registered parameter 0 (pitch-bend sensitivity), all four values go
/// back to -1 and the answer is the new bend range in semitones (0..127); otherwise -1.
/// Lock-free and allocation-free; safe from several threads at once.
std::int32_t applyRegisteredParameterController(int controller, int value);

RegisteredParameterValues registeredParameterValues();

/// Back to the state of a freshly loaded module (all four -1).
void resetRegisteredParameters();

}  // namespace quintarello
