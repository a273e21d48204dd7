#include "engine/voice_run.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/note_frequency.h"
#include "engine/for_each_voice.h"
#include "engine/kernels.h"

namespace quintarello::render {

namespace {

// The end of the frames from `from` on (at most `to`) that read directly: a conservative bound
// from the position and increment, with a frame to spare for the rounding of the repeated
// additions (each off by at most 2^-22 frames below 2^31).
inline std::int32_t directEnd(const VoiceRun& run, std::int32_t from, std::int32_t to) {
  // Mostly the whole range fits.
  if (readsDirectly(run, static_cast<double>(to - from - 1))) return to;
  if (!(run.position >= 0.0) || !(run.increment >= 0.0)) return from;
  const double room = run.directReach - run.position;
  if (!(room >= 0.0)) return from;
  const double steps = run.increment == 0.0 ? static_cast<double>(to) : room / run.increment;
  if (steps >= static_cast<double>(to - from - 1)) return to;
  return from + static_cast<std::int32_t>(steps) + 1;
}

// The frame gain of frame k, the next one; false when the release ends on it (the run is then
// ended).
inline bool nextFrameGain(VoiceRun& run, std::int32_t k, double& frameGain) {
  frameGain = frameGainOf(run, k);
  if (!run.releasing) return true;
  run.level *= run.decay;
  if (run.level < kReleaseFloor) {
    run.releasing = false;
    run.ended = true;
    run.endedAt = k;
    return false;
  }
  frameGain = run.level * frameGain;
  return true;
}

// Frames [from, to) of a run that adds nothing more: its position and release move on, frame
// by frame, as rendering moves them. The run is ended on the frame its release ends.
void moveOn(VoiceRun& run, std::int32_t from, std::int32_t to) {
  for (std::int32_t k = from; k < to; ++k) {
    double frameGain;
    if (!nextFrameGain(run, k, frameGain)) return;
    run.position += run.increment;
  }
}

// Frames [k, to) of a run that adds nothing on them: +0.0. An extended set's runs past their
// end or their release's end add these to its sums in doubles; a plain set's runs are given
// their signed zeros in place of them (passEnd, addFreedTerms).
void silence(VoiceRun& run, std::int32_t k, std::int32_t to) {
  std::fill(run.left + k, run.left + to, 0.0);
  if (isStereo(run.layout)) std::fill(run.right + k, run.right + to, 0.0);
}

// 0 x a frame gain, as a plain set's mix adds it for a run past its end: -0.0 (which changes
// no sum) where that is not a number, as a voice then adds nothing.
inline double zeroTerm(double frameGain) {
  const double term = 0.0 * frameGain;
  return term == term ? term : -0.0;
}

// Frames [k, to) of a plain run past its end: 0 x each frame's gain on both sides, as moveOn
// moves it; from the frame its release ends, what addFreedTerms writes then.
void passEnd(VoiceRun& run, std::int32_t k, std::int32_t to) {
  const bool stereo = isStereo(run.layout);
  for (; k < to; ++k) {
    double frameGain;
    if (!nextFrameGain(run, k, frameGain)) return;
    run.left[k] = zeroTerm(frameGain);
    if (stereo) run.right[k] = run.left[k];
    run.position += run.increment;
  }
}

// Frame `index` of a looping run's sample: past the loop's last frame, the loop's first ones.
inline double loopedFrame(const VoiceRun& run, const Sample& sample, double index, int channel) {
  if (run.looping && index >= run.extended.loopEnd) {
    index -= run.extended.loopEnd - run.extended.loopStart;
  }
  return sample.getFrame(static_cast<std::uint32_t>(index), channel);
}

// A looping run's position past the loop's end moves back by whole loops: once, exactly, for
// an increment shorter than the loop; by the remainder for longer ones.
inline bool wrapLoop(VoiceRun& run) {
  const double end = run.extended.loopEnd;
  if (!(run.position >= end)) return false;
  const double length = end - run.extended.loopStart;
  run.position -= length;
  if (run.position >= end) {
    run.position =
        run.extended.loopStart + std::fmod(run.position - run.extended.loopStart, length);
  }
  return true;
}

// Frames [from, to) of one run with every read tested: the sample's edges, positions far
// outside it, and positions that are not finite. Once the voice can only read past the end it
// adds nothing more, but its position and release still advance frame by frame. A looping run
// reads its loop's first frames after its last and stops after the frame on which its position
// moves back: answers the frame it stopped before (`to` when it went through).
std::int32_t renderTested(VoiceRun& run, std::int32_t from, std::int32_t to) {
  const Sample& sample = *run.sample;
  const bool stereo = isStereo(run.layout);
  std::int32_t k = from;
  for (; k < to; ++k) {
    if (readsPastEnd(run)) break;
    double frameGain;
    if (!nextFrameGain(run, k, frameGain)) {
      silence(run, k, to);
      return to;
    }
    const double n = std::floor(run.position);
    const double t = run.position - n;
    double contribution[2] = {0.0, 0.0};
    // Not finite, or both frames outside every sample (a whole part below -1, or 2^32 - 1
    // and above): nothing to add. Inside these bounds n + 1 fits an unsigned 32-bit index.
    if (n >= -1.0 && n < kFrameIndexLimit) {
      for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        const double a = n < 0.0 ? 0.0 : sample.getFrame(static_cast<std::uint32_t>(n), c);
        const double b = run.looping ? loopedFrame(run, sample, n + 1.0, c)
                                     : sample.getFrame(static_cast<std::uint32_t>(n + 1.0), c);
        contribution[c] = (a + (b - a) * t) * frameGain;
      }
    }
    run.left[k] = contribution[0];
    if (stereo) run.right[k] = contribution[1];
    run.position += run.increment;
    if (run.looping && wrapLoop(run)) return k + 1;
  }
  if (run.signedZeros) {
    passEnd(run, k, to);
  } else {
    silence(run, k, to);
    moveOn(run, k, to);
  }
  return to;
}

// One run from `from` to the end of the chunk: directly while it can, then tested; a looping
// run goes back to reading directly after each return to its loop's start.
void finishRun(const Kernels& kernels, VoiceRun& run, std::int32_t from, std::int32_t to) {
  std::int32_t k = from;
  do {
    const std::int32_t direct = directEnd(run, k, to);
    if (direct > k) {
      VoiceRun* const self[1] = {&run};
      k = kernels.renderDirect(self, 1, !run.releasing, k, direct);
    }
    k = renderTested(run, k, to);
  } while (k < to && !run.ended);
}

}  // namespace

