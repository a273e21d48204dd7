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

void SoundEngine::dropUnheardEvents(std::int32_t sampleFrames) {
  if (sampleFrames <= 0 || nextEvent != 0 || framesDone != 0 || eventCount == 0) return;
  MidiEvent* const queue = events.data();
  const std::int32_t count = eventCount;
  const HeardMessages heard = heardMessages();
  // One look at every event, writing nothing: the latest frame, and how many are heard.
  std::int32_t latest = std::numeric_limits<std::int32_t>::min();
  std::int32_t heardCount = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    latest = std::max(latest, queue[i].frame);
    heardCount += heard.hears(queue[i]) ? 1 : 0;
  }
  // Inside the block each event acts on the latest frame of its own and those before it, and
  // none is left over for a later block; only then is an unheard one nothing but a step.
  if (latest >= sampleFrames || heardCount == count) return;
  latest = std::numeric_limits<std::int32_t>::min();
  std::int32_t kept = 0;
  // Every event is written to the next place and the place is kept only for a heard one: no
  // branch on what an event is. The places written never pass the one read. Field by field:
  // a whole record through memory would be read back in parts it was not written in, which
  // stalls the processor on every event.
  for (std::int32_t i = 0; i < count && kept < heardCount; ++i) {
    const MidiEvent& event = queue[i];
    const bool keep = heard.hears(event);
    latest = std::max(latest, event.frame);
    const std::uint8_t status = event.bytes[0];
    const std::uint8_t data1 = event.bytes[1];
    const std::uint8_t data2 = event.bytes[2];
    MidiEvent& place = queue[kept];
    place.frame = latest;
    place.bytes[0] = status;
    place.bytes[1] = data1;
    place.bytes[2] = data2;
    kept += keep ? 1 : 0;
  }
  eventCount = heardCount;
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
