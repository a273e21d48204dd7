#include "engine/voice_run.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/constants.h"

namespace quintarello::render {

namespace {

bool isStereo(FrameLayout layout) { return layout == FrameLayout::kStereo16 || layout == FrameLayout::kStereo8; }

// Bytes of data a frame of each layout takes.
std::uint64_t frameStep(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kMono16: return 2;
    case FrameLayout::kStereo16: return 4;
    case FrameLayout::kMono8: return 1;
    case FrameLayout::kStereo8: return 2;
  }
  return 4;
}

inline double value16(const std::uint8_t* at) {
  std::uint16_t bits;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, at, sizeof bits);
  } else {
    bits = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
  }
  return static_cast<double>(static_cast<std::int16_t>(bits));
}

inline double value8(const std::uint8_t* at) { return static_cast<double>(static_cast<int>(*at) - 128); }

// Frames n and n + 1 of channel `c`, read without a test.
template <FrameLayout L>
inline void readPair(const std::uint8_t* data, std::int32_t n, int c, double& a, double& b) {
  const auto i = static_cast<std::size_t>(n);
  if constexpr (L == FrameLayout::kMono16) {
    a = value16(data + 2 * i);
    b = value16(data + 2 * i + 2);
  } else if constexpr (L == FrameLayout::kStereo16) {
    a = value16(data + 4 * i + 2 * static_cast<std::size_t>(c));
    b = value16(data + 4 * i + 4 + 2 * static_cast<std::size_t>(c));
  } else if constexpr (L == FrameLayout::kMono8) {
    a = value8(data + i);
    b = value8(data + i + 1);
  } else {
    a = value8(data + 2 * i + static_cast<std::size_t>(c));
    b = value8(data + 2 * i + 2 + static_cast<std::size_t>(c));
  }
}

// The end of the frames from `from` on (at most `to`) that read directly: a conservative bound
// from the position and increment, with a frame to spare for the rounding of the repeated
// additions (each off by at most 2^-22 frames below 2^31).
std::int32_t directEnd(const VoiceRun& run, std::int32_t from, std::int32_t to) {
  if (run.directLast < 0 || !(run.position >= 0.0) || !(run.increment >= 0.0)) return from;
  const double room = static_cast<double>(run.directLast) - 1.0 - run.position;
  if (!(room >= 0.0)) return from;
  const double steps = run.increment == 0.0 ? static_cast<double>(to) : room / run.increment;
  if (steps >= static_cast<double>(to - from - 1)) return to;
  return from + static_cast<std::int32_t>(steps) + 1;
}

// Frames [from, to) of N runs side by side, every read direct. Stops early, before the frame,
// when a release would end on it: the tested path takes that frame. Answers the frame reached.
template <FrameLayout L, int N, bool kAllHeld>
std::int32_t renderDirect(VoiceRun* const* runs, std::int32_t from, std::int32_t to) {
  constexpr bool kStereo = L == FrameLayout::kStereo16 || L == FrameLayout::kStereo8;
  double position[N], increment[N], gain[N], level[N], decay[N];
  const std::uint8_t* data[N];
  double* left[N];
  double* right[N];
  for (int v = 0; v < N; ++v) {
    const VoiceRun& run = *runs[v];
    position[v] = run.position;
    increment[v] = run.increment;
    gain[v] = run.gain;
    // A held voice rides along at level 1 and decay 1: 1 x 1 stays 1 and 1 x gain is gain.
    level[v] = run.releasing ? run.level : 1.0;
    decay[v] = run.releasing ? run.decay : 1.0;
    data[v] = run.data;
    left[v] = run.left;
    right[v] = run.right;
  }
  std::int32_t k = from;
  for (; k < to; ++k) {
    double frameGain[N];
    if constexpr (kAllHeld) {
      for (int v = 0; v < N; ++v) frameGain[v] = gain[v];
    } else {
      double next[N];
      bool ends = false;
      for (int v = 0; v < N; ++v) {
        next[v] = level[v] * decay[v];
        ends |= next[v] < kReleaseFloor;
      }
      if (ends) break;
      for (int v = 0; v < N; ++v) {
        level[v] = next[v];
        frameGain[v] = next[v] * gain[v];
      }
    }
    for (int v = 0; v < N; ++v) {
      const std::int32_t n = static_cast<std::int32_t>(position[v]);
      const double t = position[v] - static_cast<double>(n);
      double a, b;
      readPair<L>(data[v], n, 0, a, b);
      left[v][k] = (a + (b - a) * t) * frameGain[v];
      if constexpr (kStereo) {
        readPair<L>(data[v], n, 1, a, b);
        right[v][k] = (a + (b - a) * t) * frameGain[v];
      }
      position[v] += increment[v];
    }
  }
  for (int v = 0; v < N; ++v) {
    VoiceRun& run = *runs[v];
    run.position = position[v];
    if (run.releasing) run.level = level[v];
  }
  return k;
}

template <FrameLayout L, int N>
std::int32_t renderDirectGroup(VoiceRun* const* runs, bool allHeld, std::int32_t from, std::int32_t to) {
  return allHeld ? renderDirect<L, N, true>(runs, from, to) : renderDirect<L, N, false>(runs, from, to);
}

template <FrameLayout L>
std::int32_t renderDirectAny(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from, std::int32_t to) {
  switch (count) {
    case 1: return renderDirectGroup<L, 1>(runs, allHeld, from, to);
    case 2: return renderDirectGroup<L, 2>(runs, allHeld, from, to);
    case 3: return renderDirectGroup<L, 3>(runs, allHeld, from, to);
    default: return renderDirectGroup<L, 4>(runs, allHeld, from, to);
  }
}

