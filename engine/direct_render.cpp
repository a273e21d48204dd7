#include "engine/direct_render.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/constants.h"
#include "base/power_of_two_pairs.h"
#include "engine/direct_render_avx2.h"
#include "engine/direct_render_avx512.h"
#include "engine/for_each_voice.h"
#include "engine/kernels.h"
#include "engine/voice_run.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace baseline {
namespace {

// What every processor of the build's target runs: no target attribute.
#define QUINTARELLO_LANE_TARGET
#include "engine/frame_recurrence.inc"
#undef QUINTARELLO_LANE_TARGET

#ifndef QUINTARELLO_SSE2
inline double value16(const std::uint8_t* at) {
  std::uint16_t bits;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, at, sizeof bits);
  } else {
    bits = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
  }
  return static_cast<double>(static_cast<std::int16_t>(bits));
}

inline double value8(const std::uint8_t* at) {
  return static_cast<double>(static_cast<int>(*at) - 128);
}

// One lane: plain doubles, for builds without vector kernels.
struct ScalarLanes {
  static constexpr int kWidth = 1;
  static constexpr int kBlockFrames = 1;
  using Vec = double;
  template <typename F>
  static double gather(F&& lane) {
    return lane(0);
  }
  static void store(double value, double* out) { out[0] = value; }
  static double splat(double value) { return value; }
  static double add(double a, double b) { return a + b; }
  static double sub(double a, double b) { return a - b; }
  static double mul(double a, double b) { return a * b; }
  static bool anyBelow(double value, double floor) { return value < floor; }
  static std::int32_t truncate(double position) { return static_cast<std::int32_t>(position); }
  static double toDouble(std::int32_t n) { return static_cast<double>(n); }
  static void scatter(double value, double* const* out, std::int32_t k) { out[0][k] = value; }

  template <FrameLayout L>
  struct Source {
    Source() = default;
    explicit Source(VoiceRun* const* runs) : data(runs[0]->data) {}
    void read(std::int32_t n, double* a, double* step) const {
      const auto i = static_cast<std::size_t>(n);
      for (int c = 0; c < (L == FrameLayout::kStereo16 || L == FrameLayout::kStereo8 ? 2 : 1);
           ++c) {
        const auto channel = static_cast<std::size_t>(c);
        double first, second;
        if constexpr (L == FrameLayout::kMono16) {
          first = value16(data + 2 * i);
          second = value16(data + 2 * i + 2);
        } else if constexpr (L == FrameLayout::kStereo16) {
          first = value16(data + 4 * i + 2 * channel);
          second = value16(data + 4 * i + 4 + 2 * channel);
        } else if constexpr (L == FrameLayout::kMono8) {
          first = value8(data + i);
          second = value8(data + i + 1);
        } else {
          first = value8(data + 2 * i + channel);
          second = value8(data + 2 * i + 2 + channel);
        }
        a[c] = first;
        step[c] = second - first;
      }
    }
    const std::uint8_t* data = nullptr;
  };
};
#endif

#ifdef QUINTARELLO_SSE2
inline __m128i load32(const std::uint8_t* at) {
  std::int32_t bits;
  std::memcpy(&bits, at, sizeof bits);
  return _mm_cvtsi32_si128(bits);
}

inline __m128i load64(const std::uint8_t* at) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

inline __m128i load16(const std::uint8_t* at) {
  std::uint16_t bits;
  std::memcpy(&bits, at, sizeof bits);
  return _mm_cvtsi32_si128(bits);
}

