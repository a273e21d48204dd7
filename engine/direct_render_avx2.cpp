#include "engine/direct_render_avx2.h"

#ifdef QUINTARELLO_AVX2

#include <immintrin.h>

#include <atomic>
#include <cstdint>

#include "base/constants.h"

namespace quintarello::render {

namespace {

const bool kAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> avx2Allowed{true};

QUINTARELLO_USES_AVX2 inline __m256d lanes(double a, double b, double c, double d) { return _mm256_set_pd(d, c, b, a); }

// (a + (b - a) t) x gain from frame n (a) and the step to frame n + 1 (b - a).
QUINTARELLO_USES_AVX2 inline __m256d interpolate(__m256d a, __m256d step, __m256d t, __m256d frameGain) {
  return _mm256_mul_pd(_mm256_add_pd(a, _mm256_mul_pd(step, t)), frameGain);
}

// From each lane's 32-bit word (frame n in its low half, frame n + 1 in its high half): frame n,
// and the step b - a, worked out in integers by a multiply-add by -1 and 1. Both frames are
// 16-bit integers, so the step and its conversion are exact: the same double as b - a.
QUINTARELLO_USES_AVX2 inline __m256d firstFrames(__m128i words) {
  return _mm256_cvtepi32_pd(_mm_madd_epi16(words, _mm_set1_epi32(0x00000001)));
}
QUINTARELLO_USES_AVX2 inline __m256d frameSteps(__m128i words) {
  return _mm256_cvtepi32_pd(_mm_madd_epi16(words, _mm_set1_epi32(0x0001FFFF)));
}

QUINTARELLO_USES_AVX2 inline void storeLanes(__m256d values, double* const* out, std::int32_t k) {
  const __m128d low = _mm256_castpd256_pd128(values);
  const __m128d high = _mm256_extractf128_pd(values, 1);
  _mm_storel_pd(out[0] + k, low);
  _mm_storeh_pd(out[1] + k, low);
  _mm_storel_pd(out[2] + k, high);
  _mm_storeh_pd(out[3] + k, high);
}

// Four frames of the four lanes, one register a frame, stored as four frames of each voice:
// a 4 x 4 transpose, in place of sixteen stores of one value.
QUINTARELLO_USES_AVX2 inline void storeFourFrames(__m256d f0, __m256d f1, __m256d f2, __m256d f3,
                                                  double* const* out, std::int32_t k) {
  const __m256d even01 = _mm256_unpacklo_pd(f0, f1);  // lanes 0 and 2 of frames 0 and 1
  const __m256d odd01 = _mm256_unpackhi_pd(f0, f1);   // lanes 1 and 3
  const __m256d even23 = _mm256_unpacklo_pd(f2, f3);
  const __m256d odd23 = _mm256_unpackhi_pd(f2, f3);
  _mm256_storeu_pd(out[0] + k, _mm256_permute2f128_pd(even01, even23, 0x20));
  _mm256_storeu_pd(out[1] + k, _mm256_permute2f128_pd(odd01, odd23, 0x20));
  _mm256_storeu_pd(out[2] + k, _mm256_permute2f128_pd(even01, even23, 0x31));
  _mm256_storeu_pd(out[3] + k, _mm256_permute2f128_pd(odd01, odd23, 0x31));
}

// Four runs of the 16-bit mono layout in the four lanes, from frame to frame. Frames n and
// n + 1 of all four lanes are fetched by one gather: each lane reads at voice 0's data plus an
// offset that carries the distance from there to its own voice's data.
template <bool kAllHeld, bool kScheduled>
struct QuadLanes {
  QUINTARELLO_USES_AVX2 explicit QuadLanes(VoiceRun* const* runs) {
    const VoiceRun& r0 = *runs[0];
    const VoiceRun& r1 = *runs[1];
    const VoiceRun& r2 = *runs[2];
    const VoiceRun& r3 = *runs[3];
    position = lanes(r0.position, r1.position, r2.position, r3.position);
    increment = lanes(r0.increment, r1.increment, r2.increment, r3.increment);
    // Scheduled: the velocities, from which each frame's gain is worked out as gainOf does.
    gain = kScheduled ? lanes(r0.velocity, r1.velocity, r2.velocity, r3.velocity)
                      : lanes(r0.gain, r1.gain, r2.gain, r3.gain);
    volumeAt = r0.volumeAt;
    expressionAt = r0.expressionAt;
    // A held voice rides along at level 1 and decay 1: 1 x 1 stays 1 and 1 x gain is gain.
    level = lanes(r0.releasing ? r0.level : 1.0, r1.releasing ? r1.level : 1.0,
                  r2.releasing ? r2.level : 1.0, r3.releasing ? r3.level : 1.0);
    decay = lanes(r0.releasing ? r0.decay : 1.0, r1.releasing ? r1.decay : 1.0,
                  r2.releasing ? r2.decay : 1.0, r3.releasing ? r3.decay : 1.0);
    base = r0.data;
    const auto origin = reinterpret_cast<std::uintptr_t>(base);
    const auto distance = [origin](const VoiceRun& run) {
      return static_cast<long long>(reinterpret_cast<std::uintptr_t>(run.data) - origin);
    };
    distances = _mm256_set_epi64x(distance(r3), distance(r2), distance(r1), distance(r0));
  }

