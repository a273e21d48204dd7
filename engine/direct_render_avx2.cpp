#include "engine/direct_render_avx2.h"

#ifdef QUINTARELLO_AVX2

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/constants.h"
#include "engine/direct_render.h"
#include "engine/voice_run.h"

namespace quintarello::render {

namespace avx2 {
namespace {

#define QUINTARELLO_LANE_TARGET __attribute__((target("avx2")))
#include "engine/frame_recurrence.inc"
#define QUINTARELLO_AVX2_INLINE QUINTARELLO_LANE_TARGET __attribute__((always_inline)) inline

// Four voices in the four lanes of 256-bit registers, every layout (Source below).
struct Avx2Lanes {
  static constexpr int kWidth = 4;
  // Four frames of the four voices transposed in registers and stored a voice's four at once.
  static constexpr int kBlockFrames = 4;
  using Vec = __m256d;
  template <typename F>
  QUINTARELLO_AVX2_INLINE static __m256d gather(F&& lane) {
    return _mm256_set_pd(lane(3), lane(2), lane(1), lane(0));
  }
  QUINTARELLO_AVX2_INLINE static void store(__m256d value, double* out) {
    _mm256_storeu_pd(out, value);
  }
  QUINTARELLO_AVX2_INLINE static __m256d splat(double value) { return _mm256_set1_pd(value); }
  QUINTARELLO_AVX2_INLINE static __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
  QUINTARELLO_AVX2_INLINE static __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
  QUINTARELLO_AVX2_INLINE static __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
  QUINTARELLO_AVX2_INLINE static bool anyBelow(__m256d value, __m256d floor) {
    return _mm256_movemask_pd(_mm256_cmp_pd(value, floor, _CMP_LT_OQ)) != 0;
  }
  QUINTARELLO_AVX2_INLINE static __m128i truncate(__m256d position) {
    return _mm256_cvttpd_epi32(position);
  }
  QUINTARELLO_AVX2_INLINE static __m256d toDouble(__m128i n) { return _mm256_cvtepi32_pd(n); }
  QUINTARELLO_AVX2_INLINE static void scatter(__m256d value, double* const* out, std::int32_t k) {
    const __m128d low = _mm256_castpd256_pd128(value);
    const __m128d high = _mm256_extractf128_pd(value, 1);
    _mm_storel_pd(out[0] + k, low);
    _mm_storeh_pd(out[1] + k, low);
    _mm_storel_pd(out[2] + k, high);
    _mm_storeh_pd(out[3] + k, high);
  }

