// What the importer writes, read back as the instrument would play it: each key's pitch
// against the source's (sines synthesised into test SoundFonts), loops unrolled to the
// sustain, envelopes baked, levels, stereo pairs, drum keys, velocity layers and SF3 samples.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "import_test_support.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

double cents(double a, double b) {
  return 1200.0 * std::log2(a / b);
}

// The frequency `key` of program 0 plays in the set: the tone of its WAV file, moved by the
// player from the slot's root key (and an extended set's tune) to the key (12 semitones an
// octave, at the set's rate).
double playedFrequency(const std::string& folder, int key, int program = 0) {
  const KeySample s = keySample(folder, program, key);
  const Wave wave = readWave(folder + "/" + s.file);
  const double tune = s.sample.count("tune") ? s.sample.at("tune") : 0.0;
  return toneFrequency(wave, 0, 0.1, 0.9) * std::pow(2.0, (key - s.rootKey - tune / 100) / 12.0);
}

struct PitchCase {
  const char* name;
  std::uint32_t sourceRate;
  int correction;  // the sample's pitch correction, cents
  int coarse, fine;
  int scaleTuning;
  std::uint32_t targetRate;
  std::vector<int> keys;
};

// Every key sounds at the pitch the SoundFont gives it: the recorded tone moved by its
// correction, the zone's tuning and the key's distance from the root at the zone's scale.
TEST(ImportConversion, EveryKeySoundsAtTheSourcePitchWithinATenthOfACent) {
  const std::vector<PitchCase> cases = {
      {"plain 22050 Hz sample", 22050, 0, 0, 0, 100, 44100, {69, 40, 100}},
      {"correction and fine tune", 22050, 20, 0, -35, 100, 44100, {69, 81}},
      {"coarse tune folded into the root key", 32000, -7, 3, 45, 100, 44100, {60, 69}},
      {"for a 48 kHz host", 22050, 20, 0, -35, 100, 48000, {69, 57}},
      {"half-step scale, one entry per key", 44100, 0, 0, 0, 50, 44100, {60, 72, 48}},
      {"no key tracking (a drum)", 44100, 11, 0, 0, 0, 44100, {36, 37, 38}},
  };
  double worst = 0.0;
  for (const bool plain : {true, false})
    for (const PitchCase& c : cases) {
      TempDir dir;
      SoundFontSample s;
      s.name = "Sine";
      s.rate = c.sourceRate;
      s.pcm = sineFrames(441.0, c.sourceRate, c.sourceRate, 0.5);  // one second, unlooped
      s.key = 60;
      s.correction = c.correction;
      const SoundFontContents contents = singlePreset(
          {s}, {{{rangeGenerator(kGenKeyRange, 30, 110), generator(kGenCoarseTune, c.coarse),
                  generator(kGenFineTune, c.fine), generator(kGenScaleTuning, c.scaleTuning),
                  generator(kGenSampleId, 0)}}});
      writeBytes(dir.file("sine.sf2"), buildSoundFont(contents));
      std::vector<std::string> arguments = {
          dir.file("sine.sf2"),         "-o", dir.file("set"), "--rate",
          std::to_string(c.targetRate), "-q"};
      if (plain) arguments.push_back("--plain");
      const CommandResult r = runImport(arguments);
      ASSERT_EQ(r.status, 0) << c.name << r.output;
      for (int key : c.keys) {
        const double source =
            441.0 *
            std::pow(2.0, (c.scaleTuning * (key - 60) + 100.0 * c.coarse + c.fine + c.correction) /
                              1200.0);
        const double error = cents(playedFrequency(dir.file("set"), key), source);
        EXPECT_LT(std::fabs(error), 0.1) << c.name << ", key " << key << (plain ? ", plain" : "");
        worst = std::max(worst, std::fabs(error));
      }
      if (c.scaleTuning != 100) {
        EXPECT_GE(sampleCount(dir.file("set")), 1 + 81) << c.name;  // silence and one entry per key
      }
    }
  std::printf("worst pitch error: %.5f cents\n", worst);
}

