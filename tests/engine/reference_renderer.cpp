#include "reference_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/note_frequency.h"

namespace quintarello::test {

namespace {

bool loopsNow(const render::VoiceRun& voice) {
  const render::ExtendedVoice& ext = voice.extended;
  return ext.loop == LoopMode::kContinuous || (ext.loop == LoopMode::kUntilRelease && voice.active);
}

const Sample& sampleOf(SoundEngine& engine, const render::VoiceRun& voice) {
  return engine.library().samples[static_cast<std::size_t>(voice.extended.slot)];
}

// An extended voice's side gains: true when they are not 1 on both sides.
bool sideGains(SoundEngine& engine, const render::VoiceRun& voice, double sides[2]) {
  const double pan = std::clamp(voice.extended.pan + engine.controllerPan(), -100.0, 100.0);
  const double angle = (pan + 100.0) / 200.0 * (std::numbers::pi / 2.0);
  sides[0] = std::cos(angle);
  sides[1] = std::sin(angle);
  if (sampleOf(engine, voice).channels == 1) return true;
  sides[0] = std::min(1.0, std::numbers::sqrt2 * sides[0]);
  sides[1] = std::min(1.0, std::numbers::sqrt2 * sides[1]);
  return !(sides[0] == 1.0 && sides[1] == 1.0);
}

// Where a segment's voices go: into the output one voice after another, rounded to float after
// each; or, when any extended voice is panned, into sums of doubles rounded once at the end.
struct Sink {
  float** outputs;
  std::int32_t start;
  std::vector<double>* sums;  // two channels, or null
  void add(int c, std::int32_t k, double value) const {
    if (sums != nullptr) {
      sums[c][static_cast<std::size_t>(k)] += value;
      return;
    }
    float& out = outputs[c][start + k];
    out = static_cast<float>(static_cast<double>(out) + value);
  }
};

// A voice of an extended set, as docs/set-format.md tells it: the sample its zone gave it at its
// note on, looping between its loop points, its release time (or a fade) for its decay, the
// set's rate against the host's in its step, and its pan's side gains on each frame's value.
void renderExtendedVoice(SoundEngine& engine, render::VoiceRun& voice, const Sink& sink,
                         std::int32_t length, double bend) {
  const render::ExtendedVoice& ext = voice.extended;
  const SampleLibrary& library = engine.library();
  const Sample& sample = sampleOf(engine, voice);
  const bool looping = loopsNow(voice);
  const double frequency = noteToFrequency(static_cast<double>(voice.note) + bend);
  const double setRate = library.extensions.rate;
  const double root =
      setRate > 0.0 ? sample.rootFrequency * (engine.hostRate() / setRate) : sample.rootFrequency;
  const double increment = frequency / root;
  const double gain = ext.weight * static_cast<double>(engine.playingVolume()) *
                      static_cast<double>(engine.expression) * kGainScale;
  double decay = 1.0 - frequency * kDecaySlope;
  if (ext.fading) {
    const double fadeFrames = kFadeSeconds * engine.hostRate();
    decay = fadeFrames >= 1.0 ? std::pow(kReleaseFloor, 1.0 / fadeFrames) : 0.0;
  } else if (ext.releaseDecay >= 0.0) {
    decay = ext.releaseDecay;
  }
  const bool stereo = sample.channels != 1;
  double sides[2];
  const bool panned = sideGains(engine, voice, sides);
  for (std::int32_t k = 0; k < length; ++k) {
    double frameGain = gain;
    if (voice.releasing) {
      voice.level *= decay;
      if (voice.level < kReleaseFloor) {
        voice.releasing = false;
        return;
      }
      frameGain = voice.level * gain;
    }
    const double n = std::floor(voice.position);
    const double t = voice.position - n;
    if (n >= -1.0 && n < kFrameIndexLimit) {
      double next = n + 1.0;
      if (looping && next >= ext.loopEnd) next -= ext.loopEnd - ext.loopStart;
      for (int c = 0; c < 2; ++c) {
        // A mono sample's one channel goes to both sides.
        const int channel = stereo ? c : 0;
        const double a = n < 0.0 ? 0.0 : sample.getFrame(static_cast<std::uint32_t>(n), channel);
        const double b = sample.getFrame(static_cast<std::uint32_t>(next), channel);
        double value = (a + (b - a) * t) * frameGain;
        if (panned) value *= sides[c];
        sink.add(c, k, value);
      }
    }
    voice.position += increment;
    if (looping && voice.position >= ext.loopEnd) {
      const double loop = ext.loopEnd - ext.loopStart;
      voice.position -= loop;
      if (voice.position >= ext.loopEnd)
        voice.position = ext.loopStart + std::fmod(voice.position - ext.loopStart, loop);
    }
  }
}

void renderSegment(SoundEngine& engine, float** outputs, std::int32_t start, std::int32_t length) {
  const double bend = static_cast<double>(engine.playingBendRange()) *
                      static_cast<double>(engine.pitchBend) * kBendScale;
  const double volume = engine.playingVolume();
  // An extended set's voices are summed in doubles and rounded once.
  const bool gained = engine.playsExtended();
  std::vector<double> sums[2];
  if (gained) {
    sums[0].assign(static_cast<std::size_t>(length), 0.0);
    sums[1].assign(static_cast<std::size_t>(length), 0.0);
  }
  const Sink sink{outputs, start, gained ? sums : nullptr};
  for (int i = 0; i < engine.poolCapacity(); ++i) {
    render::VoiceRun& voice = engine.poolVoice(i);
    if (!voice.extended.on || (!voice.active && !voice.releasing)) continue;
    renderExtendedVoice(engine, voice, sink, length, bend);
  }
  for (render::VoiceRun& voice : engine.voices()) {
    if (voice.extended.on || (!voice.active && !voice.releasing)) continue;
    const double frequency = noteToFrequency(static_cast<double>(voice.note) + bend);
    const double increment = frequency / engine.noteRootFrequency(voice.note);
    const double gain = static_cast<double>(voice.velocity) * volume *
                        static_cast<double>(engine.expression) * kGainScale;
    const double decay = 1.0 - frequency * kDecaySlope;
    const double frameCount = static_cast<double>(engine.noteSample(voice.note).frameCount());
    // Once the release ends the voice is free: the rest of the segment it adds its frames
    // times 0, signed zeros (an extended set's voices add nothing more).
    bool freed = false;
    for (std::int32_t k = 0; k < length; ++k) {
      double frameGain = freed ? 0.0 : gain;
      if (voice.releasing) {
        voice.level *= decay;
        if (voice.level < kReleaseFloor) {
          voice.releasing = false;
          if (gained) break;
          freed = true;
          frameGain = 0.0;
        } else {
          frameGain = voice.level * gain;
        }
      }
      const double n = std::floor(voice.position);
      const double t = voice.position - n;
      if (n >= -1.0 && n < frameCount) {
        for (int c = 0; c < 2; ++c) {
          const double a =
              n < 0.0 ? 0.0 : engine.noteFrame(voice.note, static_cast<std::uint32_t>(n), c);
          const double b = engine.noteFrame(voice.note, static_cast<std::uint32_t>(n + 1.0), c);
          sink.add(c, k, (a + (b - a) * t) * frameGain);
        }
      } else if (!gained && n >= frameCount && !std::isnan(0.0 * frameGain)) {
        // Past its end a plain set's voice reads zeros: 0 x its frame gain, which turns a -0.0
        // left by the voices before it into +0.0 at a gain of +0.0 or above. A gain that is not
        // a number or infinite, and a position that is not a number, add nothing.
        for (int c = 0; c < 2; ++c) sink.add(c, k, 0.0 * frameGain);
      }
      voice.position += increment;
    }
  }
  if (!gained) return;
  for (std::int32_t k = 0; k < length; ++k) {
    outputs[0][start + k] = static_cast<float>(sums[0][static_cast<std::size_t>(k)]);
    outputs[1][start + k] = static_cast<float>(sums[1][static_cast<std::size_t>(k)]);
  }
}

// At a block's start an extended set lets go of its voices past their sample's end.
void letGoOfEndedVoices(SoundEngine& engine) {
  if (!engine.playsExtended()) return;
  for (int i = 0; i < engine.poolCapacity(); ++i) {
    render::VoiceRun& voice = engine.poolVoice(i);
    if (!voice.extended.on || (!voice.active && !voice.releasing)) continue;
    const double frames = static_cast<double>(sampleOf(engine, voice).frameCount());
    if (!loopsNow(voice) && (std::isnan(voice.position) || voice.position >= frames)) {
      voice.active = false;
      voice.releasing = false;
    }
  }
}

void renderBlock(SoundEngine& engine, float** outputs, std::int32_t sampleFrames) {
  letGoOfEndedVoices(engine);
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
