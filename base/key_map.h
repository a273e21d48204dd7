#pragma once
// For each MIDI key, the sample slot it plays. A plain value: the engine takes a whole key map
// at once as part of a published snapshot (engine/play_settings.h), never entry by entry.

#include <array>
#include <cstdint>

#include "base/constants.h"

namespace quintarello {

class KeyMap {
 public:
  /// `note` must be 0..127.
  std::int32_t operator[](int note) const { return entries_[static_cast<std::size_t>(note)]; }
  /// `note` must be 0..127 and `slot` 0..kSampleSlots-1.
  void set(int note, std::int32_t slot) { entries_[static_cast<std::size_t>(note)] = slot; }

  friend bool operator==(const KeyMap&, const KeyMap&) = default;

 private:
  std::array<std::int32_t, kKeyCount> entries_{};
};

}  // namespace quintarello
