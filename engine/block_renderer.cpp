#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/constants.h"
#include "base/note_frequency.h"
#include "engine/for_each_voice.h"
#include "engine/kernels.h"
#include "engine/sound_engine.h"
#include "engine/voice_run.h"
#include "samples/sample.h"
#include "samples/sample_library.h"

namespace quintarello {

void SoundEngine::processReplacing(float** outputs, std::int32_t sampleFrames) {
  if (sampleFrames > 0) renderBlock(outputs, sampleFrames);
}

void SoundEngine::renderBlock(float** outputs, std::int32_t sampleFrames) {
  if (playsExtended()) letGoOfEndedVoices();
  renderSpans(outputs, 0, sampleFrames);
}

void SoundEngine::renderSpans(float** outputs, std::int32_t from, std::int32_t sampleFrames) {
  // Every frame belongs to exactly one segment, which writes it. Each event takes effect on
  // its frame: a segment ends at an event that changes more than volume and expression, and
  // the others (those that change nothing at all, too) it renders through, piece by piece:
  // they act at once, and the segment keeps the volume and expression each piece had.
  const auto apply = [this](const MidiEvent& event) {
    popEvent();
    applyMidiMessage(event.bytes[0], event.bytes[1], event.bytes[2]);
  };
  std::int32_t p = from;
  std::int32_t r = sampleFrames - from;
  while (r > 0) {
    const std::int32_t start = p;
    // A snapshot the host published since the last segment plays from here on, whole.
    takeSettings();
    gainStepCount_ = 0;
    throughEventCount_ = 0;
    const MidiEvent* due = nullptr;
    for (;;) {
      const MidiEvent* next = nextQueuedEvent();
      const bool hasEvent = next != nullptr;
      std::int32_t length = r;
      if (hasEvent) {
        const std::int64_t offset = std::int64_t{next->frame} - framesDone;
        length = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, r));
      }
      if (length > 0) {
        // A piece with the volume and expression of the one before it (an event between them
        // changed nothing the segment plays) lengthens that one: the gain stays one value.
        const float pieceVolume = playingVolume_;
        GainStep* last = gainStepCount_ > 0
                             ? &gainSteps_[static_cast<std::size_t>(gainStepCount_ - 1)]
                             : nullptr;
        if (last != nullptr &&
            std::bit_cast<std::uint32_t>(last->volume) ==
                std::bit_cast<std::uint32_t>(pieceVolume) &&
            std::bit_cast<std::uint32_t>(last->expression) ==
                std::bit_cast<std::uint32_t>(expression)) {
          last->end = p + length - start;
        } else {
          gainSteps_[static_cast<std::size_t>(gainStepCount_++)] = {p + length - start, pieceVolume,
                                                                    expression};
        }
      }
      framesDone += length;
      p += length;
      r -= length;
      if (!hasEvent) break;
      if (r == 0 || gainStepCount_ == kSpanGainSteps || throughEventCount_ == kSpanGainSteps ||
          !rendersThrough(next->bytes[0], next->bytes[1], next->bytes[2])) {
        due = next;
        break;
      }
      const std::int32_t at = p - start;
      if (throughEventCount_ == 0 ||
          throughEvents_[static_cast<std::size_t>(throughEventCount_ - 1)] != at) {
        throughEvents_[static_cast<std::size_t>(throughEventCount_++)] = at;
      }
      apply(*next);
    }
    if (p > start) renderSegment(outputs, start, p - start);
    if (due != nullptr) apply(*due);
  }
}

