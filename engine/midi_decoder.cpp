#include "engine/registered_parameters.h"
#include "engine/sound_engine.h"

namespace quintarello {

namespace {

float controllerGain(int value) {
  return static_cast<float>(static_cast<double>(value) * kControllerScale);
}

}  // namespace

// Beside the decoder, since it must answer for exactly the messages the decoder acts on.
bool SoundEngine::changesOnlyGain(std::int32_t status, std::int32_t data1) {
  switch (status & 0xF0) {
    case midi::kNoteOff:
    case midi::kNoteOn:
    case midi::kPitchBend: return false;
    case midi::kControlChange: {
      const int controller = data1 & 0x7F;
      return controller == midi::kChannelVolume || controller == midi::kExpression;
    }
    default: return true;
  }
}

void SoundEngine::applyMidiMessage(std::int32_t status, std::int32_t data1, std::int32_t data2) {
  const int kind = status & 0xF0;
  const int d1 = data1 & 0x7F;
  const int d2 = data2 & 0x7F;
  switch (kind) {
    case midi::kNoteOff:
      noteOff(d1);
      break;
    case midi::kNoteOn:
      if (d2 == 0) {
        noteOff(d1);
      } else {
        noteOn(d1, d2);
      }
      break;
    case midi::kControlChange:
      switch (d1) {
        case midi::kChannelVolume: setPlayingVolume(controllerGain(d2)); break;
        case midi::kExpression: expression = controllerGain(d2); break;
        case midi::kAllSoundOff:
        case midi::kAllNotesOff: noteOff(-1); break;
        default: break;
      }
      if (const std::int32_t range = applyRegisteredParameterController(d1, d2); range >= 0) {
        setPlayingBendRange(range);
      }
      break;
    case midi::kPitchBend:
      pitchBend = d2 * 128 + d1 - kPitchBendCentre;
      break;
    default:
      break;
  }
}

}  // namespace quintarello
