// The renderer writes WAV files itself: they must stay what libsndfile wrote from the same
// floats with clipping on, byte for byte for the integer formats; a float file keeps
// libsndfile's fmt, fact and data chunks but not its peak chunk (whose time stamp made two
// renders of one song differ).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/pcm_conversion.h"

namespace quintarello::render {
namespace {

std::vector<char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t little32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

struct Chunk {
  std::string id;
  std::vector<char> body;
  bool operator==(const Chunk&) const = default;
};

// The chunks of a RIFF WAVE file, after checking that its sizes add up to the file's.
std::vector<Chunk> chunksOf(const std::vector<char>& file) {
  std::vector<Chunk> chunks;
  EXPECT_GE(file.size(), 12u);
  if (file.size() < 12) return chunks;
  EXPECT_EQ(std::string(file.data(), 4), "RIFF");
  EXPECT_EQ(std::string(file.data() + 8, 4), "WAVE");
  EXPECT_EQ(little32(file.data() + 4), file.size() - 8);
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = little32(file.data() + at + 4);
    EXPECT_LE(at + 8 + size, file.size());
    if (at + 8 + size > file.size()) break;
    chunks.push_back({std::string(file.data() + at, 4),
                      std::vector<char>(file.data() + at + 8, file.data() + at + 8 + size)});
    at += 8 + size + size % 2;
  }
  EXPECT_EQ(at, file.size());
  return chunks;
}

void writeWithLibsndfile(const std::string& path, int format, int sampleRate,
                         const std::vector<float>& interleaved) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // As the renderer had it: clipping for the integer formats only.
  if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  const auto frames = static_cast<sf_count_t>(interleaved.size() / 2);
  EXPECT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
  sf_close(file);
}

void writeWithOurs(const std::string& path, AudioFormat format, std::uint32_t sampleRate,
                   const std::vector<float>& interleaved) {
  AudioFileWriter writer(path, format, sampleRate);
  // In uneven pieces, as a render hands them over.
  const auto frames = static_cast<std::int64_t>(interleaved.size() / 2);
  std::int64_t done = 0;
  for (std::int64_t piece = 1; done < frames; piece = piece * 3 + 1) {
    const std::int64_t take = std::min(piece, frames - done);
    writer.write(interleaved.data() + 2 * done, take);
    done += take;
  }
  writer.commit();
}

// Full scale and beyond, rounding ties at each format's step and at 2^-31, the smallest
// steps, zeros, infinities and NaNs.
std::vector<float> edgeValues() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values = {0.0f,
                               -0.0f,
                               1.0f,
                               -1.0f,
                               1.5f,
                               -1.5f,
                               2.0f,
                               -2.0f,
                               1e30f,
                               -1e30f,
                               inf,
                               -inf,
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest()};
  for (float step : {0x1p-15f, 0x1p-16f, 0x1p-23f, 0x1p-24f, 0x1p-31f, 0x1p-32f}) {
    for (int k = -4; k <= 4; ++k) {
      const float base = static_cast<float>(k) * step;
      values.insert(values.end(), {base, std::nextafter(base, inf), std::nextafter(base, -inf)});
    }
  }
  for (float edge : {1.0f, -1.0f, 32767.0f / 32768.0f, -32767.0f / 32768.0f,
                     8388607.0f / 8388608.0f, -8388607.0f / 8388608.0f}) {
    values.insert(values.end(), {std::nextafter(edge, 0.0f), std::nextafter(edge, 2.0f * edge)});
  }
  return values;
}

// The edge values, then a spread of bit patterns over every sign, exponent and mantissa,
// ending on a count that leaves the converters' last values to their one-at-a-time path.
std::vector<float> testSamples() {
  std::vector<float> samples = edgeValues();
  std::uint32_t bits = 12345;
  for (int i = 0; i < 300001; ++i) {
    bits = bits * 1664525u + 1013904223u;
    samples.push_back(std::bit_cast<float>(bits));
  }
  if (samples.size() % 8 != 6) samples.resize(samples.size() - samples.size() % 8 + 6, 0.25f);
  return samples;
}

TEST(WavWriter, FilesMatchWhatLibsndfileWrites) {
  struct Case {
    const char* name;
    AudioFormat format;
    int sndfileFormat;
    std::uint32_t sampleRate;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"16-bit", AudioFormat::kWav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, false},
      {"24-bit", AudioFormat::kWav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, false},
      {"float", AudioFormat::kWavFloat, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, false},
      {"16-bit, no frames", AudioFormat::kWav16, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, true},
      {"24-bit, no frames", AudioFormat::kWav24, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 768000, true},
      {"float, no frames", AudioFormat::kWavFloat, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, true},
  };
  const std::vector<float> samples = testSamples();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> written = c.empty ? std::vector<float>() : samples;
    quintarello::test::TempDir dir;
    const std::string ours = dir.file("ours.wav");
    const std::string theirs = dir.file("theirs.wav");
    writeWithOurs(ours, c.format, c.sampleRate, written);
    writeWithLibsndfile(theirs, c.sndfileFormat, static_cast<int>(c.sampleRate), written);
    const std::vector<char> ourBytes = readBytes(ours);
    const std::vector<char> theirBytes = readBytes(theirs);
    if (c.format != AudioFormat::kWavFloat) {
      ASSERT_EQ(ourBytes.size(), theirBytes.size());
      EXPECT_TRUE(ourBytes == theirBytes);
      continue;
    }
    std::vector<Chunk> expected = chunksOf(theirBytes);
    std::erase_if(expected, [](const Chunk& chunk) { return chunk.id == "PEAK"; });
    const std::vector<Chunk> found = chunksOf(ourBytes);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, "fmt ");
    EXPECT_EQ(found[1].id, "fact");
    EXPECT_EQ(found[2].id, "data");
    EXPECT_TRUE(found == expected);
    ASSERT_EQ(found[2].body.size(), 4 * written.size());
    if (!written.empty()) {
      EXPECT_EQ(std::memcmp(found[2].body.data(), written.data(), found[2].body.size()), 0);
    }
  }
}

// The file comparison above sees the converters' vector path almost only; their last few
// values of a piece take a path of their own, which must give the same answers.
TEST(PcmConversion, OneValueAtATimeMatchesManyAtOnce) {
  const std::vector<float> samples = testSamples();
  std::vector<unsigned char> bibytes(2 * samples.size());
  std::vector<unsigned char> tribytes(3 * samples.size());
  floatToPcm16(samples.data(), bibytes.data(), samples.size());
  floatToPcm24(samples.data(), tribytes.data(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    unsigned char oneBibyte[2] = {};
    unsigned char oneTribyte[3] = {};
    floatToPcm16(&samples[i], oneBibyte, 1);
    floatToPcm24(&samples[i], oneTribyte, 1);
    ASSERT_EQ(std::memcmp(oneBibyte, &bibytes[2 * i], 2), 0)
        << "value " << samples[i] << " at " << i;
    ASSERT_EQ(std::memcmp(oneTribyte, &tribytes[3 * i], 3), 0)
        << "value " << samples[i] << " at " << i;
  }
}

}  // namespace
}  // namespace quintarello::render
