#pragma once
// The model's sample library: WAV files read by hand into records that keep the data chunk's
// bytes as stored, the sample list that fills the slots, and the lookup by file name. Written
// for plainness, not speed, and sharing nothing with the instrument's own readers.

#include <cstdint>
#include <string>
#include <vector>

namespace quintarello::model {

struct ModelSample {
  std::string name;
  std::string fileName;
  /// The data chunk's size as its header states it; `data` may hold fewer bytes (a file cut
  /// short), and the missing ones read as 0.
  std::uint32_t dataBytes = 0;
  std::int32_t sampleRate = 44100;
  std::int32_t bitsPerSample = 16;
  std::int32_t channels = 1;
  std::uint32_t blockAlign = 2;
  double rootFrequency = 440.0;
  std::vector<std::uint8_t> data;

  std::uint32_t frameCount() const { return blockAlign == 0 ? 0 : dataBytes / blockAlign; }
  /// Frame `index`, channel `channel` (its lowest bit): 0 at or past the end.
  std::int16_t getFrame(std::uint32_t index, int channel) const;
  /// Reads a RIFF WAVE file; false (and the record unchanged) when it is none.
  bool loadWave(const std::string& path);
};

/// 440 x 2^((x - 69) / 12), the power taken to the bit as the instrument does.
double noteToFrequency(double x);

/// The text files' lines: pieces of at most 254 characters, the line end removed.
std::vector<std::string> readLines(const std::string& path, bool& opened);
/// The line's fields at commas, a run of commas one separator, no empty field.
std::vector<std::string> splitFields(const std::string& line);
/// A decimal integer at the start of `text` (after white space), 0 without one; clamped to
/// the signed 32-bit range.
std::int32_t readInteger(const std::string& text);

class ModelLibrary {
 public:
  static constexpr int kSlots = 1088;

  ModelLibrary() : samples(kSlots) {}
  /// Fills the slots from the sample list at `listPath`, loading each WAV file from
  /// `dataDirectory`.
  void loadSampleList(const std::string& listPath, const std::string& dataDirectory);
  /// The first of the filled slots whose file name matches, A-Z taken as a-z; -1 for none.
  std::int32_t findSample(const std::string& fileName) const;

  std::vector<ModelSample> samples;
  std::int32_t sampleCount = 0;
};

}  // namespace quintarello::model
