#pragma once
// MIDI from the host's atom sequence, on its way into the engine's event queue.

#include <cstdint>

namespace quintarello {
class SoundEngine;
}

namespace quintarello::lv2 {

/// One channel message at a frame of the host's block.
struct MidiAtFrame {
  std::int32_t frame;
  std::uint8_t bytes[3];
};

/// Takes a MIDI event body of `size` bytes at `frame`: true for a channel message (status
/// 0x80..0xEF), whose status and up to two data bytes (missing ones zero) go into `out`.
/// System messages, stray data bytes and empty bodies give false: the instrument plays only
/// channel messages, and a VST 2.4 host hands it nothing else as MIDI events either.
bool channelMessage(const std::uint8_t* body, std::uint32_t size, std::int32_t frame,
                    MidiAtFrame& out);

/// Replaces the engine's queue with `count` (at most its capacity) events, their frames made
/// relative to `firstFrame`, for the next processReplacing: exactly what the VST 2.4 module's
/// processEvents queues for the same messages. No allocation.
void queueEvents(SoundEngine& engine, const MidiAtFrame* events, std::int32_t count,
                 std::int32_t firstFrame);

}  // namespace quintarello::lv2
