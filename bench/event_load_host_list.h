#pragma once
// A block's events as a VST 2.4 host hands them to processEvents: each a VstMidiEvent of its
// own, and a VstEvents list of pointers to them.

#include <cstdint>
#include <vector>

#include "engine/midi_event.h"
#include "vst/aeffect.h"

namespace quintarello::bench {

class HostEventList {
 public:
  /// Writes `events` into the host's records (the list keeps their number until the next
  /// call; the records' storage is kept and reused, as a host reuses its own).
  void fill(const std::vector<MidiEvent>& events);
  vst::VstEvents* list() { return reinterpret_cast<vst::VstEvents*>(storage_.data()); }

 private:
  std::vector<vst::VstMidiEvent> events_;
  /// The list header and its pointers, in pointer-sized words so that it is aligned as one.
  std::vector<std::intptr_t> storage_;
};

}  // namespace quintarello::bench
