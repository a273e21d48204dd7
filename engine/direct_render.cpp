#include "engine/direct_render.h"

#include <bit>
#include <cstring>

#include "base/constants.h"
#include "engine/direct_render_avx2.h"
#include "engine/for_each_voice.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

[[maybe_unused]] inline double value16(const std::uint8_t* at) {
  std::uint16_t bits;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, at, sizeof bits);
  } else {
    bits = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
  }
  return static_cast<double>(static_cast<std::int16_t>(bits));
}

[[maybe_unused]] inline double value8(const std::uint8_t* at) { return static_cast<double>(static_cast<int>(*at) - 128); }

// Frames n and n + 1 of channel `c`.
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

// Frames [from, to) of N runs side by side, every read direct. Stops early, before the frame,
// when a release would end on it: the tested path takes that frame. Answers the frame reached.
// kScheduled: every run's frame gain comes from its velocity and the volume and expression of
// each frame (the runs of a chunk share those), as frameGainOf works it out.
template <FrameLayout L, int N, bool kAllHeld, bool kScheduled>
std::int32_t renderScalar(VoiceRun* const* runs, std::int32_t from, std::int32_t to) {
  constexpr bool kStereo = L == FrameLayout::kStereo16 || L == FrameLayout::kStereo8;
  double position[N], increment[N], gain[N], level[N], decay[N];
  const double* const volumeAt = runs[0]->volumeAt;
  const double* const expressionAt = runs[0]->expressionAt;
  const std::uint8_t* data[N];
  double* left[N];
  double* right[N];
  forEachVoice<N>([&](int v) {
    const VoiceRun& run = *runs[v];
    position[v] = run.position;
    increment[v] = run.increment;
    gain[v] = kScheduled ? run.velocity : run.gain;
    // A held voice rides along at level 1 and decay 1: 1 x 1 stays 1 and 1 x gain is gain.
    level[v] = run.releasing ? run.level : 1.0;
    decay[v] = run.releasing ? run.decay : 1.0;
    data[v] = run.data;
    left[v] = run.left;
    right[v] = run.right;
  });
  std::int32_t k = from;
  for (; k < to; ++k) {
    double frameGain[N];
    forEachVoice<N>([&](int v) {
      frameGain[v] = kScheduled ? gainOf(gain[v], volumeAt[k], expressionAt[k]) : gain[v];
    });
    if constexpr (!kAllHeld) {
      double next[N];
      bool ends = false;
      forEachVoice<N>([&](int v) {
        next[v] = level[v] * decay[v];
        ends = ends | (next[v] < kReleaseFloor);
      });
      if (ends) break;
      forEachVoice<N>([&](int v) {
        level[v] = next[v];
        frameGain[v] = next[v] * frameGain[v];
      });
    }
    forEachVoice<N>([&](int v) {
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
    });
  }
  forEachVoice<N>([&](int v) {
    VoiceRun& run = *runs[v];
    run.position = position[v];
    if (run.releasing) run.level = level[v];
  });
  return k;
}

#ifdef QUINTARELLO_SSE2
// Two voices in the two lanes of each register, P pairs side by side: the same operations as
// the scalar kernel, lane by lane. One load fetches frames n and n + 1 of a voice at once (both
// channels of a stereo one). The packed conversions write whole registers, so no iteration
// waits on the last one's arithmetic, as the scalar conversions' partial writes can make it.
inline __m128i load32(const std::uint8_t* at) {
  std::int32_t bits;
  std::memcpy(&bits, at, sizeof bits);
  return _mm_cvtsi32_si128(bits);
}

inline __m128i load64(const std::uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }

inline __m128i load16(const std::uint8_t* at) {
  std::uint16_t bits;
  std::memcpy(&bits, at, sizeof bits);
  return _mm_cvtsi32_si128(bits);
}

