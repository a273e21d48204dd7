// The voices of an extended set: zones chosen by key and velocity, the pedal, one-shot zones,
// choke groups, stealing, and each segment's pan, release and pitch at the host rate.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/constants.h"
#include "engine/for_each_voice.h"
#include "engine/sound_engine.h"
#include "samples/sample_library.h"

namespace quintarello {

namespace {

bool sounds(const render::VoiceRun& run) {
  return run.active || run.releasing;
}

// The zone of the program that plays `note` at `velocity`: the last that holds both.
const PlayZone* zoneFor(const PlaySettings& settings, std::int32_t note, std::int32_t velocity) {
  for (std::int32_t i = settings.zoneCount - 1; i >= 0; --i) {
    const PlayZone& zone = settings.zones[i];
    if (zone.lowKey <= note && note <= zone.highKey && zone.extras.lowVelocity <= velocity &&
        velocity <= zone.extras.highVelocity) {
      return &zone;
    }
  }
  return nullptr;
}

void release(render::VoiceRun& run, std::uint64_t when) {
  run.active = false;
  run.releasing = true;
  run.level = 1.0;
  run.extended.sustained = false;
  run.extended.released = when;
}

}  // namespace

double SoundEngine::hostRate() const {
  const double rate = hostRate_.load(std::memory_order_relaxed);
  if (rate > 0.0 && std::isfinite(rate)) return rate;
  // A host that tells no rate is taken to run at the set's (else at the usual 44100).
  const double setRate = library_.extensions.rate;
  return setRate > 0.0 ? setRate : static_cast<double>(kDefaultSampleRate);
}

double SoundEngine::decayOver(double seconds) const {
  const double frames = seconds * hostRate();
  // Under one frame: the level is below the floor on the first frame of the release.
  if (!(frames >= 1.0)) return 0.0;
  return std::pow(kReleaseFloor, 1.0 / frames);
}

void SoundEngine::fadeOut(render::VoiceRun& run) {
  if (run.active) release(run, noteCount_);
  run.extended.fading = true;
  run.extended.sustained = false;
}

render::VoiceRun* SoundEngine::voiceForNote() {
  const int polyphony = library_.extensions.voices;
  render::VoiceRun* free = nullptr;
  render::VoiceRun* oldest = nullptr;
  render::VoiceRun* oldestReleased = nullptr;
  render::VoiceRun* oldestFading = nullptr;
  int busy = 0;
  for (int i = 0; i < poolSize_; ++i) {
    render::VoiceRun& run = poolVoice(i);
    if (!sounds(run)) {
      if (free == nullptr) free = &run;
      continue;
    }
    if (run.extended.fading) {
      if (oldestFading == nullptr || run.extended.released < oldestFading->extended.released)
        oldestFading = &run;
      continue;
    }
    ++busy;
    if (oldest == nullptr || run.extended.started < oldest->extended.started) oldest = &run;
    if (run.releasing &&
        (oldestReleased == nullptr || run.extended.released < oldestReleased->extended.released)) {
      oldestReleased = &run;
    }
  }
  render::VoiceRun* stolen = nullptr;
  if (busy >= polyphony) {
    stolen = oldestReleased != nullptr ? oldestReleased : oldest;
    if (stolen != nullptr) fadeOut(*stolen);
  }
  if (free != nullptr) return free;
  // Every voice sounds, the fading ones too: the one fading longest gives way at once, else
  // (a pool without room to fade) the one just stolen.
  return oldestFading != nullptr ? oldestFading : stolen;
}

void SoundEngine::noteOnExtended(std::int32_t note, std::int32_t velocity) {
  const PlaySettings& settings = *playing_;
  const PlayZone* zone = zoneFor(settings, note, velocity);
  if (zone == nullptr) return;
  ++noteCount_;
  // A key the pedal holds is struck again: its held notes give way to the new one.
  for (int i = 0; i < poolSize_; ++i) {
    render::VoiceRun& run = poolVoice(i);
    if (run.active && run.extended.sustained && run.note == note) release(run, noteCount_);
  }
  if (zone->extras.group > 0) {
    for (int i = 0; i < poolSize_; ++i) {
      render::VoiceRun& run = poolVoice(i);
      if (sounds(run) && run.extended.offBy == zone->extras.group) fadeOut(run);
    }
  }
  render::VoiceRun* voice = voiceForNote();
  if (voice == nullptr) return;

  const SampleLibrary& library = library_;
  const auto slot = static_cast<std::size_t>(zone->slot) < library.samples.size()
                        ? static_cast<std::size_t>(zone->slot)
                        : 0;
  const Sample& sample = library.samples[slot];
  const ZoneExtras& extras = zone->extras;
  const SetExtensions& set = library.extensions;

  voice->active = true;
  voice->releasing = false;
  voice->note = note;
  voice->velocity = velocity;
  voice->position = 0.0;
  voice->pitchKnown = false;
  voice->panFor = std::numeric_limits<double>::quiet_NaN();

  render::ExtendedVoice& ext = voice->extended;
  ext = render::ExtendedVoice();
  ext.on = true;
  ext.slot = static_cast<std::int32_t>(slot);
  const double curve = set.velocityGain[static_cast<std::size_t>(velocity & 0x7F)] * 127.0;
  // The linear curve at 0 dB is the plain gain, to the bit.
  ext.weight = set.curve == VelocityCurve::kLinear ? static_cast<double>(velocity) : curve;
  if (extras.gainDb != 0.0) ext.weight *= std::pow(10.0, extras.gainDb / 20.0);
  ext.pan = sample.extras.pan + extras.pan;
  const double seconds =
      extras.releaseSeconds >= 0.0 ? extras.releaseSeconds : sample.extras.releaseSeconds;
  ext.releaseDecay = seconds >= 0.0 ? decayOver(seconds) : -1.0;
  const LoopMode loop = extras.hasLoop ? extras.loop : sample.extras.loop;
  // The sample's loop was checked against its frames when it was read.
  if (loop != LoopMode::kNone && sample.extras.loopStart < sample.extras.loopEnd) {
    ext.loop = loop;
    ext.loopStart = static_cast<double>(sample.extras.loopStart);
    ext.loopEnd = static_cast<double>(sample.extras.loopEnd);
  }
  ext.oneShot = extras.oneShot;
  ext.group = extras.group;
  ext.offBy = extras.offBy;
  ext.started = noteCount_;
}

void SoundEngine::noteOffExtended(std::int32_t note) {
  for (int i = 0; i < poolSize_; ++i) {
    render::VoiceRun& run = poolVoice(i);
    if (note == -1) {
      // All notes off, all sound off: held voices stop at once, as in a plain set.
      if (run.active) {
        run.active = false;
        run.extended.sustained = false;
      }
      continue;
    }
    if (!run.active || run.note != note || run.extended.oneShot || run.extended.sustained) continue;
    if (pedalDown_) {
      run.extended.sustained = true;
    } else {
      release(run, noteCount_);
    }
  }
}

void SoundEngine::setPedal(bool down) {
  pedalDown_ = down;
  if (down) return;
  for (int i = 0; i < poolSize_; ++i) {
    render::VoiceRun& run = poolVoice(i);
    if (run.active && run.extended.sustained) release(run, noteCount_);
  }
}

void SoundEngine::letGoOfEndedVoices() {
  const SampleLibrary& library = library_;
  for (int i = 0; i < poolSize_; ++i) {
    render::VoiceRun& run = poolVoice(i);
    if (!run.extended.on || !sounds(run)) continue;
    const render::ExtendedVoice& ext = run.extended;
    const bool looping =
        ext.loop == LoopMode::kContinuous || (ext.loop == LoopMode::kUntilRelease && run.active);
    if (looping) continue;
    const auto slot = static_cast<std::size_t>(ext.slot) < library.samples.size()
                          ? static_cast<std::size_t>(ext.slot)
                          : 0;
    const double frames = static_cast<double>(library.samples[slot].frameCount());
    if (std::isnan(run.position) || run.position >= frames) {
      run.active = false;
      run.releasing = false;
    }
  }
}

void SoundEngine::prepareExtended(render::VoiceRun& run, double bend, double firstVolume,
                                  double firstExpression) {
  const SampleLibrary& library = library_;
  const render::ExtendedVoice& ext = run.extended;
  const auto slot = static_cast<std::size_t>(ext.slot) < library.samples.size()
                        ? static_cast<std::size_t>(ext.slot)
                        : 0;
  const Sample& sample = library.samples[slot];
  run.setSample(sample);
  // At another host rate than the set's, the ratio of the two rates enters the step.
  const double setRate = library.extensions.rate;
  const double root =
      setRate > 0.0 ? sample.rootFrequency * (hostRate() / setRate) : sample.rootFrequency;
  run.setPitch(static_cast<double>(run.note) + bend, root);
  if (ext.fading) {
    run.decay = decayOver(kFadeSeconds);
  } else if (ext.releaseDecay >= 0.0) {
    run.decay = ext.releaseDecay;
  } else {
    run.decay = 1.0 - run.frequency * kDecaySlope;
  }
  run.looping =
      ext.loop == LoopMode::kContinuous || (ext.loop == LoopMode::kUntilRelease && run.active);
  if (run.looping) {
    // Direct reads stop before the loop's end, with room for the step after the last of them
    // and a frame to spare: the tested path reads across the loop's end and moves back.
    run.directReach = std::min(run.directReach, ext.loopEnd - 2.0 - run.increment);
  }
  run.weight = ext.weight;
  run.gain = render::gainOf(run.weight, firstVolume, firstExpression);

  // The side gains follow the pan, which changes seldom: worked out again only when it did.
  const double pan = std::clamp(ext.pan + controllerPan_, -100.0, 100.0);
  const bool stereo = render::isStereo(run.layout);
  if (run.panFor == pan && run.panStereo == stereo) return;
  run.panFor = pan;
  run.panStereo = stereo;
  const double angle = (pan + 100.0) / 200.0 * (std::numbers::pi / 2.0);
  if (stereo) {
    run.leftGain = std::min(1.0, std::numbers::sqrt2 * std::cos(angle));
    run.rightGain = std::min(1.0, std::numbers::sqrt2 * std::sin(angle));
    run.panned = !(run.leftGain == 1.0 && run.rightGain == 1.0);
  } else {
    run.leftGain = std::cos(angle);
    run.rightGain = std::sin(angle);
    run.panned = true;
  }
}

}  // namespace quintarello
