/*
 * Expresses benchmark times as seconds per voice-frame and collects them by name: a benchmark sets
 * the counter, the library scales it once the run ends, and ReportRuns stores the finished value.
 */
#include "voice_frame_costs.h"

#include <algorithm>

namespace quintarello::bench {

void setVoiceFrameCounter(benchmark::State& state, int voices, int frames) {
  // The rate is voice-frames per second and kInvert flips it: 16 voices over 64 frames in 2.048 us
  // give 2 ns.
  state.counters["per_voice_frame"] = benchmark::Counter(
      static_cast<double>(voices) * frames,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `values` must not be empty, since the end iterator would be dereferenced.
double smallest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

VoiceFrameCostReporter::VoiceFrameCostReporter(bool tabular)
    : ConsoleReporter(tabular ? OO_Tabular : OO_Defaults) {}

void VoiceFrameCostReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const auto counter = run.counters.find("per_voice_frame");
    if (counter == run.counters.end()) continue;
    const std::string& args = run.run_name.args;
    const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
    // Each repetition overwrites the one before, and aggregates, reported afterwards, replace
    // that; without a "min" statistic, minima keeps the last repetition.
    if (run.run_type != Run::RT_Aggregate) {
      medians[name] = minima[name] = counter->second.value;
    } else if (run.aggregate_name == "median") {
      medians[name] = counter->second.value;
    } else if (run.aggregate_name == "min") {
      minima[name] = counter->second.value;
    }
  }
}

bool runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace quintarello::bench
