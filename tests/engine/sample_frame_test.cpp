// Frame access of a Sample: the layout table, the end of the data, and malformed formats.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "samples/sample.h"

namespace quintarello {
namespace {

// The format facts of a sample beside the bytes it really holds. Nothing ties the fields together,
// so a row can state a blockAlign or a size that contradicts the data.
struct Layout {
  std::int32_t bitsPerSample;
  std::int32_t channels;
  std::uint32_t blockAlign;
  std::vector<std::uint8_t> bytes;
  std::uint32_t dataBytes;  // as the file stated it; may differ from bytes.size()
};

Sample makeSample(const Layout& layout) {
  Sample sample;
  sample.bitsPerSample = layout.bitsPerSample;
  sample.channels = layout.channels;
  sample.blockAlign = layout.blockAlign;
  sample.setData(SampleBytes(layout.bytes.begin(), layout.bytes.end()));
  // Set after setData so that the stated size stands, whatever setData leaves in the field; the
  // rows with data cut short depend on this order.
  sample.dataBytes = layout.dataBytes;
  return sample;
}

// 16-bit little-endian 1000, -2, 32767.
const std::vector<std::uint8_t> kMono16 = {0xE8, 0x03, 0xFE, 0xFF, 0xFF, 0x7F};
// Frames (100, -100) and (200, -200).
const std::vector<std::uint8_t> kStereo16 = {0x64, 0x00, 0x9C, 0xFF, 0xC8, 0x00, 0x38, 0xFF};

struct FrameCase {
  const char* what;
  Layout layout;
  std::uint32_t index;
  // Matters for stereo only, where odd numbers read the right value and even ones the left,
  // negative numbers included.
  int channel;
  // In the units of the stored data: 8-bit rows expect -128 to 127, 16-bit rows the full 16-bit
  // range.
  std::int16_t expected;
};

// Rows are named by what they show, so that their names stay the same from build to build.
void PrintTo(const FrameCase& c, std::ostream* out) {
  *out << c.what;
}

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, ReadsTheValueOfItsRow) {
  const FrameCase& c = GetParam();
  EXPECT_EQ(makeSample(c.layout).getFrame(c.index, c.channel), c.expected) << c.what;
}

// Two separate rules decide a row. The index must be below dataBytes / blockAlign, and the bytes
// of the value must lie within both dataBytes and the buffer. The place of the value comes from
// index, channel and value size, not from blockAlign: in 16-bit stereo, index 1 on the right is
// value 3, at bytes 6 and 7, even when blockAlign is 1. With that blockAlign index 2 passes the
// first rule, as there are 8 frames by count, but its bytes 8 and 9 are past the data, so it reads
// 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameTable,
    ::testing::Values(
        FrameCase{"16-bit mono frame 0", {16, 1, 2, kMono16, 6}, 0, 0, 1000},
        FrameCase{"mono ignores the channel", {16, 1, 2, kMono16, 6}, 0, 1, 1000},
        FrameCase{"16-bit mono negative", {16, 1, 2, kMono16, 6}, 1, 0, -2},
        FrameCase{"16-bit mono last frame", {16, 1, 2, kMono16, 6}, 2, 1, 32767},
        FrameCase{"16-bit mono past the end", {16, 1, 2, kMono16, 6}, 3, 0, 0},
        FrameCase{"16-bit stereo left", {16, 2, 4, kStereo16, 8}, 1, 0, 200},
        FrameCase{"16-bit stereo right", {16, 2, 4, kStereo16, 8}, 1, 1, -200},
        FrameCase{"only the channel's lowest bit counts", {16, 2, 4, kStereo16, 8}, 1, 3, -200},
        FrameCase{"channel 2 reads as 0", {16, 2, 4, kStereo16, 8}, 0, 2, 100},
        FrameCase{"negative channel -1 reads as 1", {16, 2, 4, kStereo16, 8}, 0, -1, -100},
        FrameCase{"16-bit stereo past the end", {16, 2, 4, kStereo16, 8}, 2, 0, 0},
        FrameCase{"0 channels read as stereo", {16, 0, 4, kStereo16, 8}, 1, 1, -200},
        FrameCase{"4 channels read as stereo", {16, 4, 4, kStereo16, 8}, 1, 0, 200},
        FrameCase{"8-bit silence", {8, 1, 1, {0x80, 0x00, 0xFF}, 3}, 0, 0, 0},
        FrameCase{"8-bit bottom, not widened", {8, 1, 1, {0x80, 0x00, 0xFF}, 3}, 1, 0, -128},
        FrameCase{"8-bit top, not widened", {8, 1, 1, {0x80, 0x00, 0xFF}, 3}, 2, 1, 127},
        FrameCase{"8-bit stereo right", {8, 2, 2, {0x80, 0x90, 0x70, 0x60}, 4}, 1, 1, -32},
        FrameCase{"24-bit mono is read byte by byte",
                  {24, 1, 3, {0x90, 0x00, 0x00, 0x70, 0x00, 0x00}, 6},
                  0,
                  0,
                  16},
        FrameCase{"24-bit mono uses the byte at the index",
                  {24, 1, 3, {0x90, 0xA0, 0x00, 0x70, 0x00, 0x00}, 6},
                  1,
                  0,
                  32},
        FrameCase{
            "a partial last frame is never read", {16, 1, 2, {1, 0, 2, 0, 3, 0, 4}, 7}, 2, 0, 3},
        FrameCase{"a partial last frame is never read (2)",
                  {16, 1, 2, {1, 0, 2, 0, 3, 0, 4}, 7},
                  3,
                  0,
                  0},
        FrameCase{"the highest index", {8, 1, 1, {0xFF}, 1}, 0xFFFFFFFFu, 0, 0},
        FrameCase{"blockAlign 0 has no frames", {16, 1, 0, kMono16, 6}, 0, 0, 0},
        FrameCase{"blockAlign 1 under 16-bit stereo: inside", {16, 2, 1, kStereo16, 8}, 1, 1, -200},
        FrameCase{"blockAlign 1 under 16-bit stereo: read past the data",
                  {16, 2, 1, kStereo16, 8},
                  2,
                  0,
                  0},
        FrameCase{"data cut short: frame beyond the buffer", {16, 1, 2, {0xE8, 0x03}, 6}, 1, 0, 0},
        FrameCase{"data cut short: half a value", {16, 1, 2, {0xE8, 0x03, 0xFE}, 6}, 1, 0, 0},
        FrameCase{"data cut short: what is there reads", {16, 1, 2, {0xE8, 0x03}, 6}, 0, 0, 1000},
        FrameCase{"bytes beyond dataBytes are not read",
                  {16, 1, 1, {0xE8, 0x03, 0xFE, 0xFF}, 2},
                  1,
                  0,
                  0}));

