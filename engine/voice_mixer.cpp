#include <algorithm>

#include "base/constants.h"
#include "engine/direct_render.h"
#include "engine/for_each_voice.h"
#include "engine/kernels.h"
#include "engine/voice_run.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif

namespace quintarello::render {

// Eight frames at a time where SSE2 is there, as
// four independent pairs so that one pair's additions run while the others wait; its
// conversions and additions are the same IEEE operations as the scalar ones.
void mixChannel(const double* const* sources, int count, float* out, float* copy,
                std::int32_t frames) {
  std::int32_t k = 0;
#ifdef QUINTARELLO_SSE2
  for (; k + 8 <= frames; k += 8) {
    __m128d sum[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int v = 0;;) {
      forEachVoice<4>(
          [&](int i) { sum[i] = _mm_add_pd(sum[i], _mm_loadu_pd(sources[v] + k + 2 * i)); });
      if (++v == count) break;
      forEachVoice<4>([&](int i) { sum[i] = _mm_cvtps_pd(_mm_cvtpd_ps(sum[i])); });
    }
    const __m128 low = _mm_movelh_ps(_mm_cvtpd_ps(sum[0]), _mm_cvtpd_ps(sum[1]));
    const __m128 high = _mm_movelh_ps(_mm_cvtpd_ps(sum[2]), _mm_cvtpd_ps(sum[3]));
    _mm_storeu_ps(out + k, low);
    _mm_storeu_ps(out + k + 4, high);
    if (copy != nullptr) {
      _mm_storeu_ps(copy + k, low);
      _mm_storeu_ps(copy + k + 4, high);
    }
  }
#endif
  for (; k < frames; ++k) {
    float sum = 0.0f;
    for (int v = 0; v < count; ++v)
      sum = static_cast<float>(static_cast<double>(sum) + sources[v][k]);
    out[k] = sum;
    if (copy != nullptr) copy[k] = sum;
  }
}

// An extended set's mix: each source's values times its gain, summed in doubles from +0.0 in
// source order and rounded to float once, at the end: the same IEEE operations in SSE2 as in
// the scalar tail.
void mixGainedChannel(const double* const* sources, const double* gains, int count, float* out,
                      std::int32_t frames) {
  std::int32_t k = 0;
#ifdef QUINTARELLO_SSE2
  for (; k + 8 <= frames; k += 8) {
    __m128d sum[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int v = 0; v < count; ++v) {
      const __m128d gain = _mm_set1_pd(gains[v]);
      forEachVoice<4>([&](int i) {
        sum[i] = _mm_add_pd(sum[i], _mm_mul_pd(_mm_loadu_pd(sources[v] + k + 2 * i), gain));
      });
    }
    _mm_storeu_ps(out + k, _mm_movelh_ps(_mm_cvtpd_ps(sum[0]), _mm_cvtpd_ps(sum[1])));
    _mm_storeu_ps(out + k + 4, _mm_movelh_ps(_mm_cvtpd_ps(sum[2]), _mm_cvtpd_ps(sum[3])));
  }
#endif
  for (; k < frames; ++k) {
    double sum = 0.0;
    for (int v = 0; v < count; ++v) sum += sources[v][k] * gains[v];
    out[k] = static_cast<float>(sum);
  }
}

// Mono sources to both sides in one pass: each value read once, times each side's gain, summed
// as mixGainedChannel sums.
void mixGainedMono(const double* const* sources, const double* leftGains, const double* rightGains,
                   int count, float* left, float* right, std::int32_t frames) {
  std::int32_t k = 0;
#ifdef QUINTARELLO_SSE2
  for (; k + 4 <= frames; k += 4) {
    __m128d l[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    __m128d r[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    for (int v = 0; v < count; ++v) {
      const __m128d gl = _mm_set1_pd(leftGains[v]);
      const __m128d gr = _mm_set1_pd(rightGains[v]);
      forEachVoice<2>([&](int i) {
        const __m128d value = _mm_loadu_pd(sources[v] + k + 2 * i);
        l[i] = _mm_add_pd(l[i], _mm_mul_pd(value, gl));
        r[i] = _mm_add_pd(r[i], _mm_mul_pd(value, gr));
      });
    }
    _mm_storeu_ps(left + k, _mm_movelh_ps(_mm_cvtpd_ps(l[0]), _mm_cvtpd_ps(l[1])));
    _mm_storeu_ps(right + k, _mm_movelh_ps(_mm_cvtpd_ps(r[0]), _mm_cvtpd_ps(r[1])));
  }
#endif
  for (; k < frames; ++k) {
    double l = 0.0;
    double r = 0.0;
    for (int v = 0; v < count; ++v) {
      l += sources[v][k] * leftGains[v];
      r += sources[v][k] * rightGains[v];
    }
    left[k] = static_cast<float>(l);
    right[k] = static_cast<float>(r);
  }
}

void mixGainedRuns(const Kernels& kernels, const ChunkMix& mix, float* left, float* right,
                   std::int32_t frames) {
  if (mix.count == 0) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return;
  }
  if (mix.allMono) {
    kernels.mixGainedMono(mix.left, mix.leftGain, mix.rightGain, mix.count, left, right, frames);
    return;
  }
  mixGainedChannel(mix.left, mix.leftGain, mix.count, left, frames);
  mixGainedChannel(mix.right, mix.rightGain, mix.count, right, frames);
}

void mixRuns(const Kernels& kernels, const ChunkMix& mix, float* left, float* right,
             std::int32_t frames) {
  if (mix.count == 0) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return;
  }
  // Mono voices add the same values to both channels, which both start silent.
  kernels.mixChannel(mix.left, mix.count, left, mix.allMono ? right : nullptr, frames);
  if (!mix.allMono) kernels.mixChannel(mix.right, mix.count, right, nullptr, frames);
}

}  // namespace quintarello::render
