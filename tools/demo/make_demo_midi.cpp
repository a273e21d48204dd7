// Writes the project's MIDI files:
//   make_demo_midi song OUT.mid               the demo song (format 1: tempo, piano, drums)
//   make_demo_midi note KEY SECONDS OUT.mid   one note held SECONDS, then a second of silence
// The song plays program 0 (a keyboard) on MIDI channel 1 and program 1 (a drum kit, General
// MIDI keys) on channel 10; each channel opens with its program change, so a host that gives
// every channel an instrument of its own (quintarello-render --per-channel) plays both. It
// uses pitch bend and controller 7 (volume) on the keyboard channel.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/demo/midi_track.h"

namespace {

using quintarello::demo::kTicksPerQuarter;
using quintarello::demo::Track;
using quintarello::demo::writeMidi;

constexpr int kBar = 4 * kTicksPerQuarter;
constexpr int kEighth = kTicksPerQuarter / 2;
constexpr int kSixteenth = kTicksPerQuarter / 4;

// Eight bars of C, Am, F, G twice with a melody on top, drums from bar 3, and a held final
// chord that slows down and fades out.
bool writeSong(const std::string& path) {
  Track tempo(0);
  tempo.meta(0, 0x03, "Quintarello demo");
  tempo.meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));
  tempo.tempo(0, 625000);  // 96 quarter notes a minute
  tempo.tempo(7 * kBar + 2 * kTicksPerQuarter, 700000);
  tempo.tempo(8 * kBar, 850000);  // the final chord, slower

  Track piano(0);
  piano.meta(0, 0x03, "Keys");
  piano.program(0, 0);
  for (int step = 0; step <= 16; ++step)
    piano.controller(step * kSixteenth, 7, 24 + step * 40 / 16);

  struct Chord {
    int bass;
    int notes[3];
  };
  const Chord chords[4] = {
      {36, {48, 52, 55}}, {33, {45, 48, 52}}, {29, {45, 48, 53}}, {31, {47, 50, 55}}};
  for (int bar = 0; bar < 8; ++bar) {
    const Chord& chord = chords[bar % 4];
    int start = bar * kBar;
    piano.note(start, kBar - 20, chord.bass, 84);
    for (int half = 0; half < 2; ++half) {
      for (int key : chord.notes)
        piano.note(start + half * 2 * kTicksPerQuarter + 10, 2 * kTicksPerQuarter - 40, key, 62);
    }
  }
  // The melody: {bar, eighth within the bar, length in eighths, key}.
  struct Tone {
    int bar, eighth, length, key;
  };
  const Tone melody[] = {
      {0, 0, 3, 67}, {0, 3, 1, 69}, {0, 4, 2, 72}, {0, 6, 2, 76}, {1, 0, 4, 76},
      {1, 4, 2, 74}, {1, 6, 2, 72}, {2, 0, 3, 69}, {2, 3, 1, 72}, {2, 4, 4, 77},
      {3, 0, 2, 79}, {3, 2, 2, 77}, {3, 4, 4, 74},  // this last one bends up to E
      {4, 0, 2, 79}, {4, 2, 2, 84}, {4, 4, 2, 81}, {4, 6, 2, 79}, {5, 0, 3, 76},
      {5, 3, 1, 79}, {5, 4, 4, 81}, {6, 0, 2, 77}, {6, 2, 2, 81}, {6, 4, 2, 84},
      {6, 6, 2, 86}, {7, 0, 3, 86}, {7, 3, 1, 84}, {7, 4, 4, 83},
  };
  for (const Tone& tone : melody) {
    piano.note(tone.bar * kBar + tone.eighth * kEighth, tone.length * kEighth - 30, tone.key, 96);
  }
  // A bend up a whole tone (the full range of the default 2 semitones) and back.
  int bendStart = 3 * kBar + 4 * kEighth + kEighth;
  for (int step = 0; step <= 8; ++step) piano.pitchBend(bendStart + step * 30, step * 8191 / 8);
  piano.pitchBend(4 * kBar - 5, 0);
  // The final chord over four octaves, held while it fades.
  for (int key : {36, 48, 55, 64, 67, 72, 79})
    piano.note(8 * kBar, kBar + kTicksPerQuarter, key, 68);
  for (int step = 0; step <= 16; ++step)
    piano.controller(8 * kBar + kTicksPerQuarter + step * kSixteenth, 7, 64 - step * 2);

  Track drums(9);
  drums.meta(0, 0x03, "Drums");
  drums.program(0, 1);
  for (int bar = 2; bar < 8; ++bar) {
    int start = bar * kBar;
    if (bar == 2 || bar == 6) drums.note(start, kBar - 10, 49, 100);  // crash
    drums.note(start, kTicksPerQuarter * 2 - 10, 36, 112);
    drums.note(start + 2 * kTicksPerQuarter, kEighth - 10, 36, 100);
    drums.note(start + 5 * kEighth, kEighth * 3 - 10, 36, 92);
    drums.note(start + kTicksPerQuarter, kTicksPerQuarter * 2 - 10, 38, 104);
    bool fill = bar == 5;
    if (!fill) drums.note(start + 3 * kTicksPerQuarter, kTicksPerQuarter - 10, 38, 104);
    for (int eighth = 0; eighth < 8; ++eighth) {
      bool open = eighth == 7 && (bar == 3 || bar == 7);
      if (fill && eighth >= 6) break;
      drums.note(start + eighth * kEighth, kEighth - 10, open ? 46 : 42, eighth % 2 ? 58 : 76);
    }
    if (fill) {
      const int toms[] = {50, 48, 45, 43};
      for (int i = 0; i < 4; ++i)
        drums.note(start + 3 * kTicksPerQuarter + i * kSixteenth, kSixteenth - 10, toms[i], 96);
    }
  }
  drums.note(8 * kBar, kBar + kTicksPerQuarter, 49, 110);
  drums.note(8 * kBar, kTicksPerQuarter, 36, 100);
  return writeMidi(path, 1, {&tempo, &piano, &drums});
}

bool writeNote(const std::string& path, int key, double seconds) {
  Track track(0);
  track.tempo(0, 500000);  // 960 ticks a second
  track.program(0, 0);
  int hold = static_cast<int>(seconds * 960);
  track.note(0, hold, key, 100);
  track.meta(hold + 960, 0x01, "end");
  return writeMidi(path, 0, {&track});
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool ok = false;
  if (args.size() == 2 && args[0] == "song") {
    ok = writeSong(args[1]);
  } else if (args.size() == 4 && args[0] == "note") {
    int key = std::atoi(args[1].c_str());
    double seconds = std::atof(args[2].c_str());
    if (key < 0 || key > 127 || !(seconds > 0.0 && seconds < 60.0)) {
      std::fprintf(stderr, "note needs a key 0..127 and 0 < seconds < 60\n");
      return 2;
    }
    ok = writeNote(args[3], key, seconds);
  } else {
    std::fprintf(stderr, "usage: %s song OUT.mid | note KEY SECONDS OUT.mid\n", argv[0]);
    return 2;
  }
  if (!ok) {
    std::fprintf(stderr, "cannot write %s\n", args.back().c_str());
    return 1;
  }
  return 0;
}
