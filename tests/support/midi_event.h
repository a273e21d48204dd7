#pragma once
// A VST MIDI event as hosts hand them to the instrument.

#include <cstdint>

#include "vst/aeffect.h"

namespace quintarello::test {

/// A MIDI event of up to three bytes at `deltaFrames` (frames into the next block).
inline vst::VstMidiEvent midiEvent(std::int32_t deltaFrames, int status, int data1, int data2) {
  vst::VstMidiEvent event{};
  event.type = vst::kVstMidiType;
  event.byteSize = sizeof(vst::VstMidiEvent);
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  return event;
}

}  // namespace quintarello::test