// Unsigned bytes 0..7 of `bytes` as signed 16-bit values less 128.
inline __m128i centredBytes(__m128i bytes) {
  return _mm_sub_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// Frames n and n + 1 of two voices as 16-bit values in one order for every layout:
// mono a0 b0 a1 b1, stereo L0a R0a L1a R1a L0b R0b L1b R1b (a is frame n, b frame n + 1, the
// digit the voice).
template <FrameLayout L>
inline __m128i loadWords(const std::uint8_t* first, const std::uint8_t* second, std::size_t i, std::size_t j) {
  if constexpr (L == FrameLayout::kMono16) {
    return _mm_unpacklo_epi32(load32(first + 2 * i), load32(second + 2 * j));
  } else if constexpr (L == FrameLayout::kStereo16) {
    return _mm_unpacklo_epi32(load64(first + 4 * i), load64(second + 4 * j));
  } else if constexpr (L == FrameLayout::kMono8) {
    return centredBytes(_mm_unpacklo_epi16(load16(first + i), load16(second + j)));
  } else {
    return centredBytes(_mm_unpacklo_epi16(load32(first + 2 * i), load32(second + 2 * j)));
  }
}

// The even- or odd-numbered 16-bit values of `words`, sign-extended to 32 bits: a multiply-add
// by 1 and 0 (exact in integers) takes one of each neighbouring pair.
inline __m128i evenWords(__m128i words) { return _mm_madd_epi16(words, _mm_set1_epi32(0x00000001)); }
inline __m128i oddWords(__m128i words) { return _mm_madd_epi16(words, _mm_set1_epi32(0x00010000)); }
// Each odd-numbered value less the even-numbered one before it, by a multiply-add by -1 and 1:
// exact, since both are 16-bit (or smaller) integers, and so the same double as their
// difference in doubles.
inline __m128i wordSteps(__m128i words) { return _mm_madd_epi16(words, _mm_set1_epi32(0x0001FFFF)); }

inline __m128d lowPair(__m128i values) { return _mm_cvtepi32_pd(values); }
inline __m128d highPair(__m128i values) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(values, _MM_SHUFFLE(3, 2, 3, 2))); }

inline __m128d interpolate(__m128d a, __m128d b, __m128d t, __m128d frameGain) {
  return _mm_mul_pd(_mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(b, a), t)), frameGain);
}

// The same from frame n (a) and the step to frame n + 1 (b - a).
inline __m128d interpolateStep(__m128d a, __m128d step, __m128d t, __m128d frameGain) {
  return _mm_mul_pd(_mm_add_pd(a, _mm_mul_pd(step, t)), frameGain);
}

template <FrameLayout L, int P, bool kAllHeld, bool kScheduled>
std::int32_t renderPairs(VoiceRun* const* runs, std::int32_t from, std::int32_t to) {
  __m128d position[P], increment[P], gain[P], level[P], decay[P];
  const double* const volumeAt = runs[0]->volumeAt;
  const double* const expressionAt = runs[0]->expressionAt;
  const __m128d gainScale = _mm_set1_pd(kGainScale);
  const std::uint8_t* data[2 * P];
  double* left[2 * P];
  double* right[2 * P];
  forEachVoice<P>([&](int p) {
    const VoiceRun& first = *runs[2 * p];
    const VoiceRun& second = *runs[2 * p + 1];
    position[p] = _mm_set_pd(second.position, first.position);
    increment[p] = _mm_set_pd(second.increment, first.increment);
    gain[p] = kScheduled ? _mm_set_pd(second.velocity, first.velocity) : _mm_set_pd(second.gain, first.gain);
    level[p] = _mm_set_pd(second.releasing ? second.level : 1.0, first.releasing ? first.level : 1.0);
    decay[p] = _mm_set_pd(second.releasing ? second.decay : 1.0, first.releasing ? first.decay : 1.0);
  });
  forEachVoice<2 * P>([&](int v) {
    data[v] = runs[v]->data;
    left[v] = runs[v]->left;
    right[v] = runs[v]->right;
  });
  const __m128d floor = _mm_set1_pd(kReleaseFloor);
  std::int32_t k = from;
  for (; k < to; ++k) {
    __m128d frameGain[P];
    if constexpr (kScheduled) {
      // gainOf, lane by lane.
      const __m128d volume = _mm_set1_pd(volumeAt[k]);
      const __m128d expression = _mm_set1_pd(expressionAt[k]);
      forEachVoice<P>([&](int p) {
        frameGain[p] = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(gain[p], volume), expression), gainScale);
      });
    } else {
      forEachVoice<P>([&](int p) { frameGain[p] = gain[p]; });
    }
    if constexpr (!kAllHeld) {
      __m128d next[P];
      int ends = 0;
      forEachVoice<P>([&](int p) {
        next[p] = _mm_mul_pd(level[p], decay[p]);
        ends |= _mm_movemask_pd(_mm_cmplt_pd(next[p], floor));
      });
      if (ends != 0) break;
      forEachVoice<P>([&](int p) {
        level[p] = next[p];
        frameGain[p] = _mm_mul_pd(next[p], frameGain[p]);
      });
    }
    forEachVoice<P>([&](int p) {
      const __m128i n = _mm_cvttpd_epi32(position[p]);
      const __m128d t = _mm_sub_pd(position[p], _mm_cvtepi32_pd(n));
      // Both indexes are non-negative: one move to an integer register, then split.
      const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(n));
      const auto first = static_cast<std::size_t>(static_cast<std::uint32_t>(both));
      const auto second = static_cast<std::size_t>(both >> 32);
      const __m128i words = loadWords<L>(data[2 * p], data[2 * p + 1], first, second);
      if constexpr (L == FrameLayout::kMono16 || L == FrameLayout::kMono8) {
        const __m128d contribution =
            interpolateStep(lowPair(evenWords(words)), lowPair(wordSteps(words)), t, frameGain[p]);
        _mm_storel_pd(left[2 * p] + k, contribution);
        _mm_storeh_pd(left[2 * p + 1] + k, contribution);
      } else {
        const __m128i leftWords = evenWords(words);   // L0a L1a L0b L1b
        const __m128i rightWords = oddWords(words);   // R0a R1a R0b R1b
        const __m128d leftPart = interpolate(lowPair(leftWords), highPair(leftWords), t, frameGain[p]);
        const __m128d rightPart = interpolate(lowPair(rightWords), highPair(rightWords), t, frameGain[p]);
        _mm_storel_pd(left[2 * p] + k, leftPart);
        _mm_storeh_pd(left[2 * p + 1] + k, leftPart);
        _mm_storel_pd(right[2 * p] + k, rightPart);
        _mm_storeh_pd(right[2 * p + 1] + k, rightPart);
      }
      position[p] = _mm_add_pd(position[p], increment[p]);
    });
  }
  forEachVoice<P>([&](int p) {
    VoiceRun& first = *runs[2 * p];
    VoiceRun& second = *runs[2 * p + 1];
    _mm_storel_pd(&first.position, position[p]);
    _mm_storeh_pd(&second.position, position[p]);
    if (first.releasing) _mm_storel_pd(&first.level, level[p]);
    if (second.releasing) _mm_storeh_pd(&second.level, level[p]);
  });
  return k;
}
#endif

