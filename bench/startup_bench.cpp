// Instrument creation: VSTPluginMain through a copy of the built module, as a host calls it
// while it scans, beside the demo SampleData, an empty one and (opt-in) a 1 GiB sample set,
// against a plain read of the same files; and the heap the instrument holds once created.
//
// Run: build/release/bench/startup_bench
//      QUINTARELLO_BENCH_LARGE=1 build/release/bench/startup_bench   (adds the 1 GiB set,
//      written once to the temp directory: several seconds, 1 GiB of disk)
//      QUINTARELLO_BENCH_SET=DIR/SampleData build/release/bench/startup_bench   (adds a set of
//      your own, such as a SoundFont the importer made: the "given" cases)
// BM_SixteenInstances: the 16 instruments of a song with a part on every channel, made one
// after another and all alive at the end (goal with an imported FluidR3_GM: at most 60 ms from
// the page cache), beside plain_read, one plain read of the files.
// BM_SixteenInstances/.../pages_at_hand: the same, each iteration started just after as much
// memory as the set's data was provided in huge pages and freed again, so that the system has
// huge pages at hand, as one has that does not hand freed memory back to a host (a virtual
// machine with free page reporting gives a huge page freed some seconds ago slowly: 4 ms).
// BM_SecondInstance: a second instrument made while the first lives, as a DAW with many
// tracks of one instrument makes them, reads nothing again: second_vs_first (its creation time
// over the first's; goal at most 0.1) and second_added (the heap and mappings it adds; goal
// at most 1 MiB), beside first_seconds and second_seconds.
// Counters: plain_read (seconds for the plain read, measured in the same iterations),
// vs_plain_read (creation time over it), faults and plain_faults (minor page faults of each);
// held_bytes (heap held by one live instrument), data_bytes (its samples' data), over_data
// (held_bytes less data_bytes; the goal is at most 1 MiB).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "module_copy.h"
#include "sample_sets.h"

namespace quintarello::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Minor page faults so far: fresh memory is most of what loading costs beyond the copy.
double pageFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// How the memory for the loaded data is had. kFresh: each measured part starts from a heap
// whose free pages went back to the system, so every page of data is new to the process, as
// for a host that scans (the page faults are much of the time). kReused: freed memory stays
// in the heap and the next iteration reuses it, so what is left is the copy and the
// instrument's own work: the stricter comparison.
enum class Heap { kFresh, kReused };

void prepareHeap(Heap heap) {
  if (heap == Heap::kFresh) ::malloc_trim(0);
}

struct Measured {
  double seconds = 0.0;
  double faults = 0.0;
};

template <typename Work>
Measured measure(Heap heap, Work&& work) {
  prepareHeap(heap);
  const double faults = pageFaults();
  const Clock::time_point start = Clock::now();
  work();
  const double seconds = secondsSince(start);
  return {seconds, pageFaults() - faults};
}

// The instrument is closed outside the measured time: a host scanning keeps it open a while.
// Each iteration also times the plain read, so the ratio compares like with like.
void BM_Create(benchmark::State& state, const SampleSet* set, Heap heap) {
  ModuleCopy module(set->moduleDirectory);
  ModuleCopy::close(module.create());  // first-call costs of a fresh module copy
  Measured plain;
  Measured create;
  for (auto _ : state) {
    {
      std::vector<std::unique_ptr<std::uint8_t[]>> held;
      const Measured one = measure(heap, [&] { benchmark::DoNotOptimize(plainRead(*set, held)); });
      plain.seconds += one.seconds;
      plain.faults += one.faults;
    }
    vst::AEffect* effect = nullptr;
    const Measured one = measure(heap, [&] { effect = module.create(); });
    benchmark::DoNotOptimize(effect);
    if (effect == nullptr) {
      state.SkipWithError("VSTPluginMain gave no instrument");
      break;
    }
    ModuleCopy::close(effect);
    create.seconds += one.seconds;
    create.faults += one.faults;
    state.SetIterationTime(one.seconds);
  }
  const auto average = [](double total) {
    return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  };
  if (create.seconds > 0.0 && plain.seconds > 0.0) {
    state.counters["plain_read"] = average(plain.seconds);
    state.counters["vs_plain_read"] = create.seconds / plain.seconds;
  }
  state.counters["faults"] = average(create.faults);
  state.counters["plain_faults"] = average(plain.faults);
  state.counters["files"] = static_cast<double>(set->waveFiles.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set->fileBytes));
}

void BM_PlainRead(benchmark::State& state, const SampleSet* set, Heap heap) {
  for (auto _ : state) {
    std::vector<std::unique_ptr<std::uint8_t[]>> held;
    const Measured one = measure(heap, [&] { benchmark::DoNotOptimize(plainRead(*set, held)); });
    state.SetIterationTime(one.seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * set->fileBytes));
}

// Bytes of the process's private anonymous mappings: the allocator's large blocks, and the
// pages the instrument maps for its sample data itself.
std::size_t anonymousMappings() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 0;
  std::size_t total = 0;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0;
    unsigned long end = 0;
    char permissions[8] = {};
    unsigned long offset = 0;
    char device[16] = {};
    unsigned long inode = 0;
    int consumed = 0;
    if (std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %n", &start, &end, permissions, &offset, device,
                    &inode, &consumed) < 6) {
      continue;
    }
    const char* name = line + consumed;
    const bool unnamed = *name == '\0' || *name == '\n';
    if (unnamed && inode == 0 && std::strncmp(permissions, "rw", 2) == 0) total += end - start;
  }
  std::fclose(maps);
  return total;
}

