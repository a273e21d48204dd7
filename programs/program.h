#pragma once
// One preset of the bank and one key range of it.

#include <cstdint>
#include <vector>

#include "engine/constants.h"

namespace quintarello {

struct KeyZone {
  std::int32_t lowKey = 0;
  std::int32_t highKey = 0;  // inclusive
  std::int32_t sampleIndex = 0;  // always a valid slot, 0..kSampleSlots-1
};

/// The bounded name copy: at most 24 characters of `source` (fewer if it ends earlier), the
/// rest of the first 24 places zero, and a zero in the 25th. Writes exactly 25 places.
void copyName(char* destination, const char* source);

struct Program {
  Program();

  std::int32_t zoneCount() const { return static_cast<std::int32_t>(zones.size()); }

  /// The program's zones in file order; an empty list when it has none.
  std::vector<KeyZone> zones;
  float volume = kInitialVolume;
  std::int32_t bendRange = kInitialBendRange;
  char name[kProgramNameSize];
};

}  // namespace quintarello
