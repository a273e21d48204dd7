#include "plugin/vst_event_reader.h"

#include <cstddef>
#include <cstring>

namespace quintarello {

namespace {

// What a null entry is read as: an event of no type, which is skipped like any other.
constexpr vst::VstEvent kNoEvent{};

}  // namespace

std::int32_t VstEventReader::read(MidiEvent* into, std::int32_t room) {
  if (list_ == nullptr) return 0;
  const std::int32_t length = list_->numEvents;
  // The list's array is declared with two entries but really holds numEvents: walk it through
  // a pointer, not the declared array.
  vst::VstEvent* const* entries = list_->events;
  // One pass of one shape for every entry: each is translated into the next place, and the
  // place is kept only for a MIDI event (selects, not skips). Locals, not the members, so that
  // the records written cannot make the compiler read them again.
  std::int32_t next = next_;
  std::int32_t taken = 0;
  for (; taken < room && next < length; ++next) {
    const vst::VstEvent* entry = entries[next];
    const vst::VstEvent* header = entry != nullptr ? entry : &kNoEvent;
    const bool isMidi = header->type == vst::kVstMidiType;
    // Only a MIDI event is read past its type (others have layouts of their own); any other
    // entry writes the empty event's values into the place it does not keep. Only the two
    // fields used are read, each copied out as the host wrote it.
    const auto* midi = reinterpret_cast<const unsigned char*>(isMidi ? header : &kNoEvent);
    MidiEvent& queued = into[taken];
    std::memcpy(&queued.frame, midi + offsetof(vst::VstMidiEvent, deltaFrames),
                sizeof queued.frame);
    std::memcpy(queued.bytes, midi + offsetof(vst::VstMidiEvent, midiData), sizeof queued.bytes);
    taken += isMidi ? 1 : 0;
  }
  next_ = next;
  return taken;
}

}  // namespace quintarello
