#include "engine/voice_advance.h"

#include <algorithm>

#include "engine/constants.h"
#include "engine/for_each_voice.h"

#ifdef QUINTARELLO_SSE2
#include <emmintrin.h>
#endif

namespace quintarello::render {

namespace {

void advanceAlone(VoiceMotion& voice, std::int32_t frames) {
  for (std::int32_t k = 0; k < frames; ++k) {
    if (voice.releasing) {
      voice.level *= voice.decay;
      if (voice.level < kReleaseFloor) {
        voice.releasing = false;
        return;
      }
    }
    voice.position += voice.increment;
  }
}

#ifdef QUINTARELLO_SSE2
// Eight voices, two a register, so that their chains of additions and multiplications overlap.
// A held voice rides along at level 1 and decay 1. Stops before the frame on which a release
// would end; answers the frames moved on.
constexpr int kGroupVoices = 8;

std::int32_t advanceGroup(VoiceMotion* voices, std::int32_t frames) {
  constexpr int kPairs = kGroupVoices / 2;
  __m128d position[kPairs], level[kPairs], increment[kPairs], decay[kPairs];
  forEachVoice<kPairs>([&](int p) {
    const VoiceMotion& a = voices[2 * p];
    const VoiceMotion& b = voices[2 * p + 1];
    position[p] = _mm_set_pd(b.position, a.position);
    increment[p] = _mm_set_pd(b.increment, a.increment);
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
    _mm_storel_pd(&a.position, position[p]);
    _mm_storeh_pd(&b.position, position[p]);
    if (a.releasing) _mm_storel_pd(&a.level, level[p]);
    if (b.releasing) _mm_storeh_pd(&b.level, level[p]);
  });
  return k;
}
#endif

}  // namespace

void advance(VoiceMotion* voices, int count, std::int32_t frames) {
  int first = 0;
#ifdef QUINTARELLO_SSE2
  for (; first < count; first += kGroupVoices) {
    // A group short of voices is made up with copies of its last voice, which are dropped.
    VoiceMotion group[kGroupVoices];
    const int size = std::min(kGroupVoices, count - first);
    for (int v = 0; v < kGroupVoices; ++v) group[v] = voices[first + std::min(v, size - 1)];
    const std::int32_t reached = advanceGroup(group, frames);
    for (int v = 0; v < size; ++v) {
      advanceAlone(group[v], frames - reached);
      voices[first + v] = group[v];
    }
  }
#endif
  for (; first < count; ++first) advanceAlone(voices[first], frames);
}

}  // namespace quintarello::render
