/*
 * Gives notes to voices of the pool and takes them back, handing both over to the extended
 * handlers while an extended set plays, and finds a note's sample through the playing set's slots.
 */
#include "engine/sound_engine.h"
#include "samples/sample_library.h"

namespace quintarello {

void SoundEngine::noteOn(std::int32_t note, std::int32_t velocity) {
  if (playsExtended()) {
    noteOnExtended(note, velocity);
    return;
  }
  // The first free voice takes the note; with none free, the note is dropped.
  for (render::VoiceRun& voice : voices()) {
    if (voice.active || voice.releasing) continue;
    if (voice.extended.on) {
      // Last played by an extended set: nothing of it may reach this note.
      voice.extended = render::ExtendedVoice();
      // Forces setPitch to work out increment and decay afresh, even for an unchanged pitch and
      // root.
      voice.pitchKnown = false;
    }
    voice.active = true;
    voice.releasing = false;
    voice.note = note;
    voice.velocity = velocity;
    voice.position = 0.0;
    return;
  }
}

void SoundEngine::noteOff(std::int32_t note) {
  if (playsExtended()) {
    noteOffExtended(note);
    return;
  }
  // No early return: if note 60 was struck twice, one note off releases both voices.
  for (Voice& voice : voices()) {
    if (voice.active && voice.note == note) {
      voice.active = false;
      voice.releasing = true;
      voice.level = 1.0;
    } else if (note == -1) {
      // Note -1 stops held voices at once, without a release; those already releasing fade on.
      voice.active = false;
    }
  }
}

const Sample& SoundEngine::noteSample(std::int32_t note) const {
  return library_.samples[slotOfNote(*playing_, note)];
}

double SoundEngine::noteRootFrequency(std::int32_t note) const {
  return noteSample(note).rootFrequency;
}

std::int16_t SoundEngine::noteFrame(std::int32_t note, std::uint32_t index, int channel) const {
  return noteSample(note).getFrame(index, channel);
}

}  // namespace quintarello
