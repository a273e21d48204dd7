#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/sound_engine.h"
#include "engine/voice_advance.h"
#include "engine/voice_run.h"
#include "samples/sample.h"

namespace quintarello {

namespace {

bool sameBits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

}  // namespace

bool SoundEngine::unchangedSinceLastSegment() const {
  // A host may set the volume, the bend range or a program (the key map) from another thread
  // between blocks: any of that is a change.
  if (!sameBits(volume.load(std::memory_order_relaxed), rendered_.volume) ||
      !sameBits(expression, rendered_.expression) || pitchBend != rendered_.pitchBend ||
      bendRange.load(std::memory_order_relaxed) != rendered_.bendRange ||
      keyMap.changes() != rendered_.keyMapChanges) {
    return false;
  }
  // With the key map unchanged, the voices the last segment found sounding (those of frames
  // rendered ahead among them) still play the samples their runs took; those must not have
  // changed either. The segment left every run of one sample with the same facts of it, so a
  // sample checked for one voice is checked for the next voice that plays it too.
  const std::array<Voice, kVoiceCount>& rendered = aheadCount_ > 0 ? aheadStart_ : voices_;
  const Sample* checked = nullptr;
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    if (!rendered[i].active && !rendered[i].releasing) continue;
    const render::VoiceRun& run = runs_[i];
    if (run.sample == checked) continue;
    if (run.sample == nullptr || !run.holds(*run.sample) ||
        !(run.root == run.sample->rootFrequency)) {
      return false;
    }
    checked = run.sample;
  }
  return true;
}

std::int32_t SoundEngine::playAhead(float** outputs, std::int32_t sampleFrames) {
  if (aheadCount_ == 0) {
    // As far ahead as the instrument has been left alone, and no further: when a change comes,
    // the frames rendered for nothing are fewer than twice those it was left alone for.
    const std::int32_t length = std::min(kRenderAheadFrames, 2 * quietFrames_);
    if (length <= sampleFrames) return 0;
    renderAhead(length);
  }
  const std::int32_t served = std::min(sampleFrames, aheadCount_);
  std::copy_n(aheadLeft_ + aheadFirst_, served, outputs[0]);
  std::copy_n(aheadRight_ + aheadFirst_, served, outputs[1]);
  aheadFirst_ += served;
  aheadCount_ -= served;
  framesDone += served;
  return served;
}

void SoundEngine::renderAhead(std::int32_t length) {
  aheadStart_ = voices_;
  gainStepCount_ = 1;
  gainSteps_[0] = {length, volume.load(std::memory_order_relaxed), expression};
  float* ahead[2] = {aheadLeft_, aheadRight_};
  renderSegment(ahead, 0, length);
  aheadFirst_ = 0;
  aheadCount_ = length;
}

void SoundEngine::settleVoices() {
  if (aheadCount_ == 0) return;
  aheadCount_ = 0;
  voices_ = aheadStart_;
  // The runs still hold the increments and decays the frames were rendered with.
  render::VoiceMotion motion[kVoiceCount];
  Voice* owners[kVoiceCount];
  int count = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    Voice& voice = voices_[i];
    if (!voice.active && !voice.releasing) continue;
    motion[count] = {voice.position, voice.level, runs_[i].increment, runs_[i].decay,
                     voice.releasing};
    owners[count++] = &voice;
  }
  render::advance(motion, count, aheadFirst_);
  for (int j = 0; j < count; ++j) {
    owners[j]->position = motion[j].position;
    owners[j]->level = motion[j].level;
    owners[j]->releasing = motion[j].releasing;
  }
}

}  // namespace quintarello
