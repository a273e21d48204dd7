#pragma once
// One preset of the bank and one key range of it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "samples/set_extensions.h"

namespace quintarello {

struct KeyZone {
  /// Keys as the program file gave them, unchecked; the key map uses only the part of the
  /// range inside 0..127.
  std::int32_t lowKey = 0;
  std::int32_t highKey = 0;      // inclusive; below lowKey the zone maps no key
  std::int32_t sampleIndex = 0;  // always a valid slot, 0..kSampleSlots-1

  friend bool operator==(const KeyZone&, const KeyZone&) = default;
};

/// The bounded name copy: at most 24 characters of `source` (fewer if it ends earlier, at its
/// terminating zero), the rest of the first 24 places zero, and a zero in the 25th. Writes
/// exactly 25 places; a null `source` writes an empty name, a null `destination` nothing.
void copyName(char* destination, const char* source);
/// The same from a field of a text line; a zero byte inside `source` ends the name there.
void copyName(char* destination, std::string_view source);

/// The name of a program that no block of the program file reached: one that holds no zones.
inline constexpr char kInitialProgramName[] = "Default";

struct Program {
  /// Name kInitialProgramName, volume 1.0, bend range 2, no zones.
  Program();

  std::int32_t zoneCount() const { return static_cast<std::int32_t>(zones.size()); }

  /// The program's zones in file order; an empty list when it has none.
  std::vector<KeyZone> zones;
  /// In an extended set, the same zones with their attributes, as the engine plays them;
  /// empty in a plain set.
  std::vector<PlayZone> playZones;
  /// Output gain while the program is selected, 1.0 unity; stored unchecked.
  float volume = kInitialVolume;
  /// Pitch-bend range in semitones while the program is selected; stored unchecked.
  std::int32_t bendRange = kInitialBendRange;
  /// Always zero-terminated: written only by copyName.
  char name[kProgramNameSize];
};

}  // namespace quintarello