  /// Frame k's contributions into `out`, then on to the next frame; false, before it, when a
  /// release would end on it.
  QUINTARELLO_USES_AVX2 __attribute__((always_inline)) bool frame(std::int32_t k, __m256d& out) {
    __m256d frameGain = gain;
    if constexpr (kScheduled) {
      frameGain = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(gain, _mm256_set1_pd(volumeAt[k])),
                                              _mm256_set1_pd(expressionAt[k])),
                                _mm256_set1_pd(kGainScale));
    }
    if constexpr (!kAllHeld) {
      const __m256d next = _mm256_mul_pd(level, decay);
      const __m256d floor = _mm256_set1_pd(kReleaseFloor);
      if (_mm256_movemask_pd(_mm256_cmp_pd(next, floor, _CMP_LT_OQ)) != 0) return false;
      level = next;
      frameGain = _mm256_mul_pd(next, frameGain);
    }
    const __m128i n = _mm256_cvttpd_epi32(position);
    const __m256d t = _mm256_sub_pd(position, _mm256_cvtepi32_pd(n));
    const __m256i index = _mm256_cvtepu32_epi64(n);  // non-negative on the direct path
    // Per lane a 32-bit word: frame n in its low half, frame n + 1 in its high half.
    const __m256i offsets = _mm256_add_epi64(distances, _mm256_slli_epi64(index, 1));
    const __m128i words = _mm256_i64gather_epi32(reinterpret_cast<const int*>(base), offsets, 1);
    out = interpolate(firstFrames(words), frameSteps(words), t, frameGain);
    position = _mm256_add_pd(position, increment);
    return true;
  }

  /// Leaves each run's position (and release level) as frame k found them; answers k.
  QUINTARELLO_USES_AVX2 std::int32_t finish(VoiceRun* const* runs, std::int32_t k) const {
    alignas(32) double positions[4];
    alignas(32) double levels[4];
    _mm256_store_pd(positions, position);
    _mm256_store_pd(levels, level);
    for (int v = 0; v < 4; ++v) {
      VoiceRun& run = *runs[v];
      run.position = positions[v];
      if (run.releasing) run.level = levels[v];
    }
    return k;
  }

  __m256d position, level, increment, gain, decay;
  __m256i distances;
  const double* volumeAt;
  const double* expressionAt;
  const std::uint8_t* base;
};

// Four frames at a time, so that their contributions are stored four frames of a voice at once.
template <bool kAllHeld, bool kScheduled>
QUINTARELLO_USES_AVX2 std::int32_t renderQuad(VoiceRun* const* runs, std::int32_t from, std::int32_t to) {
  QuadLanes<kAllHeld, kScheduled> quad(runs);
  double* const left[4] = {runs[0]->left, runs[1]->left, runs[2]->left, runs[3]->left};
  std::int32_t k = from;
  for (; k + 4 <= to; k += 4) {
    __m256d f0, f1, f2, f3;
    if (!quad.frame(k, f0)) return quad.finish(runs, k);
    if (!quad.frame(k + 1, f1)) {
      storeLanes(f0, left, k);
      return quad.finish(runs, k + 1);
    }
    if (!quad.frame(k + 2, f2)) {
      storeLanes(f0, left, k);
      storeLanes(f1, left, k + 1);
      return quad.finish(runs, k + 2);
    }
    if (!quad.frame(k + 3, f3)) {
      storeLanes(f0, left, k);
      storeLanes(f1, left, k + 1);
      storeLanes(f2, left, k + 2);
      return quad.finish(runs, k + 3);
    }
    storeFourFrames(f0, f1, f2, f3, left, k);
  }
  for (; k < to; ++k) {
    __m256d f;
    if (!quad.frame(k, f)) break;
    storeLanes(f, left, k);
  }
  return quad.finish(runs, k);
}

