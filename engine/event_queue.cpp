#include <algorithm>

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
  pendingSource_ = nullptr;
}

void SoundEngine::queueEvents(EventSource& source) {
  clearEvents();
  eventCount = source.read(events.data(), kEventCapacity);
  // A full queue may leave events in the source: they are read as rendering reaches them.
  if (eventCount == kEventCapacity) pendingSource_ = &source;
}

void SoundEngine::queueEvents(const MidiEvent* list, std::int32_t count) {
  ownSpan_ = EventSpan(list, count);
  queueEvents(ownSpan_);
}

const MidiEvent* SoundEngine::readOnFromSource() {
  if (pendingSource_ == nullptr) return nullptr;
  nextEvent = 0;
  eventCount = pendingSource_->read(events.data(), kEventCapacity);
  if (eventCount < kEventCapacity) pendingSource_ = nullptr;
  return eventCount > 0 ? &events[0] : nullptr;
}

void SoundEngine::endBlock() {
  if (pendingSource_ == nullptr) return;
  // The events still queued move to the front, and what room that leaves is filled from the
  // source, which may not be read after this block.
  std::copy(events.begin() + nextEvent, events.begin() + eventCount, events.begin());
  eventCount -= nextEvent;
  nextEvent = 0;
  if (eventCount < kEventCapacity) {
    eventCount += pendingSource_->read(events.data() + eventCount, kEventCapacity - eventCount);
  }
  pendingSource_ = nullptr;
}

}  // namespace quintarello