std::size_t heapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + anonymousMappings();
}

// Memory held by one live instrument: what the allocator hands out and what is mapped between
// before and after VSTPluginMain, with everything start-up frees again already returned.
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

// Two live instruments of one module copy: the second shares the first's sample data.
void BM_SecondInstance(benchmark::State& state, const SampleSet* set) {
  ModuleCopy module(set->moduleDirectory);
  ModuleCopy::close(module.create());
  double first = 0.0;
  double second = 0.0;
  double added = 0.0;
  for (auto _ : state) {
    prepareHeap(Heap::kFresh);
    Clock::time_point start = Clock::now();
    vst::AEffect* one = module.create();
    first += secondsSince(start);
    const std::size_t before = heapInUse();
    start = Clock::now();
    vst::AEffect* two = module.create();
    second += secondsSince(start);
    added += static_cast<double>(heapInUse()) - static_cast<double>(before);
    if (one == nullptr || two == nullptr) {
      state.SkipWithError("VSTPluginMain gave no instrument");
      break;
    }
    state.SetIterationTime(secondsSince(start));
    ModuleCopy::close(two);
    ModuleCopy::close(one);
  }
  const auto average = [](double total) {
    return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  };
  state.counters["first_seconds"] = average(first);
  state.counters["second_seconds"] = average(second);
  state.counters["second_added"] = average(added);
  if (first > 0.0) state.counters["second_vs_first"] = second / first;
}

// Provides `bytes` of memory in huge pages where the system gives them, and frees it: the
// pages are then at hand for the next large allocation.
void putHugePagesAtHand(std::uint64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t size = (static_cast<std::size_t>(bytes) / kHugePage + 2) * kHugePage;
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  ::madvise(memory, size, MADV_HUGEPAGE);
  for (std::size_t at = 0; at < size; at += 4096) static_cast<volatile char*>(memory)[at] = 1;
  ::munmap(memory, size);
#else
  (void)bytes;
#endif
}

// The instruments of a song with a part on every channel, as the renderer's --per-channel makes
// them: 16 of one module copy, one after another, all alive at the end (the first reads the
// set, the others share it). Beside it, in the same iterations, a plain read of the files.
void BM_SixteenInstances(benchmark::State& state, const SampleSet* set, bool pagesAtHand) {
  constexpr int kInstances = 16;
  ModuleCopy module(set->moduleDirectory);
  ModuleCopy::close(module.create());
  double first = 0.0;
  double all = 0.0;
  double plain = 0.0;
  for (auto _ : state) {
    std::vector<vst::AEffect*> effects;
    prepareHeap(Heap::kFresh);
    if (pagesAtHand) putHugePagesAtHand(set->dataBytes);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kInstances; ++i) {
      effects.push_back(module.create());
      if (i == 0) first += secondsSince(start);
    }
    const double seconds = secondsSince(start);
    all += seconds;
    state.SetIterationTime(seconds);
    const bool made = std::find(effects.begin(), effects.end(), nullptr) == effects.end();
    for (vst::AEffect* effect : effects) {
      if (effect != nullptr) ModuleCopy::close(effect);
    }
    if (!made) {
      state.SkipWithError("VSTPluginMain gave no instrument");
      break;
    }
    // After the instruments, not before: the pages a plain read just gave back slow the next
    // large allocation, which would be measuring the read and not the instruments.
    {
      std::vector<std::unique_ptr<std::uint8_t[]>> held;
      plain +=
          measure(Heap::kFresh, [&] { benchmark::DoNotOptimize(plainRead(*set, held)); }).seconds;
    }
  }
  const auto average = [](double total) {
    return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  };
  state.counters["first_seconds"] = average(first);
  state.counters["each_other_seconds"] = average((all - first) / (kInstances - 1));
  state.counters["plain_read"] = average(plain);
  if (plain > 0.0) state.counters["vs_plain_read"] = all / plain;
  state.counters["files"] = static_cast<double>(set->waveFiles.size());
}

void registerSet(const std::string& name, const SampleSet* set) {
  for (const auto& [heap, heapName] :
       {std::pair{Heap::kFresh, "/fresh_heap"}, std::pair{Heap::kReused, "/reused_heap"}}) {
    benchmark::RegisterBenchmark(("BM_Create/" + name + heapName).c_str(), BM_Create, set, heap)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // With no files there is nothing to time, and the manual clock would never fill.
    if (set->waveFiles.empty()) continue;
    benchmark::RegisterBenchmark(("BM_PlainRead/" + name + heapName).c_str(), BM_PlainRead, set,
                                 heap)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark(("BM_HeldMemory/" + name).c_str(), BM_HeldMemory, set)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("BM_SecondInstance/" + name).c_str(), BM_SecondInstance, set)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  if (set->waveFiles.empty()) return;
  for (const bool atHand : {false, true}) {
    benchmark::RegisterBenchmark(
        ("BM_SixteenInstances/" + name + (atHand ? "/pages_at_hand" : "")).c_str(),
        BM_SixteenInstances, set, atHand)
        ->UseManualTime()
        ->Iterations(10)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace quintarello::bench

int main(int argc, char** argv) {
  using namespace quintarello::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Blocks of every size the sets use come from the heap and stay there when freed, so the
  // reused-heap cases reuse them (the fresh-heap ones return the pages explicitly).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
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
    if (const char* given = std::getenv("QUINTARELLO_BENCH_SET")) {
      registerSet("given", &givenSet(given));
    }
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "startup_bench: %s\n", error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