TEST(ImportConversion, UnrollsALoopToTheSustainAndBakesTheEnvelope) {
  TempDir dir;
  SoundFontSample s;
  s.name = "Loop";
  s.rate = 22050;
  s.pcm = sineFrames(441.0, 22050, 2205, 0.5);  // 0.1 s; 441 Hz is 50 frames a period
  s.key = 69;
  s.loopStart = 1000;
  s.loopEnd = 2000;
  // Attack 0.1 s (-3986 timecents), no hold, decay 1 s (0) to a sustain 20 dB down.
  const SoundFontContents contents = singlePreset(
      {s},
      {{{generator(kGenSampleModes, 1), generator(kGenAttack, -3986), generator(kGenHold, -12000),
         generator(kGenDecay, 0), generator(kGenSustain, 200), generator(kGenSampleId, 0)}}});
  writeBytes(dir.file("loop.sf2"), buildSoundFont(contents));
  ASSERT_EQ(
      runImport({dir.file("loop.sf2"), "-o", dir.file("set"), "--plain", "--sustain", "1.5", "-q"})
          .status,
      0);
  const Wave w = readWave(dir.file("set") + "/" + keySample(dir.file("set"), 0, 69).file);
  ASSERT_EQ(w.channels, 1);
  EXPECT_EQ(w.frameCount(), 66150u);  // 1.5 s at 44100
  // The seams keep the tone: the pitch over the unrolled part is the source's.
  EXPECT_LT(std::fabs(cents(toneFrequency(w, 0, 0.4, 0.95), 441.0)), 0.1);
  const double peak = rms(w, 0, 4410, 4410 + 441);             // end of the attack (0.1 s)
  EXPECT_NEAR(rms(w, 0, 1984, 1984 + 441) / peak, 0.5, 0.06);  // halfway up (about 0.05 s)
  // 100 dB over the decay time: 20 dB down 0.2 s after the attack, and staying there.
  EXPECT_NEAR(20 * std::log10(rms(w, 0, 13230, 13230 + 441) / peak), -20.0, 0.5);
  EXPECT_NEAR(20 * std::log10(rms(w, 0, 44100, 44100 + 441) / peak), -20.0, 0.5);
  // The end fades rather than stops dead.
  EXPECT_LT(std::fabs(w.frames.back()), 0.002);
}

// An extended set keeps the loop as a loop: the wave runs to the loop's end once the envelope
// has reached its sustain level, the loop points are a whole period of the output (the ratio
// moved, the tune making up for it), the frames at the two ends of the loop match, and the
// zone carries the release (0.6 of the SoundFont's 100 dB time: 60 dB). A short loop resampled
// holds several of its repetitions, so that its rounding leaves the pitch within a cent.
TEST(ImportConversion, KeepsALoopAsALoopPastTheBakedAttackAndDecay) {
  for (const auto& [rate, periods] : {std::pair{44100u, 20u}, std::pair{22050u, 20u},
                                      std::pair{32000u, 20u}, std::pair{22050u, 1u}}) {
    TempDir dir;
    SoundFontSample s;
    s.name = "Loop";
    s.rate = rate;
    s.pcm = sineFrames(441.0, rate, rate / 10, 0.5);  // 0.1 s
    s.key = 69;
    s.loopStart = rate / 441 * 20;  // whole periods of 441 Hz
    s.loopEnd = s.loopStart + rate / 441 * periods;
    // Attack 0.1 s, decay 1 s to a sustain 20 dB down (reached 0.3 s in), release 1 s.
    const SoundFontContents contents = singlePreset(
        {s}, {{{generator(kGenSampleModes, 1), generator(kGenAttack, -3986),
                generator(kGenHold, -12000), generator(kGenDecay, 0), generator(kGenSustain, 200),
                generator(kGenRelease, 0), generator(kGenSampleId, 0)}}});
    writeBytes(dir.file("loop.sf2"), buildSoundFont(contents));
    const CommandResult r = runImport({dir.file("loop.sf2"), "-o", dir.file("set"), "-q"});
    ASSERT_EQ(r.status, 0) << r.output;
    const KeySample k = keySample(dir.file("set"), 0, 69);
    const Wave w = readWave(dir.file("set") + "/" + k.file);
    ASSERT_EQ(k.sample.count("loop-start"), 1u) << rate;
    EXPECT_EQ(k.sample.at("loop"), 1.0);
    const auto start = static_cast<std::size_t>(k.sample.at("loop-start"));
    const auto end = static_cast<std::size_t>(k.sample.at("loop-end"));
    EXPECT_EQ(w.frameCount(), end) << rate;
    EXPECT_GE(start, 13230u) << rate;  // past the decay, 0.3 s at 44100
    EXPECT_LT(start, 44100u) << rate;
    // The loop is seamless: the frame after its last is its first, near enough.
    EXPECT_NEAR(w.frames[end - 1] + (w.frames[end - 1] - w.frames[end - 2]), w.frames[start], 0.002)
        << rate;
    const double peak = rms(w, 0, 4410, 4410 + 441);
    EXPECT_NEAR(20 * std::log10(rms(w, 0, start, end) / peak), -20.0, 0.5) << rate;
    EXPECT_NEAR(k.zone.at("release"), 0.6, 1e-9);
    // The pitch of the loop, with the tune, is the source's.
    const double tune = k.sample.count("tune") ? k.sample.at("tune") : 0.0;
    const double once = (s.loopEnd - s.loopStart) * 44100.0 / rate;  // output frames, about
    const double repeats = std::round(static_cast<double>(end - start) / once);
    if (periods == 1) {
      EXPECT_GE(end - start, 1024u);
    }
    const double cycles = repeats * (s.loopEnd - s.loopStart) * 441.0 / rate;
    const double frequency = cycles * 44100.0 / static_cast<double>(end - start);
    EXPECT_LT(std::fabs(cents(frequency * std::pow(2.0, -tune / 1200.0), 441.0)), 0.1) << rate;
    std::ifstream extensions(dir.file("set") + "/extensions.txt");
    std::string first;
    std::getline(extensions, first);
    EXPECT_EQ(first, "extensions,1");
  }
}

