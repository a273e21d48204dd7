#pragma once
// A host's event list for one block, in storage taken once: MIDI events, system-exclusive
// events and events of other types, as hosts hand them over. Filling it allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst/aeffect.h"

namespace quintarello::test {

class SoakEvents {
 public:
  /// The most events one list holds: more than the module's queue reserves.
  static constexpr int kCapacity = 20000;

  SoakEvents();

  void clear() { count_ = 0; }
  int size() const { return count_; }
  bool full() const { return count_ == kCapacity; }

  /// A MIDI event of the bytes given (only the low 8 bits of each are kept).
  void midi(std::int32_t deltaFrames, int status, int data1, int data2);
  /// A system-exclusive event (type 6) pointing at a dump of `bytes` bytes.
  void sysEx(std::int32_t deltaFrames, std::int32_t bytes);
  /// An event of another type, its 16 data bytes from `seed`.
  void other(std::int32_t type, std::int32_t byteSize, std::int32_t deltaFrames,
             std::uint64_t seed);

  /// Sets the frame of event `index`.
  void setDelta(int index, std::int32_t deltaFrames);

  /// The list as a host hands it over; valid until the next change of this object.
  vst::VstEvents* list();

 private:
  // Large enough for each kind; the list points into it.
  struct alignas(16) Slot {
    unsigned char bytes[48];
  };
  vst::VstEvent* header(int index) {
    return reinterpret_cast<vst::VstEvent*>(&slots_[static_cast<std::size_t>(index)]);
  }

  std::vector<Slot> slots_;
  std::vector<unsigned char> listStorage_;
  std::vector<unsigned char> dump_;
  int count_ = 0;
};

}  // namespace quintarello::test
