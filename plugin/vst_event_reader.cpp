#include "plugin/vst_event_reader.h"

#include <cstring>

namespace quintarello {

std::int32_t VstEventReader::read(MidiEvent* into, std::int32_t room) {
  if (list_ == nullptr) return 0;
  const std::int32_t length = list_->numEvents;
  // The list's array is declared with two entries but really holds numEvents: walk it through
  // a pointer, not the declared array.
  vst::VstEvent* const* entries = list_->events;
  std::int32_t taken = 0;
  while (taken < room && next_ < length) {
    const vst::VstEvent* event = entries[next_++];
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    // Copied out whole, as the host wrote a VstMidiEvent where the header says so.
    vst::VstMidiEvent midi;
    std::memcpy(&midi, event, sizeof midi);
    MidiEvent& queued = into[taken++];
    queued.frame = midi.deltaFrames;
    for (int i = 0; i < 3; ++i) queued.bytes[i] = static_cast<std::uint8_t>(midi.midiData[i]);
  }
  return taken;
}

}  // namespace quintarello
