// Start-up against data files built to exhaust it: 1088 WAV files whose headers claim 4 GB
// of data each while holding 16 bytes, a 10,000-line program file that overruns both the bank
// and the pending zones, and binary files in place of the two text files. Start-up must end,
// and the C++ heap it uses must stay bounded by what the files really hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/constants.h"
#include "heap_bytes.h"
#include "plugin/module_host.h"
#include "programs/program_bank.h"
#include "samples/sample_library.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kClaimedDataBytes = 0xFFFFFFF0u;
constexpr std::size_t kHeldDataBytes = 16;
/// Entries beyond the slots, which must be ignored.
constexpr int kExtraEntries = 12;
constexpr int kProgramFileLines = 10000;
constexpr int kZoneLines = 200;
constexpr std::size_t kBinaryFileBytes = 256 * 1024;

// What one list entry may cost beyond its data: its line, paths, names and slot strings.
constexpr std::size_t kEntryOverhead = 512;

// w0000.wav .. w9999.wav
std::string waveName(int i) {
  std::string name = "w0000.wav";
  for (int place = 4; place >= 1; --place, i /= 10)
    name[static_cast<std::size_t>(place)] = static_cast<char>('0' + i % 10);
  return name;
}

// A WAV header that claims kClaimedDataBytes of data, then only kHeldDataBytes of it.
test::Bytes cutShortWave() {
  test::Bytes held(kHeldDataBytes);
  for (std::size_t i = 0; i < held.size(); ++i) held[i] = static_cast<std::uint8_t>(i * 13);
  return test::riffForm("WAVE", 0xFFFFFFFFu,
                        {test::chunk("fmt ", test::formatPayload(1, 1, 44100, 16, 2)),
                         test::chunkWithSize("data", kClaimedDataBytes, held, false)});
}

// Returns the bytes written.
std::size_t writeHugeSampleSet(const fs::path& data) {
  const test::Bytes wave = cutShortWave();
  std::string list;
  for (int i = 0; i < kSampleSlots + kExtraEntries; ++i) {
    test::writeFile((data / waveName(i)).string(), wave);
    list += waveName(i) + ",Sample " + std::to_string(i) + ",60\n";
  }
  test::writeText((data / "samples.txt").string(), list);
  return static_cast<std::size_t>(kSampleSlots + kExtraEntries) * wave.size() + list.size();
}

// Program 0 collects 200 zone lines (128 are kept) and is named "First"; then end markers
// and program lines alternate until the file has 10,000 lines: programs 1..128 get copies of
// the same pending zones and names "Name<n>", and thousands of lines address programs beyond
// the bank.
std::size_t writeLongProgramFile(const fs::path& data) {
  std::string text = "Program\n";
  int lines = 1;
  for (int i = 0; i < kZoneLines; ++i, ++lines) {
    text +=
        "S," + std::to_string(i % 128) + "," + std::to_string(i % 128) + "," + waveName(i) + "\n";
  }
  text += "P,0.5,7,First\n";
  ++lines;
  for (int n = 1; lines < kProgramFileLines; ++n) {
    text += "End\n";
    ++lines;
    if (lines < kProgramFileLines) {
      text += "P,1.0,2,Name" + std::to_string(n) + "\n";
      ++lines;
    }
  }
  test::writeText((data / "programs.txt").string(), text);
  return text.size();
}

