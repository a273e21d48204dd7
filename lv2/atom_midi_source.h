#pragma once
// The host's atom sequence as the engine's event source: its MIDI channel messages, each at
// its frame. Every event's size is checked against what is
// left of the sequence, so a malformed event ends the reading rather than a read past it.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include <cstdint>

#include "engine/midi_event.h"

namespace quintarello::lv2 {

/// Takes a MIDI event body of `size` bytes: true for a channel message (status 0x80..0xEF),
/// whose status and up to two data bytes (missing ones zero) go into `out.bytes`. System
/// messages, stray data bytes and empty bodies give false: the instrument plays only channel
/// messages, and a VST 2.4 host hands it nothing else as MIDI events either.
bool channelMessage(const std::uint8_t* body, std::uint32_t size, MidiEvent& out);

class AtomMidiSource final : public EventSource {
 public:
  /// `sequence` (null: no events) must be an atom:Sequence in frames whose atom size the host
  /// vouches for, and stay valid while the engine reads it (while queueEvents runs).
  /// Frames before the last event's are taken as that one's, frames past the block as its
  /// last frame (`frames` at least 1).
  AtomMidiSource(const LV2_Atom_Sequence* sequence, LV2_URID midiEvent, std::uint32_t frames);
  std::int32_t read(MidiEvent* into, std::int32_t room) override;

 private:
  const std::uint8_t* base_ = nullptr;
  std::uint32_t total_ = 0;
  std::uint32_t offset_ = sizeof(LV2_Atom_Sequence_Body);
  LV2_URID midiEvent_;
  std::uint32_t lastFrame_;
  std::uint32_t earliest_ = 0;
};

/// Calls `visit(const LV2_Atom_Event&)` for each event of `sequence` whose body lies wholly
/// inside it, in order; stops at the first that does not.
template <typename Visit>
void forEachEvent(const LV2_Atom_Sequence& sequence, Visit visit) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(&sequence.body);
  const std::uint32_t total = sequence.atom.size;
  std::uint32_t offset = sizeof(LV2_Atom_Sequence_Body);
  while (offset <= total && total - offset >= sizeof(LV2_Atom_Event)) {
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(base + offset);
    const std::uint32_t size = event->body.size;
    if (size > total - offset - sizeof(LV2_Atom_Event)) return;
    offset += static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) + lv2_atom_pad_size(size);
    visit(*event);
  }
}

}  // namespace quintarello::lv2
