/*
 * Filters MIDI bodies down to channel messages and rewrites them as the records of the engine's
 * queue, each call replacing what was queued before.
 */
#include "lv2/engine_events.h"

#include "engine/sound_engine.h"
#include "vst/aeffect.h"

namespace quintarello::lv2 {

bool channelMessage(const std::uint8_t* body, std::uint32_t size, std::int32_t frame,
                    MidiAtFrame& out) {
  if (size == 0 || body[0] < 0x80 || body[0] >= 0xF0) return false;
  out.frame = frame;
  for (std::uint32_t i = 0; i < 3; ++i) out.bytes[i] = i < size ? body[i] : 0;
  return true;
}

void queueEvents(SoundEngine& engine, const MidiAtFrame* events, std::int32_t count,
                 std::int32_t firstFrame) {
  // The engine's queue still holds the VST 2.4 event record; this is the one place that
  // knows it.
  if (count > engine.eventCapacity) count = engine.eventCapacity;
  // Reading restarts at entry 0 with no frames done, matching events rewritten from index 0 and
  // frames counted from firstFrame.
  engine.nextEvent = 0;
  engine.framesDone = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    vst::VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = sizeof(vst::VstMidiEvent);
    // An event at frame 70 with firstFrame 64 is queued at 6.
    event.deltaFrames = events[i].frame - firstFrame;
    for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(events[i].bytes[b]);
    engine.events[static_cast<std::size_t>(i)] = event;
  }
  engine.eventCount = count;
}

}  // namespace quintarello::lv2
