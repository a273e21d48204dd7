// The renderer converts 16-bit WAV output itself: the file must stay byte for byte what
// libsndfile writes from the same floats with clipping on.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/render/audio_file_writer.h"

namespace quintarello::render {
namespace {

std::vector<char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWithLibsndfile(const std::string& path, const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
  EXPECT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
  sf_close(file);
}

// Full scale and beyond, rounding ties, the smallest steps, zeros, infinities and NaNs.
std::vector<float> edgeValues() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 2.0f, -2.0f, 1e30f, -1e30f, inf, -inf,
                               std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
  for (float step : {1.0f / 32768.0f, 1.0f / 65536.0f, 1.0f / 2147483648.0f}) {
    for (int k = -4; k <= 4; ++k) {
      const float base = static_cast<float>(k) * step;
      values.insert(values.end(), {base, std::nextafter(base, inf), std::nextafter(base, -inf)});
    }
  }
  for (float edge : {1.0f, -1.0f, 32767.0f / 32768.0f, -32767.0f / 32768.0f}) {
    values.insert(values.end(), {std::nextafter(edge, 0.0f), std::nextafter(edge, 2.0f * edge)});
  }
  return values;
}

TEST(Wav16Writer, FileMatchesLibsndfileConversion) {
  std::vector<float> samples = edgeValues();
  // Then a spread of bit patterns over every sign, exponent and mantissa, ending on an odd
  // count so that the last frames take the one-at-a-time path.
  std::uint32_t bits = 12345;
  for (int i = 0; i < 300001; ++i) {
    bits = bits * 1664525u + 1013904223u;
    samples.push_back(std::bit_cast<float>(bits));
  }
  if (samples.size() % 2 == 1) samples.push_back(0.25f);
  test::TempDir dir;
  const std::string ours = dir.file("ours.wav");
  const std::string theirs = dir.file("theirs.wav");
  {
    AudioFileWriter writer(ours, AudioFormat::kWav16, 44100);
    // In uneven pieces, as a render hands them over.
    const auto frames = static_cast<std::int64_t>(samples.size() / 2);
    std::int64_t done = 0;
    for (std::int64_t piece = 1; done < frames; piece = piece * 3 + 1) {
      const std::int64_t take = std::min(piece, frames - done);
      writer.write(samples.data() + 2 * done, take);
      done += take;
    }
    writer.commit();
  }
  writeWithLibsndfile(theirs, samples);
  const std::vector<char> ourBytes = readBytes(ours);
  const std::vector<char> theirBytes = readBytes(theirs);
  ASSERT_EQ(ourBytes.size(), theirBytes.size());
  EXPECT_TRUE(ourBytes == theirBytes);
}

}  // namespace
}  // namespace quintarello::render
