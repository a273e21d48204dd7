#include "engine/voice_advance.h"

#include <algorithm>

#include "base/constants.h"
#include "engine/for_each_voice.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

void advanceAlone(VoiceMotion& voice, std::int32_t frames) {
  if (voice.ended) return;
  for (std::int32_t k = 0; k < frames; ++k) {
    if (voice.releasing) {
      voice.level *= voice.decay;
      if (voice.level < kReleaseFloor) {
        voice.releasing = false;
        voice.ended = true;
        return;
      }
    }
    voice.position += voice.increment;
  }
}

#ifdef QUINTARELLO_SSE2
// Up to eight voices, two a register, so that their chains of additions and multiplications overlap.
// A held voice rides along at level 1 and decay 1, and an ended one at increment 0 as well
// (its position no longer counts). Stops before the frame on which a release would end;
// answers the frames moved on.
constexpr int kGroupVoices = 8;

template <int kPairs>
std::int32_t advancePairs(VoiceMotion* voices, std::int32_t frames) {
  __m128d position[kPairs], level[kPairs], increment[kPairs], decay[kPairs];
  forEachVoice<kPairs>([&](int p) {
    const VoiceMotion& a = voices[2 * p];
    const VoiceMotion& b = voices[2 * p + 1];
    position[p] = _mm_set_pd(b.position, a.position);
    increment[p] = _mm_set_pd(b.ended ? 0.0 : b.increment, a.ended ? 0.0 : a.increment);
    level[p] = _mm_set_pd(b.releasing ? b.level : 1.0, a.releasing ? a.level : 1.0);
    decay[p] = _mm_set_pd(b.releasing ? b.decay : 1.0, a.releasing ? a.decay : 1.0);
  });
  const __m128d floor = _mm_set1_pd(kReleaseFloor);
  std::int32_t k = 0;
  for (; k < frames; ++k) {
    __m128d next[kPairs];
    int ends = 0;
    forEachVoice<kPairs>([&](int p) {
      next[p] = _mm_mul_pd(level[p], decay[p]);
      ends |= _mm_movemask_pd(_mm_cmplt_pd(next[p], floor));
    });
    if (ends != 0) break;
    forEachVoice<kPairs>([&](int p) {
      level[p] = next[p];
      position[p] = _mm_add_pd(position[p], increment[p]);
    });
  }
  forEachVoice<kPairs>([&](int p) {
    VoiceMotion& a = voices[2 * p];
    VoiceMotion& b = voices[2 * p + 1];
    if (!a.ended) _mm_storel_pd(&a.position, position[p]);
    if (!b.ended) _mm_storeh_pd(&b.position, position[p]);
    if (a.releasing) _mm_storel_pd(&a.level, level[p]);
    if (b.releasing) _mm_storeh_pd(&b.level, level[p]);
  });
  return k;
}

// The group's first `size` voices, two a register: as few registers as they fill.
std::int32_t advanceGroup(VoiceMotion* voices, int size, std::int32_t frames) {
  switch ((size + 1) / 2) {
    case 1: return advancePairs<1>(voices, frames);
    case 2: return advancePairs<2>(voices, frames);
    case 3: return advancePairs<3>(voices, frames);
    default: return advancePairs<4>(voices, frames);
  }
}
#endif

}  // namespace

void advance(VoiceMotion* voices, int count, std::int32_t frames) {
  int first = 0;
#ifdef QUINTARELLO_SSE2
  for (; first < count; first += kGroupVoices) {
    // An odd group is made up with a copy of its last voice, which is dropped.
    VoiceMotion group[kGroupVoices];
    const int size = std::min(kGroupVoices, count - first);
    for (int v = 0; v < kGroupVoices; ++v) group[v] = voices[first + std::min(v, size - 1)];
    // Together up to each frame a release ends on, that frame one voice at a time, and on.
    for (std::int32_t k = 0; k < frames;) {
      k += advanceGroup(group, size, frames - k);
      if (k == frames) break;
      // The spare lanes too, so that they stay copies of the last voice: one left releasing
      // would stop the group on every frame from here on.
      for (VoiceMotion& lane : group) advanceAlone(lane, 1);
      ++k;
    }
    std::copy_n(group, size, voices + first);
  }
#endif
  for (; first < count; ++first) advanceAlone(voices[first], frames);
}

}  // namespace quintarello::render
