#include "reference_renderer.h"

#include <algorithm>
#include <cmath>

#include "base/note_frequency.h"

namespace quintarello::test {

namespace {

void renderSegment(SoundEngine& engine, float** outputs, std::int32_t start, std::int32_t length) {
  const double bend = static_cast<double>(engine.playingBendRange()) *
                      static_cast<double>(engine.pitchBend) * kBendScale;
  const double volume = engine.playingVolume();
  for (Voice& voice : engine.voices()) {
    if (!voice.active && !voice.releasing) continue;
    const double frequency = noteToFrequency(static_cast<double>(voice.note) + bend);
    const double increment = frequency / engine.noteRootFrequency(voice.note);
    const double gain = static_cast<double>(voice.velocity) * volume *
                        static_cast<double>(engine.expression) * kGainScale;
    const double decay = 1.0 - frequency * kDecaySlope;
    for (std::int32_t k = 0; k < length; ++k) {
      double frameGain = gain;
      if (voice.releasing) {
        voice.level *= decay;
        if (voice.level < kReleaseFloor) {
          voice.releasing = false;
          break;  // the rest of the segment adds 0, which changes no output value
        }
        frameGain = voice.level * gain;
      }
      const double n = std::floor(voice.position);
      const double t = voice.position - n;
      // Not finite, or both frames before the start or at 2^32 - 1 and beyond (past the end of
      // every sample): nothing to add. Within these bounds n + 1 fits an unsigned 32-bit index.
      if (n >= -1.0 && n < kFrameIndexLimit) {
        for (int c = 0; c < 2; ++c) {
          const double a =
              n < 0.0 ? 0.0 : engine.noteFrame(voice.note, static_cast<std::uint32_t>(n), c);
          const double b = engine.noteFrame(voice.note, static_cast<std::uint32_t>(n + 1.0), c);
          float& out = outputs[c][start + k];
          out = static_cast<float>(static_cast<double>(out) + (a + (b - a) * t) * frameGain);
        }
      }
      voice.position += increment;
    }
  }
}

void renderBlock(SoundEngine& engine, float** outputs, std::int32_t sampleFrames) {
  std::fill_n(outputs[0], sampleFrames, 0.0f);
  std::fill_n(outputs[1], sampleFrames, 0.0f);
  std::int32_t p = 0;
  std::int32_t r = sampleFrames;
  while (r > 0) {
    const MidiEvent* event = engine.nextQueuedEvent();
    std::int32_t length = r;
    if (event != nullptr) {
      const std::int64_t offset = std::int64_t{event->frame} - engine.framesDone;
      length = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, r));
    }
    // As the engine does at every segment: the newest snapshot the host published.
    engine.takeSettings();
    if (length > 0) renderSegment(engine, outputs, p, length);
    engine.framesDone += length;
    p += length;
    if (event != nullptr) {
      const MidiEvent applied = *event;
      engine.popEvent();
      engine.applyMidiMessage(applied.bytes[0], applied.bytes[1], applied.bytes[2]);
    }
    r -= length;
  }
}

}  // namespace

void referenceProcessReplacing(SoundEngine& engine, float** outputs, std::int32_t sampleFrames) {
  if (sampleFrames > 0) renderBlock(engine, outputs, sampleFrames);
}

}  // namespace quintarello::test
