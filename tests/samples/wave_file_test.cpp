/*
 * Builds WAV files byte by byte, sound and malformed, and checks what the wave reader and the
 * sample loader make of them. Two tables drive most of it: one lists files whose format is read,
 * with the fields expected afterwards, the other files refused on opening, with the code expected.
 * The refused files are used twice, once against the reader for its code and once against the
 * loader, which must show one message and leave its sample alone. Files cut short inside the data
 * lie between the two: the load fails without a message, yet the format and the bytes present are
 * kept.
 */
#include "samples/wave_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "samples/sample.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

using test::Bytes;
using test::chunk;
using test::chunkWithSize;
using test::formatPayload;
using test::riffForm;
using test::riffWave;

// The size sets how many payload bytes the chunk carries, so a caller can end it before the bit
// depth (14) or run past the plain 16 bytes. Format tag 1 is integer PCM.
Bytes fmtChunk(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t align,
               std::size_t size = 16, std::uint16_t formatTag = 1) {
  return chunk("fmt ", formatPayload(formatTag, channels, rate, bits, align, size));
}

// Gives 1, 8, 15, 22 and so on, wrapping at 256: index 37 gives 260, stored as 4. As 7 is odd, no
// value repeats within 256 bytes, so a shifted or misplaced read shows up.
Bytes ramp(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// Fixtures in a temp directory; messages to the user are collected, not shown.
class WaveTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    test::writeFile(dir.file(name), bytes);
    return dir.file(name);
  }

  test::TempDir dir;
  test::MessageCapture capture;
  // Refers into the capture, so it has to be declared after it; clearing it clears the captured
  // messages themselves.
  std::vector<std::string>& messages = capture.messages;
};

// A Sample that differs from the default in every field, to show a failed load touched nothing.
Sample filledSample() {
  Sample sample;
  sample.name = "old name";
  sample.fileName = "old.wav";
  sample.dataBytes = 3;
  sample.sampleRate = 8000;
  sample.bitsPerSample = 8;
  sample.channels = 2;
  sample.blockAlign = 1;
  sample.rootFrequency = 123.0;
  sample.setData(SampleBytes{9, 8, 7});
  return sample;
}

// Uses EXPECT throughout, so one run reports every field that differs. Exact comparison of the
// frequency is right here, since an untouched value keeps its bits.
void expectSameSample(const Sample& got, const Sample& want) {
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.fileName, want.fileName);
  EXPECT_EQ(got.dataBytes, want.dataBytes);
  EXPECT_EQ(got.sampleRate, want.sampleRate);
  EXPECT_EQ(got.bitsPerSample, want.bitsPerSample);
  EXPECT_EQ(got.channels, want.channels);
  EXPECT_EQ(got.blockAlign, want.blockAlign);
  EXPECT_EQ(got.rootFrequency, want.rootFrequency);
  EXPECT_EQ(got.data(), want.data());
}

// The fields after the result are checked even where the result is false, because a load cut short
// in the data still fills them.
struct LoadCase {
  const char* name;
  Bytes file;
  bool result;
  std::int32_t channels;
  std::int32_t sampleRate;
  std::int32_t bitsPerSample;
  std::uint32_t blockAlign;
  std::uint32_t dataBytes;
  Bytes data;  // what the Sample holds: all of the data chunk, or what a short file had of it
};

