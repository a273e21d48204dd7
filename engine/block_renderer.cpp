#include <algorithm>
#include <cmath>

#include "engine/note_frequency.h"
#include "engine/sound_engine.h"

namespace quintarello {

void SoundEngine::processReplacing(float** outputs, std::int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  std::fill_n(outputs[0], sampleFrames, 0.0f);
  std::fill_n(outputs[1], sampleFrames, 0.0f);
  std::int32_t p = 0;
  std::int32_t r = sampleFrames;
  while (r > 0) {
    const bool hasEvent = nextEvent < eventCount;
    std::int32_t length = r;
    if (hasEvent) {
      const std::int64_t offset = std::int64_t{events[static_cast<std::size_t>(nextEvent)].deltaFrames} - framesDone;
      length = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, r));
    }
    if (length > 0) renderSegment(outputs, p, length);
    framesDone += length;
    p += length;
    if (hasEvent) {
      const vst::VstMidiEvent& event = events[static_cast<std::size_t>(nextEvent)];
      applyMidiMessage(static_cast<signed char>(event.midiData[0]), static_cast<signed char>(event.midiData[1]),
                       static_cast<signed char>(event.midiData[2]));
      ++nextEvent;
    }
    r -= length;
  }
}

void SoundEngine::renderSegment(float** outputs, std::int32_t start, std::int32_t length) {
  // bendRange x pitchBend in 64-bit floats: any bend range a host or file sets stays exact.
  const double bend = static_cast<double>(bendRange.load(std::memory_order_relaxed)) *
                      static_cast<double>(pitchBend) * kBendScale;
  const double segmentVolume = volume.load(std::memory_order_relaxed);
  for (Voice& voice : voices) {
    if (!voice.active && !voice.releasing) continue;
    const double frequency = noteToFrequency(static_cast<double>(voice.note) + bend);
    const double increment = frequency / noteRootFrequency(voice.note);
    const double gain =
        static_cast<double>(voice.velocity) * segmentVolume * static_cast<double>(expression) * kGainScale;
    const double decay = 1.0 - frequency * kDecaySlope;
    for (std::int32_t k = 0; k < length; ++k) {
      double frameGain = gain;
      if (voice.releasing) {
        voice.level *= decay;
        // A freed voice adds nothing for the rest of the segment.
        if (voice.level < kReleaseFloor) {
          voice.releasing = false;
          break;
        }
        frameGain = voice.level * gain;
      }
      const double n = std::floor(voice.position);
      const double t = voice.position - n;
      // Not finite, or both frames outside every sample: nothing to add. Inside these bounds
      // n + 1 still fits an unsigned 32-bit index, so no read wraps around to frame 0.
      if (n >= -1.0 && n < kFrameIndexLimit) {
        for (int c = 0; c < 2; ++c) {
          const double a = n < 0.0 ? 0.0 : noteFrame(voice.note, static_cast<std::uint32_t>(n), c);
          const double b = noteFrame(voice.note, static_cast<std::uint32_t>(n + 1.0), c);
          float& out = outputs[c][start + k];
          out = static_cast<float>(static_cast<double>(out) + (a + (b - a) * t) * frameGain);
        }
      }
      voice.position += increment;
    }
  }
}

}  // namespace quintarello