TEST(Sample, StartsEmptyAt440Hz) {
  const Sample sample;
  EXPECT_EQ(sample.getFrame(0, 0), 0);
  // The default blockAlign is 2, so the count is 0 because there is no data, not because the
  // format is unset.
  EXPECT_EQ(sample.frameCount(), 0u);
  EXPECT_EQ(sample.rootFrequency, 440.0);
  EXPECT_EQ(sample.sampleRate, 44100);
  EXPECT_EQ(sample.bitsPerSample, 16);
  EXPECT_EQ(sample.channels, 1);
  EXPECT_EQ(sample.blockAlign, 2u);
}

TEST(Sample, FrameCountDiscardsThePartialFrame) {
  // The count follows the stated size, 7 / 2 = 3, although these samples hold no bytes at all. A
  // blockAlign of 0 must give 0 frames and not a division by zero.
  EXPECT_EQ(makeSample({16, 1, 2, {}, 7}).frameCount(), 3u);
  EXPECT_EQ(makeSample({16, 2, 4, {}, 8}).frameCount(), 2u);
  EXPECT_EQ(makeSample({16, 2, 0, {}, 8}).frameCount(), 0u);
}

// Every combination of malformed format facts and buffer sizes, every index near the data and
// every channel: nothing may be read outside the buffer (AddressSanitizer watches), and a read
// past dataBytes or the buffer gives 0.
TEST(Sample, MalformedFormatsNeverReadOutsideTheData) {
  for (std::int32_t bits : {0, 8, 16, 24}) {
    for (std::int32_t channels : {0, 1, 2, 3}) {
      for (std::uint32_t blockAlign = 0; blockAlign <= 5; ++blockAlign) {
        for (std::uint32_t dataBytes = 0; dataBytes <= 9; ++dataBytes) {
          // The buffer holds nothing, half or all of what dataBytes states, so the stated size
          // alone is not enough to keep a read inside.
          for (std::size_t held :
               {std::size_t{0}, std::size_t{dataBytes / 2}, std::size_t{dataBytes}}) {
            // Filled with 0xFF because no value made of it is 0: it reads as -1 in 16 bits and as
            // 127 in 8, so a read that should have been refused shows up.
            Sample sample = makeSample(
                {bits, channels, blockAlign, std::vector<std::uint8_t>(held, 0xFF), dataBytes});
            // The two largest indices catch byte offsets worked out in 32 bits: in 16-bit stereo,
            // 0x7FFFFFFF x 4 is beyond 2^32 and could wrap back into the data.
            for (std::uint32_t index : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
              for (int channel : {0, 1, 2, 3, -1}) {
                const std::int16_t frame = sample.getFrame(index, channel);
                // Below the frame count the value is not compared, as it depends on how much data
                // is held; there only the bounds of the read are under test.
                if (index >= sample.frameCount()) {
                  EXPECT_EQ(frame, 0);
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(Sample, NamesAreOwnedCopies) {
  Sample sample;
  std::string text = "Piano C4";
  sample.setName(text.c_str());
  // Changes the caller's text after the call; a sample that kept the pointer would now show "Xiano
  // C4".
  text[0] = 'X';
  EXPECT_EQ(sample.name, "Piano C4");
  sample.setName("Second");
  EXPECT_EQ(sample.name, "Second");
  sample.setFileName("piano\\c4.wav");
  EXPECT_EQ(sample.fileName, "piano\\c4.wav");
  sample.setFileName("");
  EXPECT_EQ(sample.fileName, "");
}

}  // namespace
}  // namespace quintarello
