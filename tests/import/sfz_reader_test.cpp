// The SFZ reader on instruments written into temp folders: SFZ texts beside WAV and FLAC
// files made with libsndfile (ramps whose values tell the frames apart), and one WAV whose
// loop chunk is written byte by byte.
#include "tools/import/sfz_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::import {
namespace {

struct SoundSpec {
  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  int channels = 1;
  int frames = 64;
  int rate = 44100;
  int rootKey = -1;  ///< written with a loop when >= 0
  int loopStart = 0, loopEnd = 0;
};

// Frame i of channel c holds (i + 100 c) / 1024, exact in 16 bits.
void writeSound(const std::string& path, const SoundSpec& spec) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SF_INFO info{};
  info.samplerate = spec.rate;
  info.channels = spec.channels;
  info.format = spec.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  if (spec.rootKey >= 0) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = static_cast<char>(spec.rootKey);
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = static_cast<unsigned>(spec.loopStart);
    instrument.loops[0].end = static_cast<unsigned>(spec.loopEnd);
    ASSERT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  }
  std::vector<float> values;
  for (int i = 0; i < spec.frames; ++i) {
    for (int c = 0; c < spec.channels; ++c)
      values.push_back(static_cast<float>(i + 100 * c) / 1024);
  }
  ASSERT_EQ(sf_writef_float(file, values.data(), spec.frames), spec.frames);
  sf_close(file);
}

// A 16-bit mono WAV of `frames` frames whose smpl chunk states one forward loop with the
// format's own convention: dwEnd is the last frame of the loop.
test::Bytes waveWithLoopChunk(int frames, std::uint32_t rootKey, std::uint32_t first,
                              std::uint32_t last) {
  test::Bytes data;
  for (int i = 0; i < frames; ++i) test::putU16(data, static_cast<std::uint16_t>(i * 32));
  test::Bytes smpl;
  for (std::uint32_t v : {0u, 0u, 22676u, rootKey, 0u, 0u, 0u, 1u, 0u}) test::putU32(smpl, v);
  for (std::uint32_t v : {0u, 0u, first, last, 0u, 0u}) test::putU32(smpl, v);
  return test::riffWave({test::chunk("fmt ", test::formatPayload(1, 1, 44100, 16, 2)),
                         test::chunk("data", data), test::chunk("smpl", smpl)});
}

class SfzReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeSound(dir.file("piano.wav"), {});
    writeSound(dir.file("Looped.wav"),
               {.frames = 100, .rootKey = 62, .loopStart = 10, .loopEnd = 90});
    writeSound(
        dir.file("Samples/Sub/Strings.flac"),
        {.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16, .channels = 2, .frames = 48, .rate = 48000});
    writeSound(dir.file("My Piano C4.wav"), {.frames = 32});
    test::writeFile(dir.file("raw_loop.wav"), waveWithLoopChunk(50, 57, 8, 39));
  }

  // Reads `text` written as top.sfz; expects success.
  SourceInstrument read(const std::string& text) {
    test::writeText(dir.file("top.sfz"), text);
    SourceInstrument instrument;
    std::string error;
    EXPECT_TRUE(readSfzFile(dir.file("top.sfz"), instrument, error)) << error;
    EXPECT_EQ(error, "");
    return instrument;
  }

  // Reads `text` written as top.sfz; expects failure and gives the message.
  std::string fail(const std::string& text) {
    test::writeText(dir.file("top.sfz"), text);
    SourceInstrument instrument;
    std::string error;
    EXPECT_FALSE(readSfzFile(dir.file("top.sfz"), instrument, error)) << text;
    EXPECT_TRUE(instrument.samples.empty() && instrument.presets.empty());
    return error;
  }

  const std::vector<SourceZone>& zones(const SourceInstrument& instrument) {
    static const std::vector<SourceZone> none;
    return instrument.presets.size() == 1 ? instrument.presets[0].zones : none;
  }

  test::TempDir dir;
};

