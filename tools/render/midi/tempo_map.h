#pragma once
// Turns ticks into seconds and audio frames exactly. A time is kept as an integer fraction of
// a second over a denominator fixed for the file (1 000 000 x ticks per quarter, or the SMPTE
// tick rate), so frames computed for events far into a song carry no accumulated rounding.

#include <cstdint>
#include <vector>

#include "tools/render/midi/midi_file.h"

namespace quintarello::midi {

class TempoMap {
 public:
  explicit TempoMap(const MidiFile& file);

  /// Seconds at `tick` as numerator / denominator(). False (numerator untouched) when the
  /// time would lie beyond kMaxSongSeconds.
  bool timeAt(std::uint64_t tick, std::uint64_t& numerator) const;
  std::uint64_t denominator() const { return denominator_; }

  /// The audio frame in which `tick` falls at `sampleRate` frames per second (1..2^24):
  /// floor(seconds x sampleRate). Ticks beyond kMaxSongSeconds give the frame of that limit.
  std::int64_t frameAt(std::uint64_t tick, std::uint32_t sampleRate) const;

 private:
  struct Segment {
    std::uint64_t tick;
    std::uint64_t numerator;  // time at `tick`
    std::uint64_t perTick;    // numerator units per tick from `tick` on
  };
  std::vector<Segment> segments_;
  std::uint64_t denominator_ = 1;
  std::uint64_t limit_ = 0;  // kMaxSongSeconds x denominator_
};

}  // namespace quintarello::midi