// Fields that a short format chunk does not reach are expected as 0: 14 bytes stop just before the
// bit depth, and an empty chunk leaves all four at 0. The size expected is the one the data header
// states, even if the file holds less: a header of 10 over four bytes gives 10 with four bytes of
// data. Samples are little-endian, so -100, or 0xFF9C, is stored as 0x9C, 0xFF.
std::vector<LoadCase> loadCases() {
  // An even count, so the data chunk needs no pad byte and the cases differ only in what they
  // name.
  const Bytes four = ramp(4);
  // 100 bytes in all: RIFF header 12, format chunk 24, data header 8, 56 bytes of data.
  const Bytes present = ramp(56);
  return {
      {"stereo 16-bit, 16-byte format", test::pcm16Wave({100, -100, 200, -200}, 2, 44100), true, 2,
       44100, 16, 4, 8, Bytes{100, 0, 0x9C, 0xFF, 200, 0, 0x38, 0xFF}},
      {"40-byte extended format: first 18 bytes read",
       riffWave({fmtChunk(2, 22050, 16, 4, 40), chunk("data", four)}), true, 2, 22050, 16, 4, 4,
       four},
      {"14-byte format: no bit depth",
       riffWave({fmtChunk(1, 8000, 16, 2, 14), chunk("data", four)}), true, 1, 8000, 0, 2, 4, four},
      {"empty format chunk", riffWave({chunk("fmt ", {}), chunk("data", four)}), true, 0, 0, 0, 0,
       4, four},
      {"odd format chunk and its pad byte",
       riffWave({fmtChunk(1, 11025, 8, 1, 17), chunk("data", four)}), true, 1, 11025, 8, 1, 4,
       four},
      {"LIST chunk between format and data",
       riffWave({fmtChunk(1, 44100, 16, 2), chunk("LIST", ramp(5)), chunk("data", four)}), true, 1,
       44100, 16, 2, 4, four},
      {"JUNK chunk before the format",
       riffWave({chunk("JUNK", ramp(28)), fmtChunk(1, 44100, 16, 2), chunk("data", four)}), true, 1,
       44100, 16, 2, 4, four},
      {"floating-point format code read as integer PCM",
       riffWave({fmtChunk(1, 48000, 32, 4, 18, 3), chunk("data", four)}), true, 1, 48000, 32, 4, 4,
       four},
      {"empty data chunk",
       riffWave({fmtChunk(1, 44100, 16, 2), chunk("data", {})}),
       true,
       1,
       44100,
       16,
       2,
       0,
       {}},
      {"odd data chunk at the end without its pad byte",
       riffWave({fmtChunk(1, 44100, 8, 1), chunkWithSize("data", 3, ramp(3), false)}), true, 1,
       44100, 8, 1, 3, ramp(3)},
      {"RIFF size beyond the end of the file",
       riffForm("WAVE", 0xFFFFFFFF, {fmtChunk(1, 44100, 16, 2), chunk("data", four)}), true, 1,
       44100, 16, 2, 4, four},
      {"file cut short inside the data",
       riffWave({fmtChunk(1, 44100, 16, 2), chunkWithSize("data", 10, four, false)}), false, 1,
       44100, 16, 2, 10, four},
      {"data size 0xFFFFFFF0 in a 100-byte file",
       riffForm("WAVE", 92,
                {fmtChunk(1, 44100, 16, 2), chunkWithSize("data", 0xFFFFFFF0, present, false)}),
       false, 1, 44100, 16, 2, 0xFFFFFFF0, present},
  };
}

