// What the General MIDI mix's reverb and chorus cost a second of stereo audio at 44100 Hz, in
// 512-frame blocks as the renderer runs them, fed noise (so that no value is flushed to 0).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/render/chorus.h"
#include "tools/render/reverb.h"

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::int32_t kBlock = 512;

std::vector<float> noise(std::size_t count) {
  std::vector<float> values(count);
  std::uint32_t state = 12345;
  for (float& value : values) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  return values;
}

template <typename Effect>
void BM_SecondOfAudio(benchmark::State& state) {
  Effect effect(kRate);
  const std::vector<float> left = noise(kRate), right = noise(kRate + 7);
  std::vector<float> outLeft(kRate), outRight(kRate);
  for (auto _ : state) {
    for (std::int32_t start = 0; start + kBlock <= static_cast<std::int32_t>(kRate);
         start += kBlock) {
      effect.addTo(left.data() + start, right.data() + start, outLeft.data() + start,
                   outRight.data() + start, kBlock);
    }
    benchmark::DoNotOptimize(outLeft.data());
  }
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_SecondOfAudio, quintarello::render::Reverb)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SecondOfAudio, quintarello::render::Chorus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
