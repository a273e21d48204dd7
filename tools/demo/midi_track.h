/*
 * Collects events as finished MIDI messages at absolute ticks, added in any order, and turns them
 * into file bytes only at the end. Channel messages pass through channelEvent, which puts the
 * track's channel into the status byte, while meta and tempo events store their bytes directly.
 * writeMidi builds the header and appends each track's chunk, where a sorted copy of the events is
 * written with the ticks between neighbours. The tracks are borrowed for the call and stay
 * unchanged.
 */
#pragma once
// A small Standard MIDI File writer for the project's own songs: tracks of channel and meta
// events at ticks, written with running status, at kTicksPerQuarter ticks a quarter note.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quintarello::demo {

inline constexpr int kTicksPerQuarter = 480;

struct Event {
  int tick;
  int order;  // at equal ticks: program changes, note offs, controllers, note ons
  std::vector<std::uint8_t> bytes;
};

class Track {
 public:
  explicit Track(int channel) : channel_(channel) {}

  void meta(int tick, std::uint8_t type, const std::string& data) {
    std::vector<std::uint8_t> bytes{0xFF, type, static_cast<std::uint8_t>(data.size())};
    bytes.insert(bytes.end(), data.begin(), data.end());
    events_.push_back({tick, 0, bytes});
  }
  void tempo(int tick, int microsPerQuarter) {
    events_.push_back({tick,
                       0,
                       {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsPerQuarter >> 16),
                        static_cast<std::uint8_t>(microsPerQuarter >> 8),
                        static_cast<std::uint8_t>(microsPerQuarter)}});
  }
  void program(int tick, int program) { channelEvent(tick, 0, 0xC0, {program}); }
  void controller(int tick, int number, int value) { channelEvent(tick, 2, 0xB0, {number, value}); }
  /// `bend` -8192..8191.
  void pitchBend(int tick, int bend) {
    // Shifts the bend to an unsigned 14-bit value, sent low seven bits first: a bend of 0 becomes
    // 8192, sent as 0 and 64.
    int value = bend + 8192;
    channelEvent(tick, 2, 0xE0, {value & 0x7F, value >> 7});
  }
  // Stores both ends of the note at once, so the note off may lie beyond events added later;
  // chunk() sorts them into place.
  void note(int tick, int length, int key, int velocity) {
    channelEvent(tick, 3, 0x90, {key, velocity});
    channelEvent(tick + length, 1, 0x80, {key, 0});
  }

  /// The track chunk, with running status wherever the status repeats.
  std::vector<std::uint8_t> chunk() const {
    std::vector<Event> sorted = events_;
    // Note offs sort ahead of note ons at the same tick, so a key struck again just as its last
    // note ends is not cut off. The stable sort keeps events of equal rank in the order they were
    // added.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<std::uint8_t> body;
    int now = 0;
    std::uint8_t running = 0;
    for (const Event& event : sorted) {
      putVarLen(body, static_cast<std::uint32_t>(event.tick - now));
      now = event.tick;
      std::size_t skip = 0;
      if (event.bytes[0] < 0xF0) {
        if (event.bytes[0] == running) skip = 1;
        running = event.bytes[0];
      }
      body.insert(body.end(), event.bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                  event.bytes.end());
    }
    // The end-of-track event follows at delta 0, so the track lasts exactly until its last event.
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<std::uint8_t> out{'M', 'T', 'r', 'k'};
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(body.size() >> shift));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

 private:
  // Seven bits go in a byte, gathered lowest first and written highest first, with the top bit set
  // on all but the last: 480 splits into 0x60 and 3 and is written as 0x83 0x60.
  static void putVarLen(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[5];
    int count = 0;
    do {
      bytes[count++] = static_cast<std::uint8_t>(value & 0x7F);
      value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<std::uint8_t>(bytes[--count] | 0x80));
    out.push_back(bytes[0]);
  }

  void channelEvent(int tick, int order, int status, std::vector<int> data) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(status | channel_)};
    for (int d : data) bytes.push_back(static_cast<std::uint8_t>(d & 0x7F));
    events_.push_back({tick, order, bytes});
  }

  int channel_;
  std::vector<Event> events_;
};

inline bool writeMidi(const std::string& path, int format,
                      const std::vector<const Track*>& tracks) {
  std::vector<std::uint8_t> file{'M',
                                 'T',
                                 'h',
                                 'd',
                                 0,
                                 0,
                                 0,
                                 6,
                                 0,
                                 static_cast<std::uint8_t>(format),
                                 0,
                                 static_cast<std::uint8_t>(tracks.size()),
                                 static_cast<std::uint8_t>(kTicksPerQuarter >> 8),
                                 static_cast<std::uint8_t>(kTicksPerQuarter & 0xFF)};
  for (const Track* track : tracks) {
    std::vector<std::uint8_t> chunk = track->chunk();
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  std::ofstream out(path, std::ios::binary);
  // If the file did not open, this writes nothing and the function returns false.
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace quintarello::demo
