// Writes the General MIDI songs of the FluidSynth comparison (bench/gm_compare.sh):
//   make_gm_midi song OUT.mid             16 channels: fifteen General MIDI programs and the
//                                         drums on channel 10, with pitch bends and volume
//                                         changes, 8 bars at 120 bpm
//   make_gm_midi notes OUT.mid LIST.txt   separated notes: one held note per program, each on
//                                         a channel of its own, then drum notes on channel 10;
//                                         LIST.txt gets a line per note: onset seconds, held
//                                         seconds, channel (1-based), program (128: drums), key
//   make_gm_midi probe NAME OUT.mid       one sound alone, for one figure of the comparison:
//                                         crash (a 0.12 s crash cymbal on channel 10), string
//                                         (a 15 s string note), velocity (a piano note at
//                                         velocity 127 at 0.5 s, at 16 at 3.5 s), pan (a piano
//                                         note panned hard left by controller 10), pedal (a
//                                         piano note released at 1 s under the sustain pedal,
//                                         which comes up at 4 s)
// Every note of the second song sounds alone, held kHeld seconds and followed by kGap seconds
// of silence, so that its onset, level and pitch can be measured in any render of it.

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
constexpr int kDrumChannel = 9;
constexpr int kDrumProgram = 128;

struct Voice {
  int channel;
  int program;
  int key;  // the separated-notes song's key for it
};

// Fifteen programs across the General MIDI families, at a key in their usual range.
constexpr Voice kVoices[] = {
    {0, 0, 60},    // acoustic grand piano
    {1, 33, 40},   // electric bass (finger)
    {2, 48, 60},   // string ensemble 1
    {3, 80, 69},   // lead 1 (square)
    {4, 24, 52},   // acoustic guitar (nylon)
    {5, 19, 60},   // church organ
    {6, 56, 65},   // trumpet
    {7, 73, 72},   // flute
    {8, 11, 72},   // vibraphone
    {10, 40, 67},  // violin
    {11, 65, 62},  // alto sax
    {12, 61, 60},  // brass section
    {13, 71, 60},  // clarinet
    {14, 88, 60},  // pad 1 (new age)
    {15, 4, 60},   // electric piano 1
};
constexpr int kDrumKeys[] = {36, 38, 42, 45, 49};  // kick, snare, closed hat, low tom, crash

// The songs' tempo: 120 bpm, two quarter notes a second.
constexpr int kMicrosPerQuarter = 500000;
constexpr int ticks(double seconds) {
  return static_cast<int>(seconds * 2 * kTicksPerQuarter);
}

bool writeNotes(const std::string& midiPath, const std::string& listPath) {
  constexpr double kHeld = 1.0, kGap = 1.5, kLead = 0.5;
  Track tempo(0);
  tempo.meta(0, 0x03, "Separated notes");
  tempo.tempo(0, kMicrosPerQuarter);
  std::vector<Track> tracks;
  std::ofstream list(listPath);
  double onset = kLead;
  for (const Voice& voice : kVoices) {
    Track track(voice.channel);
    track.program(0, voice.program);
    track.note(ticks(onset), ticks(kHeld), voice.key, 100);
    list << onset << ' ' << kHeld << ' ' << voice.channel + 1 << ' ' << voice.program << ' '
         << voice.key << '\n';
    onset += kHeld + kGap;
    tracks.push_back(track);
  }
  Track drums(kDrumChannel);
  for (int key : kDrumKeys) {
    drums.note(ticks(onset), ticks(kHeld), key, 100);
    list << onset << ' ' << kHeld << ' ' << kDrumChannel + 1 << ' ' << kDrumProgram << ' ' << key
         << '\n';
    onset += kHeld + kGap;
  }
  tracks.push_back(drums);
  std::vector<const Track*> all{&tempo};
  for (const Track& track : tracks) all.push_back(&track);
  return writeMidi(midiPath, 1, all) && static_cast<bool>(list);
}

// C, Am, F, G, twice: each bar's chord as its root's key.
constexpr int kRoots[] = {48, 45, 41, 43, 48, 45, 41, 43};
constexpr int kMinor[] = {0, 1, 0, 0, 0, 1, 0, 0};

