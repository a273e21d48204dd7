// The SFZ reader on instruments written into temp folders: SFZ texts beside WAV and FLAC
// files made with libsndfile (ramps whose values tell the frames apart), and one WAV whose
// loop chunk is written byte by byte.
#include "tools/import/sfz_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::import {
namespace {

// The defaults describe a mono 16-bit WAV of 64 frames. Many expectations below rest on that
// length, such as end=63 giving 64 and offset=64 lying past the end, so a change here has to be
// carried through to them.
struct SoundFileContents {
  int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  int channels = 1;
  int frames = 64;
  int rate = 44100;
  int rootKey = -1;  ///< written with a loop when >= 0
  // loopEnd is one past the loop's last frame: Looped.wav is written with 90, and its zone is
  // expected to hold 90 as well.
  int loopStart = 0, loopEnd = 0;
};

// Frame i of channel c holds (i + 100 c) / 1024, exact in 16 bits.
void writeSound(const std::string& path, const SoundFileContents& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  SF_INFO info{};
  info.samplerate = contents.rate;
  info.channels = contents.channels;
  info.format = contents.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // A negative root key writes no instrument data at all, which gives the tests a file without a
  // loop of its own.
  if (contents.rootKey >= 0) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = static_cast<char>(contents.rootKey);
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = static_cast<unsigned>(contents.loopStart);
    instrument.loops[0].end = static_cast<unsigned>(contents.loopEnd);
    ASSERT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  }
  std::vector<float> values;
  for (int i = 0; i < contents.frames; ++i) {
    for (int c = 0; c < contents.channels; ++c)
      values.push_back(static_cast<float>(i + 100 * c) / 1024);
  }
  // The count is in frames, not single values: two channels of 48 frames hand over 96 floats and
  // expect 48 back.
  ASSERT_EQ(sf_writef_float(file, values.data(), contents.frames), contents.frames);
  sf_close(file);
}

// A 16-bit mono WAV of `frames` frames whose smpl chunk states one forward loop with the
// format's own convention: dwEnd is the last frame of the loop.
test::Bytes waveWithLoopChunk(int frames, std::uint32_t rootKey, std::uint32_t first,
                              std::uint32_t last) {
  // The same ramp as channel 0 of writeSound, since i * 32 / 32768 equals i / 1024.
  test::Bytes data;
  for (int i = 0; i < frames; ++i) test::putU16(data, static_cast<std::uint16_t>(i * 32));
  test::Bytes smpl;
  // The chunk's header: the root key is the fourth word and the number of loops the eighth. 22676
  // is the length of one frame at 44100 Hz in nanoseconds.
  for (std::uint32_t v : {0u, 0u, 22676u, rootKey, 0u, 0u, 0u, 1u, 0u}) test::putU32(smpl, v);
  // The one loop record. Its second word, 0, means a forward loop, and `last` is stored as given,
  // without adding one.
  for (std::uint32_t v : {0u, 0u, first, last, 0u, 0u}) test::putU32(smpl, v);
  return test::riffWave({test::chunk("fmt ", test::formatPayload(1, 1, 44100, 16, 2)),
                         test::chunk("data", data), test::chunk("smpl", smpl)});
}

