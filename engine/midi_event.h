#pragma once
// The engine's own MIDI input: one channel message at a frame of a block, the messages the
// decoder hears, and the source a block's messages are read from. Each plug-in format
// translates its host's event lists into these.

#include <cstdint>

namespace quintarello {

/// One MIDI channel message of a block.
struct MidiEvent {
  /// Frames from the start of the block the queue was filled for. An offset before the frame
  /// rendering has reached acts at once; past the block's end the first such event acts after
  /// the block's last frame, and those behind it, whatever their offsets, wait for the next block.
  std::int32_t frame = 0;
  /// Status and the two data bytes; a shorter message leaves the rest 0. Only the bytes'
  /// values count (the decoder masks them), so any bytes are safe.
  std::uint8_t bytes[3] = {};
};

/// The messages the decoder acts on, as bit masks, so that a pass over many events can tell
/// them apart without a branch on each.
struct HeardMessages {
  /// Bit d of word d / 64 of row k: a message of status 0xk0..0xkF whose first data byte is d
  /// may change something (a row is all ones or all zeros but for controllers).
  std::uint64_t byKind[16][2] = {};

  /// True when the decoder may act on `event` (only the low 7 bits of its first data byte
  /// count).
  bool hears(const MidiEvent& event) const {
    const unsigned data1 = event.bytes[1] & 0x7Fu;
    return ((byKind[event.bytes[0] >> 4][data1 >> 6] >> (data1 & 63u)) & 1u) != 0;
  }
};

/// Where the engine reads a block's events from, in order.
class EventSource {
 public:
  /// Copies up to `room` (at least 1) of the next events into `into` and answers how many. It
  /// answers fewer than `room` only when it has no more.
  virtual std::int32_t read(MidiEvent* into, std::int32_t room) = 0;

 protected:
  ~EventSource() = default;
};

/// An array of events as a source, read from its first event on.
class EventSpan final : public EventSource {
 public:
  EventSpan() = default;
  /// `events` (count of them; none when count <= 0) must stay valid while the span is read.
  EventSpan(const MidiEvent* events, std::int32_t count)
      : events_(events), count_(count > 0 ? count : 0) {}
  std::int32_t read(MidiEvent* into, std::int32_t room) override;

 private:
  const MidiEvent* events_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t next_ = 0;
};

}  // namespace quintarello