#ifdef QUINTARELLO_SSE2
// A voice alone runs in the scalar kernel (four frames at a time where it can, for the 16-bit
// mono layout on a processor with AVX2). Groups of three or four voices of the 16-bit mono
// layout take the four-lane kernel where the processor has it; other groups run in pairs.
template <FrameLayout L>
std::int32_t renderDirectAny(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from, std::int32_t to) {
  const bool scheduled = runs[0]->volumeAt != nullptr;
  if (count == 1) {
#ifdef QUINTARELLO_AVX2
    if constexpr (L == FrameLayout::kMono16) {
      if (hasAvx2()) from = renderSingleMono16(*runs[0], allHeld, from, to);
    }
#endif
    return withModes(allHeld, scheduled, [&]<bool kHeld, bool kScheduled>() {
      return renderScalar<L, 1, kHeld, kScheduled>(runs, from, to);
    });
  }
  // A lane short of a voice plays the group's last voice once more: it reads the same state and
  // writes the same values to the same places, so the voice comes out as if rendered once.
  VoiceRun* lanes[kRenderGroupVoices];
  for (int v = 0; v < count; ++v) lanes[v] = runs[v];
  const auto padTo = [&](int size) {
    for (int v = count; v < size; ++v) lanes[v] = runs[count - 1];
  };
#ifdef QUINTARELLO_AVX2
  // Stereo voices stay in pairs: their four-lane gather and shuffles cost more than they save.
  if constexpr (L == FrameLayout::kMono16) {
    static_assert(kRenderGroupVoices == 4);
    if (count >= 3 && hasAvx2()) {
      padTo(4);
      return renderQuadMono16(lanes, allHeld, from, to);
    }
  }
#endif
  if (count <= 2) {
    padTo(2);
    return withModes(allHeld, scheduled, [&]<bool kHeld, bool kScheduled>() {
      return renderPairs<L, 1, kHeld, kScheduled>(lanes, from, to);
    });
  }
  padTo(4);
  return withModes(allHeld, scheduled, [&]<bool kHeld, bool kScheduled>() {
    return renderPairs<L, 2, kHeld, kScheduled>(lanes, from, to);
  });
}
#else
template <FrameLayout L, int N>
std::int32_t renderDirectGroup(VoiceRun* const* runs, bool allHeld, std::int32_t from, std::int32_t to) {
  const bool scheduled = runs[0]->volumeAt != nullptr;
  return withModes(allHeld, scheduled, [&]<bool kHeld, bool kScheduled>() {
    return renderScalar<L, N, kHeld, kScheduled>(runs, from, to);
  });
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
#endif

}  // namespace

std::int32_t renderDirect(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from, std::int32_t to) {
  switch (runs[0]->layout) {
    case FrameLayout::kMono16: return renderDirectAny<FrameLayout::kMono16>(runs, count, allHeld, from, to);
    case FrameLayout::kStereo16: return renderDirectAny<FrameLayout::kStereo16>(runs, count, allHeld, from, to);
    case FrameLayout::kMono8: return renderDirectAny<FrameLayout::kMono8>(runs, count, allHeld, from, to);
    case FrameLayout::kStereo8: return renderDirectAny<FrameLayout::kStereo8>(runs, count, allHeld, from, to);
  }
  return from;
}

}  // namespace quintarello::render
