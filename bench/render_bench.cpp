// Render cost per voice-frame (one voice producing one stereo output frame), side by side: our
// engine, the plain reference loop of the tests, and FluidSynth's library on the same held load.
// Run build/release/bench/render_bench; the "per_voice_frame" counter is in seconds, and the
// ratios against the engine are printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/note_frequency.h"
#include "base/power_of_two.h"
#include "base/power_of_two_pairs.h"
#include "engine/kernels.h"
#include "engine/voice_run.h"
#include "fluidsynth_load.h"
#include "reference_renderer.h"
#include "render_load.h"
#include "voice_frame_costs.h"

namespace quintarello::bench {
namespace {

enum class Renderer { kEngine, kReference, kExtended };

// Arguments: channels of the sample, voice state, voices, frames per block, events per block.
template <Renderer R>
void renderBlocks(benchmark::State& state) {
  const auto channels = static_cast<std::int32_t>(state.range(0));
  const auto voiceState = static_cast<VoiceState>(state.range(1));
  const int voices = static_cast<int>(state.range(2));
  const int frames = static_cast<int>(state.range(3));
  const int events = static_cast<int>(state.range(4));
  auto load = makeLoad(channels, voices, voiceState, R == Renderer::kExtended);
  if (events > 0) load->setEventsPerBlock(events, frames);
  Output output(frames);
  for (auto _ : state) {
    load->startBlock(frames);
    if constexpr (R != Renderer::kReference) {
      load->engine.processReplacing(output.buffers(), frames);
    } else {
      test::referenceProcessReplacing(load->engine, output.buffers(), frames);
    }
    benchmark::DoNotOptimize(output.left.data());
    benchmark::ClobberMemory();
  }
  setVoiceFrameCounter(state, voices, frames);
}

void BM_Engine(benchmark::State& state) {
  renderBlocks<Renderer::kEngine>(state);
}
void BM_Reference(benchmark::State& state) {
  renderBlocks<Renderer::kReference>(state);
}
// The same voices as an extended set plays them: looping, panned, with a release time.
void BM_Extended(benchmark::State& state) {
  renderBlocks<Renderer::kExtended>(state);
}

// Arguments: channels of the sample, 1 for linear interpolation (0: FluidSynth's default).
void BM_FluidSynth(benchmark::State& state) {
  const bool stereo = state.range(0) == 2;
  constexpr int kNotes = 16;
  constexpr int kFrames = 512;
  FluidSynthLoad load(stereo, kNotes, state.range(1) == 1);
  if (!load.error().empty()) {
    state.SkipWithError(load.error().c_str());
    return;
  }
  Output output(kFrames);
  for (auto _ : state) {
    load.render(output.left.data(), output.right.data(), kFrames);
    benchmark::DoNotOptimize(output.left.data());
    benchmark::ClobberMemory();
  }
  state.counters["active_voices"] = load.activeVoices();
  // Per note-frame, as for our voices: a stereo sample costs FluidSynth two of its voices.
  setVoiceFrameCounter(state, kNotes, kFrames);
}

constexpr long kHeld = static_cast<long>(VoiceState::kHeld);
constexpr long kReleasing = static_cast<long>(VoiceState::kReleasing);
constexpr long kMixed = static_cast<long>(VoiceState::kMixed);

// Voices past their sample's end are only moved on: positions and release levels without
// reading. Argument: voices, the last of them releasing and ending on its 17th frame.
void BM_MoveOn(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  constexpr int kFrames = 4096;
  const render::Kernels& kernels = render::kernelsFor(render::KernelChoice::kWidest);
  render::VoiceRun runs[kVoiceCount];
  render::VoiceRun* pointers[kVoiceCount];
  for (int v = 0; v < voices; ++v) pointers[v] = &runs[v];
  const auto set = [](render::VoiceRun& run, double level, double increment, double decay,
                      bool releasing) {
    run.position = 0.0;
    run.level = level;
    run.increment = increment;
    run.decay = decay;
    run.releasing = releasing;
    run.ended = false;
  };
  for (auto _ : state) {
    for (int v = 0; v < voices; ++v) set(runs[v], 1.0, 0.5 + 0.01 * v, 1.0, false);
    set(runs[voices - 1], 2.0 * kReleaseFloor, 0.9, 0.96, true);
    render::skipSilent(kernels, pointers, voices, kFrames);
    benchmark::DoNotOptimize(runs);
  }
  setVoiceFrameCounter(state, voices, kFrames);
}

// One power of two, as a pitch change asks for it: exponents of the bends a vibrato sweeps
// (range 2, every 7th bend value, across the keys). Argument: 0 for powerOfTwo, 1 for the
// double-double series it gives the same bits as, 2 for powersOfTwo on 16 at a time (a pool's
// worth, as a bend asks for them; the figure is still per power), 3 for the same through the
// widest kernels (four lanes where the processor has AVX2), as the engine works them out.
void BM_PowerOfTwo(benchmark::State& state) {
  const bool series = state.range(0) == 1;
  const bool batch = state.range(0) >= 2;
  const PowersOfTwo powers = state.range(0) == 3
                                 ? render::kernelsFor(render::KernelChoice::kWidest).powersOfTwo
                                 : PowersOfTwo{powersOfTwo};
  std::vector<double> exponents;
  for (int note = 21; note <= 108; note += 5) {
    for (int bend = -8192; bend < 8192; bend += 7 * 64) {
      exponents.push_back((static_cast<double>(note) + 2.0 * bend * kBendScale - 69.0) *
                          (1.0 / 12.0));
    }
  }
  exponents.resize(exponents.size() / 16 * 16);
  std::size_t i = 0;
  double out[16];
  for (auto _ : state) {
    if (batch) {
      powers(exponents.data() + i, out, 16);
      benchmark::DoNotOptimize(out);
      i = i + 16 == exponents.size() ? 0 : i + 16;
      continue;
    }
    const double y = exponents[i];
    i = i + 1 == exponents.size() ? 0 : i + 1;
    benchmark::DoNotOptimize(series ? powerOfTwoBySeries(y) : powerOfTwo(y));
  }
  state.counters["per_call"] =
      benchmark::Counter(batch ? 16.0 : 1.0, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}

void mainLoads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"channels", "state", "voices", "frames", "events"});
  for (long channels : {1L, 2L}) {
    for (long voiceState : {kHeld, kReleasing, kMixed}) b->Args({channels, voiceState, 16, 512, 0});
  }
}

