// What MIDI a song sends costs on top of its voices: render cost per voice-frame under dense
// controllers, pitch bends and small blocks, each as a multiple of the cost of 512-frame blocks
// without events (16 voices, mono, half held and half releasing), and the held load beside
// FluidSynth's library in the same run; the controller loads also through the VST 2.4
// instrument's interface. Every figure is the median of the repetitions (9 unless
// --benchmark_repetitions says otherwise); the table at the end puts them side by side.
// Pin it to one core for steady figures: taskset -c N build/release/bench/event_load_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_load_host_list.h"
#include "fluidsynth_load.h"
#include "plugin/sampler_effect.h"
#include "render_load.h"
#include "voice_frame_costs.h"

namespace quintarello::bench {
namespace {

constexpr int kRepetitions = 9;

// Applies to each repetition, not to all of them together: nine repetitions of 0.3 s make at least
// 2.7 s for each set of arguments.
constexpr double kMinSeconds = 0.3;

// Arguments: voice state, frames per block, event kind, events per block.
void BM_Events(benchmark::State& state) {
  // Must equal the number of voices the load keeps sounding, since the cost is divided by it
  // below.
  constexpr int kVoices = 16;
  const auto voiceState = static_cast<VoiceState>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  const auto kind = static_cast<EventKind>(state.range(2));
  const int events = static_cast<int>(state.range(3));
  auto load = makeLoad(1, kVoices, voiceState);
  // With no events the kind is never used; it then only tells the rows apart by name.
  if (events > 0) load->setEventsPerBlock(events, frames, kind);
  Output output(frames);
  for (auto _ : state) {
    // Preparing the block lies inside the timed loop, so its cost counts in every row, the
    // reference included.
    load->startBlock(frames);
    load->engine.processReplacing(output.buffers(), frames);
    benchmark::DoNotOptimize(output.left.data());
    benchmark::ClobberMemory();
  }
  // Counting voice-frames makes rows of different block sizes comparable: a block of 16 frames is
  // 256 of them, one of 512 frames 8192.
  setVoiceFrameCounter(state, kVoices, frames);
}

// The same loads (512-frame blocks, mixed voices) on the VST 2.4 instrument made in this
// process, through its interface as a host calls it: the block's list through effProcessEvents,
// then processReplacing. The host's list is written once; its events do not change.
// Arguments: event kind, events per block.
void BM_EventsThroughInterface(benchmark::State& state) {
  constexpr int kVoices = 16;
  constexpr int kFrames = 512;
  const auto kind = static_cast<EventKind>(state.range(0));
  const int events = static_cast<int>(state.range(1));
  auto instrument = std::make_unique<SamplerEffect>(nullptr);
  RenderLoad load(instrument->instrument.library, instrument->instrument.engine, 1, kVoices,
                  VoiceState::kMixed);
  load.setEventsPerBlock(events, kFrames, kind);
  HostEventList host;
  host.fill(load.nextEvents());
  vst::AEffect* effect = instrument->getAeffect();
  Output output(kFrames);
  for (auto _ : state) {
    load.rearmFor(kFrames);
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, host.list(), 0.0f);
    effect->processReplacing(effect, nullptr, output.buffers(), kFrames);
    benchmark::DoNotOptimize(output.left.data());
    benchmark::ClobberMemory();
  }
  setVoiceFrameCounter(state, kVoices, kFrames);
}

// The held load of FluidSynth, mono sample, its default interpolation.
void BM_FluidSynth(benchmark::State& state) {
  constexpr int kNotes = 16;
  constexpr int kFrames = 512;
  FluidSynthLoad load(false, kNotes, false);
  // A load that failed to set up may have no synth or too few voices, so it must not reach the
  // timed loop.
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
  // Notes can stand for voices here because a mono sample takes one voice a note.
  setVoiceFrameCounter(state, kNotes, kFrames);
}

constexpr long kHeld = static_cast<long>(VoiceState::kHeld);
constexpr long kMixed = static_cast<long>(VoiceState::kMixed);
constexpr long kExpression = static_cast<long>(EventKind::kExpression);
constexpr long kIgnored = static_cast<long>(EventKind::kIgnoredController);
constexpr long kBend = static_cast<long>(EventKind::kPitchBend);

// Registers 17 sets of arguments, in the order BM_Events reads them. The names given here become
// part of each benchmark's name, which events() has to rebuild exactly.
void loads(benchmark::internal::Benchmark* b) {
  b->ArgNames({"state", "frames", "kind", "events"});
  b->Args({kMixed, 512, kExpression, 0});
  for (long kind : {kExpression, kIgnored, kBend}) {
    // At 256 events a 512-frame block has one event every 2 frames on average.
    for (long events : {16L, 64L, 256L}) b->Args({kMixed, 512, kind, events});
  }
  // Both counts run under the pitch-bend kind, so the table must look up even the rows without
  // events as kBend.
  for (long events : {0L, 1L}) {
    for (long frames : {16L, 32L, 64L}) b->Args({kMixed, frames, kBend, events});
  }
  b->Args({kHeld, 512, kExpression, 0});
}

BENCHMARK(BM_Events)
    ->Apply(loads)
    ->Repetitions(kRepetitions)
    ->MinTime(kMinSeconds)
    ->ComputeStatistics("min", smallest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EventsThroughInterface)
    ->ArgNames({"kind", "events"})
    ->ArgsProduct({{kExpression, kIgnored}, {16, 64, 256}})
    ->Repetitions(kRepetitions)
    ->MinTime(kMinSeconds)
    ->ComputeStatistics("min", smallest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FluidSynth)
    ->Repetitions(kRepetitions)
    ->MinTime(kMinSeconds)
    ->ComputeStatistics("min", smallest)
    ->ReportAggregatesOnly(true);

// Builds the key a row's cost is found under, without the suffixes the library adds for minimum
// time and repetitions. A change to the argument names or their order in loads() must be made here
// too, or the lookups find nothing.
std::string events(long voiceState, long frames, long kind, long count) {
  return "BM_Events/state:" + std::to_string(voiceState) + "/frames:" + std::to_string(frames) +
         "/kind:" + std::to_string(kind) + "/events:" + std::to_string(count);
}

std::string interface(long kind, long count) {
  return "BM_EventsThroughInterface/kind:" + std::to_string(kind) +
         "/events:" + std::to_string(count);
}

// Prints one row, each cost divided by the base's: 3 ns against a base of 2 ns gives 1.50. Without
// the base nothing is printed.
void printMultiples(const Costs& costs, const char* what, std::initializer_list<std::string> names,
                    const std::string& base) {
  const auto b = costs.find(base);
  if (b == costs.end()) return;
  std::printf("  %-62s", what);
  const char* separator = " ";
  for (const std::string& name : names) {
    const auto a = costs.find(name);
    if (a == costs.end()) {
      // A benchmark that did not run, for instance because it was filtered out, leaves a dash, so
      // the other figures keep their places.
      std::printf("%s  -  ", separator);
    } else {
      std::printf("%s%.2f", separator, a->second / b->second);
    }
    separator = " / ";
  }
  std::printf(" x\n");
}

void printTable(const Costs& costs, const char* label) {
  const std::string base = events(kMixed, 512, kExpression, 0);
  const auto b = costs.find(base);
  if (b == costs.end()) return;
  std::printf(
      "\nCost per voice-frame as a multiple of 512-frame blocks without events (%.2f ns), "
      "%s:\n",
      b->second * 1e9, label);
  printMultiples(costs, "16 / 64 / 256 expression events per block",
                 {events(kMixed, 512, kExpression, 16), events(kMixed, 512, kExpression, 64),
                  events(kMixed, 512, kExpression, 256)},
                 base);
  printMultiples(costs, "16 / 64 / 256 ignored controllers (1) per block",
                 {events(kMixed, 512, kIgnored, 16), events(kMixed, 512, kIgnored, 64),
                  events(kMixed, 512, kIgnored, 256)},
                 base);
  printMultiples(
      costs, "16 / 64 / 256 expression events, through processEvents",
      {interface(kExpression, 16), interface(kExpression, 64), interface(kExpression, 256)}, base);
  printMultiples(costs, "16 / 64 / 256 ignored controllers, through processEvents",
                 {interface(kIgnored, 16), interface(kIgnored, 64), interface(kIgnored, 256)},
                 base);
  printMultiples(costs, "16 / 64 / 256 pitch bends per block, each a new value",
                 {events(kMixed, 512, kBend, 16), events(kMixed, 512, kBend, 64),
                  events(kMixed, 512, kBend, 256)},
                 base);
  printMultiples(
      costs, "blocks of 16 / 32 / 64 frames, no events",
      {events(kMixed, 16, kBend, 0), events(kMixed, 32, kBend, 0), events(kMixed, 64, kBend, 0)},
      base);
  printMultiples(
      costs, "blocks of 16 / 32 / 64 frames, one changing pitch bend each",
      {events(kMixed, 16, kBend, 1), events(kMixed, 32, kBend, 1), events(kMixed, 64, kBend, 1)},
      base);
  const std::string held = events(kHeld, 512, kExpression, 0);
  const auto h = costs.find(held);
  const auto f = costs.find("BM_FluidSynth");
  if (h != costs.end() && f != costs.end()) {
    std::printf("  %-62s  %.2f ns vs FluidSynth %.2f ns: %.3f of its cost\n",
                "16 voices held, per voice-frame", h->second * 1e9, f->second * 1e9,
                h->second / f->second);
  }
}

}  // namespace
}  // namespace quintarello::bench

int main(int argc, char** argv) {
  using namespace quintarello::bench;
  VoiceFrameCostReporter reporter(true);
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  printTable(reporter.medians, "medians");
  // Here the reference is a minimum as well, so each quotient compares like with like.
  printTable(reporter.minima, "least disturbed repetitions");
  return 0;
}
