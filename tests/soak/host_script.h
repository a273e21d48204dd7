#pragma once
// What the soak's host does, drawn from a seeded generator: block sizes from 1 to 4096
// frames, event lists of every kind a host sends, and the calls it makes between blocks. The
// same seed gives the same script on every run.

#include <cstdint>

#include "soak_events.h"

namespace quintarello::test {

/// A small, fast generator of our own (SplitMix64), the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  /// 0..count-1 (count > 0).
  int below(int count) { return static_cast<int>(next() % static_cast<std::uint64_t>(count)); }
  /// True `perMille` times in a thousand.
  bool chance(int perMille) { return below(1000) < perMille; }
  /// A float in [0, 1].
  float unit() { return static_cast<float>(next() >> 40) / static_cast<float>((1u << 24) - 1); }

 private:
  std::uint64_t state_;
};

class HostScript {
 public:
  explicit HostScript(std::uint64_t seed) : random_(seed) {}

  Random& random() { return random_; }

  /// 1 to 4096 frames, every power of two as likely as the next, so small blocks are common.
  std::int32_t blockFrames();
  /// Fills `events` for a block of `frames` frames: usually none or a few, now and then
  /// hundreds, rarely up to 20,000; frames mostly in order inside the block, now and then
  /// unordered or outside it.
  void fill(SoakEvents& events, std::int32_t frames);

 private:
  void add(SoakEvents& events, std::int32_t frames);
  int note();

  Random random_;
  /// Notes started lately, which the note offs mostly name.
  int recent_[16] = {};
  int recentNext_ = 0;
};

}  // namespace quintarello::test
