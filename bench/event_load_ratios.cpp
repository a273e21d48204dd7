// The loads of event_load_bench as multiples of the 512-frame cost without events, measured so
// that a machine whose speed drifts (a shared one) still gives steady figures: each round plays
// a short burst of every load, one after another, and divides each burst's cost per voice-frame
// by the reference burst's of the same round; the figure is the median of those quotients over
// all rounds. Drift slower than a round (a few milliseconds) cancels out. Loads "through
// processEvents" play on the VST 2.4 instrument itself, made in this process: a host's
// VstEvents list goes in through the dispatcher's effProcessEvents and each block comes out
// of the interface's processReplacing. The others queue the engine's records directly. (That
// instrument finds no SampleData beside this program and says so; the load gives it its own
// sample.)
//   taskset -c N build/release/bench/event_load_ratios [ROUNDS]   (default 1500)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "event_load_host_list.h"
#include "plugin/sampler_effect.h"
#include "render_load.h"

namespace quintarello::bench {
namespace {

constexpr int kVoices = 16;
// Frames of each burst: a whole number of blocks of every size below.
constexpr int kBurstFrames = 8192;

struct Load {
  const char* name;
  int frames;
  EventKind kind;
  int events;
  std::unique_ptr<RenderLoad> load;
  std::unique_ptr<Output> output;
  std::vector<double> ratios;
  /// Set for a load played through the instrument's interface (then `load` plays on its
  /// engine); its events do not change from block to block, so the host's list is written
  /// once.
  std::unique_ptr<SamplerEffect> effect;
  std::unique_ptr<HostEventList> host;
};

// Seconds a burst of `load` takes.
double burst(Load& load) {
  const auto start = std::chrono::steady_clock::now();
  for (int done = 0; done < kBurstFrames; done += load.frames) {
    if (load.effect != nullptr) {
      vst::AEffect* effect = load.effect->getAeffect();
      load.load->rearmFor(load.frames);
      effect->dispatcher(effect, vst::effProcessEvents, 0, 0, load.host->list(), 0.0f);
      effect->processReplacing(effect, nullptr, load.output->buffers(), load.frames);
    } else {
      load.load->startBlock(load.frames);
      load.load->engine.processReplacing(load.output->buffers(), load.frames);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(int rounds) {
  std::vector<Load> loads;
  const auto add = [&loads](const char* name, int frames, EventKind kind, int events,
                            bool throughProcessEvents = false) {
    Load load{name, frames,  kind,   events, nullptr, std::make_unique<Output>(frames),
              {},   nullptr, nullptr};
    if (throughProcessEvents) {
      load.effect = std::make_unique<SamplerEffect>(nullptr);
      load.load = std::make_unique<RenderLoad>(load.effect->instrument.library,
                                               load.effect->instrument.engine, 1, kVoices,
                                               VoiceState::kMixed);
    } else {
      load.load = makeLoad(1, kVoices, VoiceState::kMixed);
    }
    if (events > 0) load.load->setEventsPerBlock(events, frames, kind);
    if (throughProcessEvents) {
      load.host = std::make_unique<HostEventList>();
      load.host->fill(load.load->nextEvents());
    }
    loads.push_back(std::move(load));
  };
  add("512-frame blocks, no events (the reference)", 512, EventKind::kExpression, 0);
  add("256 expression events per block", 512, EventKind::kExpression, 256);
  add("256 ignored controllers per block", 512, EventKind::kIgnoredController, 256);
  add("256 expression events, through processEvents", 512, EventKind::kExpression, 256, true);
  add("256 ignored controllers, through processEvents", 512, EventKind::kIgnoredController, 256,
      true);
  add("an empty list each block, through processEvents", 512, EventKind::kExpression, 0, true);
  add("16 pitch bends per block", 512, EventKind::kPitchBend, 16);
  add("256 pitch bends per block", 512, EventKind::kPitchBend, 256);
  add("blocks of 16 frames, no events", 16, EventKind::kPitchBend, 0);
  add("blocks of 32 frames, no events", 32, EventKind::kPitchBend, 0);
  add("blocks of 16 frames, one changing pitch bend each", 16, EventKind::kPitchBend, 1);

  // A warm-up round, not counted.
  for (Load& load : loads) burst(load);
  std::vector<double> reference;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> seconds;
    for (Load& load : loads) seconds.push_back(burst(load));
    reference.push_back(seconds[0]);
    for (std::size_t i = 0; i < loads.size(); ++i)
      loads[i].ratios.push_back(seconds[i] / seconds[0]);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf(
      "Cost per voice-frame as a multiple of 512-frame blocks without events, medians of "
      "%d rounds (reference %.2f ns per voice-frame):\n",
      rounds, median(reference) * 1e9 / (kBurstFrames * kVoices));
  // What an event adds to a 512-frame block, from the same medians.
  const double referenceBlock = median(reference) * 512.0 / kBurstFrames;
  for (std::size_t i = 1; i < loads.size(); ++i) {
    const double ratio = median(loads[i].ratios);
    std::printf("  %-52s %5.2f x", loads[i].name, ratio);
    if (loads[i].frames == 512 && loads[i].events > 0) {
      std::printf("  (%.1f ns an event)", (ratio - 1.0) * referenceBlock * 1e9 / loads[i].events);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace
}  // namespace quintarello::bench

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 1500;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [ROUNDS]  (ROUNDS at least 1)\n", argv[0]);
    return 2;
  }
  return quintarello::bench::run(rounds);
}
