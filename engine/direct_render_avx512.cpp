#include "engine/direct_render_avx512.h"

#ifdef QUINTARELLO_AVX2

// GCC 12's conversions between 512-bit doubles and 256-bit integers start from an undefined
// register (_mm512_undefined_pd), which its own flow analysis then takes for an uninitialised
// read of ours.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/constants.h"
#include "engine/voice_run.h"

namespace quintarello::render {

namespace avx512 {
namespace {

#define QUINTARELLO_LANE_TARGET __attribute__((target("avx2,avx512f,avx512vl,avx512dq")))
#include "engine/frame_recurrence.inc"
#define QUINTARELLO_AVX512_INLINE QUINTARELLO_LANE_TARGET __attribute__((always_inline)) inline

#include "engine/pair_words.inc"

// Eight voices in the eight lanes of 512-bit registers, every layout (Source below).
struct Avx512Lanes {
  static constexpr int kWidth = 8;
  // Eight frames of the eight voices transposed in registers and stored a voice's eight at
  // once: 24 shuffles and 8 stores for 64 values, where scatter takes 64 stores and 48
  // extractions.
  static constexpr int kBlockFrames = 8;
  using Vec = __m512d;
  template <typename F>
  QUINTARELLO_AVX512_INLINE static __m512d gather(F&& lane) {
    return _mm512_set_pd(lane(7), lane(6), lane(5), lane(4), lane(3), lane(2), lane(1), lane(0));
  }
  QUINTARELLO_AVX512_INLINE static void store(__m512d value, double* out) {
    _mm512_storeu_pd(out, value);
  }
  QUINTARELLO_AVX512_INLINE static __m512d splat(double value) { return _mm512_set1_pd(value); }
  QUINTARELLO_AVX512_INLINE static __m512d add(__m512d a, __m512d b) { return _mm512_add_pd(a, b); }
  QUINTARELLO_AVX512_INLINE static __m512d sub(__m512d a, __m512d b) { return _mm512_sub_pd(a, b); }
  QUINTARELLO_AVX512_INLINE static __m512d mul(__m512d a, __m512d b) { return _mm512_mul_pd(a, b); }
  QUINTARELLO_AVX512_INLINE static bool anyBelow(__m512d value, __m512d floor) {
    return _mm512_cmp_pd_mask(value, floor, _CMP_LT_OQ) != 0;
  }
  QUINTARELLO_AVX512_INLINE static __m256i truncate(__m512d position) {
    return _mm512_cvttpd_epi32(position);
  }
  QUINTARELLO_AVX512_INLINE static __m512d toDouble(__m256i n) { return _mm512_cvtepi32_pd(n); }
  QUINTARELLO_AVX512_INLINE static void scatter(__m512d value, double* const* out, std::int32_t k) {
    const __m256d halves[2] = {_mm512_castpd512_pd256(value), _mm512_extractf64x4_pd(value, 1)};
    for (int h = 0; h < 2; ++h) {
      const __m128d low = _mm256_castpd256_pd128(halves[h]);
      const __m128d high = _mm256_extractf128_pd(halves[h], 1);
      _mm_storel_pd(out[4 * h] + k, low);
      _mm_storeh_pd(out[4 * h + 1] + k, low);
      _mm_storel_pd(out[4 * h + 2] + k, high);
      _mm_storeh_pd(out[4 * h + 3] + k, high);
    }
  }