bool writeSong(const std::string& path) {
  Track tempo(0);
  tempo.meta(0, 0x03, "General MIDI comparison");
  tempo.tempo(0, kMicrosPerQuarter);
  std::vector<Track> tracks;
  for (const Voice& voice : kVoices) {
    Track track(voice.channel);
    track.program(0, voice.program);
    track.controller(0, 7, 100);
    for (int bar = 0; bar < 8; ++bar) {
      const int start = bar * kBar;
      const int root = kRoots[bar];
      const int third = root + (kMinor[bar] ? 3 : 4);
      const int chord[] = {root, third, root + 7};
      const int lane = voice.channel % 5;  // what the channel plays
      if (voice.program == 33) {           // the bass: eighths on the root
        for (int e = 0; e < 8; ++e) track.note(start + e * kEighth, kEighth - 20, root - 12, 96);
      } else if (lane == 0) {  // held chords
        for (int key : chord) track.note(start, kBar - 30, key + 12, 80);
      } else if (lane == 1) {  // a melody on the chord, bent up into its last note
        for (int q = 0; q < 4; ++q) {
          track.note(start + q * kTicksPerQuarter, kTicksPerQuarter - 30, chord[q % 3] + 24, 90);
        }
        for (int step = 0; step <= 8; ++step) {
          track.pitchBend(start + 3 * kTicksPerQuarter + step * 40, step * 512 - 4096);
        }
        track.pitchBend(start + kBar - 10, 0);
      } else if (lane == 2) {  // arpeggios
        for (int e = 0; e < 8; ++e)
          track.note(start + e * kEighth, kEighth - 10, chord[e % 3] + 12, 76);
      } else if (lane == 3) {  // stabs on two and four, with the volume swelling over the bar
        track.note(start + kTicksPerQuarter, kEighth, chord[1] + 12, 100);
        track.note(start + 3 * kTicksPerQuarter, kEighth, chord[2] + 12, 100);
        for (int step = 0; step < 8; ++step)
          track.controller(start + step * kEighth, 7, 60 + 8 * step);
      } else {  // a held fifth that fades out over the bar
        track.note(start, kBar - 30, root + 12, 70);
        track.note(start, kBar - 30, root + 19, 70);
        for (int step = 0; step < 8; ++step)
          track.controller(start + step * kEighth, 7, 110 - 10 * step);
      }
    }
    tracks.push_back(track);
  }
  Track drums(kDrumChannel);
  for (int bar = 0; bar < 8; ++bar) {
    const int start = bar * kBar;
    if (bar % 4 == 0) drums.note(start, kBar - 10, 49, 110);
    for (int q = 0; q < 4; ++q)
      drums.note(start + q * kTicksPerQuarter, kEighth, q % 2 ? 38 : 36, 104);
    for (int e = 0; e < 8; ++e) drums.note(start + e * kEighth, kEighth - 10, 42, e % 2 ? 60 : 80);
  }
  drums.note(8 * kBar, kBar, 49, 110);
  tracks.push_back(drums);
  std::vector<const Track*> all{&tempo};
  for (const Track& track : tracks) all.push_back(&track);
  return writeMidi(path, 1, all);
}

// One probe of the comparison; false for a name it does not know.
bool writeProbe(const std::string& name, const std::string& path) {
  Track tempo(0);
  tempo.meta(0, 0x03, "Probe " + name);
  tempo.tempo(0, kMicrosPerQuarter);
  Track track(name == "crash" ? kDrumChannel : 0);
  if (name == "crash") {
    track.note(ticks(0.5), ticks(0.12), 49, 110);
    track.note(ticks(7.5), ticks(0.1), 49, 1);  // keeps the song running while it rings
  } else if (name == "string") {
    track.program(0, 48);
    track.controller(0, 7, 100);
    track.note(ticks(0.5), ticks(15.0), 60, 100);
  } else if (name == "velocity") {
    track.program(0, 0);
    track.controller(0, 7, 100);
    track.note(ticks(0.5), ticks(2.0), 60, 127);
    track.note(ticks(3.5), ticks(2.0), 60, 16);
  } else if (name == "pan") {
    track.program(0, 0);
    track.controller(0, 7, 100);
    track.controller(0, 10, 0);
    track.note(ticks(0.5), ticks(1.5), 60, 100);
  } else if (name == "pedal") {
    track.program(0, 0);
    track.controller(0, 7, 100);
    track.controller(ticks(0.25), 64, 127);
    track.note(ticks(0.5), ticks(0.5), 60, 100);
    track.controller(ticks(4.0), 64, 0);
    track.note(ticks(5.0), ticks(0.1), 60, 1);
  } else {
    return false;
  }
  return writeMidi(path, 1, {&tempo, &track});
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  bool ok = false;
  if (mode == "song" && argc == 3) {
    ok = writeSong(argv[2]);
  } else if (mode == "notes" && argc == 4) {
    ok = writeNotes(argv[2], argv[3]);
  } else if (mode == "probe" && argc == 4) {
    ok = writeProbe(argv[2], argv[3]);
    if (!ok)
      std::fprintf(stderr, "make_gm_midi: no probe %s, or %s cannot be written\n", argv[2],
                   argv[3]);
    return ok ? 0 : 1;
  } else {
    std::fprintf(
        stderr, "usage: make_gm_midi song OUT.mid | notes OUT.mid LIST.txt | probe NAME OUT.mid\n");
    return 2;
  }
  if (!ok) std::fprintf(stderr, "make_gm_midi: cannot write %s\n", argv[2]);
  return ok ? 0 : 1;
}
