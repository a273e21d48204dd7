// An extended set played through the instrument: real folders in a temp directory, read by the
// instrument's readers, rendered by its engine. Fixture samples are ramps and constant levels,
// so a rendered frame tells which source frame (and which sample) a voice read.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/constants.h"
#include "engine/registered_parameters.h"
#include "engine_fixture.h"
#include "instrument/instrument.h"
#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

using test::EventList;

// The gain of velocity 127 at volume 1 and expression 1.
constexpr double kFullGain = 127.0 * kGainScale;

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

class ExtendedSet : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::vector<std::int16_t>& values, int channels = 1) {
    test::writeFile(dir.file("SampleData/" + name),
                    test::pcm16Wave(values, static_cast<std::uint16_t>(channels)));
  }
  void text(const std::string& name, const std::string& content) {
    test::writeText(dir.file("SampleData/" + name), content);
  }
  ::quintarello::Instrument& load(double hostRate = 44100.0) {
    instrument = std::make_unique<::quintarello::Instrument>();
    instrument->load(dir.file("SampleData"));
    instrument->engine.setHostRate(hostRate);
    // Expression to full, so that a frame value shows the gain whole.
    EventList full;
    full.controller(0, 11, 127);
    render(1, full);
    return *instrument;
  }
  Rendered render(int frames, const EventList& events) {
    events.queue(instrument->engine);
    return renderOnly(frames);
  }
  Rendered renderOnly(int frames) {
    Rendered out{std::vector<float>(static_cast<std::size_t>(frames) + 1),
                 std::vector<float>(static_cast<std::size_t>(frames) + 1)};
    float* outputs[] = {out.left.data(), out.right.data()};
    instrument->engine.processReplacing(outputs, frames);
    out.left.resize(static_cast<std::size_t>(frames));
    out.right.resize(static_cast<std::size_t>(frames));
    return out;
  }
  int sounding() const {
    int count = 0;
    for (int i = 0; i < instrument->engine.poolCapacity(); ++i) {
      const render::VoiceRun& run = instrument->engine.poolVoice(i);
      count += run.active || run.releasing ? 1 : 0;
    }
    return count;
  }

  test::TempDir dir;
  test::MessageCapture capture;
  std::unique_ptr<::quintarello::Instrument> instrument;
};

std::vector<std::int16_t> ramp(int frames, int scale = 1) {
  std::vector<std::int16_t> values;
  for (int i = 0; i < frames; ++i) values.push_back(static_cast<std::int16_t>(i * scale));
  return values;
}

std::vector<std::int16_t> stereo(const std::vector<std::int16_t>& mono) {
  std::vector<std::int16_t> values;
  for (std::int16_t v : mono) {
    values.push_back(v);
    values.push_back(v);
  }
  return values;
}

// A loop plays its frames again and again, held and (mode 1) through the release; mode 2 plays
// on to the sample's end once the key is up. Stereo samples, so that pan leaves them at 1.
TEST_F(ExtendedSet, LoopsReadTheirFramesAgainExactly) {
  write("ramp.wav", stereo(ramp(100, 10)), 2);
  text("extensions.txt", "extensions,1\n");
  text("programs.txt", "Program\nS,0,127,ramp.wav\nEnd\n");
  for (const int mode : {1, 2}) {
    text("samples.txt", std::string("ramp.wav,R,69,loop-start=20,loop-end=80,loop=") +
                            std::to_string(mode) + "\n");
    load();
    EventList on;
    on.noteOn(0, 69, 127);
    const Rendered held = render(1000, on);
    for (int k = 0; k < 1000; ++k) {
      const int frame = k < 80 ? k : 20 + (k - 80) % 60;
      ASSERT_EQ(held.left[static_cast<std::size_t>(k)], static_cast<float>(frame * 10 * kFullGain))
          << "mode " << mode << " frame " << k;
      ASSERT_EQ(held.right[static_cast<std::size_t>(k)], held.left[static_cast<std::size_t>(k)]);
    }
    // 1000 frames in: frame 20 + 920 % 60 = 40 of the sample next.
    EventList off;
    off.noteOff(0, 69);
    const Rendered after = render(200, off);
    if (mode == 1) {
      EXPECT_NE(after.left[100], 0.0f);  // still looping, fading
      EXPECT_EQ(sounding(), 1);
    } else {
      // On from frame 40 to the end (frame 99), then done: the voice is free.
      EXPECT_NE(after.left[59], 0.0f);
      EXPECT_EQ(after.left[60], 0.0f);
      renderOnly(10);
      EXPECT_EQ(sounding(), 0);
    }
  }
}

