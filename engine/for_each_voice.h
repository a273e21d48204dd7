#pragma once
// Helpers the render kernels share.

#include <utility>

#include "engine/voice_run.h"

// SSE2 is part of every x86-64 processor. QUINTARELLO_NO_SIMD builds the portable kernels alone
// (the tests check them against the reference too).
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(QUINTARELLO_NO_SIMD)
#define QUINTARELLO_SSE2 1
#endif

namespace quintarello::render {

/// f(0), f(1), ... f(N - 1), written out: the per-voice state of a group then lives in
/// registers at any optimisation level, rather than in arrays the loop reloads.
template <int N, typename F>
inline void forEachVoice(F&& f) {
  [&]<int... V>(std::integer_sequence<int, V...>) {
    (f(V), ...);
  }
  (std::make_integer_sequence<int, N>{});
}

inline bool isStereo(FrameLayout layout) {
  return layout == FrameLayout::kStereo16 || layout == FrameLayout::kStereo8;
}

}  // namespace quintarello::render