// One voice, four consecutive frames in the four lanes. Its positions (and release levels)
// still come one after another from the same additions (and multiplications), a chain the
// lanes cannot share; the conversions, reads and interpolations of the four frames go together.
// Stops, before the four, where a release would end on one of them.
template <bool kAllHeld, bool kScheduled>
QUINTARELLO_USES_AVX2 std::int32_t renderTimeLanes(VoiceRun& run, std::int32_t from, std::int32_t to) {
  const double increment = run.increment;
  const double decay = run.releasing ? run.decay : 1.0;
  double position = run.position;
  double level = run.releasing ? run.level : 1.0;
  const __m256d gain = _mm256_set1_pd(kScheduled ? run.velocity : run.gain);
  const __m256d gainScale = _mm256_set1_pd(kGainScale);
  const __m256d floor = _mm256_set1_pd(kReleaseFloor);
  const std::uint8_t* const data = run.data;
  double* const left = run.left;
  std::int32_t k = from;
  for (; k + 4 <= to; k += 4) {
    const double p0 = position;
    const double p1 = p0 + increment;
    const double p2 = p1 + increment;
    const double p3 = p2 + increment;
    __m256d frameGain = gain;
    if constexpr (kScheduled) {
      frameGain = _mm256_mul_pd(
          _mm256_mul_pd(_mm256_mul_pd(gain, _mm256_loadu_pd(run.volumeAt + k)), _mm256_loadu_pd(run.expressionAt + k)),
          gainScale);
    }
    double nextLevel = level;
    if constexpr (!kAllHeld) {
      const double l0 = level * decay;
      const double l1 = l0 * decay;
      const double l2 = l1 * decay;
      const double l3 = l2 * decay;
      const __m256d levels = lanes(l0, l1, l2, l3);
      if (_mm256_movemask_pd(_mm256_cmp_pd(levels, floor, _CMP_LT_OQ)) != 0) break;
      frameGain = _mm256_mul_pd(levels, frameGain);
      nextLevel = l3;
    }
    const __m256d p = lanes(p0, p1, p2, p3);
    const __m128i n = _mm256_cvttpd_epi32(p);
    const __m256d t = _mm256_sub_pd(p, _mm256_cvtepi32_pd(n));
    const __m256i offsets = _mm256_slli_epi64(_mm256_cvtepu32_epi64(n), 1);  // non-negative
    const __m128i words = _mm256_i64gather_epi32(reinterpret_cast<const int*>(data), offsets, 1);
    _mm256_storeu_pd(left + k, interpolate(firstFrames(words), frameSteps(words), t, frameGain));
    position = p3 + increment;
    level = nextLevel;
  }
  run.position = position;
  if (run.releasing) run.level = level;
  return k;
}

}  // namespace

bool hasAvx2() { return kAvx2 && avx2Allowed.load(std::memory_order_relaxed); }

void allowAvx2(bool allowed) { avx2Allowed.store(allowed, std::memory_order_relaxed); }

std::int32_t renderSingleMono16(VoiceRun& run, bool allHeld, std::int32_t from, std::int32_t to) {
  return withModes(allHeld, run.volumeAt != nullptr, [&]<bool kHeld, bool kScheduled>() {
    return renderTimeLanes<kHeld, kScheduled>(run, from, to);
  });
}

std::int32_t renderQuadMono16(VoiceRun* const* runs, bool allHeld, std::int32_t from, std::int32_t to) {
  return withModes(allHeld, runs[0]->volumeAt != nullptr, [&]<bool kHeld, bool kScheduled>() {
    return renderQuad<kHeld, kScheduled>(runs, from, to);
  });
}

}  // namespace quintarello::render

#endif
