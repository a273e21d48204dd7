#include "engine/registered_parameters.h"

#include <atomic>

#include "base/constants.h"

namespace quintarello {

namespace {

// Instruments of one module may render on different host threads at once, and the four values
// must move together: "set one value, then test all four and maybe clear them" is one step.
// Each value is -1 or 0..127, so all four fit in one 32-bit word, a byte each with 0xFF for
// -1, and one compare-exchange publishes a whole step or retries it on the newer word. No
// reader ever sees a half-applied step, no step is lost, and no lock is taken. Relaxed order
// suffices: the word is the only data shared, and its modification order is total.
constexpr std::uint32_t kNotReceived = 0xFF;
constexpr std::uint32_t kAllNotReceived = 0xFFFFFFFFu;
constexpr int kRpnMsbShift = 0;
constexpr int kRpnLsbShift = 8;
constexpr int kDataEntryMsbShift = 16;
constexpr int kDataEntryLsbShift = 24;

std::atomic<std::uint32_t> state{kAllNotReceived};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::int32_t field(std::uint32_t word, int shift) {
  const std::uint32_t byte = (word >> shift) & 0xFF;
  return byte == kNotReceived ? -1 : static_cast<std::int32_t>(byte);
}

std::uint32_t withField(std::uint32_t word, int shift, int value) {
  return (word & ~(std::uint32_t{0xFF} << shift)) |
         (static_cast<std::uint32_t>(value & 0x7F) << shift);
}

}  // namespace

std::int32_t applyRegisteredParameterController(int controller, int value) {
  int shift;
  switch (controller) {
    case midi::kRpnMsb:
      shift = kRpnMsbShift;
      break;
    case midi::kRpnLsb:
      shift = kRpnLsbShift;
      break;
    case midi::kDataEntryMsb:
      shift = kDataEntryMsbShift;
      break;
    case midi::kDataEntryLsb:
      shift = kDataEntryLsbShift;
      value = 0;
      break;
    // Other controllers leave the word as it is, and a stored word is never complete (the
    // step that completes it clears it), so their test can never fire.
    default:
      return -1;
  }
  std::uint32_t current = state.load(std::memory_order_relaxed);
  for (;;) {
    std::uint32_t next = withField(current, shift, value);
    std::int32_t bendRange = -1;
    if (field(next, kRpnMsbShift) == midi::kRpnPitchBendRange &&
        field(next, kRpnLsbShift) == midi::kRpnPitchBendRange &&
        field(next, kDataEntryMsbShift) >= 0 && field(next, kDataEntryLsbShift) >= 0) {
      bendRange = field(next, kDataEntryMsbShift);
      next = kAllNotReceived;
    }
    if (state.compare_exchange_weak(current, next, std::memory_order_relaxed)) return bendRange;
  }
}

RegisteredParameterValues registeredParameterValues() {
  const std::uint32_t word = state.load(std::memory_order_relaxed);
  return {field(word, kRpnMsbShift), field(word, kRpnLsbShift), field(word, kDataEntryMsbShift),
          field(word, kDataEntryLsbShift)};
}

void resetRegisteredParameters() {
  state.store(kAllNotReceived, std::memory_order_relaxed);
}

}  // namespace quintarello
