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

void mixRuns(const Kernels& kernels, VoiceRun* const* runs, int count, float* left, float* right,
             std::int32_t frames) {
  if (count == 0) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return;
  }
  // Only the first `count` of each are read.
  const double* fromLeft[kVoiceCount];
  const double* fromRight[kVoiceCount];
  bool allMono = true;
  for (int v = 0; v < count; ++v) {
    VoiceRun& run = *runs[v];
    const bool stereo = isStereo(run.layout);
    // A run that ended adds +0.0 for the rest of the chunk, which changes no sum: sums start
    // at +0.0, and a float sum that starts there is never -0.0.
    if (run.frames < frames) {
      std::fill(run.left + run.frames, run.left + frames, 0.0);
      if (stereo) std::fill(run.right + run.frames, run.right + frames, 0.0);
    }
    fromLeft[v] = run.left;
    fromRight[v] = stereo ? run.right : run.left;
    allMono = allMono && !stereo;
  }
  // Mono voices add the same values to both channels, which both start silent.
  kernels.mixChannel(fromLeft, count, left, allMono ? right : nullptr, frames);
  if (!allMono) kernels.mixChannel(fromRight, count, right, nullptr, frames);
}

}  // namespace quintarello::render
