#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include "engine/sound_engine.h"

namespace quintarello {

std::int32_t EventSpan::read(MidiEvent* into, std::int32_t room) {
  const std::int32_t taken = std::min(room, count_ - next_);
  std::copy_n(events_ + next_, taken, into);
  next_ += taken;
  return taken;
}

void SoundEngine::clearEvents() {
  nextEvent = 0;
  framesDone = 0;
  eventCount = 0;
}

void SoundEngine::queueEvents(EventSource& source) {
  clearEvents();
  for (;;) {
    const auto room = static_cast<std::int32_t>(events.size()) - eventCount;
    const std::int32_t taken = source.read(events.data() + eventCount, room);
    eventCount += taken;
    if (taken < room) return;
    // The queue is full: only a source that holds more makes it grow.
    MidiEvent more;
    if (source.read(&more, 1) == 0) return;
    if (!growEvents()) return;  // no memory: the events that fit play, the rest are dropped
    events[static_cast<std::size_t>(eventCount++)] = more;
  }
}

void SoundEngine::queueEvents(const MidiEvent* list, std::int32_t count) {
  EventSpan span(list, count);
  queueEvents(span);
}

bool SoundEngine::growEvents() {
  constexpr std::size_t kMost = std::numeric_limits<std::int32_t>::max();
  if (events.size() >= kMost) return false;
  try {
    events.resize(std::min(events.size() * 2, kMost));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace quintarello