// Unsigned bytes 0..7 of `bytes` as signed 16-bit values less 128.
inline __m128i centredBytes(__m128i bytes) {
  return _mm_sub_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// The even- or odd-numbered 16-bit values of `words`, sign-extended to 32 bits: a multiply-add
// by 1 and 0 (exact in integers) takes one of each neighbouring pair.
inline __m128i evenWords(__m128i words) {
  return _mm_madd_epi16(words, _mm_set1_epi32(0x00000001));
}
inline __m128i oddWords(__m128i words) {
  return _mm_madd_epi16(words, _mm_set1_epi32(0x00010000));
}
// Each odd-numbered value less the even-numbered one before it, by a multiply-add by -1 and 1:
// exact, since both are 16-bit (or smaller) integers, and so the same double as their
// difference in doubles.
inline __m128i wordSteps(__m128i words) {
  return _mm_madd_epi16(words, _mm_set1_epi32(0x0001FFFF));
}

inline __m128d lowPair(__m128i values) {
  return _mm_cvtepi32_pd(values);
}
inline __m128d highPair(__m128i values) {
  return _mm_cvtepi32_pd(_mm_shuffle_epi32(values, _MM_SHUFFLE(3, 2, 3, 2)));
}

// Two voices in the two lanes of each register. One load fetches frames n and n + 1 of a voice
// at once (both channels of a stereo one). The packed conversions write whole registers, so no
// iteration waits on the last one's arithmetic, as the scalar conversions' partial writes can
// make it.
struct Sse2Lanes {
  static constexpr int kWidth = 2;
  static constexpr int kBlockFrames = 1;
  using Vec = __m128d;
  template <typename F>
  static __m128d gather(F&& lane) {
    return _mm_set_pd(lane(1), lane(0));
  }
  static void store(__m128d value, double* out) { _mm_storeu_pd(out, value); }
  static __m128d splat(double value) { return _mm_set1_pd(value); }
  static __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
  static __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
  static __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
  static bool anyBelow(__m128d value, __m128d floor) {
    return _mm_movemask_pd(_mm_cmplt_pd(value, floor)) != 0;
  }
  static __m128i truncate(__m128d position) { return _mm_cvttpd_epi32(position); }
  static __m128d toDouble(__m128i n) { return _mm_cvtepi32_pd(n); }
  static void scatter(__m128d value, double* const* out, std::int32_t k) {
    _mm_storel_pd(out[0] + k, value);
    _mm_storeh_pd(out[1] + k, value);
  }

  // Frames n and n + 1 of the two voices as 16-bit values in one order for every layout:
  // mono a0 b0 a1 b1, stereo L0a R0a L1a R1a L0b R0b L1b R1b (a is frame n, b frame n + 1, the
  // digit the voice).
  template <FrameLayout L>
  struct Source {
    Source() = default;
    explicit Source(VoiceRun* const* runs) : first(runs[0]->data), second(runs[1]->data) {}
    __m128i words(__m128i n) const {
      // Both indexes are non-negative: one move to an integer register, then split.
      const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(n));
      const auto i = static_cast<std::size_t>(static_cast<std::uint32_t>(both));
      const auto j = static_cast<std::size_t>(both >> 32);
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
    void read(__m128i n, __m128d* a, __m128d* step) const {
      const __m128i w = words(n);
      if constexpr (L == FrameLayout::kMono16 || L == FrameLayout::kMono8) {
        a[0] = lowPair(evenWords(w));
        step[0] = lowPair(wordSteps(w));
      } else {
        const __m128i leftWords = evenWords(w);  // L0a L1a L0b L1b
        const __m128i rightWords = oddWords(w);  // R0a R1a R0b R1b
        a[0] = lowPair(leftWords);
        step[0] = _mm_sub_pd(highPair(leftWords), a[0]);
        a[1] = lowPair(rightWords);
        step[1] = _mm_sub_pd(highPair(rightWords), a[1]);
      }
    }
    const std::uint8_t* first = nullptr;
    const std::uint8_t* second = nullptr;
  };
};
#endif

// Side by side, two a register where SSE2 is there (a lane short of a voice repeats the group's
// last voice), else one a lane. A voice alone too takes both lanes of a register: the packed
// conversions write whole registers, so no frame waits on the last one's arithmetic, as the
// scalar conversions' partial writes make it (3.2 against 3.8 ns a frame in render_bench).
template <FrameLayout L>
std::int32_t renderGroup(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from,
                         std::int32_t to) {
#ifdef QUINTARELLO_SSE2
  VoiceRun* lanes[kRenderGroupVoices];
  for (int v = 0; v < kRenderGroupVoices; ++v) lanes[v] = runs[v < count ? v : count - 1];
  if (count <= 2) return renderLanesIn<Sse2Lanes, L, 1>(lanes, allHeld, from, to);
  return renderLanesIn<Sse2Lanes, L, 2>(lanes, allHeld, from, to);
#else
  switch (count) {
    case 1:
      return renderLanesIn<ScalarLanes, L, 1>(runs, allHeld, from, to);
    case 2:
      return renderLanesIn<ScalarLanes, L, 2>(runs, allHeld, from, to);
    case 3:
      return renderLanesIn<ScalarLanes, L, 3>(runs, allHeld, from, to);
    default:
      return renderLanesIn<ScalarLanes, L, 4>(runs, allHeld, from, to);
  }
#endif
}

std::int32_t moveOn(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from,
                    std::int32_t to) {
#ifdef QUINTARELLO_SSE2
  return moveOnLanes<Sse2Lanes>(runs, count, allHeld, from, to);
#else
  return moveOnLanes<ScalarLanes>(runs, count, allHeld, from, to);
#endif
}

}  // namespace
}  // namespace baseline

std::int32_t renderDirect(VoiceRun* const* runs, int count, bool allHeld, std::int32_t from,
                          std::int32_t to) {
  switch (runs[0]->layout) {
    case FrameLayout::kMono16:
      return baseline::renderGroup<FrameLayout::kMono16>(runs, count, allHeld, from, to);
    case FrameLayout::kStereo16:
      return baseline::renderGroup<FrameLayout::kStereo16>(runs, count, allHeld, from, to);
    case FrameLayout::kMono8:
      return baseline::renderGroup<FrameLayout::kMono8>(runs, count, allHeld, from, to);
    case FrameLayout::kStereo8:
      return baseline::renderGroup<FrameLayout::kStereo8>(runs, count, allHeld, from, to);
  }
  return from;
}

const Kernels& kernelsFor(KernelChoice choice) {
#ifdef QUINTARELLO_SSE2
  static const Kernels kBaseline{renderDirect, baseline::moveOn, mixChannel,        powersOfTwo,
                                 "sse2",       mixGainedMono,    kRenderGroupVoices};
#else
  static const Kernels kBaseline{renderDirect, baseline::moveOn, mixChannel,        powersOfTwo,
                                 "scalar",     mixGainedMono,    kRenderGroupVoices};
#endif
#ifdef QUINTARELLO_AVX2
  if (choice == KernelChoice::kWidest && processorHasAvx512()) return avx512Kernels();
  if (choice != KernelChoice::kBaseline && processorHasAvx2()) return avx2Kernels();
#else
  (void)choice;
#endif
  return kBaseline;
}

}  // namespace quintarello::render