void sweeps(benchmark::internal::Benchmark* b) {
  for (long voices : {1L, 2L, 4L, 5L, 8L}) b->Args({1, kMixed, voices, 512, 0});
  for (long frames : {16L, 64L, 256L, 1024L, 4096L}) b->Args({1, kMixed, 16, frames, 0});
  for (long events : {16L, 256L}) b->Args({1, kMixed, 16, 512, events});
}

// On a shared machine the least disturbed of several repetitions is the fairest figure: run with
// --benchmark_repetitions=N and the "min" aggregate stands for each benchmark.
BENCHMARK(BM_Engine)->Apply(mainLoads)->Apply(sweeps)->ComputeStatistics("min", smallest);
BENCHMARK(BM_Reference)->Apply(mainLoads)->Apply(sweeps)->ComputeStatistics("min", smallest);
// With 16 and 256 expression changes a block: each ends an extended set's segment.
void extendedEvents(benchmark::internal::Benchmark* b) {
  for (long events : {16L, 256L}) b->Args({1, kMixed, 16, 512, events});
}
BENCHMARK(BM_Extended)->Apply(mainLoads)->Apply(extendedEvents)->ComputeStatistics("min", smallest);
BENCHMARK(BM_PowerOfTwo)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ComputeStatistics("min", smallest);
BENCHMARK(BM_MoveOn)->ArgName("voices")->Arg(3)->Arg(4)->Arg(16)->ComputeStatistics("min",
                                                                                    smallest);
BENCHMARK(BM_FluidSynth)
    ->ArgNames({"channels", "linear"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->ComputeStatistics("min", smallest);

// With repetitions, the least disturbed stands for each benchmark; otherwise its one result.
void printRatio(const VoiceFrameCostReporter& reporter, const char* what, const std::string& other,
                const std::string& engine) {
  const auto a = reporter.minima.find(other);
  const auto b = reporter.minima.find(engine);
  if (a == reporter.minima.end() || b == reporter.minima.end()) return;
  std::printf("  %-44s %6.2f ns vs %5.2f ns: %5.2fx\n", what, a->second * 1e9, b->second * 1e9,
              a->second / b->second);
}

}  // namespace
}  // namespace quintarello::bench

int main(int argc, char** argv) {
  using namespace quintarello::bench;
  VoiceFrameCostReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const std::string held1 = "BM_Engine/channels:1/state:0/voices:16/frames:512/events:0";
  const std::string held2 = "BM_Engine/channels:2/state:0/voices:16/frames:512/events:0";
  std::printf("\nCost per voice-frame, 16 voices, 512-frame blocks (other / engine):\n");
  printRatio(reporter, "FluidSynth, mono, default interpolation",
             "BM_FluidSynth/channels:1/linear:0", held1);
  printRatio(reporter, "FluidSynth, mono, linear interpolation",
             "BM_FluidSynth/channels:1/linear:1", held1);
  printRatio(reporter, "FluidSynth, stereo, default interpolation",
             "BM_FluidSynth/channels:2/linear:0", held2);
  printRatio(reporter, "FluidSynth, stereo, linear interpolation",
             "BM_FluidSynth/channels:2/linear:1", held2);
  for (const char* channels : {"1", "2"}) {
    for (const char* voiceState : {"0", "1", "2"}) {
      const std::string tail = std::string("/channels:") + channels + "/state:" + voiceState +
                               "/voices:16/frames:512/events:0";
      const std::string what = std::string("reference loop, ") +
                               (channels[0] == '1' ? "mono, " : "stereo, ") +
                               (voiceState[0] == '0'   ? "held"
                                : voiceState[0] == '1' ? "releasing"
                                                       : "mixed");
      printRatio(reporter, what.c_str(), "BM_Reference" + tail, "BM_Engine" + tail);
    }
  }
  std::printf("\nAn extended set (looping, panned, a release time) against a plain one:\n");
  for (const char* channels : {"1", "2"}) {
    for (const char* voiceState : {"0", "1", "2"}) {
      const std::string tail = std::string("/channels:") + channels + "/state:" + voiceState +
                               "/voices:16/frames:512/events:0";
      const std::string what = std::string("extended, ") +
                               (channels[0] == '1' ? "mono, " : "stereo, ") +
                               (voiceState[0] == '0'   ? "held"
                                : voiceState[0] == '1' ? "releasing"
                                                       : "mixed");
      printRatio(reporter, what.c_str(), "BM_Extended" + tail, "BM_Engine" + tail);
    }
  }
  return 0;
}