  QUINTARELLO_AVX2_INLINE static void storeBlock(const __m256d* frames, double* const* out,
                                                 std::int32_t k) {
    // Element w of frames[i] is voice w at frame k + i: pairs of frames interleaved, then
    // their 128-bit halves paired, voice w's four frames in vector w.
    const __m256d t0 = _mm256_unpacklo_pd(frames[0], frames[1]);
    const __m256d t1 = _mm256_unpackhi_pd(frames[0], frames[1]);
    const __m256d t2 = _mm256_unpacklo_pd(frames[2], frames[3]);
    const __m256d t3 = _mm256_unpackhi_pd(frames[2], frames[3]);
    _mm256_storeu_pd(out[0] + k, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(out[1] + k, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(out[2] + k, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(out[3] + k, _mm256_permute2f128_pd(t1, t3, 0x31));
  }

  template <FrameLayout L>
  struct Source;
};

#include "engine/pair_words.inc"

// The four voices' frames and steps (exact integer differences) in the four lanes, from their
// words (pair_words.inc).
template <FrameLayout L>
struct Avx2Lanes::Source {
  Source() = default;
  QUINTARELLO_LANE_TARGET explicit Source(VoiceRun* const* runs) {
    for (int v = 0; v < 4; ++v) data[v] = runs[v]->data;
  }
  // Frames n (even words) and n + 1 (odd words) of four 32-bit values each into lanes.
  QUINTARELLO_AVX2_INLINE static void split(__m128i firsts, __m128i seconds, __m256d& a,
                                            __m256d& step) {
    a = _mm256_cvtepi32_pd(firsts);
    step = _mm256_cvtepi32_pd(_mm_sub_epi32(seconds, firsts));
  }
  QUINTARELLO_AVX2_INLINE void read(__m128i n, __m256d* a, __m256d* step) const {
    __m128i ab, cd;
    Words::quad<L>(data, n, ab, cd);
    if constexpr (L == FrameLayout::kMono16 || L == FrameLayout::kMono8) {
      // a0 b0 a1 b1 c0 d0 c1 d1 -> frames n, and the steps b - a in integers by a multiply-add
      // by -1 and 1, exact.
      const __m128i all = _mm_unpacklo_epi64(ab, cd);
      a[0] = _mm256_cvtepi32_pd(_mm_madd_epi16(all, _mm_set1_epi32(0x00000001)));
      step[0] = _mm256_cvtepi32_pd(_mm_madd_epi16(all, _mm_set1_epi32(0x0001FFFF)));
    } else {
      const __m128i one = _mm_set1_epi32(0x00000001);
      const __m128i other = _mm_set1_epi32(0x00010000);
      for (int c = 0; c < 2; ++c) {
        // Left (or right) words: voices 0 and 1 at frame n, then at frame n + 1; the same of
        // voices 2 and 3.
        const __m128i first = _mm_madd_epi16(ab, c == 0 ? one : other);
        const __m128i second = _mm_madd_epi16(cd, c == 0 ? one : other);
        split(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second), a[c], step[c]);
      }
    }
  }
  const std::uint8_t* data[4] = {};
};

// One voice, four frames at a time in the four lanes: only the position (and the release
// level) go frame by frame, the same additions and multiplications in the same order as the
// recurrence's; the reads, the interpolation and the gains of four frames are one vector's.
// Stops before a block of four in which a release would end, and leaves that block and the
// frames after the last whole block to the two-lane kernel.
template <FrameLayout L, bool kAllHeld, bool kScheduled>
QUINTARELLO_LANE_TARGET std::int32_t renderOne(VoiceRun& run, std::int32_t from, std::int32_t to) {
  constexpr bool kStereo = L == FrameLayout::kStereo16 || L == FrameLayout::kStereo8;
  VoiceRun* const same[4] = {&run, &run, &run, &run};
  const Avx2Lanes::Source<L> source(same);
  const GainSchedule* const schedule = run.schedule;
  const double increment = run.increment;
  const double decay = run.decay;
  const __m256d gain = _mm256_set1_pd(kScheduled ? run.weight : run.gain);
  const __m256d gainScale = _mm256_set1_pd(kGainScale);
  double position = run.position;
  double level = run.level;
  std::int32_t k = from;
  for (; k + 4 <= to; k += 4) {
    double levels[4] = {1.0, 1.0, 1.0, 1.0};
    if constexpr (!kAllHeld) {
      double next = level;
      bool ends = false;
      for (int i = 0; i < 4; ++i) {
        next = next * decay;
        ends = ends || next < kReleaseFloor;
        levels[i] = next;
      }
      if (ends) break;
    }
    const double p1 = position + increment;
    const double p2 = p1 + increment;
    const double p3 = p2 + increment;
    const __m256d positions = _mm256_set_pd(p3, p2, p1, position);
    __m256d frameGain = gain;
    if constexpr (kScheduled) {
      frameGain =
          _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(gain, _mm256_loadu_pd(schedule->volume + k)),
                                      _mm256_loadu_pd(schedule->expression + k)),
                        gainScale);
    }
    if constexpr (!kAllHeld) {
      frameGain = _mm256_mul_pd(_mm256_loadu_pd(levels), frameGain);
      level = levels[3];
    }
    const __m128i n = _mm256_cvttpd_epi32(positions);
    const __m256d t = _mm256_sub_pd(positions, _mm256_cvtepi32_pd(n));
    __m256d a[2];
    __m256d step[2];
    source.read(n, a, step);
    _mm256_storeu_pd(run.left + k,
                     _mm256_mul_pd(_mm256_add_pd(a[0], _mm256_mul_pd(step[0], t)), frameGain));
    if constexpr (kStereo) {
      _mm256_storeu_pd(run.right + k,
                       _mm256_mul_pd(_mm256_add_pd(a[1], _mm256_mul_pd(step[1], t)), frameGain));
    }
    position = p3 + increment;
  }
  run.position = position;
  if constexpr (!kAllHeld) run.level = level;
  if (k == to) return to;
  VoiceRun* const self[1] = {&run};
  return renderDirect(self, 1, kAllHeld, k, to);
}

template <FrameLayout L>
QUINTARELLO_LANE_TARGET std::int32_t renderOneIn(VoiceRun& run, bool allHeld, std::int32_t from,
                                                 std::int32_t to) {
  const bool scheduled = run.schedule != nullptr;
  if (allHeld) {
    return scheduled ? renderOne<L, true, true>(run, from, to)
                     : renderOne<L, true, false>(run, from, to);
  }
  return scheduled ? renderOne<L, false, true>(run, from, to)
                   : renderOne<L, false, false>(run, from, to);
}

QUINTARELLO_LANE_TARGET std::int32_t renderDirectAvx2(VoiceRun* const* runs, int count,
                                                      bool allHeld, std::int32_t from,
                                                      std::int32_t to) {
  static_assert(kRenderGroupVoices == 4);
  if (count == 1) {
    switch (runs[0]->layout) {
      case FrameLayout::kMono16:
        return renderOneIn<FrameLayout::kMono16>(*runs[0], allHeld, from, to);
      case FrameLayout::kStereo16:
        return renderOneIn<FrameLayout::kStereo16>(*runs[0], allHeld, from, to);
      case FrameLayout::kMono8:
        return renderOneIn<FrameLayout::kMono8>(*runs[0], allHeld, from, to);
      case FrameLayout::kStereo8:
        return renderOneIn<FrameLayout::kStereo8>(*runs[0], allHeld, from, to);
    }
  }
  if (count < 3) return renderDirect(runs, count, allHeld, from, to);
  // A lane short of a voice plays the group's last voice once more.
  VoiceRun* const lanes[4] = {runs[0], runs[1], runs[2], runs[count - 1]};
  switch (runs[0]->layout) {
    case FrameLayout::kMono16:
      return renderLanesIn<Avx2Lanes, FrameLayout::kMono16, 1>(lanes, allHeld, from, to);
    case FrameLayout::kStereo16:
      return renderLanesIn<Avx2Lanes, FrameLayout::kStereo16, 1>(lanes, allHeld, from, to);
    case FrameLayout::kMono8:
      return renderLanesIn<Avx2Lanes, FrameLayout::kMono8, 1>(lanes, allHeld, from, to);
    case FrameLayout::kStereo8:
      return renderLanesIn<Avx2Lanes, FrameLayout::kStereo8, 1>(lanes, allHeld, from, to);
  }
  return from;
}

QUINTARELLO_LANE_TARGET std::int32_t moveOnAvx2(VoiceRun* const* runs, int count, bool allHeld,
                                                std::int32_t from, std::int32_t to) {
  return moveOnLanes<Avx2Lanes>(runs, count, allHeld, from, to);
}

// As the baseline mixChannel, sixteen frames at a time in four 256-bit sums: twice the frames
// in flight, so that the chains of additions and roundings of more frames overlap; the same
// IEEE operations. The baseline kernel does the frames left over.
QUINTARELLO_LANE_TARGET void mixChannelAvx2(const double* const* sources, int count, float* out,
                                            float* copy, std::int32_t frames) {
  std::int32_t k = 0;
  for (; k + 16 <= frames; k += 16) {
    __m256d s0 = _mm256_setzero_pd();
    __m256d s1 = _mm256_setzero_pd();
    __m256d s2 = _mm256_setzero_pd();
    __m256d s3 = _mm256_setzero_pd();
    for (int v = 0;;) {
      const double* from = sources[v] + k;
      s0 = _mm256_add_pd(s0, _mm256_loadu_pd(from));
      s1 = _mm256_add_pd(s1, _mm256_loadu_pd(from + 4));
      s2 = _mm256_add_pd(s2, _mm256_loadu_pd(from + 8));
      s3 = _mm256_add_pd(s3, _mm256_loadu_pd(from + 12));
      if (++v == count) break;
      s0 = _mm256_cvtps_pd(_mm256_cvtpd_ps(s0));
      s1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(s1));
      s2 = _mm256_cvtps_pd(_mm256_cvtpd_ps(s2));
      s3 = _mm256_cvtps_pd(_mm256_cvtpd_ps(s3));
    }
    const __m256 low =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(s0)), _mm256_cvtpd_ps(s1), 1);
    const __m256 high =
        _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(s2)), _mm256_cvtpd_ps(s3), 1);
    _mm256_storeu_ps(out + k, low);
    _mm256_storeu_ps(out + k + 8, high);
    if (copy != nullptr) {
      _mm256_storeu_ps(copy + k, low);
      _mm256_storeu_ps(copy + k + 8, high);
    }
  }
  if (k == frames) return;
  const double* rest[kPoolVoices];
  for (int v = 0; v < count; ++v) rest[v] = sources[v] + k;
  mixChannel(rest, count, out + k, copy != nullptr ? copy + k : nullptr, frames - k);
}