// Bytes of every kind: zeros, carriage returns, commas, long runs without a line feed.
test::Bytes binaryBytes() {
  test::Bytes bytes(kBinaryFileBytes);
  std::uint32_t state = 12345u;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

struct StartUp {
  std::size_t peakBytes = 0;
  std::size_t heldBytes = 0;
};

// Creates one instrument from a copy of the module in `directory` and closes it again,
// measuring the C++ heap it took while starting up and what it kept afterwards.
template <typename WithInstrument>
StartUp startUp(const fs::path& directory, WithInstrument&& withInstrument) {
  test::LoadedModule module(directory);
  test::StderrCapture quiet;  // the module tells its user about missing files here
  StartUp result;
  vst::AEffect* effect = nullptr;
  {
    const std::size_t before = test::heapBytesHeld();
    test::HeapPeak peak;
    effect = module.create();
    result.peakBytes = peak.bytes();
    const std::size_t after = test::heapBytesHeld();
    result.heldBytes = after > before ? after - before : 0;
  }
  EXPECT_NE(effect, nullptr);
  if (effect != nullptr) {
    withInstrument(effect);
    EXPECT_EQ(test::dispatch(effect, vst::effClose), 1);
  }
  return result;
}

StartUp startUp(const fs::path& directory) {
  return startUp(directory, [](vst::AEffect*) {});
}

std::string programName(vst::AEffect* effect, int index) {
  char name[kProgramNameSize + 8] = {};
  if (test::dispatch(effect, vst::effGetProgramNameIndexed, index, 0, name) != 1) return "<none>";
  return name;
}

TEST(ResourceBounds, HugeClaimsAndTenThousandProgramLinesCostOnlyWhatTheFilesHold) {
  test::TempDir empty;
  const StartUp baseline = startUp(empty.path());

  test::TempDir dir;
  const fs::path data = dir.path() / "SampleData";
  const std::size_t fileBytes = writeHugeSampleSet(data) + writeLongProgramFile(data);
  const StartUp full = startUp(dir.path(), [](vst::AEffect* effect) {
    EXPECT_EQ(programName(effect, 0), "First");
    EXPECT_EQ(programName(effect, 128), "Name128");
    EXPECT_EQ(programName(effect, 129), "<none>");
    // Program 0 plays: note 0 maps to w0000.wav, whose 8 frames sound and then end.
    const test::Block block = test::renderBlock(effect, {test::midiEvent(0, 0x90, 0, 127)}, 64);
    for (float value : block.left) ASSERT_TRUE(std::isfinite(value));
    EXPECT_GT(test::peak(block), 0.0f);
  });

  // Claimed: 1088 x 4 GB. Held: what the files hold, each entry's strings, and 129 x 128 zones.
  const std::size_t zoneBytes = kProgramCount * kMaxPendingZones * sizeof(KeyZone);
  const std::size_t bound = 2 * fileBytes + kSampleSlots * kEntryOverhead + zoneBytes;
  EXPECT_LE(full.peakBytes, baseline.peakBytes + bound)
      << "start-up peak " << full.peakBytes << " bytes, baseline " << baseline.peakBytes
      << ", files " << fileBytes;
  EXPECT_LE(full.heldBytes, baseline.heldBytes + bound);
}

TEST(ResourceBounds, EachSlotHoldsOnlyTheBytesItsFileHasAndTheBankStaysInItsBounds) {
  test::TempDir dir;
  const fs::path data = dir.path() / "SampleData";
  writeHugeSampleSet(data);
  writeLongProgramFile(data);
  test::MessageCapture capture;

  auto library = std::make_unique<SampleLibrary>();
  auto bank = std::make_unique<ProgramBank>();
  std::size_t peakBytes = 0;
  {
    test::HeapPeak peak;
    library->loadSampleList((data / "samples.txt").string(), data.string());
    bank->loadProgramFile((data / "programs.txt").string().c_str(), *library);
    peakBytes = peak.bytes();
  }
  EXPECT_TRUE(capture.messages.empty());
  ASSERT_EQ(library->sampleCount, kSampleSlots);
  for (const Sample& sample : library->samples) {
    ASSERT_EQ(sample.dataBytes, kClaimedDataBytes);
    ASSERT_EQ(sample.data.size(), kHeldDataBytes);
  }
  EXPECT_EQ(library->samples[kSampleSlots - 1].fileName, waveName(kSampleSlots - 1));
  EXPECT_EQ(library->findSample(waveName(kSampleSlots).c_str()), -1);

  for (const Program& program : bank->programs) {
    ASSERT_EQ(program.zones.size(), static_cast<std::size_t>(kMaxPendingZones));
    EXPECT_EQ(program.zones.back().sampleIndex, kMaxPendingZones - 1);
  }
  EXPECT_STREQ(bank->programs[0].name, "First");
  EXPECT_STREQ(bank->programs[kProgramCount - 1].name, "Name128");

  const std::size_t bound = kSampleSlots * (kHeldDataBytes + kEntryOverhead) +
                            kProgramCount * kMaxPendingZones * sizeof(KeyZone);
  EXPECT_LE(peakBytes, bound);
}

// A binary file in place of either text file, or of both.
TEST(ResourceBounds, BinaryFilesInPlaceOfTheTextFilesEndStartUpWithinBounds) {
  test::TempDir empty;
  const StartUp baseline = startUp(empty.path());
  const test::Bytes binary = binaryBytes();

  struct Case {
    const char* name;
    bool sampleList;
    bool programFile;
  };
  for (const Case& c : {Case{"sample list", true, false}, Case{"program file", false, true},
                        Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path data = dir.path() / "SampleData";
    test::writeFile((data / "piano.wav").string(), test::pcm16Wave({1000, -1000, 2000}));
    test::writeText((data / "samples.txt").string(), "piano.wav,Piano,60\n");
    test::writeText((data / "programs.txt").string(),
                    "Program\nP,1,2,Piano\nS,0,127,piano.wav\nEnd\n");
    if (c.sampleList) test::writeFile((data / "samples.txt").string(), binary);
    if (c.programFile) test::writeFile((data / "programs.txt").string(), binary);

    const StartUp result = startUp(dir.path(), [](vst::AEffect* effect) {
      EXPECT_EQ(test::dispatch(effect, vst::effGetProgram), 0);
      const test::Block block = test::renderBlock(effect, {test::midiEvent(0, 0x90, 60, 100)}, 32);
      for (float value : block.left) ASSERT_TRUE(std::isfinite(value));
    });
    // Whatever the bytes say, no more than one entry's worth per line piece they can hold.
    const std::size_t pieces = binary.size() / 2 + 1;
    EXPECT_LE(result.peakBytes, baseline.peakBytes + 2 * binary.size() +
                                    std::min<std::size_t>(pieces, kSampleSlots) * kEntryOverhead);
  }
}

}  // namespace
}  // namespace quintarello