// Writes the low `bytes` bytes of the value, highest first: 44100 in two bytes is 0xac, 0x44.
// Higher bits are dropped, and `bytes` must not exceed 4, because the shift has to stay below the
// 32 bits of the value.
void putBigEndian(test::Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The array parameter takes exactly four characters and their terminator, so a tag of another
// length does not compile. The terminator is not copied.
test::Bytes aiffChunk(const char (&tag)[5], const test::Bytes& payload) {
  test::Bytes out(tag, tag + 4);
  // The stored size leaves out the pad byte that an odd payload gets below; a reader skips that
  // byte by itself.
  putBigEndian(out, static_cast<std::uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2 != 0) out.push_back(0);
  return out;
}

// A 16-bit mono AIFF file at 44100 Hz of `frames` frames (frame i holds i * 32) whose INST
// chunk's sustain loop runs between two markers; AIFF markers stand between frames, so the
// end marker is one past the loop's last frame. (libsndfile writes no INST chunk itself.)
test::Bytes aiffWithSustainLoop(int frames, int rootKey, std::uint32_t begin, std::uint32_t end) {
  // The COMM chunk: channels, frames, bits per sample and rate, in this order and with these
  // widths.
  test::Bytes common;
  putBigEndian(common, 1, 2);
  putBigEndian(common, static_cast<std::uint32_t>(frames), 4);
  putBigEndian(common, 16, 2);
  // The rate is an 80-bit extended float: the exponent 0x400e is 16383 + 15, which makes the
  // mantissa's top 16 bits, 0xac44, count as whole units.
  for (std::uint8_t b : {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0}) common.push_back(b);  // 44100
  test::Bytes markers;
  // The number of markers comes first, then each with the id by which the INST chunk refers to it.
  putBigEndian(markers, 2, 2);
  for (auto [id, position] : {std::pair{1u, begin}, std::pair{2u, end}}) {
    putBigEndian(markers, id, 2);
    putBigEndian(markers, position, 4);
    putBigEndian(markers, 0, 2);  // an empty name and its pad byte
  }
  test::Bytes instrument;
  // One byte each: root key, detune, lowest and highest key, lowest and highest velocity.
  for (int value : {rootKey, 0, 0, 127, 1, 127})
    putBigEndian(instrument, static_cast<std::uint32_t>(value), 1);
  putBigEndian(instrument, 0, 2);  // gain
  // The sustain loop: play mode 1, then the ids of the begin and end markers. It holds ids, not
  // frame positions, so they must match those written to the MARK chunk.
  for (int value : {1, 1, 2})
    putBigEndian(instrument, static_cast<std::uint32_t>(value), 2);  // forward
  // The release loop, with play mode 0: none.
  for (int value : {0, 0, 0}) putBigEndian(instrument, static_cast<std::uint32_t>(value), 2);
  test::Bytes sound(8, 0);  // offset and block size
  for (int i = 0; i < frames; ++i) putBigEndian(sound, static_cast<std::uint32_t>(i * 32), 2);
  test::Bytes body = {'A', 'I', 'F', 'F'};
  // COMM comes before SSND, so the format is known by the time a reader meets the frames.
  for (const test::Bytes& chunk : {aiffChunk("COMM", common), aiffChunk("MARK", markers),
                                   aiffChunk("INST", instrument), aiffChunk("SSND", sound)}) {
    body.insert(body.end(), chunk.begin(), chunk.end());
  }
  test::Bytes file = {'F', 'O', 'R', 'M'};
  // The size covers the "AIFF" type and all the chunks, but not the eight bytes of FORM and the
  // size itself.
  putBigEndian(file, static_cast<std::uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Each test gets a fresh folder with the same sound files, writes its SFZ text there as top.sfz,
// and reads it through read() or fail(), which check the parts common to all successes or
// failures. The tests then look at the zones, samples and notes of the result. SetUp's frame
// counts, loops and root keys are what the expected numbers are derived from.
class SfzReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 64 frames and no loop: the plain sample most tests use.
    writeSound(dir.file("piano.wav"), {});
    // The one file here whose loop goes through libsndfile: frames 10 to 89, root key 62.
    writeSound(dir.file("Looped.wav"),
               {.frames = 100, .rootKey = 62, .loopStart = 10, .loopEnd = 90});
    // Folder and file name have capitals that the SFZ texts spell differently, and the rate and
    // channel count differ from the defaults.
    writeSound(
        dir.file("Samples/Sub/Strings.flac"),
        {.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16, .channels = 2, .frames = 48, .rate = 48000});
    writeSound(dir.file("My Piano C4.wav"), {.frames = 32});
    // Frames 8 to 39 loop, stated inclusively in the chunk, so a zone has to end its loop at 40.
    test::writeFile(dir.file("raw_loop.wav"), waveWithLoopChunk(50, 57, 8, 39));
  }

  // Reads `text` written as top.sfz; expects success.
  SourceInstrument read(const std::string& text) {
    // Each call overwrites top.sfz, so a test may read many texts in turn without one affecting
    // the next.
    test::writeText(dir.file("top.sfz"), text);
    SourceInstrument instrument;
    std::string error;
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failure
    // the caller gets whatever the reader left in the instrument.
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
    // A failed read must hand back nothing: zones or samples read before the fault may not stay in
    // the result.
    EXPECT_TRUE(instrument.samples.empty() && instrument.presets.empty());
    return error;
  }

  // Returns a reference into the instrument, which must therefore outlive it; callers keep the
  // result of read() in a variable first. Unless there is exactly one preset the list is empty, so
  // a size check fails instead of an index going out of range.
  const std::vector<SourceZone>& zones(const SourceInstrument& instrument) {
    static const std::vector<SourceZone> none;
    return instrument.presets.size() == 1 ? instrument.presets[0].zones : none;
  }

  test::TempDir dir;
};

TEST_F(SfzReaderTest, OpcodesBecomeTheZoneFields) {
  // Each case is the text after "<region> " and a check of the zone that comes out of it.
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
         // Note names count octaves from c-1 = 0: c4 is 12 * 5 = 60, c#5 is 12 * 6 + 1 = 73 and
         // eb3 is 12 * 4 + 3 = 51.
         EXPECT_EQ(z.keyLow, 60);
         EXPECT_EQ(z.keyHigh, 73);
         EXPECT_EQ(z.rootKey, 51);
         EXPECT_EQ(z.velocityLow, 20);
         EXPECT_EQ(z.velocityHigh, 90);
       }},
      {"key=62 sample=piano.wav lokey=50",
       [](const SourceZone& z) {
         // key= sets both ends of the range and the root; the lokey after it replaces the lower
         // end alone.
         EXPECT_EQ(z.keyLow, 50);
         EXPECT_EQ(z.keyHigh, 62);
         EXPECT_EQ(z.rootKey, 62);
       }},
      {"sample=piano.wav tune=-12 transpose=2 volume=-6 pan=-50 pitch_keytrack=0",
       [](const SourceZone& z) {
         // Transpose counts semitones and tune cents: 2 * 100 - 12 = 188. Volume changes its sign
         // to become attenuation, and pan -50 of 100 becomes -0.5.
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
         // The SFZ gives sustain as a percentage of full level, the zone as decibels below it: 20
         // * log10(100 / 50) = 6.0206.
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
         // The region's own points replace those of the file. loop_end names the last frame, so 79
         // becomes 80.
         EXPECT_EQ(z.loopMode, LoopMode::UntilRelease);
         EXPECT_EQ(z.loopStart, 20u);
         EXPECT_EQ(z.loopEnd, 80u);
       }},
      {"sample=piano.wav loopmode=loop_continuous",
       [](const SourceZone& z) {
         // The spelling without an underscore is accepted too. Neither the region nor the file
         // gives loop points, so the loop spans all 64 frames.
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
    // Must stop the test on failure, as the next lines index the first zone.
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
  // A reference into `instrument`, so that variable has to stay in scope.
  const auto& z = zones(instrument);
  ASSERT_EQ(z.size(), 5u);
  // One row for each region in text order. Transpose 1 shows up as a tune of 100 and pan 10 as
  // 0.1. In the third row the key range is back to 0..127, while the 100 from <master> is still
  // there.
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

// The commented-out region would name a missing sample, so it would show in the sample count or
// the notes if comments were read. A sample name keeps its inner spaces and ends before the next
// opcode, comment or header, even when a header follows without a space.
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
  // Plain numbers are shifted as well: 70 + 1 - 12 = 59.
  EXPECT_EQ(z[0].keyHigh, 59);
  EXPECT_EQ(z[1].keyLow, 49);
  EXPECT_EQ(z[2].keyLow, 50);
  // PIANO.WAV and piano.wav are the same file and share one sample, which is named after the file
  // on disk.
  ASSERT_EQ(instrument.samples.size(), 2u);
  EXPECT_EQ(instrument.samples[0].name, "My Piano C4");
  EXPECT_EQ(instrument.samples[0].frameCount(), 32u);
  EXPECT_EQ(instrument.samples[1].name, "piano");
  // The preset takes its name from the SFZ file without the extension.
  EXPECT_EQ(instrument.presets[0].name, "top");
}

TEST_F(SfzReaderTest, DefinesAndIncludes) {
  // This file lies in parts/ and still writes "parts/region.sfz": a nested include starts from the
  // top file's folder, not from its own.
  test::writeText(dir.file("parts/keys.sfz"),
                  "#define $KEYHIGH 72\n"
                  "#include \"parts/region.sfz\"\n");  // relative to the top file's folder
  test::writeText(dir.file("parts/region.sfz"),
                  "<region> sample=$NAME.wav lokey=$KEY hikey=$KEYHIGH\n");
  // Definitions made before an include hold inside it, and $KEYHIGH, defined in the included file,
  // still holds after it: the last include needs it again.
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
  // $KEYHIGH is matched as the longest defined name. Taking $KEY first would give 48HIGH, which is
  // no key.
  EXPECT_EQ(z[0].keyHigh, 72);
  EXPECT_EQ(z[1].keyLow, 48);
  // $K is 1 and the 0 stays as text, so the value is 10.
  EXPECT_EQ(z[1].velocityLow, 10);
  // A second #define affects the text after it alone: the first zone kept 48, while the same
  // included line now gives 50.
  EXPECT_EQ(z[2].keyLow, 50);
}

TEST_F(SfzReaderTest, SamplesAreFoundAsThePlayerFindsItsFilesAndDecoded) {
  // default_path is put in front of the sample name and lasts until it is set again; the empty one
  // returns to the top file's folder. Slashes and backslashes both separate folders, and letter
  // case is ignored in folders and files alike.
  const SourceInstrument instrument = read(
      "<control> default_path=samples\\SUB\\\n"
      "<region> sample=strings.FLAC key=60\n"
      "<control> default_path=\n"
      "<region> sample=SAMPLES/sub\\Strings.flac key=61\n"
      "<region> sample=./samples/../piano.wav key=62\n");
  ASSERT_EQ(zones(instrument).size(), 3u);
  EXPECT_EQ(zones(instrument)[0].sample, 0);
  EXPECT_EQ(zones(instrument)[1].sample, 0);  // the same file, however it was named
  EXPECT_EQ(zones(instrument)[2].sample, 1);
  ASSERT_EQ(instrument.samples.size(), 2u);
  const SourceSample& strings = instrument.samples[0];
  EXPECT_EQ(strings.name, "Strings");
  EXPECT_EQ(strings.rate, 48000u);
  EXPECT_EQ(strings.channels, 2);
  ASSERT_EQ(strings.frameCount(), 48u);
  // First, second and last frame. The two channels differ by 100 / 1024, so swapped channels or a
  // shift by one frame would show: frame 47 holds 47 / 1024 and 147 / 1024.
  for (std::size_t i : {0u, 1u, 47u}) {
    EXPECT_FLOAT_EQ(strings.frames[2 * i], static_cast<float>(i) / 1024);
    EXPECT_FLOAT_EQ(strings.frames[2 * i + 1], static_cast<float>(i + 100) / 1024);
  }
  // A file without a loop leaves the end at 0.
  EXPECT_EQ(strings.loopEnd, 0u);
}

TEST_F(SfzReaderTest, AiffWithItsLoopAndOggVorbisDecode) {
  // The markers stand at 16 and 64. As the end marker is already one past the last frame, the zone
  // must hold 64 and not 65, whereas a WAV's stored end grows by one.
  test::writeFile(dir.file("horn.aiff"), aiffWithSustainLoop(80, 55, 16, 64));
  writeSound(
      dir.file("flute.ogg"),
      {.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS, .channels = 2, .frames = 4000, .rate = 22050});
  const SourceInstrument instrument = read(
      "<region> sample=horn.aiff key=55 pitch_keycenter=sample\n"
      "<region> sample=flute.ogg key=70\n");
  ASSERT_EQ(zones(instrument).size(), 2u);
  const SourceZone& horn = zones(instrument)[0];
  EXPECT_EQ(horn.rootKey, 55);
  EXPECT_EQ(horn.loopMode, LoopMode::Continuous);
  EXPECT_EQ(horn.loopStart, 16u);
  EXPECT_EQ(horn.loopEnd, 64u);
  EXPECT_EQ(instrument.samples[0].frameCount(), 80u);
  // The last of 80 frames, which shows that the big-endian samples are put together in the right
  // order.
  EXPECT_FLOAT_EQ(instrument.samples[0].frames[79], 79.0f * 32 / 32768);
  const SourceSample& flute = instrument.samples[1];
  EXPECT_EQ(flute.channels, 2);
  EXPECT_EQ(flute.rate, 22050u);
  // Vorbis is lossy, so length, rate and channels are compared and the frame values are not.
  EXPECT_EQ(flute.frameCount(), 4000u);
  EXPECT_EQ(zones(instrument)[1].loopMode, LoopMode::None);
}

// Every region but the first is left out, each for a reason that the notes must give. Opcodes
// count where they are written, not where they are inherited: cutoff stands in the group and in
// one region, so twice.
TEST_F(SfzReaderTest, WhatIsNotCarriedIsListedOnceWithItsCount) {
  const SourceInstrument instrument = read(
      "set_cc7=100\n"
      "<control> set_cc1=3\n"
      "<group> cutoff=500 seq_length=2\n"
      "<region> sample=piano.wav cutoff=900 seq_position=1 fil_type=lpf_2p\n"
      "<region> sample=piano.wav seq_position=2\n"
      "<region> sample=piano.wav loop_mode=one_shot lorand=0.5\n"
      "<region> lokey=10\n"
      "<region> sample=*sine\n"
      "<region> sample=piano.wav hikey=-1\n"
      "<region> sample=piano.wav end=-1 trigger=legato\n"
      "<curve> curve_index=1 v000=0\n"
      "<effect> type=lofi\n");
  EXPECT_EQ(zones(instrument).size(), 1u);
  // The notes come in the order in which each kind first occurs. The round robins count two, one
  // for seq_position=2 and one for lorand=0.5.
  const std::vector<std::string> expected = {
      "opcodes before the first header are not carried (once)",
      "opcode 'set_cc1' of <control> is not carried (once)",
      "opcode 'cutoff' is not carried (2 times)",
      "opcode 'seq_length' is not carried (once)",
      "opcode 'fil_type' is not carried (once)",
      "round robins: only the first region of each is kept (2 times)",
      "regions without a sample are silent and left out (once)",
      "regions of a generated sound (*sine) are left out (once)",
      "regions whose key or velocity range is empty never sound and are left out (once)",
      "regions with end=-1 are silent and left out (once)",
      "header <curve> and its opcodes are not carried (once)",
      "header <effect> and its opcodes are not carried (once)",
  };
  // The whole list is compared, so an additional note fails the test as much as an absent one.
  EXPECT_EQ(instrument.notes, expected);
}

TEST_F(SfzReaderTest, AFileIsDecodedOnceHoweverItsNameIsSpelt) {
  // A hard link has a path of its own, so tidying up the spelling is not enough: the reader has to
  // recognise the file itself.
  std::filesystem::create_hard_link(dir.file("piano.wav"), dir.file("linked.wav"));
  const SourceInstrument instrument = read(
      "<region> key=60 sample=piano.wav\n<region> key=61 sample=./piano.wav\n"
      "<region> key=62 sample=././Samples/../piano.wav\n<region> key=63 sample=linked.wav\n"
      "<region> key=64 sample=Looped.wav\n");
  ASSERT_EQ(instrument.samples.size(), 2u);
  ASSERT_EQ(zones(instrument).size(), 5u);
  // Four spellings, one sample; the fifth region names a different file and gets the next index.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(zones(instrument)[i].sample, 0) << i;
  EXPECT_EQ(zones(instrument)[4].sample, 1);
}

// An instrument may reach beyond its folder, by ../ and by absolute names, for its samples
// and its includes alike.
TEST_F(SfzReaderTest, SamplesAndIncludesMayLeaveTheInstrumentsFolder) {
  // Included text names samples from the top file's folder, as the format says.
  test::writeText(dir.file("shared/common.sfz"), "<region> key=61 sample=../Looped.wav\n");
  // Written here and not through read(), because the SFZ has to lie in a subfolder for ../ to lead
  // out of it and still stay within the temp folder.
  test::writeText(dir.file("inst/top.sfz"),
                  "<region> key=60 sample=../piano.wav\n#include \"../shared/common.sfz\"\n"
                  "<region> key=62 sample=" +
                      dir.file("My Piano C4.wav") + "\n#include \"" +
                      dir.file("shared/common.sfz") + "\"\n");
  SourceInstrument instrument;
  std::string error;
  ASSERT_TRUE(readSfzFile(dir.file("inst/top.sfz"), instrument, error)) << error;
  // The common file is included twice, by relative and by absolute name. It does not include
  // itself, so both are allowed and each adds a zone.
  ASSERT_EQ(zones(instrument).size(), 4u);
  EXPECT_EQ(instrument.samples.size(), 3u);
  std::vector<std::string> names;
  for (const SourceZone& z : zones(instrument))
    names.push_back(instrument.samples[static_cast<std::size_t>(z.sample)].name);
  // The order follows the text, with each included region at the place of its #include; Looped
  // appears twice but is one of three samples.
  EXPECT_EQ(names, (std::vector<std::string>{"piano", "Looped", "My Piano C4", "Looped"}));
}

TEST_F(SfzReaderTest, NamesAreUtf8AndAByteOrderMarkIsNoPartOfTheText) {
  // The lone byte 0xe9 is not valid UTF-8. The file must still be found by its raw bytes, though
  // the name that is passed on has to be replaced.
  writeSound(dir.file("caf\xe9.wav"), {});            // Latin-1 bytes in a file name
  writeSound(dir.file("\xc3\xa9t\xc3\xa9.wav"), {});  // UTF-8, kept as it is
  const SourceInstrument instrument = read(
      "\xEF\xBB\xBF<region> key=60 sample=caf\xe9.wav\n<region> key=61 "
      "sample=\xc3\xa9t\xc3\xa9.wav\n");
  ASSERT_EQ(instrument.samples.size(), 2u);
  // EF BF BD is U+FFFD in UTF-8; it stands in for the single byte.
  EXPECT_EQ(instrument.samples[0].name, "caf\xEF\xBF\xBD");
  EXPECT_EQ(instrument.samples[1].name, "\xc3\xa9t\xc3\xa9");
  const std::vector<std::string> expected = {
      "file names that are not UTF-8 have those bytes written as U+FFFD (once)"};
  // The valid name adds nothing to the count, and the byte order mark gives no note about text
  // before the first header.
  EXPECT_EQ(instrument.notes, expected);
}

// A hundred kinds get a line each, and the other 50 share the last one, which bounds the list
// however many names a file makes up.
TEST_F(SfzReaderTest, ManyKindsOfOpcodesNotCarriedAreCountedTogetherPastAHundred) {
  std::string text = "<region> sample=piano.wav";
  for (int i = 0; i < 150; ++i) text += " made_up" + std::to_string(i) + "=1";
  const SourceInstrument instrument = read(text);
  ASSERT_EQ(instrument.notes.size(), 101u);
  // The kinds are numbered from 0, so the hundredth line is for made_up99.
  EXPECT_EQ(instrument.notes[99], "opcode 'made_up99' is not carried (once)");
  EXPECT_EQ(instrument.notes[100], "further things not carried (50 times)");
}

TEST_F(SfzReaderTest, MalformedInputGivesOneMessageWithFileAndLine) {
  test::writeText(dir.file("bad_include.sfz"), "<region>\n\nsample=piano.wav lokey=x\n");
  // Files that are not SFZ: their content stays out of the message, which names the line.
  test::writeText(dir.file("passwd"), "root:x:0:0:root:/root:/bin/bash\n");
  test::writeText(dir.file("notes.txt"), "\nsecret words\n");
  test::writeText(dir.file("env"), "#secret=1\n");
  test::writeText(dir.file("token"), "%secret\n");
  test::writeText(dir.file("names"), "<region> sample=$secret\n");
  test::writeText(dir.file("loop_a.sfz"), "\n#include \"loop_b.sfz\"\n");
  test::writeText(dir.file("loop_b.sfz"), "#include \"loop_a.sfz\"\n");
  // deep0 is the first level below top.sfz, so deep15 is the sixteenth and its own #include goes
  // too deep. The chain is written longer than that, so the limit ends it and not an absent file.
  for (int i = 0; i < 20; ++i) {
    test::writeText(dir.file("deep" + std::to_string(i) + ".sfz"),
                    "#include \"deep" + std::to_string(i + 1) + ".sfz\"\n");
  }
  // Each case has the complete text of top.sfz and the beginning of the message expected for it.
  struct Case {
    std::string text;
    std::string message;  ///< after "<folder>/"
  };
  const Case cases[] = {
      {"<region> sample=piano.wav\r\nlokey=200\r\n",
       "top.sfz:2: lokey=200 is not valid: expected a key 0..127 or a note name such as c#4"},
      {"/* two\nlines */ <region> sample=piano.wav hikey=h4",
       "top.sfz:2: hikey=h4 is not valid: expected a key -1..127 or a note name such as c#4"},
      {"<group> loop_mode=forever",
       "top.sfz:1: loop_mode=forever is not valid: expected one of "
       "no_loop, one_shot, loop_continuous, loop_sustain"},
      {"<region> volume=7dB", "top.sfz:1: volume=7dB is not valid: expected a number -144..48"},
      {"<region> offset=1.5",
       "top.sfz:1: offset=1.5 is not valid: expected an integer 0..4294967295"},
      {"<region>\nsample=piano.wav\nvolume\n", "top.sfz:3: opcode 'volume' has no '='"},
      {"<region> =5", "top.sfz:1: expected a header, an opcode or a directive, found '='"},
      {"<region> sample=piano.wav\n/* never closed\n\n", "top.sfz:2: comment '/*' is never closed"},
      {"\n<region sample=piano.wav\n", "top.sfz:2: header '<' is not closed by '>' on its line"},
      {"<>", "top.sfz:1: empty header '<>'"},
      {"<region> sample=$NAME.wav", "top.sfz:1: $NAME is not defined"},
      {"#define $A 0123456789abcdef\n#define $B $A$A$A$A\n#define $C $B$B$B$B\n#define $D "
       "$C$C$C$C\n"
       "#define $E $D$D$D$D\n#define $F $E$E$E$E\n#define $G $F$F$F$F\n#define $H $G$G$G$G\n",
       "top.sfz:8: value longer than 65536 characters once defined names are replaced"},
      {"#define KEY 60", "top.sfz:1: #define needs a name starting with '$'"},
      {"#define $KEY\n", "top.sfz:1: #define $KEY needs a value"},
      {"#pragma once", "top.sfz:1: unknown directive '#pragma'"},
      {"#include parts.sfz", "top.sfz:1: #include needs a name in double quotes"},
      {"\n\n#include \"nowhere.sfz\"", "top.sfz:3: included file 'nowhere.sfz' not found"},
      {"#include \"bad_include.sfz\"",
       "bad_include.sfz:3: lokey=x is not valid: expected a key 0..127 or a note name such as c#4"},
      {"#include \"loop_a.sfz\"", "loop_b.sfz:1: 'loop_a.sfz' includes itself"},
      {"#include \"passwd\"", "passwd:1: opcode has no '='"},
      {"#include \"notes.txt\"", "notes.txt:2: opcode has no '='"},
      {"#include \"env\"", "env:1: unknown directive"},
      {"#include \"token\"", "token:1: expected a header, an opcode or a directive"},
      {"#include \"names\"", "names:1: a $name that is not defined"},
      {"#include \"deep0.sfz\"", "deep15.sfz:1: includes nested deeper than 16"},
      {"#include \"top.sfz\"", "top.sfz:1: 'top.sfz' includes itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = fail(c.text);
    const std::string folder = dir.path().string() + "/";
    // Must end the test on failure, because substr below throws if the message is shorter than the
    // folder.
    ASSERT_EQ(error.rfind(folder, 0), 0u) << error;
    // Compared as a prefix, so the message may go on after the expected words.
    EXPECT_EQ(error.substr(folder.size(), c.message.size()), c.message) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Several of the included files contain this word; it may not appear in the message, whatever
    // the fault.
    EXPECT_EQ(error.find("secret"), std::string::npos);
    EXPECT_EQ(error.find("root:"), std::string::npos);
  }
}

// A fault of one region is local, as other SFZ players take it: a sample that is missing or
// cannot be read leaves out its regions (the note says which file, where, and why), frames past
// the sample's end are brought back to it, and only a region with nothing left to play is
// left out; the good region beside it is read as ever.
TEST_F(SfzReaderTest, AFaultOfOneRegionLeavesOutOrMendsThatRegionAlone) {
  test::writeText(dir.file("text.wav"), "not a sound\n");
  writeSound(dir.file("three.wav"), {.channels = 3});
  // A folder with a sample's name: it exists, so the note must say that it is not a regular file
  // and not that it was not found.
  std::filesystem::create_directories(dir.path() / "folder.wav");
  struct Case {
    std::string region;  ///< after a good region on key 40
    std::string note;    ///< what the notes say
    std::function<void(const std::vector<SourceZone>&)> check;
  };
  // Only the good region on key 40 remains.
  auto leftOut = [](const std::vector<SourceZone>& z) { EXPECT_EQ(z.size(), 1u); };
  const Case cases[] = {
      {"<region> key=60\n  sample=missing.wav", "top.sfz:3: sample 'missing.wav' not found",
       leftOut},
      {"<region>\nsample=text.wav", "top.sfz:3: sample 'text.wav' cannot be decoded (", leftOut},
      {"<region> sample=three.wav", "sample 'three.wav' has 3 channels", leftOut},
      {"<region> sample=folder.wav", "sample 'folder.wav' is not a regular file", leftOut},
      {"<region> sample=piano.wav offset=64", "offset is past their sample's end", leftOut},
      {"<region> sample=piano.wav\noffset=10\nend=9", "end comes before their offset", leftOut},
      {"<region> sample=piano.wav end=64", "end past the sample's end is brought back",
       [](const std::vector<SourceZone>& z) {
         ASSERT_EQ(z.size(), 2u);
         EXPECT_EQ(z[1].end, 64u);
       }},
      {"<region> sample=piano.wav loop_mode=loop_sustain loop_end=64",
       "loop ends past the sample's end are brought back to it",
       [](const std::vector<SourceZone>& z) {
         ASSERT_EQ(z.size(), 2u);
         EXPECT_EQ(z[1].loopMode, LoopMode::UntilRelease);
         EXPECT_EQ(z[1].loopEnd, 64u);
       }},
      {"<region> sample=piano.wav loop_mode=loop_continuous loop_start=30 loop_end=29",
       "loops that hold no frame are played unlooped",
       [](const std::vector<SourceZone>& z) {
         ASSERT_EQ(z.size(), 2u);
         EXPECT_EQ(z[1].loopMode, LoopMode::None);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    // The text ends without a line break, so the last opcode has to be read at the end of the file
    // too.
    const SourceInstrument instrument = read("<region> key=40 sample=piano.wav\n" + c.region);
    const auto& z = zones(instrument);
    ASSERT_GE(z.size(), 1u);
    EXPECT_EQ(z[0].keyLow, 40);
    c.check(z);
    std::string notes;
    // Joined into one text, so a case can look for part of a note without knowing its place in the
    // list.
    for (const std::string& n : instrument.notes) notes += n + "\n";
    EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
  }
}

// Each group is a layer of its own, so that the importer keeps one layer where groups overlap:
// strings split over two regions and a pad over all keys are two layers, not three.
TEST_F(SfzReaderTest, EachGroupIsALayer) {
  // The bare <master> starts a new layer as well, although no <group> follows it.
  const SourceInstrument instrument = read(
      "<group> volume=-3\n<region> sample=piano.wav hikey=63\n<region> sample=piano.wav "
      "lokey=64\n<group>\n<region> sample=Looped.wav\n<master>\n<region> sample=piano.wav\n");
  const auto& z = zones(instrument);
  ASSERT_EQ(z.size(), 4u);
  // Layers are compared with each other and not with fixed numbers, as only sameness matters here.
  EXPECT_EQ(z[0].layer, z[1].layer);
  EXPECT_NE(z[1].layer, z[2].layer);
  EXPECT_NE(z[2].layer, z[3].layer);
}

// Mono regions panned hard left and right over the same keys, alike otherwise, are one stereo
// zone (left sample, right sample); a pair that differs in anything that sounds stays two.
TEST_F(SfzReaderTest, MonoRegionsPannedLeftAndRightBecomeOneStereoZone) {
  // Both files hold the same frames, so it is their names that tell left from right in the checks
  // below.
  writeSound(dir.file("L.wav"), {});
  writeSound(dir.file("R.wav"), {});
  // The first pair lists the right side first, and the left sample must still become the main one.
  // The second pair differs by tune=5 and covers other keys, so it can join neither within itself
  // nor with the first.
  const SourceInstrument joined = read(
      "<region> sample=R.wav pan=100 lokey=10 hikey=20\n"
      "<region> sample=L.wav pan=-100 lokey=10 hikey=20\n"
      "<region> sample=L.wav pan=-100 lokey=21 hikey=30\n"
      "<region> sample=R.wav pan=100 lokey=21 hikey=30 tune=5\n");
  const auto& z = zones(joined);
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(joined.samples[static_cast<std::size_t>(z[0].sample)].name, "L");
  // Checked before use as an index: -1 means that the zone has no right sample.
  ASSERT_GE(z[0].rightSample, 0);
  EXPECT_EQ(joined.samples[static_cast<std::size_t>(z[0].rightSample)].name, "R");
  // The panning is taken up by the two channels, so the joined zone sits in the middle.
  EXPECT_EQ(z[0].pan, 0.0);
  EXPECT_EQ(z[0].keyLow, 10);
  EXPECT_EQ(z[1].rightSample, -1);  // the tuned pair stays apart
  EXPECT_EQ(z[2].rightSample, -1);
  // A region that stays mono keeps its own pan, 100 as 1.0.
  EXPECT_EQ(z[2].pan, 1.0);
}

// Neither fault belongs to a line of text, so the message has the path and no line number.
TEST_F(SfzReaderTest, AFileThatIsNotThereOrNotAFileIsAnError) {
  SourceInstrument instrument;
  std::string error;
  EXPECT_FALSE(readSfzFile(dir.file("absent.sfz"), instrument, error));
  EXPECT_EQ(error, dir.file("absent.sfz") + ": cannot be opened");
  EXPECT_FALSE(readSfzFile(dir.path().string(), instrument, error));
  EXPECT_EQ(error, dir.path().string() + ": is not a regular file");
}

TEST_F(SfzReaderTest, TheSeedsOfTheFuzzTargetRead) {
  // The fuzz target's folder, rebuilt here: the seeds must reach the zones, not stop early.
  writeSound(dir.file("Piano C4.wav"), {.rootKey = 62, .loopStart = 8, .loopEnd = 40});
  writeSound(dir.file("Samples/Stereo.flac"),
             {.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16, .channels = 2, .frames = 32});
  writeSound(dir.file("drums/kick.wav"), {.frames = 16});
  test::writeText(dir.file("common.sfz"), "<group> lovel=1 hivel=127\n#define $KEY 60\n");
  // Whoever runs the test has to set this variable to the source folder. The check after it
  // matters, since a path must not be built from a null pointer.
  const char* source = std::getenv("QUINTARELLO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  int seeds = 0;
  for (const auto& seed :
       std::filesystem::directory_iterator(std::filesystem::path(source) / "fuzz/corpus/sfz")) {
    SCOPED_TRACE(seed.path().filename().string());
    // Each seed takes the place of the one before; without overwrite_existing the second copy
    // would throw.
    std::filesystem::copy_file(seed.path(), dir.file("top.sfz"),
                               std::filesystem::copy_options::overwrite_existing);
    SourceInstrument instrument;
    std::string error;
    EXPECT_TRUE(readSfzFile(dir.file("top.sfz"), instrument, error)) << error;
    // Success alone is not enough: a seed that gives no zones would exercise little of the reader.
    EXPECT_FALSE(zones(instrument).empty());
    ++seeds;
  }
  // With an empty folder the loop would check nothing and pass, so a minimum number of seeds is
  // required.
  EXPECT_GE(seeds, 4);
}

}  // namespace
}  // namespace quintarello::import
