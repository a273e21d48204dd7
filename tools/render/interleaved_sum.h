#pragma once
// Planar stereo added into interleaved stereo, as the mix and the effects do it.

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quintarello::render {

// mix[2i] = first + left[i], mix[2i + 1] = first + right[i]: `first` is the mix's own value, or
// 0 for the first part, whose block then needs no cleared mix to be read. Four frames at a time
// where SSE2 is there: the same float additions, interleaved by unpacking.
template <bool kFirst>
inline void addInterleaved(const float* left, const float* right, float* mix, std::int32_t frames) {
  std::int32_t i = 0;
#ifdef __SSE2__
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    float* out = mix + 2 * static_cast<std::size_t>(i);
    const __m128 low = kFirst ? _mm_setzero_ps() : _mm_loadu_ps(out);
    const __m128 high = kFirst ? _mm_setzero_ps() : _mm_loadu_ps(out + 4);
    _mm_storeu_ps(out, _mm_add_ps(low, _mm_unpacklo_ps(l, r)));
    _mm_storeu_ps(out + 4, _mm_add_ps(high, _mm_unpackhi_ps(l, r)));
  }
#endif
  for (; i < frames; ++i) {
    // 0 + x, not x: a -0 from the plug-in is +0 in the mix, as summing from zero makes it.
    mix[2 * i] = (kFirst ? 0.0f : mix[2 * i]) + left[i];
    mix[2 * i + 1] = (kFirst ? 0.0f : mix[2 * i + 1]) + right[i];
  }
}

}  // namespace quintarello::render
