#pragma once
// What the render benchmarks share: the cost of one voice rendering one frame as a counter,
// the least disturbed repetition as a statistic, and a reporter that keeps each benchmark's
// cost for the summary a benchmark program prints at its end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quintarello::bench {

/// Sets the "per_voice_frame" counter (seconds): `voices` voices over `frames` frames an
/// iteration.
void setVoiceFrameCounter(benchmark::State& state, int voices, int frames);

/// The smallest of the repetitions (ComputeStatistics("min", smallest)): on a busy machine
/// the least disturbed one is steadier than the median.
double smallest(const std::vector<double>& values);

/// Cost per voice-frame by benchmark name with its arguments ("BM_Events/frames:16/...").
using Costs = std::map<std::string, double>;

/// Prints the run as the console reporter does and keeps each benchmark's cost per
/// voice-frame: the median and the "min" aggregate of its repetitions, or with a single
/// repetition its one result as both.
class VoiceFrameCostReporter : public benchmark::ConsoleReporter {
 public:
  explicit VoiceFrameCostReporter(bool tabular = false);
  void ReportRuns(const std::vector<Run>& runs) override;
  Costs medians;
  Costs minima;
};

/// Runs the benchmarks the command line selects through `reporter`; false (with a message)
/// when the command line holds an argument Google Benchmark does not know.
bool runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter);

}  // namespace quintarello::bench
