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