// A SoundFont zone's pan, release and exclusive class become the zone's attributes; its static
// low-pass is baked in (a 4 kHz tone through a 440 Hz cutoff, two poles: some 40 dB down),
// and one an envelope moves is not.
TEST(ImportConversion, CarriesPanReleaseAndExclusiveClassAndBakesAStaticFilter) {
  TempDir dir;
  SoundFontSample s;
  s.name = "Tone";
  s.pcm = sineFrames(4000.0, 44100, 44100, 0.5);
  s.key = 60;
  const SoundFontContents contents = singlePreset(
      {s},
      {{{rangeGenerator(kGenKeyRange, 0, 39), generator(kGenSampleId, 0)}},
       {{rangeGenerator(kGenKeyRange, 40, 59), generator(kGenPan, -250), generator(kGenRelease, 0),
         generator(57, 3), generator(kGenSampleId, 0)}},
       {{rangeGenerator(kGenKeyRange, 60, 79), generator(8, 6900), generator(kGenSampleId, 0)}},
       {{rangeGenerator(kGenKeyRange, 80, 127), generator(8, 6900), generator(11, 2400),
         generator(kGenSampleId, 0)}}});
  writeBytes(dir.file("z.sf2"), buildSoundFont(contents));
  const CommandResult r = runImport({dir.file("z.sf2"), "-o", dir.file("set")});
  ASSERT_EQ(r.status, 0) << r.output;
  const KeySample open = keySample(dir.file("set"), 0, 30);
  const KeySample panned = keySample(dir.file("set"), 0, 50);
  EXPECT_EQ(panned.zone.at("pan"), -50.0);
  EXPECT_NEAR(panned.zone.at("release"), 0.6, 1e-9);
  EXPECT_EQ(panned.zone.at("group"), 3.0);
  EXPECT_EQ(panned.zone.at("off-by"), 3.0);
  EXPECT_EQ(open.zone.count("group"), 0u);
  auto level = [&](const KeySample& k) {
    const Wave w = readWave(dir.file("set") + "/" + k.file);
    return rms(w, 0, 4410, 39690);
  };
  EXPECT_LT(20 * std::log10(level(keySample(dir.file("set"), 0, 70)) / level(open)), -30.0);
  EXPECT_NEAR(20 * std::log10(level(keySample(dir.file("set"), 0, 90)) / level(open)), 0.0, 0.1);
  EXPECT_NE(r.output.find("lose their low-pass filter, which an envelope or LFO moves"),
            std::string::npos)
      << r.output;
}

