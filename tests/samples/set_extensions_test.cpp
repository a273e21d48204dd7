/*
 * Checks how the optional settings of a sample set are read, from the text of a settings file down
 * to the attributes that end up on loaded samples. The settings tests write small texts to a
 * temporary file and read them back, so that line splitting, ranges and defaults are tested
 * together. The attribute tests pass a recording observer along with the input and compare both
 * the values taken and the outcome reported for each field. The last test goes through a real
 * sample list and wave file, once with the extensions off and once on, because the same lines must
 * then load with different results.
 */
#include "samples/set_extensions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "samples/load_observer.h"
#include "samples/sample_library.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

// Every call within a test uses the same file name, so each text has to replace the one before it.
SetExtensions readText(const test::TempDir& dir, const std::string& text) {
  const std::string path = dir.file("extensions.txt");
  test::writeText(path, text);
  return readSetExtensions(path);
}

TEST(SetExtensions, AVersionLineOtherThanOneLeavesTheSetPlain) {
  test::TempDir dir;
  // The version must stand on the very first line, so even a comment above it leaves the set
  // plain. The value follows the plain decimal rules, which refuse a blank or a plus sign.
  for (const char* text : {"", "extensions,2\nvoices,64\n", "extension,1\n", "extensions, 1\n",
                           "# comment\nextensions,1\n", "extensions,1,0\n", "extensions,+1\n"}) {
    const SetExtensions set = readText(dir, text);
    EXPECT_FALSE(set.enabled) << text;
    // The text with version 2 also asks for 64 voices, so this shows that settings below a refused
    // version line have no effect.
    EXPECT_EQ(set.voices, kMinVoices) << text;
  }
  EXPECT_FALSE(readSetExtensions(dir.file("missing.txt")).enabled);
  // The line end is optional and may be CR LF, and the version is compared as a number, so 1.0
  // counts as 1.
  EXPECT_TRUE(readText(dir, "extensions,1").enabled);
  EXPECT_TRUE(readText(dir, "extensions,1.0\r\n").enabled);
}

TEST(SetExtensions, SettingsAreHeldToTheirRangesAndMalformedLinesIgnored) {
  test::TempDir dir;
  struct Case {
    const char* lines;
    double rate;
    int voices;
  };
  // Values out of range are moved to the nearest limit, while malformed ones leave the default:
  // rate 1 becomes 8000 and 1000 voices become 256, but "4.8e4" leaves the rate at 0.0, which
  // stands for no rate given.
  const Case cases[] = {
      {"rate,48000\nvoices,64\n", 48000.0, 64},
      {"rate,1\nvoices,1000\n", 8000.0, 256},
      {"rate,48000.5\nvoices,3\n", 48000.5, 16},
      {"rate,4.8e4\nvoices, 64\n", 0.0, 16},              // no exponent, no blanks
      {"rate,48000,1\nvoices\n", 0.0, 16},                // a value too many, none
      {"rate,44100\nrate,96000\nwhat,1\n", 96000.0, 16},  // the later line wins
      {"#rate,48000\n\nvoices,100.5\n", 0.0, 100},        // a fraction is dropped
  };
  for (const Case& c : cases) {
    const SetExtensions set = readText(dir, std::string("extensions,1\n") + c.lines);
    EXPECT_TRUE(set.enabled);
    EXPECT_EQ(set.rate, c.rate) << c.lines;
    EXPECT_EQ(set.voices, c.voices) << c.lines;
  }
}

