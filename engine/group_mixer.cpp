#include <algorithm>

#include "engine/for_each_voice.h"
#include "engine/voice_run.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

// out[k] = float(double(out[k]) + source[k]) for each source in turn: rounding to float after
// every voice, as adding the voices one after another does. Two frames at a time where SSE2 is
// there; its conversions and additions are the same IEEE operations as the scalar ones.
template <int N>
void mixChannel(const double* const* sources, float* out, std::int32_t frames) {
  std::int32_t k = 0;
#ifdef QUINTARELLO_SSE2
  for (; k + 2 <= frames; k += 2) {
    __m128d sum = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + k))));
    forEachVoice<N>([&](int v) {
      sum = _mm_add_pd(sum, _mm_loadu_pd(sources[v] + k));
      if (v + 1 < N) sum = _mm_cvtps_pd(_mm_cvtpd_ps(sum));
    });
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_castps_si128(_mm_cvtpd_ps(sum)));
  }
#endif
  for (; k < frames; ++k) {
    float sum = out[k];
    forEachVoice<N>([&](int v) { sum = static_cast<float>(static_cast<double>(sum) + sources[v][k]); });
    out[k] = sum;
  }
}

template <int N>
void mixGroupOf(VoiceRun* const* runs, float* left, float* right, std::int32_t frames) {
  const bool stereo = isStereo(runs[0]->layout);
  const double* fromLeft[N];
  const double* fromRight[N];
  forEachVoice<N>([&](int v) {
    fromLeft[v] = runs[v]->left;
    fromRight[v] = stereo ? runs[v]->right : runs[v]->left;
  });
  mixChannel<N>(fromLeft, left, frames);
  mixChannel<N>(fromRight, right, frames);
}

}  // namespace

void mixGroup(VoiceRun* const* runs, int count, float* left, float* right, std::int32_t frames) {
  // A run that ended or fell silent adds +0.0 for the rest of the chunk, which changes no
  // output value: sums start at +0.0 and only -0.0 + -0.0 gives -0.0.
  for (int v = 0; v < count; ++v) {
    VoiceRun& run = *runs[v];
    if (run.frames >= frames) continue;
    std::fill(run.left + run.frames, run.left + frames, 0.0);
    if (isStereo(run.layout)) std::fill(run.right + run.frames, run.right + frames, 0.0);
  }
  switch (count) {
    case 1: mixGroupOf<1>(runs, left, right, frames); break;
    case 2: mixGroupOf<2>(runs, left, right, frames); break;
    case 3: mixGroupOf<3>(runs, left, right, frames); break;
    default: mixGroupOf<4>(runs, left, right, frames); break;
  }
}

void addPositiveZero(float* out, std::int32_t frames) {
  std::int32_t k = 0;
#ifdef QUINTARELLO_SSE2
  for (; k + 4 <= frames; k += 4) _mm_storeu_ps(out + k, _mm_add_ps(_mm_loadu_ps(out + k), _mm_setzero_ps()));
#endif
  for (; k < frames; ++k) out[k] += 0.0f;
}

}  // namespace quintarello::render
