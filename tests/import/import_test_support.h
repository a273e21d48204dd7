#pragma once
// What the importer's tests share: SoundFonts made on the spot, the command line run as a
// process, and the written set read back (which file and root key each key of a program
// plays, a WAV file's frames, a tone's frequency).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/sound_font_builder.h"

namespace quintarello::test {

/// Writes `bytes` to `path`.
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct CommandResult {
  int status = -1;
  std::string output;  ///< standard output and standard error together
};
/// Runs `program` with `arguments` (no shell) and collects its output.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments);
CommandResult runImport(const std::vector<std::string>& arguments);

struct KeySample {
  std::string file;
  int rootKey = -1;
  /// An extended set's attributes (name=value fields) of the sample line and the zone line.
  std::map<std::string, double> sample, zone;
};
/// The file and root key that `key` of `program` plays at `velocity` in the set at `folder` (by
/// the same rules as the instrument: later zones win, and in an extended set only those whose
/// velocity range holds `velocity`; file names ignore letter case).
KeySample keySample(const std::string& folder, int program, int key, int velocity = 100);
/// Program names in the order of programs.txt.
std::vector<std::string> programNames(const std::string& folder);
/// Lines of samples.txt.
int sampleCount(const std::string& folder);

struct Wave {
  int channels = 0;
  int rate = 0;
  std::vector<float> frames;  ///< interleaved
  std::size_t frameCount() const {
    return channels > 0 ? frames.size() / static_cast<std::size_t>(channels) : 0;
  }
};
Wave readWave(const std::string& path);

/// Frequency of the tone in `channel` of `wave` between the two fractions of its length, by
/// interpolated upward zero crossings.
double toneFrequency(const Wave& wave, int channel, double from, double to);
/// Root-mean-square level of `channel` over [begin, end) frames.
double rms(const Wave& wave, int channel, std::size_t begin, std::size_t end);

/// SoundFont generator numbers the tests use.
enum TestGenerator : int {
  kGenStartOffset = 0,
  kGenPan = 17,
  kGenDelay = 33,
  kGenAttack = 34,
  kGenHold = 35,
  kGenDecay = 36,
  kGenSustain = 37,
  kGenRelease = 38,
  kGenInstrument = 41,
  kGenKeyRange = 43,
  kGenVelRange = 44,
  kGenAttenuation = 48,
  kGenCoarseTune = 51,
  kGenFineTune = 52,
  kGenSampleId = 53,
  kGenSampleModes = 54,
  kGenScaleTuning = 56,
  kGenRootKey = 58,
};

/// One preset (bank, preset) playing one instrument whose zones are `zones`, over `samples`.
SoundFontContents singlePreset(std::vector<SoundFontSample> samples,
                               std::vector<SoundFontZone> zones,
                               std::vector<SoundFontGenerator> presetGenerators = {});

}  // namespace quintarello::test