// A loop's read position stays exact through many returns, at a step that is no whole frame.
TEST_F(ExtendedSet, LoopPositionsAtAFractionalStep) {
  write("ramp.wav", stereo(ramp(1000, 30)), 2);
  text("extensions.txt", "extensions,1\n");
  text("samples.txt", "ramp.wav,R,60,loop-start=100,loop-end=900,loop=1\n");
  text("programs.txt", "Program\nS,0,127,ramp.wav\nEnd\n");
  load();
  EventList on;
  on.noteOn(0, 67, 127);  // a fifth up: 2^(7/12) frames a frame
  const Rendered held = render(20000, on);
  const double step = std::pow(2.0, 7.0 / 12.0);
  double position = 0.0;
  for (int k = 0; k < 20000; ++k) {
    const double n = std::floor(position);
    const double t = position - n;
    const double next = n + 1.0 >= 900.0 ? n + 1.0 - 800.0 : n + 1.0;
    const double a = n * 30.0;
    const double b = next * 30.0;
    const double expected = (a + (b - a) * t) * kFullGain;
    ASSERT_NEAR(held.left[static_cast<std::size_t>(k)], expected, 1e-5) << "frame " << k;
    position += step;
    if (position >= 900.0) position -= 800.0;
  }
}

// A release time replaces the pitch's decay; a one-shot zone ignores the note off and ends
// with its sample.
TEST_F(ExtendedSet, ReleaseTimesAndOneShots) {
  write("dc.wav", stereo(std::vector<std::int16_t>(20000, 10000)), 2);
  text("extensions.txt", "extensions,1\n");
  text("samples.txt", "dc.wav,Dc,69,release=0.1\n");
  text("programs.txt",
       "Program\nS,0,63,dc.wav\nS,69,69,dc.wav,one-shot=1\nS,70,127,dc.wav,release=0\nEnd\n");
  load();
  EventList notes;
  notes.noteOn(0, 60, 127).noteOff(10, 60);
  const Rendered released = render(5000, notes);
  // 60 dB in 0.1 s: level 0.001 after 4410 frames; at 440 Hz a plain voice would end at 1724.
  const double level = released.left[10 + 2205] / (10000 * kFullGain);
  EXPECT_NEAR(20.0 * std::log10(level), -30.0, 0.05);
  EXPECT_NE(released.left[10 + 4408], 0.0f);
  EXPECT_EQ(released.left[10 + 4411], 0.0f);
  EXPECT_EQ(sounding(), 0);

  EventList zero;
  zero.noteOn(0, 70, 127).noteOff(10, 70);
  const Rendered cut = render(20, zero);
  EXPECT_NE(cut.left[9], 0.0f);
  EXPECT_EQ(cut.left[10], 0.0f);

  EventList shot;
  shot.noteOn(0, 69, 127).noteOff(10, 69);
  const Rendered ringing = render(19000, shot);
  EXPECT_EQ(ringing.left[18000], static_cast<float>(10000 * kFullGain));
  EXPECT_EQ(sounding(), 1);
  const Rendered ended = renderOnly(2000);
  EXPECT_NE(ended.left[999], 0.0f);  // the sample's last frame
  EXPECT_EQ(ended.left[1000], 0.0f);
  renderOnly(1);  // the next segment lets the voice go
  EXPECT_EQ(sounding(), 0);
}

