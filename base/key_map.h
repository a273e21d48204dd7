#pragma once
// For each MIDI key, the sample slot it plays. Entries are atomic because a host may select a
// program from another thread while a block renders; every value stored is a valid slot.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/constants.h"

namespace quintarello {

class KeyMap {
 public:
  KeyMap() {
    for (auto& entry : entries_) entry.store(0, std::memory_order_relaxed);
  }
  /// `note` must be 0..127.
  std::int32_t operator[](int note) const { return entries_[static_cast<std::size_t>(note)].load(std::memory_order_relaxed); }
  /// `note` must be 0..127 and `slot` 0..kSampleSlots-1.
  void set(int note, std::int32_t slot) {
    entries_[static_cast<std::size_t>(note)].store(slot, std::memory_order_relaxed);
    changes_.fetch_add(1, std::memory_order_release);
  }
  /// Counts the entries set so far. Whoever reads this before reading entries, and finds it
  /// the same later, read none that has been set since.
  std::uint32_t changes() const { return changes_.load(std::memory_order_acquire); }

 private:
  std::array<std::atomic<std::int32_t>, kKeyCount> entries_;
  std::atomic<std::uint32_t> changes_{0};
};

}  // namespace quintarello
