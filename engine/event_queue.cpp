#include <cstring>
#include <new>

#include "engine/sound_engine.h"

namespace quintarello {

std::int32_t SoundEngine::processEvents(const vst::VstEvents* list) {
  nextEvent = 0;
  framesDone = 0;
  eventCount = 0;
  if (list == nullptr || list->numEvents <= 0) return 1;
  const std::int32_t listLength = list->numEvents;
  if (eventCapacity < listLength) {
    // Out of memory the old array is kept and filled up to its capacity.
    if (auto* grown = new (std::nothrow) vst::VstMidiEvent[static_cast<std::size_t>(listLength)]) {
      events.reset(grown);
      eventCapacity = listLength;
    }
  }
  // The list's array is declared with two entries but really holds numEvents: walk it through
  // a pointer, not the declared array.
  vst::VstEvent* const* entries = list->events;
  for (std::int32_t i = 0; i < listLength && eventCount < eventCapacity; ++i) {
    const vst::VstEvent* event = entries[i];
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    std::memcpy(&events[static_cast<std::size_t>(eventCount)], event, sizeof(vst::VstMidiEvent));
    ++eventCount;
  }
  return 1;
}

}  // namespace quintarello