  QUINTARELLO_AVX512_INLINE static void storeBlock(const __m512d* frames, double* const* out,
                                                   std::int32_t k) {
    // Element w of frames[i] is voice w at frame k + i. Pairs of frames interleaved, then
    // 128-bit blocks of pairs of pairs, then of fours: voice w's eight frames in vector w.
    __m512d t[8], u[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm512_unpacklo_pd(frames[2 * i], frames[2 * i + 1]);
      t[2 * i + 1] = _mm512_unpackhi_pd(frames[2 * i], frames[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
      const __m512d* q = t + 4 * h;
      u[4 * h] = _mm512_shuffle_f64x2(q[0], q[2], 0x88);
      u[4 * h + 1] = _mm512_shuffle_f64x2(q[1], q[3], 0x88);
      u[4 * h + 2] = _mm512_shuffle_f64x2(q[0], q[2], 0xDD);
      u[4 * h + 3] = _mm512_shuffle_f64x2(q[1], q[3], 0xDD);
    }
    for (int w = 0; w < 4; ++w) {
      _mm512_storeu_pd(out[w] + k, _mm512_shuffle_f64x2(u[w], u[w + 4], 0x88));
      _mm512_storeu_pd(out[w + 4] + k, _mm512_shuffle_f64x2(u[w], u[w + 4], 0xDD));
    }
  }

  template <FrameLayout L>
  struct Source;
};

// The eight voices' frames and steps (exact integer differences) in the eight lanes, from
// their words (pair_words.inc).
template <FrameLayout L>
struct Avx512Lanes::Source {
  Source() = default;
  QUINTARELLO_LANE_TARGET explicit Source(VoiceRun* const* runs) {
    for (int v = 0; v < 8; ++v) data[v] = runs[v]->data;
  }
  QUINTARELLO_AVX512_INLINE void read(__m256i n, __m512d* a, __m512d* step) const {
    __m128i ab0, cd0, ab1, cd1;
    Words::quad<L>(data, _mm256_castsi256_si128(n), ab0, cd0);
    Words::quad<L>(data + 4, _mm256_extracti128_si256(n, 1), ab1, cd1);
    // Voices 0..3 in the low half of each register, 4..7 in the high half.
    const __m256i ab = _mm256_set_m128i(ab1, ab0);
    const __m256i cd = _mm256_set_m128i(cd1, cd0);
    if constexpr (L == FrameLayout::kMono16 || L == FrameLayout::kMono8) {
      // Frames n, and the steps b - a in integers by a multiply-add by -1 and 1, exact.
      const __m256i all = _mm256_unpacklo_epi64(ab, cd);
      a[0] = _mm512_cvtepi32_pd(_mm256_madd_epi16(all, _mm256_set1_epi32(0x00000001)));
      step[0] = _mm512_cvtepi32_pd(_mm256_madd_epi16(all, _mm256_set1_epi32(0x0001FFFF)));
    } else {
      const __m256i one = _mm256_set1_epi32(0x00000001);
      const __m256i other = _mm256_set1_epi32(0x00010000);
      for (int c = 0; c < 2; ++c) {
        // Left (or right) words: voices 0 and 1 at frame n, then at frame n + 1; the same of
        // voices 2 and 3 (and of 4 .. 7 in the high half).
        const __m256i first = _mm256_madd_epi16(ab, c == 0 ? one : other);
        const __m256i second = _mm256_madd_epi16(cd, c == 0 ? one : other);
        const __m256i firsts = _mm256_unpacklo_epi64(first, second);
        const __m256i seconds = _mm256_unpackhi_epi64(first, second);
        a[c] = _mm512_cvtepi32_pd(firsts);
        step[c] = _mm512_cvtepi32_pd(_mm256_sub_epi32(seconds, firsts));
      }
    }
  }
  const std::uint8_t* data[8] = {};
};

QUINTARELLO_LANE_TARGET std::int32_t renderDirectAvx512(VoiceRun* const* runs, int count,
                                                        bool allHeld, std::int32_t from,
                                                        std::int32_t to) {
  static_assert(kWidestGroupVoices == 8);
  if (count <= kRenderGroupVoices)
    return avx2Kernels().renderDirect(runs, count, allHeld, from, to);
  // Lanes short of a voice play the group's last voice once more.
  VoiceRun* lanes[8];
  for (int v = 0; v < 8; ++v) lanes[v] = runs[v < count ? v : count - 1];
  switch (runs[0]->layout) {
    case FrameLayout::kMono16:
      return renderLanesIn<Avx512Lanes, FrameLayout::kMono16, 1>(lanes, allHeld, from, to);
    case FrameLayout::kStereo16:
      return renderLanesIn<Avx512Lanes, FrameLayout::kStereo16, 1>(lanes, allHeld, from, to);
    case FrameLayout::kMono8:
      return renderLanesIn<Avx512Lanes, FrameLayout::kMono8, 1>(lanes, allHeld, from, to);
    case FrameLayout::kStereo8:
      return renderLanesIn<Avx512Lanes, FrameLayout::kStereo8, 1>(lanes, allHeld, from, to);
  }
  return from;
}

QUINTARELLO_LANE_TARGET std::int32_t moveOnAvx512(VoiceRun* const* runs, int count, bool allHeld,
                                                  std::int32_t from, std::int32_t to) {
  return moveOnLanes<Avx512Lanes>(runs, count, allHeld, from, to);
}

#undef QUINTARELLO_AVX512_INLINE
#undef QUINTARELLO_LANE_TARGET

}  // namespace
}  // namespace avx512

bool processorHasAvx512() {
  static const bool kAvx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
           __builtin_cpu_supports("avx512dq") != 0;
  }();
  return kAvx512;
}

const Kernels& avx512Kernels() {
  const Kernels& four = avx2Kernels();
  static const Kernels kKernels{
      avx512::renderDirectAvx512, avx512::moveOnAvx512, four.mixChannel, four.powersOfTwo, "avx512",
      four.mixGainedMono,         kWidestGroupVoices};
  return kKernels;
}

}  // namespace quintarello::render

#endif