TEST(SetExtensions, VelocityCurves) {
  test::TempDir dir;
  const SetExtensions linear = readText(dir, "extensions,1\n");
  EXPECT_EQ(linear.velocityGain[127], 1.0);
  EXPECT_EQ(linear.velocityGain[0], 0.0);
  EXPECT_EQ(linear.velocityGain[64], 64 / 127.0);

  // A gain that grows with the square of the velocity fits this: 40 * log10(16 / 127) is about
  // -35.99 dB.
  const SetExtensions font = readText(dir, "extensions,1\nvelocity-curve,soundfont\n");
  // 36 dB between velocity 16 and 127.
  EXPECT_NEAR(20.0 * std::log10(font.velocityGain[16] / font.velocityGain[127]), -36.0, 0.1);

  // Points joined by lines; 0 and 127 are points unless given; a bad point is ignored.
  const SetExtensions table = readText(dir,
                                       "extensions,1\nvelocity-curve,table\nvelocity,64,0.25\n"
                                       "velocity,100,2\nvelocity,x,0.5\n");
  EXPECT_EQ(table.velocityGain[0], 0.0);
  EXPECT_EQ(table.velocityGain[32], 0.125);
  EXPECT_EQ(table.velocityGain[64], 0.25);
  EXPECT_EQ(table.velocityGain[100], 1.0);  // held to 1
  EXPECT_EQ(table.velocityGain[127], 1.0);
  // Velocity 82 is halfway from 64 to 100, so 0.25 + 0.5 * (1.0 - 0.25) = 0.625. The point given
  // as 2 is therefore held to 1 before the lines are drawn; otherwise this would be 1.125.
  EXPECT_DOUBLE_EQ(table.velocityGain[82], 0.625);

  // Table lines count only with the table curve.
  EXPECT_EQ(readText(dir, "extensions,1\nvelocity,64,0.25\n").velocityGain[64], 64 / 127.0);
  // An unknown curve name falls back to the linear curve and does not disable the set.
  EXPECT_EQ(readText(dir, "extensions,1\nvelocity-curve,cubic\n").curve, VelocityCurve::kLinear);
}

TEST(SetExtensions, PlainDecimals) {
  struct Case {
    const char* text;
    bool good;
    double value;
  };
  const Case cases[] = {{"0", true, 0.0},   {"-12.5", true, -12.5}, {"48000", true, 48000.0},
                        {"1.", false, 0},   {".5", false, 0},       {"+1", false, 0},
                        {"1e3", false, 0},  {" 1", false, 0},       {"1 ", false, 0},
                        {"", false, 0},     {"-", false, 0},        {"nan", false, 0},
                        {"0x10", false, 0}, {"1.2.3", false, 0}};
  for (const Case& c : cases) {
    // The marker value shows that a refused text leaves the caller's variable untouched.
    double value = -99.0;
    EXPECT_EQ(readPlainDecimal(c.text, value), c.good) << c.text;
    EXPECT_EQ(value, c.good ? c.value : -99.0) << c.text;
  }
  // Digits beyond what a double holds are no number.
  double big = 0.0;
  // The largest double is about 1.8e308, so 400 nines overflow while 300 nines still fit.
  EXPECT_FALSE(readPlainDecimal(std::string(400, '9'), big));
  EXPECT_TRUE(readPlainDecimal(std::string(300, '9'), big));
}

class Outcomes : public LoadObserver {
 public:
  void attributeRead(const TextPosition&, std::string_view field,
                     AttributeOutcome outcome) override {
    // The field is copied because the view only borrows the caller's text.
    seen.emplace_back(std::string(field), outcome);
  }
  void loopRefused(int slot, const SampleExtras&, std::uint32_t frames) override {
    refused.emplace_back(slot, frames);
  }
  std::vector<std::pair<std::string, AttributeOutcome> > seen;
  std::vector<std::pair<int, std::uint32_t> > refused;
};

TEST(SetExtensions, ZoneAttributes) {
  std::vector<std::string> text = {"lovel=10",    "hivel=200",  "pan=-30.5", "gain=-6",
                                   "release=2.5", "one-shot=1", "loop=2",    "group=3",
                                   "off-by=4",    "volume=1",   "pan",       "gain=x"};
  // The views point into the strings of `text`, which must stay alive and unchanged while they are
  // used.
  std::vector<std::string_view> fields(text.begin(), text.end());
  ZoneExtras extras;
  Outcomes outcomes;
  readZoneAttributes(fields.data(), static_cast<int>(fields.size()), {1, false}, extras, &outcomes);
  EXPECT_EQ(extras.lowVelocity, 10);
  EXPECT_EQ(extras.highVelocity, 127);
  // The malformed "pan" and "gain=x" come later in the list, so these values also show that a bad
  // field does not undo an earlier good one.
  EXPECT_EQ(extras.pan, -30.5);
  EXPECT_EQ(extras.gainDb, -6.0);
  EXPECT_EQ(extras.releaseSeconds, 2.5);
  EXPECT_TRUE(extras.oneShot);
  EXPECT_TRUE(extras.hasLoop);
  EXPECT_EQ(extras.loop, LoopMode::kUntilRelease);
  EXPECT_EQ(extras.group, 3);
  EXPECT_EQ(extras.offBy, 4);
  // Each field yields one outcome, in order, which is why the indices below match positions in
  // `text`.
  ASSERT_EQ(outcomes.seen.size(), fields.size());
  EXPECT_EQ(outcomes.seen[1].second, AttributeOutcome::clamped);
  EXPECT_EQ(outcomes.seen[9].second, AttributeOutcome::unknownName);
  EXPECT_EQ(outcomes.seen[10].second, AttributeOutcome::malformed);
  EXPECT_EQ(outcomes.seen[11].second, AttributeOutcome::malformed);

  // On a continuation piece nothing is taken.
  ZoneExtras untouched;
  // Only "lovel=10" is passed; with the flag false, as above, it would have set the low velocity.
  readZoneAttributes(fields.data(), 1, {1, true}, untouched, &outcomes);
  EXPECT_EQ(untouched, ZoneExtras());
  EXPECT_EQ(outcomes.seen.back().second, AttributeOutcome::continuation);
}

