#pragma once
// The bridge from a SourceInstrument to what the player can play, decided before any audio is
// made: which preset becomes which program, which zone each key keeps (one velocity layer, no
// round robins), which resampled sample each zone plays, and how the player's limits (1088
// samples, 128 zones a program, 129 programs, 24-character names, a size bound) are met.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/import/source_instrument.h"

namespace quintarello::import {

/// A preset chosen by hand: bank and preset number, and the program it becomes (-1: the
/// program its number gives in the GM layout).
struct PresetChoice {
  int bank = 0;
  int preset = 0;
  int program = -1;
};

struct PlanOptions {
  std::uint32_t rate = 44100;   ///< the host rate the set is made for
  double sustainSeconds = 4.0;  ///< looped samples are unrolled to this length
  int velocity = 100;           ///< the velocity whose layer each key keeps
  int bank = 0;                 ///< melodic bank: its presets 0..127 become programs 0..127
  int drumKit = 0;              ///< the preset of bank 128 that becomes program 128 (-1: none)
  std::vector<PresetChoice> presets;  ///< when not empty, only these presets are imported
  int program = -1;                   ///< a single instrument goes into this program
  std::uint64_t maxBytes = 0;         ///< 0: no bound
  int chordNotes = 6;                 ///< the dense chord whose peak the report gives
  /// Only the plain level of the set format: loops unrolled to sustainSeconds, one velocity
  /// layer (`velocity`'s), no pan, release or choke groups.
  bool plain = false;
  /// A SoundFont's attenuation as the format's letter states it, rather than the 0.4 of it that
  /// SoundFont players apply.
  bool literalAttenuation = false;
};

/// What an extended set says of a sample beside its file (the sample-list line's attributes).
struct SlotSound {
  double tuneCents = 0.0;  ///< the player's tune: the sample sounds at rootKey + tune / 100
  int loop = 0;            ///< 0 none, 1 continuous, 2 until release (points in the wave)
  bool operator==(const SlotSound&) const = default;
};

/// What an extended set says of a zone beside its keys (the zone line's attributes), so that
/// zones differing only in level, pan or release share their samples.
struct ZoneSound {
  double gainDb = 0.0;
  double pan = 0.0;       ///< -100 .. 100
  double release = -1.0;  ///< seconds to fall 60 dB after the note-off; < 0: the player's own
  int group = 0, offBy = 0;
  bool oneShot = false;
  bool operator==(const ZoneSound&) const = default;
};

/// How one written sample is made from the source: which source samples, the resampling ratio
/// and the part of them played, the loop, the envelope and the level baked in.
struct WaveRecipe {
  int sample = -1;
  int rightSample = -1;
  double ratio = 1.0;                 ///< output frames per source frame
  std::uint32_t offset = 0, end = 0;  ///< source frames played; end 0 = the sample's end
  bool looped = false;
  std::uint32_t loopStart = 0, loopEnd = 0;
  Envelope envelope;
  double gainDb = 0.0;          ///< the zone's own level; the set's common gain is applied on top
  std::uint64_t maxFrames = 0;  ///< output frames at most (the unrolled sustain, or a size bound)
  /// A static low-pass filter baked in before resampling: cutoff in hertz (0: none) and Q.
  double filterHz = 0.0, filterQ = 0.0;
  /// The loop kept as a loop: the source is played to loopEnd, the loop repeated `passes` times
  /// more (with `tail`, on to the end), resampled by `ratio`, and the wave loops over output
  /// frames [keptLoopStart, keptLoopEnd), past the envelope's attack and decay.
  bool keepLoop = false;
  bool tail = false;
  std::uint32_t passes = 0;
  std::uint64_t keptLoopStart = 0, keptLoopEnd = 0;
  bool operator==(const WaveRecipe&) const = default;
};

/// One line of samples.txt: a slot. Several slots may share one WAV file (`wave`).
struct PlannedSlot {
  int wave = -1;  ///< index into ImportPlan::waves
  int rootKey = 60;
  std::string name;  ///< the display name, at most 24 characters, no commas
  /// The file the slot loads. Zones find their slot by file name, so every slot has its own:
  /// the first slot of a wave its wave's file, the others links to it under names of their own.
  std::string fileName;
  SlotSound sound;
};

struct PlannedWave {
  WaveRecipe recipe;
  std::string fileName;  ///< relative to the set's folder
  std::string stem;      ///< the file name's part taken from the source sample's name
  int channels = 1;
  std::uint64_t frames = 0;  ///< predicted output frames (an upper bound)
  double peak = 0.0;         ///< predicted peak after the zone's gain, before the set's
};

struct PlannedZone {
  int lowKey = 0, highKey = 127;
  int slot = -1;
  int lowVelocity = 1, highVelocity = 127;  ///< an extended set's velocity layer
  ZoneSound sound;
};

struct PlannedProgram {
  int number = 0;
  std::string name;  ///< at most 24 characters, no commas
  double volume = 1.0;
  std::vector<PlannedZone> zones;
  int sourcePreset = -1;           ///< index into SourceInstrument::presets
  std::vector<std::string> notes;  ///< what was dropped or changed, for the report
  double chordPeak =
      0.0;  ///< the predicted peak of the dense chord at velocity 127, set gain included
};

struct ImportPlan {
  std::vector<PlannedWave> waves;
  std::vector<PlannedSlot> slots;
  std::vector<PlannedProgram> programs;  ///< in program order
  std::vector<std::string> notes;        ///< for the whole set
  double setGainDb = 0.0;                ///< applied to every sample: the set's level
  bool extended = false;                 ///< written with extensions.txt and attributes
  std::uint32_t rate = 44100;            ///< the rate the set is made for
  int voices = 64;                       ///< an extended set's polyphony
  /// An extended set's velocity curve: empty the square law, else 128 gains.
  std::vector<double> velocityTable;
  std::uint64_t predictedBytes = 0;
  int loudestProgram = -1;
};

inline constexpr int kMaxSlots = 1088;
inline constexpr int kMaxZones = 128;
inline constexpr int kMaxExtendedZones = 1024;
inline constexpr int kMaxPrograms = 129;
inline constexpr std::size_t kMaxNameLength = 24;

/// Decides the whole set. False with `error` when nothing can be written (no preset chosen,
/// or the size bound cannot be met).
bool planImport(const SourceInstrument& source, const PlanOptions& options, ImportPlan& plan,
                std::string& error);

/// The bytes a WAV file of `frames` frames of `channels` 16-bit channels takes.
std::uint64_t waveFileBytes(std::uint64_t frames, int channels);

}  // namespace quintarello::import
