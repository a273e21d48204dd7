/*
 * Walks a host's atom sequence in place and hands out its channel messages in batches. Each read
 * resumes at the byte offset where the last one stopped, so the caller may ask for as many as it
 * has room for. The earliest allowed frame also persists, so frames do not run backwards from one
 * batch to the next.
 */
#include "lv2/atom_midi_source.h"

namespace quintarello::lv2 {

bool channelMessage(const std::uint8_t* body, std::uint32_t size, MidiEvent& out) {
  if (size == 0 || body[0] < 0x80 || body[0] >= 0xF0) return false;
  for (std::uint32_t i = 0; i < 3; ++i) out.bytes[i] = i < size ? body[i] : 0;
  return true;
}

AtomMidiSource::AtomMidiSource(const LV2_Atom_Sequence* sequence, LV2_URID midiEvent,
                               std::uint32_t frames)
    : midiEvent_(midiEvent), lastFrame_(frames > 0 ? frames - 1 : 0) {
  if (sequence == nullptr) return;
  base_ = reinterpret_cast<const std::uint8_t*>(&sequence->body);
  total_ = sequence->atom.size;
}

std::int32_t AtomMidiSource::read(MidiEvent* into, std::int32_t room) {
  std::int32_t count = 0;
  while (count < room && offset_ <= total_ && total_ - offset_ >= sizeof(LV2_Atom_Event)) {
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(base_ + offset_);
    const std::uint32_t size = event->body.size;
    if (size > total_ - offset_ - sizeof(LV2_Atom_Event)) {
      total_ = 0;  // nothing after a malformed event is trusted
      break;
    }
    // Moves on before the type is tested, so skipped events are passed too. Bodies are padded to 8
    // bytes: a 3-byte message advances the offset by the header plus 8.
    offset_ += static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) + lv2_atom_pad_size(size);
    if (event->body.type != midiEvent_) continue;
    MidiEvent message;
    if (!channelMessage(reinterpret_cast<const std::uint8_t*>(&event->body + 1), size, message)) {
      continue;
    }
    const std::int64_t time = event->time.frames;
    // In a block of 64 frames, times 10, 5 and 90 become 10, 10 and 63.
    const std::uint32_t frame = time < static_cast<std::int64_t>(earliest_) ? earliest_
                                : time > static_cast<std::int64_t>(lastFrame_)
                                    ? lastFrame_
                                    : static_cast<std::uint32_t>(time);
    earliest_ = frame;
    message.frame = static_cast<std::int32_t>(frame);
    into[count++] = message;
  }
  return count;
}

}  // namespace quintarello::lv2