std::int32_t renderDirectLayout(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from, std::int32_t to) {
  switch (runs[0]->layout) {
    case FrameLayout::kMono16: return renderDirectAny<FrameLayout::kMono16>(runs, count, allHeld, from, to);
    case FrameLayout::kStereo16: return renderDirectAny<FrameLayout::kStereo16>(runs, count, allHeld, from, to);
    case FrameLayout::kMono8: return renderDirectAny<FrameLayout::kMono8>(runs, count, allHeld, from, to);
    case FrameLayout::kStereo8: return renderDirectAny<FrameLayout::kStereo8>(runs, count, allHeld, from, to);
  }
  return from;
}

// The frame gain of the next frame; false when the release ends on it (the run is then ended).
inline bool nextFrameGain(VoiceRun& run, double& frameGain) {
  frameGain = run.gain;
  if (!run.releasing) return true;
  run.level *= run.decay;
  if (run.level < kReleaseFloor) {
    run.releasing = false;
    run.ended = true;
    return false;
  }
  frameGain = run.level * run.gain;
  return true;
}

// From here on the voice can only read past the end of its sample (or has no position at all).
inline bool staysSilent(const VoiceRun& run) {
  if (std::isnan(run.position)) return true;
  return run.increment >= 0.0 && run.position >= run.silentFrom;
}

// Frames [from, to) of one run with every read tested: the sample's edges, positions far
// outside it, and positions that are not finite. Once the voice can only read past the end it
// adds nothing more, but its position and release still advance frame by frame.
void renderTested(VoiceRun& run, std::int32_t from, std::int32_t to) {
  const Sample& sample = *run.sample;
  const bool stereo = isStereo(run.layout);
  std::int32_t k = from;
  for (; k < to; ++k) {
    if (staysSilent(run)) break;
    double frameGain;
    if (!nextFrameGain(run, frameGain)) {
      run.frames = k;
      return;
    }
    const double n = std::floor(run.position);
    const double t = run.position - n;
    double contribution[2] = {0.0, 0.0};
    // Not finite, or both frames outside every sample (a whole part below -1, or 2^32 - 1
    // and above): nothing to add. Inside these bounds n + 1 fits an unsigned 32-bit index.
    if (n >= -1.0 && n < kFrameIndexLimit) {
      for (int c = 0; c < (stereo ? 2 : 1); ++c) {
        const double a = n < 0.0 ? 0.0 : sample.getFrame(static_cast<std::uint32_t>(n), c);
        const double b = sample.getFrame(static_cast<std::uint32_t>(n + 1.0), c);
        contribution[c] = (a + (b - a) * t) * frameGain;
      }
    }
    run.left[k] = contribution[0];
    if (stereo) run.right[k] = contribution[1];
    run.position += run.increment;
  }
  run.frames = k;
  for (; k < to; ++k) {
    double frameGain;
    if (!nextFrameGain(run, frameGain)) return;
    run.position += run.increment;
  }
}

// One run from `from` to the end of the chunk: directly while it can, then tested.
void finishRun(VoiceRun& run, std::int32_t from, std::int32_t to) {
  std::int32_t k = from;
  const std::int32_t direct = directEnd(run, k, to);
  if (direct > k) {
    VoiceRun* const self[1] = {&run};
    k = renderDirectLayout(self, 1, !run.releasing, k, direct);
  }
  renderTested(run, k, to);
}

}  // namespace

void VoiceRun::setSample(const Sample& source) {
  sample = &source;
  data = source.data.data();
  const bool sixteen = source.bitsPerSample == 16;
  const bool mono = source.channels == 1;
  layout = sixteen ? (mono ? FrameLayout::kMono16 : FrameLayout::kStereo16)
                   : (mono ? FrameLayout::kMono8 : FrameLayout::kStereo8);
  const std::uint64_t frameCount = source.frameCount();
  const std::uint64_t available = std::min<std::uint64_t>(source.dataBytes, source.data.size());
  // A blockAlign below the layout's step, or data cut short, leaves fewer whole frames than the
  // frame count: only those read directly.
  const std::uint64_t whole = std::min(frameCount, available / frameStep(layout));
  directLast = whole >= 2 && whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                   ? static_cast<std::int32_t>(whole - 2)
                   : -1;
  silentFrom = static_cast<double>(frameCount);
}

void renderRuns(VoiceRun* const* runs, int count, std::int32_t frames) {
  std::int32_t common = frames;
  bool allHeld = true;
  for (int v = 0; v < count; ++v) {
    common = std::min(common, directEnd(*runs[v], 0, frames));
    allHeld = allHeld && !runs[v]->releasing;
  }
  const std::int32_t reached = common > 0 ? renderDirectLayout(runs, count, allHeld, 0, common) : 0;
  for (int v = 0; v < count; ++v) finishRun(*runs[v], reached, frames);
}

void mixRun(const VoiceRun& run, float* left, float* right) {
  const double* fromLeft = run.left;
  const double* fromRight = isStereo(run.layout) ? run.right : run.left;
  for (std::int32_t k = 0; k < run.frames; ++k) {
    left[k] = static_cast<float>(static_cast<double>(left[k]) + fromLeft[k]);
    right[k] = static_cast<float>(static_cast<double>(right[k]) + fromRight[k]);
  }
}

}  // namespace quintarello::render
