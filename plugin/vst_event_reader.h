#pragma once
// A host's VST 2.4 event list as the engine's event source: its MIDI events, in list order,
// translated into the engine's own records.

#include <cstdint>

#include "engine/midi_event.h"
#include "vst/aeffect.h"

namespace quintarello {

class VstEventReader final : public EventSource {
 public:
  /// Reads `list` from its first entry on; a null list holds nothing.
  void reset(const vst::VstEvents* list) {
    list_ = list;
    next_ = 0;
  }
  /// The next MIDI events (type kVstMidiType: its delta frames and first three bytes); other
  /// types and null entries are skipped, byteSize is not looked at.
  std::int32_t read(MidiEvent* into, std::int32_t room) override;

 private:
  const vst::VstEvents* list_ = nullptr;
  std::int32_t next_ = 0;
};

}  // namespace quintarello