// Sample attributes through a real sample list: read only when the set is extended.
TEST(SetExtensions, SampleAttributesOfAnExtendedListOnly) {
  test::TempDir dir;
  const std::string data = dir.file("SampleData");
  std::filesystem::create_directories(data);
  test::writeFile(data + "/a.wav", test::pcm16Wave(std::vector<std::int16_t>(100, 1000)));
  test::writeText(data + "/samples.txt",
                  "a.wav,A,69,loop-start=10,loop-end=90,loop=1,tune=-50,release=1.5,pan=20\n"
                  "a.wav,B,69,loop-start=10,loop-end=101,loop=1\n"
                  "a.wav,C,69,loop-start=50,loop-end=40,loop=1\n"
                  "a.wav,D,69,loop-end=40,loop=2\n"
                  "a.wav,E,69,loop-start=0,loop-end=100,loop=2\n");
  test::MessageCapture capture;
  for (const bool extended : {false, true}) {
    auto library = std::make_unique<SampleLibrary>();
    // This must be set before the list is loaded, since it decides whether the attributes are
    // read.
    library->extensions.enabled = extended;
    Outcomes outcomes;
    library->loadSampleList(data + "/samples.txt", data, &outcomes);
    ASSERT_EQ(library->sampleCount, 5);
    const SampleExtras& a = library->samples[0].extras;
    if (!extended) {
      // The five samples still load from a plain set; their attributes are neither applied nor
      // reported to the observer.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(library->samples[i].extras, SampleExtras());
      EXPECT_EQ(library->samples[0].rootFrequency, 440.0);
      EXPECT_TRUE(outcomes.seen.empty());
      continue;
    }
    EXPECT_EQ(a.loop, LoopMode::kContinuous);
    EXPECT_EQ(a.loopStart, 10u);
    EXPECT_EQ(a.loopEnd, 90u);
    EXPECT_EQ(a.releaseSeconds, 1.5);
    EXPECT_EQ(a.pan, 20.0);
    // The tuning is in cents: -50 is half a semitone down, which takes the 440 Hz of note 69 to
    // about 427.47 Hz.
    EXPECT_NEAR(library->samples[0].rootFrequency, 440.0 * std::pow(2.0, -0.5 / 12.0), 1e-9);
    EXPECT_EQ(library->samples[1].extras.loop, LoopMode::kNone);  // past the end
    EXPECT_EQ(library->samples[2].extras.loop, LoopMode::kNone);  // start after end
    EXPECT_EQ(library->samples[3].extras.loop, LoopMode::kNone);  // no start
    // The loop end is exclusive, so 100 is allowed for a file of 100 frames, while 101 in the
    // second line is not.
    EXPECT_EQ(library->samples[4].extras.loop, LoopMode::kUntilRelease);
    // Only the loop that runs past the end of the data is reported here, with its slot and the
    // frame count; the reversed loop and the one without a start are dropped without this call.
    ASSERT_EQ(outcomes.refused.size(), 1u);
    EXPECT_EQ(outcomes.refused[0], std::make_pair(1, 100u));
  }
}

}  // namespace
}  // namespace quintarello
