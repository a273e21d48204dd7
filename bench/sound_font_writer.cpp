/*
 * Computes a sine as 16-bit PCM, wraps each channel's sample in a zone of one instrument, points a
 * single preset at it and has the builder serialise the lot; a separate helper puts such bytes on
 * disk for a reader that wants a path.
 */
#include "sound_font_writer.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "support/sound_font_builder.h"

namespace quintarello::bench {

namespace {
constexpr std::uint32_t kPeriod = 200;  // frames: 220.5 Hz at 44100
constexpr std::uint32_t kFrames = 20 * kPeriod;

// SoundFont generator numbers.
constexpr int kPan = 17;
constexpr int kInstrument = 41;
constexpr int kSampleId = 53;
constexpr int kSampleModes = 54;
}  // namespace

std::vector<std::uint8_t> sustainedSineSoundFont(bool stereo) {
  using namespace quintarello::test;
  SoundFontContents contents;
  const int samples = stereo ? 2 : 1;
  SoundFontInstrument instrument{"Sine", {}};
  for (int s = 0; s < samples; ++s) {
    SoundFontSample sample;
    sample.name = !stereo ? "SineL" : s == 0 ? "SineL" : "SineR";
    sample.pcm.resize(kFrames);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const double phase =
          2.0 * 3.14159265358979323846 * static_cast<double>(i % kPeriod) / kPeriod;
      sample.pcm[i] = static_cast<std::int16_t>(std::lround(20000.0 * std::sin(phase)));
    }
    sample.key = 57;
    // Both loop points are multiples of the period: 200 to 3800 is 18 whole cycles, so the jump
    // back lands on the same phase without a click. The spare cycle at either end gives an
    // interpolating player real neighbours.
    sample.loopStart = kPeriod;
    sample.loopEnd = kFrames - kPeriod;
    sample.type = stereo ? (s == 0 ? 4 : 2) : 1;  // left, right or mono
    // Links and sample ids are indices into contents.samples, so they rely on sample s being
    // pushed s-th.
    sample.link = stereo ? static_cast<std::uint16_t>(1 - s) : 0;
    contents.samples.push_back(sample);
    SoundFontZone zone;
    if (stereo) zone.generators.push_back(generator(kPan, s == 0 ? -500 : 500));
    zone.generators.push_back(generator(kSampleModes, 1));  // loop continuously
    // The sample id has to be a zone's last generator; SoundFont readers ignore those after it.
    zone.generators.push_back(generator(kSampleId, s));
    instrument.zones.push_back(zone);
  }
  contents.instruments.push_back(instrument);
  contents.presets.push_back({"Sine", 0, 0, {{{generator(kInstrument, 0)}}}});
  return buildSoundFont(contents);
}

// A second call with the same name replaces the earlier file.
std::string writeTempFile(const std::vector<std::uint8_t>& bytes, const char* name) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace quintarello::bench
