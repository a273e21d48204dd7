/*
 * Flattens a program's zones into one slot per key in a local array, then stores the finished
 * result in the shared map.
 */
#include <algorithm>
#include <array>

#include "base/key_map.h"
#include "programs/program_bank.h"

namespace quintarello {

void buildKeyMap(const Program& program, KeyMap& keyMap) {
  std::array<std::int32_t, kKeyCount> slots{};
  for (const KeyZone& zone : program.zones) {
    const std::int32_t slot =
        zone.sampleIndex >= 0 && zone.sampleIndex < kSampleSlots ? zone.sampleIndex : 0;
    // A zone of 120 to 200 fills 120 to 127; one of 60 to 50 fills nothing.
    const std::int32_t low = std::max(zone.lowKey, 0);
    const std::int32_t high = std::min(zone.highKey, kKeyCount - 1);
    for (std::int32_t key = low; key <= high; ++key) slots[static_cast<std::size_t>(key)] = slot;
  }
  for (int key = 0; key < kKeyCount; ++key) keyMap.set(key, slots[static_cast<std::size_t>(key)]);
}

}  // namespace quintarello