// Velocity ranges choose the zone; the set's curve gives the gain.
TEST_F(ExtendedSet, VelocityLayersAndCurves) {
  write("soft.wav", stereo(std::vector<std::int16_t>(1000, 1000)), 2);
  write("loud.wav", stereo(std::vector<std::int16_t>(1000, 2000)), 2);
  text("samples.txt", "soft.wav,Soft,69\nloud.wav,Loud,69\n");
  text("programs.txt",
       "Program\nS,0,127,soft.wav,hivel=63\nS,0,127,loud.wav,lovel=64,gain=-6\nEnd\n");
  struct Case {
    const char* extensions;
    int velocity;
    double expected;  // frame value x gain
  };
  const double sixDb = std::pow(10.0, -6.0 / 20.0);
  const Case cases[] = {
      {"extensions,1\n", 40, 1000.0 * 40 * kGainScale},
      {"extensions,1\n", 100, 2000.0 * 100 * kGainScale * sixDb},
      {"extensions,1\nvelocity-curve,soundfont\n", 63,
       1000.0 * 127 * (63 / 127.0) * (63 / 127.0) * kGainScale},
      {"extensions,1\nvelocity-curve,table\nvelocity,64,0.5\n", 32,
       1000.0 * 127 * 0.25 * kGainScale},
  };
  for (const Case& c : cases) {
    text("extensions.txt", c.extensions);
    load();
    EventList on;
    on.noteOn(0, 69, c.velocity);
    const Rendered played = render(8, on);
    EXPECT_NEAR(played.left[4], c.expected, 1e-6) << c.extensions << c.velocity;
    EventList off;
    off.controller(0, 120, 0);
    render(1, off);
  }
  // Without extensions.txt the same files play plain: the last zone, slot 1, at any velocity.
  std::filesystem::remove(dir.file("SampleData/extensions.txt"));
  load();
  EventList on;
  on.noteOn(0, 69, 40);
  EXPECT_EQ(render(8, on).left[4], static_cast<float>(2000.0 * 40 * kGainScale));
}

// Pan of sample, zone and controller 10 by the equal-power law; a stereo sample keeps its
// channels on their sides.
TEST_F(ExtendedSet, PanLaws) {
  write("mono.wav", std::vector<std::int16_t>(1000, 10000));
  write("two.wav", stereo(std::vector<std::int16_t>(1000, 10000)), 2);
  text("extensions.txt", "extensions,1\n");
  text("samples.txt", "mono.wav,M,69,pan=-50\ntwo.wav,S,69\n");
  text("programs.txt", "Program\nS,0,63,mono.wav,pan=50\nS,64,127,two.wav,pan=-100\nEnd\n");
  load();
  const double full = 10000 * kFullGain;
  struct Case {
    int controller;  // -1: none sent
    int note;
    double left;
    double right;
  };
  const double r = std::sqrt(0.5);
  const Case cases[] = {
      {-1, 60, full * r, full * r},  // -50 + 50: centre, -3 dB each side
      {0, 60, full, 0.0},            // hard left
      {127, 60, 0.0, full},          // hard right
      {64, 64, full, 0.0},           // stereo, zone pan hard left: the left at 1, the right out
  };
  for (const Case& c : cases) {
    EventList events;
    if (c.controller >= 0) events.controller(0, 10, c.controller);
    events.noteOn(0, c.note, 127);
    const Rendered played = render(8, events);
    EXPECT_NEAR(played.left[4], c.left, 1e-6) << c.controller;
    EXPECT_NEAR(played.right[4], c.right, 1e-6) << c.controller;
    EventList off;
    off.controller(0, 120, 0);
    render(1, off);
  }
}

// The pedal holds released notes until it comes up; a key struck again while held gives way.
TEST_F(ExtendedSet, SustainPedal) {
  write("dc.wav", stereo(std::vector<std::int16_t>(100000, 10000)), 2);
  text("extensions.txt", "extensions,1\n");
  text("samples.txt", "dc.wav,Dc,69,release=0.01\n");
  text("programs.txt", "Program\nS,0,127,dc.wav\nEnd\n");
  load();
  EventList events;
  events.controller(0, 64, 127).noteOn(0, 60, 127).noteOff(10, 60).noteOn(20, 62, 127);
  const Rendered held = render(2000, events);
  EXPECT_EQ(held.left[1999], static_cast<float>(2 * 10000 * kFullGain));
  EXPECT_EQ(sounding(), 2);
  // 60 struck again: its held voice releases, the new one sounds.
  EventList again;
  again.noteOn(0, 60, 127);
  render(2000, again);
  EXPECT_EQ(sounding(), 2);
  EventList up;
  up.controller(0, 64, 0);
  const Rendered released = render(2000, up);
  EXPECT_EQ(released.left[1000], static_cast<float>(2 * 10000 * kFullGain));  // 60 and 62 held
  EventList off;
  off.noteOff(0, 60).noteOff(0, 62);
  render(2000, off);
  EXPECT_EQ(sounding(), 0);
}

