// Render cost in nanoseconds per voice-frame: one voice producing one stereo output frame.
// Run: build/release/bench/render_bench (the "per_voice_frame" counter, in seconds).

#include <benchmark/benchmark.h>

#include "render_load.h"

namespace quintarello::bench {
namespace {

void setVoiceFrameCounter(benchmark::State& state, int voices, int frames) {
  state.counters["per_voice_frame"] = benchmark::Counter(static_cast<double>(voices) * frames,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: channels of the sample, voice state, voices, frames per block.
void BM_Engine(benchmark::State& state) {
  const auto channels = static_cast<std::int32_t>(state.range(0));
  const auto voiceState = static_cast<VoiceState>(state.range(1));
  const int voices = static_cast<int>(state.range(2));
  const int frames = static_cast<int>(state.range(3));
  auto load = makeLoad(channels, voices, voiceState);
  Output output(frames);
  for (auto _ : state) {
    load->rearm();
    load->engine.processReplacing(output.buffers(), frames);
    benchmark::DoNotOptimize(output.left.data());
    benchmark::ClobberMemory();
  }
  setVoiceFrameCounter(state, voices, frames);
}

constexpr auto kHeld = static_cast<long>(VoiceState::kHeld);
constexpr auto kReleasing = static_cast<long>(VoiceState::kReleasing);
constexpr auto kMixed = static_cast<long>(VoiceState::kMixed);

BENCHMARK(BM_Engine)
    ->ArgNames({"channels", "state", "voices", "frames"})
    ->Args({1, kHeld, 16, 512})
    ->Args({1, kReleasing, 16, 512})
    ->Args({1, kMixed, 16, 512})
    ->Args({2, kHeld, 16, 512})
    ->Args({2, kReleasing, 16, 512})
    ->Args({2, kMixed, 16, 512});

}  // namespace
}  // namespace quintarello::bench