TEST(ImportConversion, AttenuationSetsLevelsBetweenProgramsAtFluidSynthsLevel) {
  TempDir dir;
  SoundFontContents contents;
  SoundFontSample s;
  s.pcm = sineFrames(441.0, 44100, 44100, 0.99);
  s.key = 69;
  contents.samples = {s};
  contents.instruments = {
      {"Loud", {{{generator(kGenSampleId, 0)}}}},
      {"Soft", {{{generator(kGenAttenuation, 60), generator(kGenSampleId, 0)}}}}};
  contents.presets = {{"Loud", 0, 0, {{{generator(kGenInstrument, 0)}}}},
                      {"Soft", 1, 0, {{{generator(kGenInstrument, 1)}}}}};
  writeBytes(dir.file("two.sf2"), buildSoundFont(contents));
  // 60 cB: 2.4 dB as SoundFont players apply it, 6 dB by the letter; baked into a plain set's
  // samples, in an extended set's zone gain. The set sits at FluidSynth's level: its gain of
  // 0.2 (-14 dB); a plain set 3 dB lower for its linear velocity, and its mono samples 3 dB
  // more, a centred voice's share of the equal-power pan law.
  struct Case {
    std::vector<std::string> options;
    double softDb, loudPeakDb;
  };
  const Case cases[] = {{{"--plain"}, -2.4, -20.0},
                        {{"--plain", "--attenuation", "literal"}, -6.0, -20.0},
                        {{}, -2.4, -14.0}};
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {dir.file("two.sf2"), "-o", dir.file("set"), "--force"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandResult r = runImport(arguments);
    ASSERT_EQ(r.status, 0) << r.output;
    const KeySample loudKey = keySample(dir.file("set"), 0, 69);
    const KeySample softKey = keySample(dir.file("set"), 1, 69);
    const Wave loud = readWave(dir.file("set") + "/" + loudKey.file);
    const Wave soft = readWave(dir.file("set") + "/" + softKey.file);
    const double zoneDb = (softKey.zone.count("gain") ? softKey.zone.at("gain") : 0.0) -
                          (loudKey.zone.count("gain") ? loudKey.zone.at("gain") : 0.0);
    EXPECT_NEAR(20 * std::log10(rms(soft, 0, 0, 44100) / rms(loud, 0, 0, 44100)) + zoneDb, c.softDb,
                0.05)
        << c.options.size();
    float peak = 0;
    for (float v : loud.frames) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(20 * std::log10(peak / 0.99), c.loudPeakDb, 0.05) << c.options.size();
  }
}

TEST(ImportConversion, StereoPairsBecomeStereoWavesAndLayersKeepTheChosenVelocity) {
  TempDir dir;
  SoundFontSample left, right, soft;
  left.name = "Left";
  left.pcm = sineFrames(441.0, 44100, 22050, 0.5);
  left.type = 4;
  left.link = 1;
  right = left;
  right.name = "Right";
  right.pcm = sineFrames(882.0, 44100, 22050, 0.5);
  right.type = 2;
  right.link = 0;
  soft.name = "Soft";
  soft.pcm = sineFrames(220.5, 44100, 22050, 0.5);
  const SoundFontContents contents = singlePreset(
      {left, right, soft}, {{{rangeGenerator(kGenVelRange, 64, 127), generator(kGenPan, -500),
                              generator(kGenSampleId, 0)}},
                            {{rangeGenerator(kGenVelRange, 64, 127), generator(kGenPan, 500),
                              generator(kGenSampleId, 1)}},
                            {{rangeGenerator(kGenVelRange, 0, 63), generator(kGenSampleId, 2)}}});
  writeBytes(dir.file("st.sf2"), buildSoundFont(contents));
  ASSERT_EQ(runImport({dir.file("st.sf2"), "-o", dir.file("loud"), "--plain", "-q"}).status, 0);
  const Wave w = readWave(dir.file("loud") + "/" + keySample(dir.file("loud"), 0, 60).file);
  ASSERT_EQ(w.channels, 2);
  EXPECT_NEAR(toneFrequency(w, 0, 0.1, 0.9), 441.0, 0.01);
  EXPECT_NEAR(toneFrequency(w, 1, 0.1, 0.9), 882.0, 0.01);
  ASSERT_EQ(
      runImport({dir.file("st.sf2"), "-o", dir.file("soft"), "--plain", "--velocity", "30", "-q"})
          .status,
      0);
  const Wave s = readWave(dir.file("soft") + "/" + keySample(dir.file("soft"), 0, 60).file);
  EXPECT_EQ(s.channels, 1);
  EXPECT_NEAR(toneFrequency(s, 0, 0.1, 0.9), 220.5, 0.01);
  // An extended set keeps both layers, each on its own velocity range.
  ASSERT_EQ(runImport({dir.file("st.sf2"), "-o", dir.file("both"), "-q"}).status, 0);
  const KeySample high = keySample(dir.file("both"), 0, 60, 100);
  const KeySample low = keySample(dir.file("both"), 0, 60, 30);
  EXPECT_EQ(readWave(dir.file("both") + "/" + high.file).channels, 2);
  EXPECT_EQ(high.zone.at("lovel"), 64.0);
  EXPECT_EQ(low.zone.at("hivel"), 63.0);
  EXPECT_NEAR(toneFrequency(readWave(dir.file("both") + "/" + low.file), 0, 0.1, 0.9), 220.5, 0.01);
}

