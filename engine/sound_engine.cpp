#include "engine/sound_engine.h"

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
  }
}

SoundEngine::~SoundEngine() = default;

void SoundEngine::reset() {
  clearEvents();
  for (Voice& voice : voices_) {
    voice.active = false;
    voice.releasing = false;
    voice.note = kInitialNote;
    voice.velocity = 0;
  }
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
