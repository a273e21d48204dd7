#include "engine/sound_engine.h"

#include <algorithm>

namespace quintarello {

namespace {

PlaySettings startSettings(const SampleLibrary& library) {
  PlaySettings settings;
  settings.samples = &library;
  return settings;
}

}  // namespace

SoundEngine::SoundEngine(const SampleLibrary& library, render::KernelChoice kernels)
    : settings_(startSettings(library)),
      playing_(&settings_.take()),
      kernels_(render::kernelsFor(kernels)) {
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    voices_[i].left = scratch_[i][0];
    voices_[i].right = scratch_[i][1];
    pool_[i] = &voices_[i];
  }
}

void SoundEngine::reserveVoices() {
  if (more_ != nullptr) return;
  more_ = std::make_unique<MoreVoices>();
  for (std::size_t i = 0; i < more_->voices.size(); ++i) {
    more_->voices[i].left = more_->scratch[i][0];
    more_->voices[i].right = more_->scratch[i][1];
    pool_[kVoiceCount + i] = &more_->voices[i];
  }
}

SoundEngine::~SoundEngine() = default;

void SoundEngine::reset() {
  clearEvents();
  for (int i = 0; i < poolCapacity(); ++i) {
    render::VoiceRun* voice = pool_[static_cast<std::size_t>(i)];
    voice->active = false;
    voice->releasing = false;
    voice->note = kInitialNote;
    voice->velocity = 0;
    voice->extended = render::ExtendedVoice();
  }
  controllerPan_ = 0.0;
  pedalDown_ = false;
  pitchBend = 0;
  expression = kInitialExpression;
  PlaySettings settings = published();
  settings.volume = kInitialVolume;
  settings.bendRange = kInitialBendRange;
  publish(settings);
  takeSettings();
}

void SoundEngine::publish(const PlaySettings& settings) {
  settings_.publish(settings);
  volume.store(settings.volume, std::memory_order_relaxed);
  bendRange.store(settings.bendRange, std::memory_order_relaxed);
}

void SoundEngine::setVolume(float value) {
  PlaySettings settings = published();
  settings.volume = value;
  publish(settings);
}

void SoundEngine::setBendRange(std::int32_t value) {
  PlaySettings settings = published();
  settings.bendRange = value;
  publish(settings);
}

void SoundEngine::setKeySlot(int note, std::int32_t slot) {
  PlaySettings settings = published();
  settings.keyMap.set(note, slot);
  publish(settings);
}

void SoundEngine::takeSettings() {
  if (!settings_.hasNewer()) return;
  playing_ = &settings_.take();
  const SetExtensions& extensions = playing_->samples->extensions;
  // The pool never shrinks below a voice that sounds: voices past a smaller size would stop
  // being rendered, so they are let go only once the pool has had them.
  const int wanted =
      extensions.enabled ? std::min(extensions.voices + kFadeVoices, poolCapacity()) : kVoiceCount;
  int size = wanted;
  for (int i = wanted; i < poolSize_; ++i) {
    if (pool_[static_cast<std::size_t>(i)]->active || pool_[static_cast<std::size_t>(i)]->releasing)
      size = i + 1;
  }
  poolSize_ = size;
  playingVolume_ = playing_->volume;
  playingBendRange_ = playing_->bendRange;
}

void SoundEngine::setPlayingVolume(float value) {
  playingVolume_ = value;
  volume.store(value, std::memory_order_relaxed);
}

void SoundEngine::setPlayingBendRange(std::int32_t value) {
  playingBendRange_ = value;
  bendRange.store(value, std::memory_order_relaxed);
}

}  // namespace quintarello
