#include <algorithm>

#include "engine/sound_engine.h"
#include "engine/voice_run.h"
#include "samples/sample.h"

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

void SoundEngine::mixVoices(render::VoiceRun* const* runs, const bool* silent, int from, int to, float* left,
                            float* right, std::int32_t frames) {
  // Groups of consecutive voices of one layout, so that mixing keeps the voice order.
  int i = from;
  while (i < to) {
    render::VoiceRun* group[kRenderGroupVoices];
    int size = 0;
    for (; i < to && size < kRenderGroupVoices; ++i) {
      render::VoiceRun& run = *runs[i];
      if (run.ended || silent[i]) continue;
      if (size > 0 && run.layout != group[0]->layout) break;
      run.left = scratch_[size][0];
      run.right = scratch_[size][1];
      group[size++] = &run;
    }
    if (size == 0) break;
    render::renderRuns(group, size, frames);
    render::mixGroup(group, size, left, right, frames);
  }
}

void SoundEngine::renderSegment(float** outputs, std::int32_t start, std::int32_t length) {
  // Key map, volume and bend range are read once: a host may change them from another thread,
  // and a segment then plays either the old values or the new ones, never a mixture.
  // bendRange x pitchBend in 64-bit floats: any bend range a host or file sets stays exact.
  const double bend = static_cast<double>(bendRange.load(std::memory_order_relaxed)) *
                      static_cast<double>(pitchBend) * kBendScale;
  const double segmentVolume = volume.load(std::memory_order_relaxed);

  render::VoiceRun* runs[kVoiceCount];
  Voice* owners[kVoiceCount];
  int count = 0;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    Voice& voice = voices[i];
    if (!voice.active && !voice.releasing) continue;
    render::VoiceRun& run = runs_[i];
    const Sample& sample = noteSample(voice.note);
    if (!run.holds(sample)) run.setSample(sample);
    run.setPitch(static_cast<double>(voice.note) + bend, sample.rootFrequency);
    run.gain = static_cast<double>(voice.velocity) * segmentVolume * static_cast<double>(expression) * kGainScale;
    run.decay = 1.0 - run.frequency * kDecaySlope;
    run.position = voice.position;
    run.level = voice.level;
    run.releasing = voice.releasing;
    run.ended = false;
    runs[count] = &run;
    owners[count] = &voice;
    ++count;
  }
  if (count == 0) return;

  for (std::int32_t chunk = 0; chunk < length; chunk += kRenderChunkFrames) {
    const std::int32_t frames = std::min(kRenderChunkFrames, length - chunk);
    float* left = outputs[0] + start + chunk;
    float* right = outputs[1] + start + chunk;
    // A voice that reads only past its sample's end adds +0.0 in its place in the voice order,
    // which turns a -0.0 sum into +0.0 and changes nothing else: so only the last of them
    // matters, and it is played as one addition of +0.0 in its place.
    bool silent[kVoiceCount];
    int lastSilent = -1;
    for (int j = 0; j < count; ++j) {
      render::VoiceRun& run = *runs[j];
      silent[j] = !run.ended && render::readsPastEnd(run);
      if (!silent[j]) continue;
      render::skipSilent(run, frames);
      lastSilent = j;
    }
    mixVoices(runs, silent, 0, lastSilent, left, right, frames);
    if (lastSilent >= 0) {
      render::addPositiveZero(left, frames);
      render::addPositiveZero(right, frames);
    }
    mixVoices(runs, silent, lastSilent + 1, count, left, right, frames);
  }

  for (int j = 0; j < count; ++j) {
    owners[j]->position = runs[j]->position;
    owners[j]->level = runs[j]->level;
    owners[j]->releasing = runs[j]->releasing;
  }
}

}  // namespace quintarello