TEST_F(WaveTest, LoadsTheFormatAndTheDataAsStored) {
  for (const LoadCase& c : loadCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = write("sound.wav", c.file);
    // Starting from old values shows that an expected 0 was really written: the 14-byte format
    // must turn the old bit depth of 8 into 0.
    Sample sample = filledSample();
    EXPECT_EQ(sample.loadWave(path.c_str()), c.result);
    // Holds for the cut files too: once the format and the data chunk are found, a short read is
    // reported by the result alone.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(sample.channels, c.channels);
    EXPECT_EQ(sample.sampleRate, c.sampleRate);
    EXPECT_EQ(sample.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(sample.blockAlign, c.blockAlign);
    EXPECT_EQ(sample.dataBytes, c.dataBytes);
    EXPECT_EQ(Bytes(sample.data().begin(), sample.data().end()), c.data);
    // Loading touches only what the file gives.
    EXPECT_EQ(sample.name, "old name");
    EXPECT_EQ(sample.fileName, "old.wav");
    EXPECT_EQ(sample.rootFrequency, 123.0);
  }
}

TEST_F(WaveTest, AStatedSizeBeyondTheFileAllocatesOnlyWhatTheFileHolds) {
  const Bytes present = ramp(56);
  const std::string path = write(
      "huge.wav",
      riffForm("WAVE", 92,
               {fmtChunk(1, 44100, 16, 2), chunkWithSize("data", 0xFFFFFFF0, present, false)}));
  // Confirms the layout, 12 + 24 + 8 + 56 bytes; the RIFF size of 92 is this less the 8 bytes of
  // its own header.
  ASSERT_EQ(std::filesystem::file_size(path), 100u);
  Sample sample;
  EXPECT_FALSE(sample.loadWave(path.c_str()));
  EXPECT_EQ(sample.dataBytes, 0xFFFFFFF0u);
  // Capacity is checked rather than size, because a vector enlarged to the stated size and then
  // cut back would still hold the memory.
  EXPECT_LE(sample.data().capacity(), 100u);
}

// A file over 2 GiB, its format and data behind a long chunk of padding: every chunk past the
// first 2 GiB is found and read, on Windows (whose C library seeks by a 32-bit long) as on
// Linux. The padding is a hole in a sparse file, so the test writes a few bytes.
TEST_F(WaveTest, ChunksPastTheFirstTwoGibibytesAreRead) {
  // Too large for a signed 32-bit offset but still within the unsigned 32-bit size field of a
  // chunk. It is even, so no pad byte follows.
  constexpr std::uint64_t kPadding = 0x80000010;  // 2 GiB and 16 bytes
  const Bytes tail = [] {
    Bytes bytes = fmtChunk(1, 22050, 16, 2);
    const Bytes data = chunk("data", ramp(8));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  }();
  Bytes head = {'R', 'I', 'F', 'F'};
  // The RIFF size counts the WAVE tag (4), the JUNK header (8), the padding and the tail of 24 +
  // 16 bytes: 2147483716 in all, which still fits 32 bits.
  test::putU32(head, static_cast<std::uint32_t>(4 + 8 + kPadding + tail.size()));
  head.insert(head.end(), {'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K'});
  test::putU32(head, static_cast<std::uint32_t>(kPadding));
  const std::string path = write("large.wav", head);
  std::filesystem::resize_file(path, head.size() + kPadding);
  {
    // Opening with in as well as out keeps the contents; out alone would truncate the file and
    // lose the head and the hole. The enclosing block closes the stream, so the tail is written
    // out before the size is checked and the file loaded.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(head.size() + kPadding));
    out.write(reinterpret_cast<const char*>(tail.data()),
              static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(path), head.size() + kPadding + tail.size());

  Sample sample;
  EXPECT_TRUE(sample.loadWave(path.c_str()));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(sample.sampleRate, 22050);
  EXPECT_EQ(sample.dataBytes, 8u);
  EXPECT_EQ(Bytes(sample.data().begin(), sample.data().end()), ramp(8));
}

struct FailCase {
  const char* name;
  Bytes file;
  std::int32_t code;  // what WaveFile::open gives
};

// Mostly chunks that are present but not where the search looks. Data ahead of the format is
// missed because the search goes on from the format chunk, and data past the stated RIFF size lies
// outside the form. Without its pad byte, a 17-byte format puts the next header one byte off. The
// one read error is a format chunk that states 16 bytes and has 10; a chunk that states 14 and has
// them loads.
std::vector<FailCase> failCases() {
  const Bytes fmt = fmtChunk(1, 44100, 16, 2);
  const Bytes data = chunk("data", ramp(4));
  const std::string text = "piano.wav,Piano,60\r\n";
  return {
      {"empty file", {}, kRiffChunkNotFound},
      {"text file named like a WAV file", Bytes(text.begin(), text.end()), kRiffChunkNotFound},
      {"RIFF header cut short", Bytes{'R', 'I', 'F', 'F', 4, 0}, kRiffChunkNotFound},
      {"RIFF form of another type", riffForm("AVI ", test::riffBodySize({fmt, data}), {fmt, data}),
       kRiffChunkNotFound},
      {"no format chunk", riffWave({data}), kRiffChunkNotFound},
      {"format chunk shorter than its header says",
       riffWave({chunkWithSize("fmt ", 16, formatPayload(1, 1, 44100, 16, 2, 10), false)}),
       kRiffCannotRead},
      {"no data chunk", riffWave({fmt, chunk("LIST", ramp(6))}), kRiffChunkNotFound},
      {"data chunk before the format chunk", riffWave({data, fmt}), kRiffChunkNotFound},
      {"odd format chunk without its pad byte",
       riffWave({chunkWithSize("fmt ", 17, formatPayload(1, 1, 44100, 16, 2, 17), false), data}),
       kRiffChunkNotFound},
      {"data chunk outside the RIFF form's stated size",
       riffForm("WAVE", test::riffBodySize({fmt}), {fmt, data}), kRiffChunkNotFound},
      {"chunk size that runs past the file",
       riffWave({chunkWithSize("JUNK", 0xFFFFFFFF, {}, false), fmt, data}), kRiffChunkNotFound},
  };
}

TEST_F(WaveTest, MalformedFilesAreRefusedWithTheirReason) {
  for (const FailCase& c : failCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = write("bad.wav", c.file);
    WaveFile wave;
    EXPECT_EQ(wave.open(path.c_str()), c.code);
    EXPECT_EQ(wave.dataSize, 0u);
    // Past the open itself the file stays open for its owner to close.
    EXPECT_TRUE(wave.file.isOpen());
    EXPECT_EQ(wave.close(), 0);
    EXPECT_FALSE(wave.file.isOpen());
  }
}

TEST_F(WaveTest, AFileThatCannotBeOpenedAsWaveShowsTheMessageAndChangesNothing) {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const FailCase& c : failCases()) {
    // The running count gives each case its own file, bad0.wav, bad1.wav and so on, as all of them
    // are written before the first is loaded.
    std::string name = "bad" + std::to_string(paths.size()) + ".wav";
    paths.emplace_back(c.name, write(name, c.file));
  }
  paths.emplace_back("missing file", dir.file("missing.wav"));
  // On Linux a C library open for reading can succeed on a directory and fail only at the first
  // read, so this differs from a missing file.
  std::filesystem::create_directory(dir.file("folder.wav"));
  paths.emplace_back("directory named like a WAV file", dir.file("folder.wav"));

  for (const auto& [name, path] : paths) {
    SCOPED_TRACE(name);
    // Cleared for each path, so the comparison below demands exactly one message per failed load.
    messages.clear();
    Sample sample = filledSample();
    EXPECT_FALSE(sample.loadWave(path.c_str()));
    EXPECT_EQ(messages, std::vector<std::string>{"Wave file load failed."});
    expectSameSample(sample, filledSample());
  }
}

// Unlike a path to a missing file, an empty or null path gives no message.
TEST_F(WaveTest, AnEmptyPathFailsQuietly) {
  Sample sample = filledSample();
  EXPECT_FALSE(sample.loadWave(""));
  EXPECT_FALSE(sample.loadWave(nullptr));
  EXPECT_TRUE(messages.empty());
  expectSameSample(sample, filledSample());
}

TEST_F(WaveTest, OpenResultsForPathsAndASecondOpen) {
  const std::string first = write("first.wav", test::pcm8Wave({0x11, 0x22, 0x33}));
  const std::string second = write("second.wav", test::pcm8Wave({0x44}));
  WaveFile wave;
  // Closing a reader that was never opened counts as success.
  EXPECT_EQ(wave.close(), 0);
  EXPECT_EQ(wave.open(dir.file("missing.wav").c_str()), kRiffFileNotFound);
  EXPECT_FALSE(wave.file.isOpen());

  ASSERT_EQ(wave.open(first.c_str()), 0);
  EXPECT_EQ(wave.dataSize, 3u);
  // A second open changes nothing: same file, same position, same size.
  EXPECT_EQ(wave.open(second.c_str()), kRiffCannotOpen);
  EXPECT_EQ(wave.dataSize, 3u);
  std::uint8_t bytes[8] = {};
  // Reads are bounded by the file, not the chunk: the three bytes and the pad byte come back.
  EXPECT_EQ(wave.read(bytes, sizeof bytes), 4);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[2], 0x33);
  // At the end of the file a read gives 0, while on a closed reader, below, it gives -1.
  EXPECT_EQ(wave.read(bytes, sizeof bytes), 0);
  EXPECT_EQ(wave.close(), 0);
  EXPECT_EQ(wave.read(bytes, 1), -1);

  // An empty path clears the size of the earlier file before it fails.
  EXPECT_EQ(wave.open(""), kRiffFileNotFound);
  EXPECT_EQ(wave.dataSize, 0u);
  // Closed again, the reader opens anew.
  ASSERT_EQ(wave.open(second.c_str()), 0);
  EXPECT_EQ(wave.dataSize, 1u);
  EXPECT_EQ(wave.close(), 0);
}

TEST_F(WaveTest, PathsOfAnyLengthOpen) {
  // Deep enough to pass 400 characters, each component within the system's name limit.
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < 420) deep /= std::string(60, 'd');
  // Over 420 characters, beyond the 260 of the classic Windows path limit, so a fixed buffer of
  // that size would not hold it.
  const std::string path = (deep / "long.wav").string();
  test::writeFile(path, test::pcm16Wave({1, 2, 3}));
  Sample sample;
  EXPECT_TRUE(sample.loadWave(path.c_str()));
  // Three 16-bit values take 6 bytes.
  EXPECT_EQ(sample.dataBytes, 6u);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace quintarello
