// Instrument creation: VSTPluginMain through a copy of the built module, as a host calls it
// while it scans, beside the demo SampleData, an empty one and (opt-in) a 1 GiB sample set,
// against a plain read of the same files; and the heap the instrument holds once created.
//
// Run: build/release/bench/startup_bench
//      QUINTARELLO_BENCH_LARGE=1 build/release/bench/startup_bench   (adds the 1 GiB set,
//      written once to the temp directory: several seconds, 1 GiB of disk)
// Counters: plain_read (seconds for the plain read, measured in the same iterations),
// vs_plain_read (creation time over it); held_bytes (heap held by one live instrument),
// data_bytes (its samples' data), over_data (held_bytes less data_bytes; the goal is
// at most 1 MiB).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_copy.h"
#include "sample_sets.h"

namespace quintarello::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The instrument is closed outside the measured time: a host scanning keeps it open a while.
void BM_Create(benchmark::State& state, const SampleSet* set) {
  ModuleCopy module(set->moduleDirectory);
  ModuleCopy::close(module.create());  // first-call costs of a fresh module copy
  double plainSeconds = 0.0;
  double createSeconds = 0.0;
  for (auto _ : state) {
    {
      std::vector<std::unique_ptr<std::uint8_t[]>> held;
      const Clock::time_point start = Clock::now();
      benchmark::DoNotOptimize(plainRead(*set, held));
      plainSeconds += secondsSince(start);
    }
    const Clock::time_point start = Clock::now();
    vst::AEffect* effect = module.create();
    const double seconds = secondsSince(start);
    benchmark::DoNotOptimize(effect);
    if (effect == nullptr) {
      state.SkipWithError("VSTPluginMain gave no instrument");
      break;
    }
    ModuleCopy::close(effect);
    createSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  if (createSeconds > 0.0 && plainSeconds > 0.0) {
    state.counters["plain_read"] =
        benchmark::Counter(plainSeconds, benchmark::Counter::kAvgIterations);
    state.counters["vs_plain_read"] = createSeconds / plainSeconds;
  }
  state.counters["files"] = static_cast<double>(set->waveFiles.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set->fileBytes));
}

void BM_PlainRead(benchmark::State& state, const SampleSet* set) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<std::uint8_t[]>> held;
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(plainRead(*set, held));
    state.SetIterationTime(secondsSince(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set->fileBytes));
}

std::size_t heapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap held by one live instrument: what the allocator hands out between before and after
// VSTPluginMain, with everything start-up frees again already returned.
void BM_HeldMemory(benchmark::State& state, const SampleSet* set) {
  ModuleCopy module(set->moduleDirectory);
  ModuleCopy::close(module.create());
  double held = 0.0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    vst::AEffect* effect = module.create();
    const std::size_t after = heapInUse();
    if (effect == nullptr) {
      state.SkipWithError("VSTPluginMain gave no instrument");
      break;
    }
    ModuleCopy::close(effect);
    held = static_cast<double>(after) - static_cast<double>(before);
  }
  const double data = static_cast<double>(set->dataBytes);
  state.counters["held_bytes"] = held;
  state.counters["data_bytes"] = data;
  state.counters["over_data"] = held - data;
}

void registerSet(const std::string& name, const SampleSet* set) {
  benchmark::RegisterBenchmark(("BM_Create/" + name).c_str(), BM_Create, set)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_PlainRead/" + name).c_str(), BM_PlainRead, set)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_HeldMemory/" + name).c_str(), BM_HeldMemory, set)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace quintarello::bench

int main(int argc, char** argv) {
  using namespace quintarello::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    bool standIn = false;
    const SampleSet& demo = demoSet(&standIn);
    registerSet(standIn ? "demo_stand_in" : "demo", &demo);
    registerSet("empty", &emptySet());
    const char* large = std::getenv("QUINTARELLO_BENCH_LARGE");
    if (large != nullptr && std::strcmp(large, "1") == 0) {
      registerSet("large_1GiB", &largeSet());
    } else {
      std::fprintf(stderr, "(set QUINTARELLO_BENCH_LARGE=1 to add the 1 GiB sample set)\n");
    }
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
