/*
 * Builds a list of segments of constant tempo, each with its exact start time, and looks ticks up
 * in it. The constructor uses timeAt on the segments made so far to place the next one, so tempo
 * changes must come in ascending order.
 */
#include "tools/render/midi/tempo_map.h"

#include <algorithm>

namespace quintarello::midi {

TempoMap::TempoMap(const MidiFile& file) {
  const Division& division = file.division;
  std::uint64_t firstPerTick = kDefaultMicrosPerQuarter;
  bool tempoCounts = true;
  if (!division.smpte) {
    denominator_ = 1000000ull * std::max<std::uint64_t>(division.ticksPerQuarter, 1);
  } else if (division.framesPerSecond == 29) {
    // Drop-frame time code runs at 30000/1001 frames per second.
    denominator_ = 30000ull * std::max<std::uint64_t>(division.ticksPerFrame, 1);
    firstPerTick = 1001;
    tempoCounts = false;
  } else {
    denominator_ = std::max<std::uint64_t>(division.framesPerSecond, 1) *
                   std::max<std::uint64_t>(division.ticksPerFrame, 1);
    firstPerTick = 1;
    tempoCounts = false;
  }
  limit_ = kMaxSongSeconds * denominator_;
  segments_.push_back({0, 0, firstPerTick});
  if (!tempoCounts) return;
  for (const TempoChange& change : file.tempoChanges) {
    // A change at the same tick replaces the tempo, so the last one wins and segment ticks stay
    // strictly ascending.
    if (change.tick == segments_.back().tick) {
      segments_.back().perTick = change.microsPerQuarter;
      continue;
    }
    std::uint64_t numerator = 0;
    if (!timeAt(change.tick, numerator)) break;  // later changes cannot matter
    segments_.push_back({change.tick, numerator, change.microsPerQuarter});
  }
}

bool TempoMap::timeAt(std::uint64_t tick, std::uint64_t& numerator) const {
  auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                [](std::uint64_t t, const Segment& s) { return t < s.tick; });
  // The first segment starts at tick 0, so there is always one before `after`.
  const Segment& segment = *(after - 1);
  std::uint64_t delta = tick - segment.tick;
  // Dividing the room left avoids an overflow in delta * perTick.
  if (segment.perTick != 0 && delta > (limit_ - segment.numerator) / segment.perTick) return false;
  numerator = segment.numerator + delta * segment.perTick;
  return true;
}

std::int64_t TempoMap::frameAt(std::uint64_t tick, std::uint32_t sampleRate) const {
  std::uint64_t numerator = limit_;
  // On failure timeAt leaves the limit in place.
  timeAt(tick, numerator);
  std::uint64_t seconds = numerator / denominator_;
  std::uint64_t rest = numerator % denominator_;
  // Whole seconds are split off to keep the products small. At 480 ticks per quarter and the
  // default tempo, tick 480 is 240000000 / 480000000 s, frame 22050 at 44100 Hz.
  return static_cast<std::int64_t>(seconds * sampleRate + rest * sampleRate / denominator_);
}

}  // namespace quintarello::midi