// A note of a group fades out the notes that group stops; a set's polyphony steals the oldest
// voice, fading it, rather than refusing the note.
TEST_F(ExtendedSet, ChokeGroupsAndStealing) {
  write("dc.wav", stereo(std::vector<std::int16_t>(100000, 100)), 2);
  text("extensions.txt", "extensions,1\nvoices,16\n");
  text("samples.txt", "dc.wav,Dc,69\n");
  text("programs.txt",
       "Program\nS,0,41,dc.wav\nS,42,42,dc.wav,group=1\nS,46,46,dc.wav,group=1,off-by=1\nEnd\n");
  load();
  EventList hats;
  hats.noteOn(0, 46, 127).noteOn(100, 42, 127);
  const Rendered choked = render(2000, hats);
  const float one = static_cast<float>(100 * kFullGain);
  EXPECT_EQ(choked.left[99], one);
  EXPECT_GT(choked.left[150], one);        // both, the open one fading
  EXPECT_EQ(choked.left[100 + 221], one);  // 5 ms at 44100: faded by 221 frames
  EXPECT_EQ(sounding(), 1);

  EventList many;
  for (int note = 0; note < 20; ++note) many.noteOn(note, note, 127);
  const Rendered full = render(2000, many);
  // 16 sounding (42 among them), the 5 stolen fade out within 5 ms.
  EXPECT_EQ(full.left[1999], 16 * one);
  EXPECT_EQ(sounding(), 16);
  EXPECT_LE(full.left[30], 21 * one);
}

// Past the plain 16: a set of 40 voices sounds 40 notes, and the 41st steals the voice whose
// release began longest ago before any held one.
TEST_F(ExtendedSet, PolyphonyBeyondSixteen) {
  write("dc.wav", stereo(std::vector<std::int16_t>(100000, 100)), 2);
  text("extensions.txt", "extensions,1\nvoices,40\n");
  text("samples.txt", "dc.wav,Dc,69,release=1\n");
  text("programs.txt", "Program\nS,0,127,dc.wav\nEnd\n");
  load();
  EventList many;
  for (int note = 0; note < 40; ++note) many.noteOn(note, note + 20, 127);
  many.noteOff(50, 25).noteOff(51, 30);
  const Rendered full = render(400, many);
  const float one = static_cast<float>(100 * kFullGain);
  EXPECT_EQ(full.left[45], 40 * one);
  EXPECT_EQ(sounding(), 40);
  EventList more;
  more.noteOn(0, 100, 127);
  render(400, more);
  // Note 25's voice, released first, faded out; note 30 still releases.
  EXPECT_EQ(sounding(), 40);
  int stolen = 0;
  for (int i = 0; i < instrument->engine.poolCapacity(); ++i) {
    const render::VoiceRun& run = instrument->engine.poolVoice(i);
    if ((run.active || run.releasing) && run.note == 25) ++stolen;
  }
  EXPECT_EQ(stolen, 0);
}

// A set that states its rate plays at its pitch at any host rate.
TEST_F(ExtendedSet, TheSetsRateAgainstTheHosts) {
  write("ramp.wav", stereo(ramp(2000, 10)), 2);
  text("samples.txt", "ramp.wav,R,69\n");
  text("programs.txt", "Program\nS,0,127,ramp.wav\nEnd\n");
  struct Case {
    const char* extensions;
    double hostRate;
    double step;
  };
  const Case cases[] = {{"extensions,1\nrate,44100\n", 48000.0, 44100.0 / 48000.0},
                        {"extensions,1\nrate,44100\n", 0.0, 1.0},
                        {"extensions,1\nrate,48000\n", 96000.0, 0.5},
                        {"extensions,1\n", 48000.0, 1.0}};
  for (const Case& c : cases) {
    text("extensions.txt", c.extensions);
    load(c.hostRate);
    EventList on;
    on.noteOn(0, 69, 127);
    const Rendered played = render(1000, on);
    EXPECT_NEAR(played.left[999] / (10 * kFullGain), 999 * c.step, 1e-6) << c.extensions;
  }
}