TEST_F(SfzReaderTest, OpcodesBecomeTheZoneFields) {
  struct Case {
    std::string region;
    std::function<void(const SourceZone&)> expect;
  };
  const Case cases[] = {
      {"sample=piano.wav",
       [](const SourceZone& z) {
         EXPECT_EQ(z.keyLow, 0);
         EXPECT_EQ(z.keyHigh, 127);
         EXPECT_EQ(z.rootKey, 60);
         EXPECT_EQ(z.scaleTuning, 100);
         EXPECT_EQ(z.loopMode, LoopMode::None);
         EXPECT_EQ(z.offset, 0u);
         EXPECT_EQ(z.end, 0u);
         EXPECT_DOUBLE_EQ(z.envelope.release, 0.001);
         EXPECT_DOUBLE_EQ(z.envelope.sustainDb, 0.0);
         EXPECT_FALSE(z.triggerOnRelease);
       }},
      {"sample=piano.wav lokey=c4 hikey=c#5 pitch_keycenter=eb3 lovel=20 hivel=90",
       [](const SourceZone& z) {
         EXPECT_EQ(z.keyLow, 60);
         EXPECT_EQ(z.keyHigh, 73);
         EXPECT_EQ(z.rootKey, 51);
         EXPECT_EQ(z.velocityLow, 20);
         EXPECT_EQ(z.velocityHigh, 90);
       }},
      {"key=62 sample=piano.wav lokey=50",
       [](const SourceZone& z) {
         EXPECT_EQ(z.keyLow, 50);
         EXPECT_EQ(z.keyHigh, 62);
         EXPECT_EQ(z.rootKey, 62);
       }},
      {"sample=piano.wav tune=-12 transpose=2 volume=-6 pan=-50 pitch_keytrack=0",
       [](const SourceZone& z) {
         EXPECT_DOUBLE_EQ(z.tuneCents, 188.0);
         EXPECT_DOUBLE_EQ(z.attenuationDb, 6.0);
         EXPECT_DOUBLE_EQ(z.pan, -0.5);
         EXPECT_EQ(z.scaleTuning, 0);
       }},
      {"sample=piano.wav ampeg_delay=0.1 ampeg_attack=0.2 ampeg_hold=0.3 ampeg_decay=0.4 "
       "ampeg_sustain=50 ampeg_release=0.5",
       [](const SourceZone& z) {
         EXPECT_DOUBLE_EQ(z.envelope.delay, 0.1);
         EXPECT_DOUBLE_EQ(z.envelope.attack, 0.2);
         EXPECT_DOUBLE_EQ(z.envelope.hold, 0.3);
         EXPECT_DOUBLE_EQ(z.envelope.decay, 0.4);
         EXPECT_NEAR(z.envelope.sustainDb, 6.0206, 1e-4);
         EXPECT_DOUBLE_EQ(z.envelope.release, 0.5);
       }},
      {"sample=piano.wav ampeg_sustain=0",
       [](const SourceZone& z) { EXPECT_DOUBLE_EQ(z.envelope.sustainDb, 144.0); }},
      // end is the last frame played; the model counts one past it.
      {"sample=piano.wav offset=4 end=59",
       [](const SourceZone& z) {
         EXPECT_EQ(z.offset, 4u);
         EXPECT_EQ(z.end, 60u);
       }},
      {"sample=piano.wav end=63", [](const SourceZone& z) { EXPECT_EQ(z.end, 64u); }},
      // The file's own loop makes a looping region unless the region says otherwise.
      {"sample=Looped.wav",
       [](const SourceZone& z) {
         EXPECT_EQ(z.loopMode, LoopMode::Continuous);
         EXPECT_EQ(z.loopStart, 10u);
         EXPECT_EQ(z.loopEnd, 90u);
       }},
      {"sample=Looped.wav loop_mode=no_loop",
       [](const SourceZone& z) { EXPECT_EQ(z.loopMode, LoopMode::None); }},
      {"sample=Looped.wav loop_mode=loop_sustain loop_start=20 loop_end=79",
       [](const SourceZone& z) {
         EXPECT_EQ(z.loopMode, LoopMode::UntilRelease);
         EXPECT_EQ(z.loopStart, 20u);
         EXPECT_EQ(z.loopEnd, 80u);
       }},
      {"sample=piano.wav loopmode=loop_continuous",
       [](const SourceZone& z) {
         EXPECT_EQ(z.loopMode, LoopMode::Continuous);
         EXPECT_EQ(z.loopStart, 0u);
         EXPECT_EQ(z.loopEnd, 64u);
       }},
      {"sample=Looped.wav pitch_keycenter=sample",
       [](const SourceZone& z) { EXPECT_EQ(z.rootKey, 62); }},
      // The smpl chunk's dwEnd is the loop's last frame.
      {"sample=raw_loop.wav pitch_keycenter=sample",
       [](const SourceZone& z) {
         EXPECT_EQ(z.rootKey, 57);
         EXPECT_EQ(z.loopMode, LoopMode::Continuous);
         EXPECT_EQ(z.loopStart, 8u);
         EXPECT_EQ(z.loopEnd, 40u);
       }},
      {"sample=piano.wav trigger=release",
       [](const SourceZone& z) { EXPECT_TRUE(z.triggerOnRelease); }},
      {"sample=piano.wav trigger=first",
       [](const SourceZone& z) { EXPECT_FALSE(z.triggerOnRelease); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    const SourceInstrument instrument = read("<region> " + c.region + "\n");
    ASSERT_EQ(zones(instrument).size(), 1u);
    EXPECT_EQ(zones(instrument)[0].sample, 0);
    c.expect(zones(instrument)[0]);
  }
}

TEST_F(SfzReaderTest, HeadersPassTheirOpcodesDownUntilTheSameOrAHigherHeaderComes) {
  const SourceInstrument instrument = read(
      "<global> volume=-1\n"
      "<master> transpose=1\n"
      "<group> lokey=10 hikey=20\n"
      "<region> sample=piano.wav\n"                     // all three levels
      "<region> sample=piano.wav hikey=30 volume=-2\n"  // the region wins
      "<group> pan=10\n"
      "<region> sample=piano.wav\n"  // the new group dropped lokey, kept master
      "<master>\n"
      "<region> sample=piano.wav\n"  // master gone, global stays
      "<global>\n"
      "<region> sample=piano.wav\n");  // nothing left
  const auto& z = zones(instrument);
  ASSERT_EQ(z.size(), 5u);
  const struct {
    int keyLow, keyHigh;
    double attenuation, tune, pan;
  } expected[] = {{10, 20, 1, 100, 0},
                  {10, 30, 2, 100, 0},
                  {0, 127, 1, 100, 0.1},
                  {0, 127, 1, 0, 0},
                  {0, 127, 0, 0, 0}};
  for (std::size_t i = 0; i < z.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(z[i].keyLow, expected[i].keyLow);
    EXPECT_EQ(z[i].keyHigh, expected[i].keyHigh);
    EXPECT_DOUBLE_EQ(z[i].attenuationDb, expected[i].attenuation);
    EXPECT_DOUBLE_EQ(z[i].tuneCents, expected[i].tune);
    EXPECT_DOUBLE_EQ(z[i].pan, expected[i].pan);
  }
  // Every region names the same file: one sample.
  EXPECT_EQ(instrument.samples.size(), 1u);
}

TEST_F(SfzReaderTest, TextFormsCommentsLineEndsAndNamesWithSpaces) {
  const SourceInstrument instrument = read(
      "// a comment <region> sample=nothing.wav\r\n"
      "<control> note_offset=1 octave_offset=-1\r\n"
      "<region>sample=My Piano C4.wav   lokey=c4 /* block\r\n"
      "comment */ hikey=70 // trailing\r\n"
      "<region> sample=piano.wav key=60<region>sample=PIANO.WAV\tkey=61\r\n");
  const auto& z = zones(instrument);
  ASSERT_EQ(z.size(), 3u);
  // The offsets shift note names and numbers alike: c4 = 60 + 1 - 12.
  EXPECT_EQ(z[0].keyLow, 49);
  EXPECT_EQ(z[0].keyHigh, 59);
  EXPECT_EQ(z[1].keyLow, 49);
  EXPECT_EQ(z[2].keyLow, 50);
  ASSERT_EQ(instrument.samples.size(), 2u);
  EXPECT_EQ(instrument.samples[0].name, "My Piano C4");
  EXPECT_EQ(instrument.samples[0].frameCount(), 32u);
  EXPECT_EQ(instrument.samples[1].name, "piano");
  EXPECT_EQ(instrument.presets[0].name, "top");
}

TEST_F(SfzReaderTest, DefinesAndIncludes) {
  test::writeText(dir.file("parts/keys.sfz"),
                  "#define $KEYHIGH 72\n"
                  "#include \"parts/region.sfz\"\n");  // relative to the top file's folder
  test::writeText(dir.file("parts/region.sfz"),
                  "<region> sample=$NAME.wav lokey=$KEY hikey=$KEYHIGH\n");
  const SourceInstrument instrument = read(
      "#define $KEY 48\n"
      "#define $K 1\n"
      "#define $NAME piano\n"
      "#include \"parts\\KEYS.sfz\"\n"
      "<region> sample=piano.wav key=$KEY lovel=$K0\n"  // $KEY is not $K and "EY"; $K0 is $K, 0
      "#define $KEY 50\n"
      "#include \"parts/region.sfz\"\n");
  const auto& z = zones(instrument);
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[0].keyLow, 48);
  EXPECT_EQ(z[0].keyHigh, 72);
  EXPECT_EQ(z[1].keyLow, 48);
  EXPECT_EQ(z[1].velocityLow, 10);
  EXPECT_EQ(z[2].keyLow, 50);
}

}  // namespace
}  // namespace quintarello::import