void SoundEngine::renderSegment(float** outputs, std::int32_t start, std::int32_t length) {
  // The key map, volume and bend range come from the snapshot taken at the start
  // of the span (or from MIDI messages of the block since), which the host's thread never
  // writes: a program selected meanwhile plays from the next segment on, all of it at once.
  // bendRange x pitchBend in 64-bit floats: any bend range a host or file sets stays exact.
  const std::int32_t range = playingBendRange_;
  const double bend = static_cast<double>(range) * static_cast<double>(pitchBend) * kBendScale;
  const bool steady = gainStepCount_ == 1;
  const double firstVolume = gainSteps_[0].volume;
  const double firstExpression = gainSteps_[0].expression;
  const render::GainSchedule* const schedule = steady ? nullptr : &gainSchedule_;

  render::VoiceRun* runs[kPoolVoices];
  int count = 0;
  // The voices whose pitch changed, whose frequencies are worked out together below.
  render::VoiceRun* repitched[kPoolVoices];
  double pitches[kPoolVoices];
  double roots[kPoolVoices];
  int repitchedCount = 0;
  const PlaySettings& playing = *playing_;
  const render::VoiceRun* previous = nullptr;
  std::uint32_t previousSlot = 0;
  // An extended set's voices are mixed with their side gains, summed in doubles.
  const bool gained = library_.extensions.enabled;
  for (int i = 0; i < poolSize_; ++i) {
    render::VoiceRun& run = *pool_[static_cast<std::size_t>(i)];
    if (!run.active && !run.releasing) continue;
    run.schedule = schedule;
    run.ended = false;
    run.signedZeros = !gained;
    run.freeUntil = 0;
    runs[count++] = &run;
    if (run.extended.on) {
      // An extended voice plays the sample its zone gave it at its note on.
      prepareExtended(run, bend, firstVolume, firstExpression);
      previous = nullptr;
      continue;
    }
    run.panned = false;
    run.panFor = std::numeric_limits<double>::quiet_NaN();
    run.looping = false;
    const std::uint32_t slot = slotOfNote(playing, run.note);
    const Sample& sample = library_.samples[slot];
    // Voices of one slot of the snapshot (a chord within one key zone) take its sample's facts
    // once a segment: nothing changes a sample while a segment renders.
    if (previous != nullptr && slot == previousSlot) {
      run.takeSampleOf(*previous);
    } else {
      run.setSample(sample);
    }
    previous = &run;
    previousSlot = slot;
    const double pitch = static_cast<double>(run.note) + bend;
    if (run.needsFrequency(pitch)) {
      repitched[repitchedCount] = &run;
      pitches[repitchedCount] = pitch;
      roots[repitchedCount++] = sample.rootFrequency;
    } else {
      run.setPitch(pitch, sample.rootFrequency);
    }
    run.weight = static_cast<double>(run.velocity);
    run.gain = render::gainOf(run.weight, firstVolume, firstExpression);
  }
  if (repitchedCount > 0) {
    double frequencies[kPoolVoices];
    notesToFrequencies(pitches, frequencies, repitchedCount, kernels_.powersOfTwo);
    for (int j = 0; j < repitchedCount; ++j)
      repitched[j]->takeFrequency(pitches[j], roots[j], frequencies[j]);
  }
  if (count == 0) {
    std::fill_n(outputs[0] + start, length, 0.0f);
    std::fill_n(outputs[1] + start, length, 0.0f);
    return;
  }

  constexpr int kLayouts = static_cast<int>(render::FrameLayout::kStereo8) + 1;
  for (std::int32_t chunk = 0; chunk < length; chunk += kRenderChunkFrames) {
    const std::int32_t frames = std::min(kRenderChunkFrames, length - chunk);
    if (!steady) spreadGainSteps(chunk, frames);
    // One pass sorts the runs: those that read directly all through the chunk go side by side
    // in groups of one layout (in voice order within each layout; the order of the groups does
    // not matter, since the mixing pass adds the voices up in voice order); those near an edge
    // of their sample, and all of a chunk too short for a group to pay, render alone; those
    // that read only past their sample's end add nothing, and only move on.
    render::VoiceRun* byLayout[kLayouts][kPoolVoices];
    int sizes[kLayouts] = {};
    render::VoiceRun* alone[kPoolVoices];
    int aloneCount = 0;
    render::VoiceRun* silent[kPoolVoices];
    int silentCount = 0;
    // A plain set's runs that add signed zeros: past their end at a gain that changes in the
    // chunk or with a release that may end in it, and those whose release ended before it.
    render::VoiceRun* pastEnd[kPoolVoices];
    int pastEndCount = 0;
    render::VoiceRun* freed[kPoolVoices];
    int freedCount = 0;
    // Every run that sounds at the chunk's start and may end in it.
    render::VoiceRun* live[kPoolVoices];
    int liveCount = 0;
    render::ChunkMix mix;
    const auto addToMix = [&mix](const double* left, const double* right, double leftGain,
                                 double rightGain, bool stereo) {
      mix.left[mix.count] = left;
      mix.right[mix.count] = right;
      mix.leftGain[mix.count] = leftGain;
      mix.rightGain[mix.count] = rightGain;
      mix.allMono = mix.allMono && !stereo;
      ++mix.count;
    };
    const bool grouped = frames >= kShortSegmentFrames;
    const double span = static_cast<double>(frames - 1);
    for (int j = 0; j < count; ++j) {
      render::VoiceRun& run = *runs[j];
      if (run.ended) {
        if (run.freeUntil <= chunk) continue;
        freed[freedCount++] = &run;
        addToMix(run.left, render::isStereo(run.layout) ? run.right : run.left, 1.0, 1.0,
                 render::isStereo(run.layout));
        continue;
      }
      if (grouped && render::readsDirectly(run, span)) {
        const auto layout = static_cast<int>(run.layout);
        byLayout[layout][sizes[layout]++] = &run;
      } else if (render::readsPastEnd(run)) {
        silent[silentCount++] = &run;
        // Adding -0.0 changes no float, whatever the sum: a run whose every frame adds 0 x a
        // gain below +0.0 (or one not a number: nothing) is left out. At a steady gain of +0.0
        // or above every frame adds +0.0, read from one buffer of them.
        if (!run.signedZeros || std::isnan(run.position)) continue;
        if (run.schedule == nullptr && !run.releasing) {
          const double term = 0.0 * run.gain;
          if (term == term && !std::signbit(term))
            addToMix(render::kZeroTerms, render::kZeroTerms, 1.0, 1.0, false);
          continue;
        }
        pastEnd[pastEndCount++] = &run;
        live[liveCount++] = &run;
        addToMix(run.left, run.left, 1.0, 1.0, false);
        continue;
      } else {
        alone[aloneCount++] = &run;
      }
      live[liveCount++] = &run;
      const bool stereo = render::isStereo(run.layout);
      // Unpanned runs at 1 on both sides: times 1 changes no value.
      addToMix(run.left, stereo ? run.right : run.left, run.panned ? run.leftGain : 1.0,
               run.panned ? run.rightGain : 1.0, stereo);
    }
    if (silentCount > 0) render::skipSilent(kernels_, silent, silentCount, frames);
    for (int i = 0; i < aloneCount; ++i) render::renderAlone(kernels_, *alone[i], frames);
    for (int layout = 0; layout < kLayouts; ++layout) {
      const int groupVoices = kernels_.groupVoices;
      for (int first = 0; first < sizes[layout]; first += groupVoices) {
        render::VoiceRun* const* group = byLayout[layout] + first;
        const int size = std::min(groupVoices, sizes[layout] - first);
        bool allHeld = true;
        for (int v = 0; v < size; ++v) allHeld = allHeld && !group[v]->releasing;
        const std::int32_t reached = kernels_.renderDirect(group, size, allHeld, 0, frames);
        if (reached < frames) render::finishRuns(kernels_, group, size, reached, frames);
      }
    }
    for (int i = 0; i < pastEndCount; ++i) render::addPastEndTerms(*pastEnd[i], frames);
    for (int i = 0; i < freedCount; ++i) {
      render::VoiceRun& run = *freed[i];
      render::addFreedTerms(run, 0, std::min(frames, run.freeUntil - chunk), frames);
    }
    for (int i = 0; i < liveCount; ++i) {
      render::VoiceRun& run = *live[i];
      if (!run.ended || !run.signedZeros) continue;
      run.freeUntil = nextEventAfter(chunk + run.endedAt, length);
      render::addFreedTerms(run, run.endedAt, std::min(frames, run.freeUntil - chunk), frames);
    }
    float* left = outputs[0] + start + chunk;
    float* right = outputs[1] + start + chunk;
    if (gained) {
      render::mixGainedRuns(kernels_, mix, left, right, frames);
    } else {
      render::mixRuns(kernels_, mix, left, right, frames);
    }
  }
}

std::int32_t SoundEngine::nextEventAfter(std::int32_t frame, std::int32_t length) const {
  for (int i = 0; i < throughEventCount_; ++i) {
    const std::int32_t at = throughEvents_[static_cast<std::size_t>(i)];
    if (at > frame) return std::min(at, length);
  }
  return length;
}

void SoundEngine::spreadGainSteps(std::int32_t from, std::int32_t frames) {
  int step = 0;
  while (gainSteps_[static_cast<std::size_t>(step)].end <= from) ++step;
  for (std::int32_t k = 0; k < frames;) {
    const GainStep& piece = gainSteps_[static_cast<std::size_t>(step++)];
    const std::int32_t end = std::min(piece.end - from, frames);
    std::fill(gainSchedule_.volume + k, gainSchedule_.volume + end,
              static_cast<double>(piece.volume));
    std::fill(gainSchedule_.expression + k, gainSchedule_.expression + end,
              static_cast<double>(piece.expression));
    k = end;
  }
}

}  // namespace quintarello
