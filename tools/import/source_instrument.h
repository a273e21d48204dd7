#pragma once
// What the importer reads from a SoundFont or an SFZ file, before any of it is bridged to what
// the player can play: the readers fill it, the converter (resampling, unrolling loops, baking
// envelopes) reads it. Units are the source's own made plain: frames at the sample's own rate,
// cents, decibels, seconds. Nothing here is bounded by the player's limits yet.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quintarello::import {

/// One sample as the source holds it: interleaved 32-bit float frames in [-1, 1].
struct SourceSample {
  std::string name;
  std::uint32_t rate = 44100;  ///< frames per second, > 0
  int channels = 1;            ///< 1 or 2
  std::vector<float> frames;   ///< channels values a frame
  /// The file's own loop, in frames from the start; loopEnd is one past the last frame.
  /// loopEnd <= loopStart means none.
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;
  /// The key the sample was recorded at and its pitch correction, as the file states them
  /// (a zone may override the key).
  int originalKey = 60;
  double pitchCorrectionCents = 0.0;

  std::uint64_t frameCount() const { return channels > 0 ? frames.size() / channels : 0; }
};

enum class LoopMode { None, Continuous, UntilRelease };

/// The volume envelope, in seconds and decibels of attenuation at sustain (0 = full level).
struct Envelope {
  double delay = 0.0;
  double attack = 0.0;
  double hold = 0.0;
  double decay = 0.0;
  double sustainDb = 0.0;  ///< attenuation of the sustain level below the peak, >= 0
  double release = 0.0;
  bool operator==(const Envelope&) const = default;
};

/// One key/velocity zone of a preset, every generator or opcode already folded together
/// (global zones, preset over instrument).
struct SourceZone {
  int keyLow = 0, keyHigh = 127;
  int velocityLow = 0, velocityHigh = 127;
  /// Index into SourceInstrument::samples; for a stereo pair made of two mono samples,
  /// `rightSample` names the right one (-1: none, `sample` alone).
  int sample = -1;
  int rightSample = -1;
  int rootKey = 60;        ///< the key at which the sample plays at its own pitch
  double tuneCents = 0.0;  ///< coarse and fine tune of the zone, in cents
  int scaleTuning = 100;   ///< cents a key; 0 = every key the same pitch (drums)
  LoopMode loopMode = LoopMode::None;
  std::uint32_t loopStart = 0, loopEnd = 0;  ///< frames, as for SourceSample
  std::uint32_t offset = 0;                  ///< first frame played
  std::uint32_t end = 0;       ///< one past the last frame played; 0 = the sample's end
  double attenuationDb = 0.0;  ///< >= 0 quieter
  double pan = 0.0;            ///< -1 left .. 1 right
  Envelope envelope;
  bool triggerOnRelease = false;  ///< sounds on note-off (SFZ trigger=release)
  bool oneShot = false;           ///< plays to its end whatever the note-off (SFZ one_shot)
  /// Choke groups: a note of this zone belongs to `group` and stops the sounding notes of zones
  /// whose `offBy` names it (a SoundFont exclusive class E: both E). 0: none.
  int group = 0;
  int offBy = 0;
  /// A static low-pass filter: cutoff in absolute cents (6900: 440 Hz; 0: none) before the
  /// velocity's shift, and its resonance in decibels above the flat response.
  int filterCents = 0;
  double filterQDb = 0.0;
  /// Which of the preset's layers the zone belongs to (a SoundFont preset zone, an SFZ group):
  /// where layers overlap, the importer keeps one layer rather than a patchwork. 0 will do.
  int layer = 0;
};

struct SourcePreset {
  std::string name;
  int bank = 0;     ///< 128 for a drum kit
  int program = 0;  ///< 0..127
  std::vector<SourceZone> zones;
  /// What the reader dropped or changed in this preset (generators it does not carry, layers
  /// it could not pair), one line each, for the import report. May stay empty.
  std::vector<std::string> notes;
};

/// A whole source file: its samples, its presets, and what the reader noticed but does not
/// carry (unknown opcodes, dropped generators), one line each, for the import report.
struct SourceInstrument {
  std::vector<SourceSample> samples;
  std::vector<SourcePreset> presets;
  std::vector<std::string> notes;
  /// A SoundFont: attenuations are in the format's letter (players apply 0.4 of them, as the
  /// original hardware did) and release times count the fall of 100 dB. Otherwise (SFZ)
  /// decibels are decibels and a release ends in silence.
  bool soundFont = false;
  /// The velocity-to-gain curve as points (velocity 0..127, gain 0..1), straight lines between;
  /// empty: the square law, gain (velocity / 127)^2, of SoundFont and SFZ players alike.
  std::vector<std::pair<int, double>> velocityCurve;
};

}  // namespace quintarello::import
