#include "engine/sound_engine.h"

#include <algorithm>

namespace quintarello {

SoundEngine::SoundEngine(const SampleLibrary& library, render::KernelChoice kernels)
    : library_(library),
      settings_(PlaySettings{}),
      playing_(&settings_.take()),
      takenVolumeWrite_(playing_->volume.number),
      takenBendRangeWrite_(playing_->bendRange.number),
      kernels_(render::kernelsFor(kernels)) {
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    voices_[i].left = scratch_[i][0];
    voices_[i].right = scratch_[i][1];
    pool_[i] = &voices_[i];
  }
}

void SoundEngine::reserveVoices() {
  if (more_ != nullptr) return;
  // Default-initialised: the scratch pairs (1 MiB) are written by a voice before they are read,
  // so they take no pages until voices play (value-initialising zeroed them all).
  more_ = std::make_unique_for_overwrite<MoreVoices>();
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
  settings.volume.write(kInitialVolume);
  settings.bendRange.write(kInitialBendRange);
  publish(settings);
  takeSettings();
}

void SoundEngine::publish(const PlaySettings& settings) {
  const PlaySettings& before = published();
  const bool volumeWritten = settings.volume.number != before.volume.number;
  const bool bendRangeWritten = settings.bendRange.number != before.bendRange.number;
  settings_.publish(settings);
  if (volumeWritten) volume.store(settings.volume.value, std::memory_order_relaxed);
  if (bendRangeWritten) bendRange.store(settings.bendRange.value, std::memory_order_relaxed);
}

void SoundEngine::setVolume(float value) {
  PlaySettings settings = published();
  settings.volume.write(value);
  publish(settings);
}

void SoundEngine::setBendRange(std::int32_t value) {
  PlaySettings settings = published();
  settings.bendRange.write(value);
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
  const SetExtensions& extensions = library_.extensions;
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
  // Only what the host wrote since the audio last took a write of it: MIDI's later writes of
  // the other value (and of this one, before the host's) stand.
  if (playing_->volume.number != takenVolumeWrite_) {
    takenVolumeWrite_ = playing_->volume.number;
    setPlayingVolume(playing_->volume.value);
  }
  if (playing_->bendRange.number != takenBendRangeWrite_) {
    takenBendRangeWrite_ = playing_->bendRange.number;
    setPlayingBendRange(playing_->bendRange.value);
  }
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
