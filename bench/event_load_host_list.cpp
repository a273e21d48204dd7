/*
 * Builds the list in two buffers: the records, and a header whose pointers lead into them.
 */
#include "event_load_host_list.h"

#include <cstddef>

namespace quintarello::bench {

void HostEventList::fill(const std::vector<MidiEvent>& events) {
  // Sized before any address is taken, since growing later would move the records and leave the
  // pointers dangling.
  events_.resize(events.size());
  constexpr std::size_t kHeaderWords = offsetof(vst::VstEvents, events) / sizeof(std::intptr_t);
  // At least two pointer slots, so that zero or one event still backs the whole declared struct.
  storage_.assign(kHeaderWords + (events.size() < 2 ? 2 : events.size()), 0);
  vst::VstEvents* header = list();
  header->numEvents = static_cast<std::int32_t>(events.size());
  vst::VstEvent** entries = header->events;  // declared with two, holding numEvents
  for (std::size_t i = 0; i < events.size(); ++i) {
    vst::VstMidiEvent& event = events_[i];
    event = {};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = events[i].frame;
    for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(events[i].bytes[b]);
    entries[i] = reinterpret_cast<vst::VstEvent*>(&event);
  }
}

}  // namespace quintarello::bench