std::vector<std::uint8_t> vorbisSine(const TempDir& dir) {
  SF_INFO info{};
  info.samplerate = 32000;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  const std::string path = dir.file("sine.ogg");
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return {};
  std::vector<float> frames(32000);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] =
        0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * static_cast<double>(i) / 32000));
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(file);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImportConversion, DecodesSf3VorbisSamples) {
  TempDir dir;
  SoundFontContents contents;
  contents.major = 3;
  SoundFontSample s;
  s.name = "Vorbis";
  s.vorbis = vorbisSine(dir);
  ASSERT_FALSE(s.vorbis.empty());
  s.rate = 32000;
  s.key = 69;
  s.type = 0x11;
  contents = singlePreset({s}, {{{generator(kGenSampleId, 0)}}});
  contents.major = 3;
  writeBytes(dir.file("v.sf3"), buildSoundFont(contents));
  const CommandResult r = runImport({dir.file("v.sf3"), "-o", dir.file("set"), "-q"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_LT(std::fabs(cents(playedFrequency(dir.file("set"), 69), 441.0)), 0.1);
}

}  // namespace
}  // namespace quintarello::test

namespace quintarello::test {
namespace {

// A soft pad over all keys layered with a two-sample section: every key keeps the section, the
// dominant layer, rather than the first zone that covers it, louder by the pad's level (its
// 60 cB are 2.4 dB as SoundFont players take them; the two add in power:
// 10 log10(1 + 10^-0.24) = 1.97 dB).
TEST(ImportConversion, LayeredPresetsKeepTheDominantLayerAtTheLayersLevel) {
  TempDir dir;
  SoundFontContents contents;
  for (const char* name : {"Pad", "Low", "High"}) {
    SoundFontSample s;
    s.name = name;
    s.pcm = sineFrames(441.0, 44100, 4410, 0.5);
    contents.samples.push_back(s);
  }
  contents.instruments = {
      {"Pad", {{{generator(kGenAttenuation, 60), generator(kGenSampleId, 0)}}}},
      {"Section",
       {{{rangeGenerator(kGenKeyRange, 0, 63), generator(kGenSampleId, 1)}},
        {{rangeGenerator(kGenKeyRange, 64, 127), generator(kGenSampleId, 2)}}}}};
  // Program 1, the section alone, is the measure of program 0's level.
  contents.presets = {
      {"Layers", 0, 0, {{{generator(kGenInstrument, 0)}}, {{generator(kGenInstrument, 1)}}}},
      {"Section", 1, 0, {{{generator(kGenInstrument, 1)}}}}};
  writeBytes(dir.file("layers.sf2"), buildSoundFont(contents));
  ASSERT_EQ(runImport({dir.file("layers.sf2"), "-o", dir.file("set"), "--plain", "-q"}).status, 0);
  EXPECT_NE(keySample(dir.file("set"), 0, 30).file.find("low"), std::string::npos);
  EXPECT_NE(keySample(dir.file("set"), 0, 100).file.find("high"), std::string::npos);
  const Wave layered = readWave(dir.file("set") + "/" + keySample(dir.file("set"), 0, 30).file);
  const Wave alone = readWave(dir.file("set") + "/" + keySample(dir.file("set"), 1, 30).file);
  EXPECT_NEAR(20 * std::log10(rms(layered, 0, 0, 4000) / rms(alone, 0, 0, 4000)), 2.0, 0.06);
}

}  // namespace
}  // namespace quintarello::test