// What heardMessages leaves out is what the decoder ignores: every other message, on any
// channel and with any second byte, changes neither a frame nor any state a later message or
// the host can see, in a plain set and in an extended one, with voices held, one of them by the
// pedal, and a registered parameter half selected.
TEST_F(ExtendedSet, MessagesTheDecoderDoesNotHearChangeNothing) {
  write("dc.wav", stereo(std::vector<std::int16_t>(10000, 10000)), 2);
  text("samples.txt", "dc.wav,Dc,69,release=0.01\n");
  text("programs.txt", "Program\nS,0,127,dc.wav\nEnd\n");
  for (const bool extended : {false, true}) {
    if (extended) text("extensions.txt", "extensions,1\n");
    SoundEngine& engine = load().engine;
    ASSERT_EQ(engine.playsExtended(), extended);
    const HeardMessages heard = engine.heardMessages();
    struct Seen {
      Rendered played;
      float volume;
      std::int32_t bendRange;
      float expression;
      std::int32_t pitchBend;
      double pan;
      RegisteredParameterValues parameters;
    };
    // The same start every time, then `message` (none when its status is 0).
    const auto play = [&](const MidiEvent& message) {
      engine.reset();
      resetRegisteredParameters();
      for (const auto& [status, data1, data2] : {std::array{0xB0, 64, 127},
                                                 {0x90, 60, 127},
                                                 {0x80, 60, 0},
                                                 {0x90, 62, 100},
                                                 {0xB0, 101, 0},
                                                 {0xE0, 0, 0x50},
                                                 {0xB0, 11, 100}})
        engine.applyMidiMessage(status, data1, data2);
      if (message.bytes[0] != 0)
        engine.applyMidiMessage(message.bytes[0], message.bytes[1], message.bytes[2]);
      Seen seen{
          renderOnly(32),   engine.volume.load(),   engine.bendRange.load(),    engine.expression,
          engine.pitchBend, engine.controllerPan(), registeredParameterValues()};
      return seen;
    };
    const Seen before = play(MidiEvent{});
    ASSERT_NE(before.played.left[31], 0.0f);
    int ignored = 0;
    for (int kind = 0; kind < 16; ++kind) {
      for (int data1 = 0; data1 < 128; ++data1) {
        for (const int data2 : {0, 64, 127}) {
          MidiEvent message;
          message.bytes[0] = static_cast<std::uint8_t>(kind << 4 | data1 % 16);
          message.bytes[1] = static_cast<std::uint8_t>(data1);
          message.bytes[2] = static_cast<std::uint8_t>(data2);
          if (kind == 0 && data1 == 0) message.bytes[0] = 0x01;  // 0 means no message here
          if (heard.hears(message)) continue;
          ++ignored;
          const Seen after = play(message);
          const auto where = ::testing::Message()
                             << (extended ? "extended " : "plain ") << "status " << kind * 16
                             << " data " << data1 << ", " << data2;
          ASSERT_EQ(after.played.left, before.played.left) << where;
          ASSERT_EQ(after.played.right, before.played.right) << where;
          ASSERT_EQ(after.volume, before.volume) << where;
          ASSERT_EQ(after.bendRange, before.bendRange) << where;
          ASSERT_EQ(after.expression, before.expression) << where;
          ASSERT_EQ(after.pitchBend, before.pitchBend) << where;
          ASSERT_EQ(after.pan, before.pan) << where;
          ASSERT_EQ(after.parameters.rpnMsb, before.parameters.rpnMsb) << where;
          ASSERT_EQ(after.parameters.rpnLsb, before.parameters.rpnLsb) << where;
          ASSERT_EQ(after.parameters.dataEntryMsb, before.parameters.dataEntryMsb) << where;
          ASSERT_EQ(after.parameters.dataEntryLsb, before.parameters.dataEntryLsb) << where;
        }
      }
    }
    // Twelve kinds whole and the controllers but 8 (10 in an extended set) are left out.
    EXPECT_EQ(ignored, 3 * (12 * 128 + 128 - (extended ? 10 : 8))) << extended;
  }
}

}  // namespace
}  // namespace quintarello