void skipSilent(const Kernels& kernels, VoiceRun* const* runs, int count, std::int32_t frames) {
  for (int first = 0; first < count; first += kMoveOnVoices) {
    VoiceRun* group[kMoveOnVoices];
    int size = std::min(kMoveOnVoices, count - first);
    std::copy_n(runs + first, size, group);
    for (std::int32_t k = 0; k < frames;) {
      // The runs whose release has not ended, together up to the frame on which one ends.
      int moving = 0;
      bool allHeld = true;
      for (int v = 0; v < size; ++v) {
        if (group[v]->ended) continue;
        allHeld = allHeld && !group[v]->releasing;
        group[moving++] = group[v];
      }
      size = moving;
      if (moving == 0) break;
      k = kernels.moveOn(group, moving, allHeld, k, frames);
      if (k == frames) break;
      for (int v = 0; v < moving; ++v) moveOn(*group[v], k, k + 1);
      ++k;
    }
  }
}

alignas(64) const double kZeroTerms[kRenderChunkFrames] = {};

void addFreedTerms(VoiceRun& run, std::int32_t from, std::int32_t stop, std::int32_t frames) {
  const Sample& sample = *run.sample;
  const bool stereo = isStereo(run.layout);
  const double frameCount = run.silentFrom;
  std::int32_t k = from;
  for (; k < stop; ++k) {
    const double n = std::floor(run.position);
    double term[2] = {-0.0, -0.0};
    if (n >= 0.0 && n < frameCount) {
      const double t = run.position - n;
      for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        const double a = sample.getFrame(static_cast<std::uint32_t>(n), c);
        const double b = sample.getFrame(static_cast<std::uint32_t>(n + 1.0), c);
        term[c] = (a + (b - a) * t) * 0.0;
      }
    } else if (n >= frameCount) {
      term[0] = term[1] = 0.0;
    }
    run.left[k] = term[0];
    if (stereo) run.right[k] = term[1];
    run.position += run.increment;
  }
  std::fill(run.left + k, run.left + frames, -0.0);
  if (stereo) std::fill(run.right + k, run.right + frames, -0.0);
}

void addPastEndTerms(VoiceRun& run, std::int32_t frames) {
  const std::int32_t end = run.ended ? run.endedAt : frames;
  if (run.schedule == nullptr) {
    // At a steady gain every frame adds the same: a frame's gain is the release level times
    // the gain, and a level that has not ended lies in [kReleaseFloor, 1] (each frame's is
    // checked before it counts), so 0 x it has the sign of 0 x the gain, and is not a number
    // exactly when that is not.
    std::fill(run.left, run.left + end, zeroTerm(run.gain));
    return;
  }
  for (std::int32_t k = 0; k < end; ++k) run.left[k] = zeroTerm(frameGainOf(run, k));
}

void VoiceRun::changePitch(double newPitch, double newRoot) {
  if (!pitchKnown || newPitch != pitch) {
    pitch = newPitch;
    frequency = noteToFrequency(newPitch);
    decay = 1.0 - frequency * kDecaySlope;
    increment = frequency / newRoot;
    root = newRoot;
    pitchKnown = true;
  } else if (!(newRoot == root)) {  // a root that is not a number never matches: work it out
    increment = frequency / newRoot;
    root = newRoot;
  }
}

void renderAlone(const Kernels& kernels, VoiceRun& run, std::int32_t frames) {
  finishRun(kernels, run, 0, frames);
}

void finishRuns(const Kernels& kernels, VoiceRun* const* runs, int count, std::int32_t from,
                std::int32_t frames) {
  for (int v = 0; v < count; ++v) finishRun(kernels, *runs[v], from, frames);
}

}  // namespace quintarello::render
