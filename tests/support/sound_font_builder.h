#pragma once
// SoundFont files made byte by byte for tests: samples (16-bit PCM, or the Ogg Vorbis bytes of
// an SF3 sample), instruments and presets whose zones are lists of generators, written in the
// order the format lays them out.

#include <cstdint>
#include <string>
#include <vector>

namespace quintarello::test {

struct SoundFontGenerator {
  std::uint16_t oper = 0;
  std::uint16_t amount = 0;
};

/// A generator with a signed amount, and one with a low..high range (keys, velocities).
SoundFontGenerator generator(int oper, int amount);
SoundFontGenerator rangeGenerator(int oper, int low, int high);

struct SoundFontSample {
  std::string name = "Sample";
  std::vector<std::int16_t> pcm;     ///< frames of a version 2 sample
  std::vector<std::uint8_t> vorbis;  ///< or the compressed stream of a version 3 sample
  std::uint32_t rate = 44100;
  int key = 60;
  int correction = 0;  ///< cents, -128..127
  /// Frames from the sample's own start; loopEnd <= loopStart: none.
  std::uint32_t loopStart = 0, loopEnd = 0;
  std::uint16_t type = 1;  ///< 1 mono, 2 right, 4 left (0x10 added for Vorbis)
  std::uint16_t link = 0;
};

/// A zone: its generators, the terminal one (instrument or sample) last. A first zone without
/// it is the global zone.
struct SoundFontZone {
  std::vector<SoundFontGenerator> generators;
};

struct SoundFontInstrument {
  std::string name = "Instrument";
  std::vector<SoundFontZone> zones;
};

struct SoundFontPreset {
  std::string name = "Preset";
  int preset = 0;
  int bank = 0;
  std::vector<SoundFontZone> zones;
};

struct SoundFontContents {
  int major = 2;
  std::vector<SoundFontSample> samples;
  std::vector<SoundFontInstrument> instruments;
  std::vector<SoundFontPreset> presets;
};

std::vector<std::uint8_t> buildSoundFont(const SoundFontContents& contents);

/// A sine of `frequency` Hz at `rate` frames/s, `frames` long, at `amplitude` of full scale.
std::vector<std::int16_t> sineFrames(double frequency, std::uint32_t rate, std::size_t frames,
                                     double amplitude);

}  // namespace quintarello::test
