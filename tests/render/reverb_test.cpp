// The General MIDI mix's reverb on its own: the same bits however the frames come in blocks
// (one frame at a time takes the plain path, long blocks the one that works four frames at a
// time), a tail that ends in exact zeros, and, once it has, a state that answers a sound as
// the fresh reverb did, whether or not the silent blocks between were worked through.

#include "tools/render/reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quintarello::render {
namespace {

constexpr std::uint32_t kRate = 44100;
// A burst of noise at the start of each of two stretches this long: the first burst's tail
// dies away to exact zeros well inside one.
constexpr std::int64_t kStretch = 8 * kRate;
constexpr std::int64_t kBurst = kRate / 10;

struct Stereo {
  std::vector<float> left, right;
};

Stereo twoBursts() {
  Stereo in{std::vector<float>(2 * kStretch), std::vector<float>(2 * kStretch)};
  for (std::int64_t start : {std::int64_t{0}, kStretch}) {
    std::uint32_t state = 99;
    for (std::int64_t i = 0; i < kBurst; ++i) {
      state = state * 1664525u + 1013904223u;
      in.left[start + i] = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
      in.right[start + i] = static_cast<float>(state & 0xFFFF) / 65536.0f - 0.5f;
    }
  }
  return in;
}

Stereo reverberate(const Stereo& in, std::int32_t block) {
  Reverb reverb(kRate);
  const auto frames = static_cast<std::int64_t>(in.left.size());
  Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::int64_t at = 0; at < frames; at += block) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(block, frames - at));
    reverb.addTo(&in.left[at], &in.right[at], &out.left[at], &out.right[at], count);
  }
  return out;
}

float loudest(const Stereo& audio, std::int64_t from, std::int64_t to) {
  float peak = 0.0f;
  for (std::int64_t i = from; i < to; ++i) {
    peak = std::max({peak, std::fabs(audio.left[i]), std::fabs(audio.right[i])});
  }
  return peak;
}

TEST(Reverb, SameBitsAtEveryBlockSizeAndTheSameAnswerAfterItsTailHasEnded) {
  const Stereo in = twoBursts();
  const Stereo reference = reverberate(in, 512);
  for (std::int32_t block : {1, 3, 37, 4096, 100000}) {
    SCOPED_TRACE(block);
    const Stereo other = reverberate(in, block);
    EXPECT_TRUE(other.left == reference.left);
    EXPECT_TRUE(other.right == reference.right);
  }
  // It rings on after the burst and has ended in exact zeros before the next one...
  const float peak = loudest(reference, 0, kStretch);
  EXPECT_GT(peak, 0.01f);
  EXPECT_GT(loudest(reference, kRate / 2, kRate), peak * 1e-3f);
  EXPECT_EQ(loudest(reference, kStretch - kRate, kStretch), 0.0f);
  // ...to which it answers as to the first, to the bit.
  EXPECT_TRUE(std::equal(reference.left.begin(), reference.left.begin() + kStretch,
                         reference.left.begin() + kStretch));
  EXPECT_TRUE(std::equal(reference.right.begin(), reference.right.begin() + kStretch,
                         reference.right.begin() + kStretch));
}

// A general MIDI player's default reverb falls by 60 dB in about a second: well below that a
// second after the sound, not yet so half a second after it.
TEST(Reverb, FallsBySixtyDecibelsInAboutASecond) {
  Stereo in{std::vector<float>(3 * kRate), std::vector<float>(3 * kRate)};
  in.left[0] = in.right[0] = 1.0f;
  const Stereo out = reverberate(in, 512);
  auto energy = [&](std::int64_t from) {
    double sum = 0.0;
    for (std::int64_t i = from; i < from + kRate / 10; ++i) {
      sum += double{out.left[i]} * out.left[i] + double{out.right[i]} * out.right[i];
    }
    return sum;
  };
  const double early = energy(kRate / 10);
  EXPECT_GT(energy(kRate / 10 + kRate / 2), early * 1e-6);
  EXPECT_LT(energy(kRate / 10 + kRate + kRate / 5), early * 1e-6);
}

}  // namespace
}  // namespace quintarello::render
