// Files whose headers claim gigabytes that hold nothing: zeros a reader walks as empty chunks,
// and real chunks standing after a gigabyte of them. They are made sparse (a few bytes on
// disk), read by the instrument's WAV reader, the doctor and the importer, and each must come
// to the same answer as on a file that holds its bytes. How long they take is measured by
// hand, not here.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "import_test_support.h"
#include "samples/sample.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct Piece {
  std::uint64_t offset = 0;
  test::Bytes bytes;
};

// Writes `pieces` at their offsets into a file of `size` bytes; the rest is a hole.
void writeSparse(const std::string& path, const std::vector<Piece>& pieces, std::uint64_t size) {
  { std::ofstream create(path, std::ios::binary); }
  fs::resize_file(path, size);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const Piece& piece : pieces) {
    file.seekp(static_cast<std::streamoff>(piece.offset));
    file.write(reinterpret_cast<const char*>(piece.bytes.data()),
               static_cast<std::streamsize>(piece.bytes.size()));
  }
  ASSERT_TRUE(file.good()) << path;
}

test::Bytes bytesOf(std::initializer_list<test::Bytes> parts) {
  test::Bytes out;
  for (const test::Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

test::Bytes formHeader(const char (&type)[5], std::uint32_t statedSize) {
  test::Bytes out;
  test::putTag(out, "RIFF");
  test::putU32(out, statedSize);
  test::putTag(out, type);
  return out;
}

const std::vector<std::int16_t> kValues = {1000, -1000, 2000, -2000};

test::Bytes pcm16Data() {
  test::Bytes data;
  for (std::int16_t v : kValues) test::putU16(data, static_cast<std::uint16_t>(v));
  return data;
}

// Format and data chunks, preceded by 4 zero bytes: placed at a block boundary B (where the
// hole ends), the empty chunk at B - 4 the walk steps onto ends at B + 4, where "fmt " stands.
test::Bytes chunksAfterHole() {
  return bytesOf({test::Bytes(4, 0), test::chunk("fmt ", test::formatPayload(1, 1, 44100, 16, 2)),
                  test::chunk("data", pcm16Data())});
}

struct WaveCase {
  const char* name;
  std::vector<Piece> pieces;
  std::uint64_t size;
  bool loads;              // by the instrument's reader, with kValues as its frames
  const char* doctorCode;  // the doctor's diagnostic for the file; null when it loads
};

std::vector<WaveCase> waveCases() {
  const auto bodyToEnd = static_cast<std::uint32_t>(kGiB + chunksAfterHole().size() - 8);
  return {
      {"a form claiming 4 GiB of zeros",
       {{0, formHeader("WAVE", 0xFFFFFFF0u)}},
       4 * kGiB,
       false,
       "[wave-no-fmt]"},
      {"format and data after a 1 GiB hole",
       {{0, formHeader("WAVE", bodyToEnd)}, {kGiB, chunksAfterHole()}},
       kGiB + chunksAfterHole().size(),
       true,
       nullptr},
      {"format before and data after a 2 GiB hole",
       {{0, bytesOf({formHeader("WAVE", 0xFFFFFFF0u),
                     test::chunk("fmt ", test::formatPayload(1, 1, 44100, 16, 2))})},
        {2 * kGiB, bytesOf({test::Bytes(4, 0), test::chunk("data", pcm16Data())})}},
       2 * kGiB + 16,
       true,
       nullptr},
      // The form ends before the hole: what follows it is not its chunk.
      {"chunks after the hole but past the form's end",
       {{0, formHeader("WAVE", 4 + 8)}, {kGiB, chunksAfterHole()}},
       kGiB + chunksAfterHole().size(),
       false,
       "[wave-no-fmt]"},
  };
}

TEST(SparseInput, EachWaveIsReadAsItsBytesSayByTheInstrumentAndTheDoctor) {
  for (const WaveCase& c : waveCases()) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path data = dir.path() / "SampleData";
    fs::create_directories(data);
    writeSparse((data / "big.wav").string(), c.pieces, c.size);
    test::writeText((data / "samples.txt").string(), "big.wav,Big,60\n");
    test::writeText((data / "programs.txt").string(), "Program\nP,1,2,Big\nS,0,127,big.wav\nEnd\n");

    Sample sample;
    {
      test::MessageCapture quiet;
      EXPECT_EQ(sample.loadWave((data / "big.wav").string().c_str()), c.loads);
    }
    if (c.loads) {
      ASSERT_EQ(sample.frameCount(), kValues.size());
      for (std::size_t i = 0; i < kValues.size(); ++i)
        EXPECT_EQ(sample.getFrame(static_cast<std::uint32_t>(i), 0), kValues[i]);
    }

    const test::CommandResult doctor = test::runCommand(QUINTARELLO_DOCTOR_PATH, {data.string()});
    if (c.doctorCode != nullptr) {
      EXPECT_EQ(doctor.status, 2) << doctor.output;
      EXPECT_NE(doctor.output.find(c.doctorCode), std::string::npos) << doctor.output;
    } else {
      EXPECT_EQ(doctor.status, 0) << doctor.output;
      EXPECT_NE(doctor.output.find("4 frames"), std::string::npos) << doctor.output;
    }
  }
}

TEST(SparseInput, SoundFontsOfZerosAreRefusedWithTheirReason) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    std::uint64_t size;
    const char* message;
  } cases[] = {
      {"a file of 2 GiB of zeros", {}, 2 * kGiB, "not a SoundFont"},
      {"a form of 4 GiB of zeros", {{0, formHeader("sfbk", 0xFFFFFFF0u)}}, 4 * kGiB, "no version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string input = dir.file("zeros.sf2");
    writeSparse(input, c.pieces, c.size);
    const test::CommandResult result = test::runImport({input, "-o", dir.file("out/SampleData")});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "SampleData"));
  }
}

}  // namespace
}  // namespace quintarello
