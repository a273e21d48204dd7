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
    case midi::kPitchBend:
      return false;
    case midi::kControlChange: {
      const int controller = data1 & 0x7F;
      return controller == midi::kChannelVolume || controller == midi::kExpression;
    }
    default:
      return true;
  }
}

HeardMessages SoundEngine::heardMessages() const {
  HeardMessages heard;
  for (const int kind : {midi::kNoteOff, midi::kNoteOn, midi::kPitchBend}) {
    for (std::uint64_t& word : heard.byKind[kind >> 4]) word = ~std::uint64_t{0};
  }
  std::uint64_t* const controllers = heard.byKind[midi::kControlChange >> 4];
  const auto hear = [controllers](int controller) {
    controllers[controller >> 6] |= std::uint64_t{1} << (controller & 63);
  };
  for (const int controller :
       {midi::kDataEntryMsb, midi::kChannelVolume, midi::kExpression, midi::kDataEntryLsb,
        midi::kRpnLsb, midi::kRpnMsb, midi::kAllSoundOff, midi::kAllNotesOff})
    hear(controller);
  if (playsExtended()) {
    hear(midi::kPan);
    hear(midi::kSustainPedal);
  }
  return heard;
}

bool SoundEngine::rendersThrough(std::int32_t status, std::int32_t data1,
                                 std::int32_t data2) const {
  if (changesOnlyGain(status, data1)) return true;
  // An extended set's voices hear more (the pedal, pan, choke groups): every other message
  // ends the segment.
  if (playsExtended()) return false;
  const int d1 = data1 & 0x7F;
  const int d2 = data2 & 0x7F;
  // Only what the voices hold and the bend can change the rendering. Inside a segment a voice
  // can only fall silent (a release ending), never start, so what is true of the voices at its
  // start is true at every later frame for the tests below, which look only at held voices,
  // whose number never changes there, or at voices that sound at all.
  const auto holds = [this](int note) {
    for (const Voice& voice : voices_) {
      if (voice.active && (note < 0 || voice.note == note)) return true;
    }
    return false;
  };
  switch (status & 0xF0) {
    case midi::kNoteOff:
      return !holds(d1);
    case midi::kNoteOn: {
      if (d2 == 0) return !holds(d1);
      // Dropped only when no voice is free, nor can become free by its release ending.
      for (const Voice& voice : voices_) {
        if (!voice.active) return false;
      }
      return true;
    }
    case midi::kControlChange:
      switch (d1) {
        case midi::kAllSoundOff:
        case midi::kAllNotesOff:
          return !holds(-1);
        // May complete a bend-range change: the registered-parameter state is the module's,
        // shared with other instruments, so what the message does cannot be told beforehand.
        case midi::kDataEntryMsb:
        case midi::kDataEntryLsb:
        case midi::kRpnLsb:
        case midi::kRpnMsb:
          return false;
        default:
          return true;
      }
    case midi::kPitchBend: {
      // The same bend as the segment's (a repeated value, or a bend range of 0), or no voice
      // sounding to bend.
      const double range = static_cast<double>(playingBendRange_);
      const int bend = d2 * 128 + d1 - kPitchBendCentre;
      if (range * static_cast<double>(bend) == range * static_cast<double>(pitchBend)) return true;
      for (const Voice& voice : voices_) {
        if (voice.active || voice.releasing) return false;
      }
      return true;
    }
    default:
      return true;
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
        case midi::kChannelVolume:
          setPlayingVolume(controllerGain(d2));
          break;
        case midi::kExpression:
          expression = controllerGain(d2);
          break;
        case midi::kAllSoundOff:
        case midi::kAllNotesOff:
          noteOff(-1);
          break;
        // Only an extended set hears pan and the sustain pedal.
        case midi::kPan:
          if (playsExtended()) controllerPan_ = (d2 - 64) * 100.0 / (d2 < 64 ? 64.0 : 63.0);
          break;
        case midi::kSustainPedal:
          if (playsExtended()) setPedal(d2 >= 64);
          break;
        default:
          break;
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
