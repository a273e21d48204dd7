#include <algorithm>

#include "base/constants.h"
#include "engine/direct_render_avx2.h"
#include "engine/for_each_voice.h"
#include "engine/voice_run.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif
#ifdef QUINTARELLO_AVX2
#include <immintrin.h>
#endif

namespace quintarello::render {

namespace {

#ifdef QUINTARELLO_AVX2
// As mixChannel below, sixteen frames at a time in four 256-bit sums, where the processor has
// AVX2: twice the frames in flight, so that the chains of additions and roundings of more
// frames overlap. Answers the frames done.
QUINTARELLO_USES_AVX2 std::int32_t mixChannelWide(const double* const* sources, int count, float* out,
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
    const __m256 low = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(s0)), _mm256_cvtpd_ps(s1), 1);
    const __m256 high = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(s2)), _mm256_cvtpd_ps(s3), 1);
    _mm256_storeu_ps(out + k, low);
    _mm256_storeu_ps(out + k + 8, high);
    if (copy != nullptr) {
      _mm256_storeu_ps(copy + k, low);
      _mm256_storeu_ps(copy + k + 8, high);
    }
  }
  return k;
}
#endif

// out[k] (and copy[k], unless copy is null) = the sum from +0.0 of sources[0][k],
// sources[1][k], ... in that order, rounded to float after every one: what adding the voices
// one after another into a silent output does. Eight frames at a time where SSE2 is there, as
// four independent pairs so that one pair's additions run while the others wait; its
// conversions and additions are the same IEEE operations as the scalar ones.
void mixChannel(const double* const* sources, int count, float* out, float* copy, std::int32_t frames) {
  std::int32_t k = 0;
#ifdef QUINTARELLO_AVX2
  if (hasAvx2()) k = mixChannelWide(sources, count, out, copy, frames);
#endif
#ifdef QUINTARELLO_SSE2
  for (; k + 8 <= frames; k += 8) {
    __m128d sum[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (int v = 0;;) {
      forEachVoice<4>([&](int i) { sum[i] = _mm_add_pd(sum[i], _mm_loadu_pd(sources[v] + k + 2 * i)); });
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
    for (int v = 0; v < count; ++v) sum = static_cast<float>(static_cast<double>(sum) + sources[v][k]);
    out[k] = sum;
    if (copy != nullptr) copy[k] = sum;
  }
}

}  // namespace

void mixRuns(VoiceRun* const* runs, int count, float* left, float* right, std::int32_t frames) {
  if (count == 0) {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    return;
  }
  const double* fromLeft[kVoiceCount] = {};
  const double* fromRight[kVoiceCount] = {};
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
  mixChannel(fromLeft, count, left, allMono ? right : nullptr, frames);
  if (!allMono) mixChannel(fromRight, count, right, nullptr, frames);
}

}  // namespace quintarello::render