// As the baseline mixGainedMono, eight frames at a time on each side; the same IEEE operations.
// The baseline kernel does the frames left over.
QUINTARELLO_LANE_TARGET void mixGainedMonoAvx2(const double* const* sources,
                                               const double* leftGains, const double* rightGains,
                                               int count, float* left, float* right,
                                               std::int32_t frames) {
  std::int32_t k = 0;
  for (; k + 8 <= frames; k += 8) {
    __m256d l0 = _mm256_setzero_pd();
    __m256d l1 = _mm256_setzero_pd();
    __m256d r0 = _mm256_setzero_pd();
    __m256d r1 = _mm256_setzero_pd();
    for (int v = 0; v < count; ++v) {
      const __m256d gl = _mm256_set1_pd(leftGains[v]);
      const __m256d gr = _mm256_set1_pd(rightGains[v]);
      const __m256d a = _mm256_loadu_pd(sources[v] + k);
      const __m256d b = _mm256_loadu_pd(sources[v] + k + 4);
      l0 = _mm256_add_pd(l0, _mm256_mul_pd(a, gl));
      l1 = _mm256_add_pd(l1, _mm256_mul_pd(b, gl));
      r0 = _mm256_add_pd(r0, _mm256_mul_pd(a, gr));
      r1 = _mm256_add_pd(r1, _mm256_mul_pd(b, gr));
    }
    _mm256_storeu_ps(left + k, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(l0)),
                                                    _mm256_cvtpd_ps(l1), 1));
    _mm256_storeu_ps(right + k, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(r0)),
                                                     _mm256_cvtpd_ps(r1), 1));
  }
  if (k == frames) return;
  const double* rest[kPoolVoices];
  for (int v = 0; v < count; ++v) rest[v] = sources[v] + k;
  mixGainedMono(rest, leftGains, rightGains, count, left + k, right + k, frames - k);
}

#undef QUINTARELLO_AVX2_INLINE
#undef QUINTARELLO_LANE_TARGET

}  // namespace
}  // namespace avx2

bool processorHasAvx2() {
  static const bool kAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return kAvx2;
}

const Kernels& avx2Kernels() {
  static const Kernels kKernels{avx2::renderDirectAvx2, avx2::moveOnAvx2, avx2::mixChannelAvx2,
                                avx2::powersOfTwo,      "avx2",           avx2::mixGainedMonoAvx2,
                                kRenderGroupVoices};
  return kKernels;
}

}  // namespace quintarello::render

#endif
