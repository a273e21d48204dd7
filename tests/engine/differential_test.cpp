// The engine's renderer against the plain reference loop on random instruments and random
// event scripts: every output value and every voice must agree to the bit.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine_fixture.h"
#include "reference_renderer.h"

namespace quintarello::test {
namespace {

// Draws from the generator's raw output only, so the cases are the same on every platform.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  int between(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<std::uint32_t>(high - low + 1));
  }
  bool chance(int percent) { return between(0, 99) < percent; }

 private:
  std::mt19937 engine_;
};

// A sample of a random format: 8 or 16 bits (now and then 24 or 0), 1 or 2 channels (now and
// then 0 or 3), a proper or an odd blockAlign, data sometimes cut short, lengths from empty
// to longer than several blocks.
void randomSample(Draw& draw, Sample& sample) {
  const int bitChoice = draw.between(0, 9);
  sample.bitsPerSample = bitChoice < 5 ? 16 : bitChoice < 9 ? 8 : (draw.chance(50) ? 24 : 0);
  const int channelChoice = draw.between(0, 9);
  sample.channels = channelChoice < 5 ? 1 : channelChoice < 9 ? 2 : (draw.chance(50) ? 0 : 3);
  const int width = sample.bitsPerSample == 16 ? 2 : 1;
  const int step = width * (sample.channels == 1 ? 1 : 2);
  const int alignChoice = draw.between(0, 9);
  sample.blockAlign = static_cast<std::uint32_t>(alignChoice < 7   ? step
                                                 : alignChoice < 9 ? step + draw.between(1, 3)
                                                                   : draw.between(0, step));
  const int lengthChoice = draw.between(0, 9);
  const int bytes = lengthChoice == 0  ? draw.between(0, 8)
                    : lengthChoice < 4 ? draw.between(8, 400)
                                       : draw.between(400, 40000);
  SampleBytes data(static_cast<std::size_t>(bytes));
  for (auto& byte : data) byte = static_cast<std::uint8_t>(draw.between(0, 255));
  sample.dataBytes = static_cast<std::uint32_t>(bytes);
  if (draw.chance(10)) data.resize(static_cast<std::size_t>(draw.between(0, bytes)));  // cut short
  sample.setData(SampleBytes(data.begin(), data.end()));
  if (draw.chance(5)) sample.dataBytes /= 2;  // more data than stated
  static const double roots[] = {
      440.0, 261.6255653005986, 110.0, 1760.0, 8.175798915643707, 12543.853951415975, 55.0};
  sample.rootFrequency = roots[draw.between(0, 6)];
}

void randomEvents(Draw& draw, EventList& events, int frames) {
  const int count = draw.between(0, 3) == 0 ? 0 : draw.between(1, 40);
  for (int e = 0; e < count; ++e) {
    // Mostly inside the block, in order or not; some past its end or long passed.
    const int delta =
        draw.chance(85) ? draw.between(0, frames - 1) : draw.between(-20, frames + 300);
    const int kind = draw.between(0, 99);
    if (kind < 35) {
      events.noteOn(delta, draw.between(20, 110), draw.between(1, 127));
    } else if (kind < 60) {
      events.noteOff(delta, draw.between(20, 110));
    } else if (kind < 72) {
      events.bend(delta, draw.chance(20) ? (draw.chance(50) ? 0 : 16383) : draw.between(0, 16383));
    } else if (kind < 80) {
      events.controller(delta, 7, draw.between(0, 127));
    } else if (kind < 88) {
      events.controller(delta, 11, draw.between(0, 127));
    } else if (kind < 94) {
      // A whole pitch-bend-range change inside the block, so that all four act in it and the
      // module-wide state is empty again before the other engine plays the same block.
      const int at = draw.between(0, frames - 1);
      events.controller(at, 101, 0)
          .controller(at, 100, 0)
          .controller(at, 6, draw.between(0, 48))
          .controller(at, 38, 0);
    } else if (kind < 96) {
      events.controller(delta, draw.chance(50) ? 120 : 123, 0);
    } else {
      // Any bytes at all, except a lone registered-parameter controller (see above).
      const int status = draw.between(0, 255);
      int data1 = draw.between(0, 255);
      if ((status & 0xF0) == 0xB0 && (data1 & 0x7F) != 7 && (data1 & 0x7F) != 11) data1 = 1;
      events.midi(delta, status, data1, draw.between(0, 255));
    }
  }
}

std::uint64_t bitsOf(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void expectSameVoices(SoundEngine& fast, SoundEngine& reference, const std::string& where) {
  for (std::size_t v = 0; v < fast.voices().size(); ++v) {
    const Voice& a = fast.voices()[v];
    const Voice& b = reference.voices()[v];
    ASSERT_EQ(a.active, b.active) << where << " voice " << v;
    ASSERT_EQ(a.releasing, b.releasing) << where << " voice " << v;
    ASSERT_EQ(a.note, b.note) << where << " voice " << v;
    if (!a.active && !a.releasing) continue;
    ASSERT_EQ(bitsOf(a.position), bitsOf(b.position))
        << where << " voice " << v << " " << a.position << " " << b.position;
    if (a.releasing) {
      ASSERT_EQ(bitsOf(a.level), bitsOf(b.level)) << where << " voice " << v;
    }
  }
}

void runScenario(std::uint32_t seed, render::KernelChoice kernels) {
  Draw draw(seed);
  auto instrument = makeInstrument(kernels);
  SampleLibrary& library = instrument->library;
  SoundEngine& fast = instrument->engine;
  SoundEngine reference(library);
  const int sampleCount = draw.between(1, 6);
  for (int s = 0; s < sampleCount; ++s)
    randomSample(draw, library.samples[static_cast<std::size_t>(s)]);
  for (int note = 0; note < 128; ++note) {
    const int slot = draw.between(0, sampleCount - 1);
    fast.setKeySlot(note, slot);
    reference.setKeySlot(note, slot);
  }
  const int bendRange = draw.chance(10) ? draw.between(-100000, 100000) : draw.between(0, 24);
  fast.setBendRange(bendRange);
  reference.setBendRange(bendRange);

  for (int block = 0; block < 24; ++block) {
    const int frames = draw.chance(20) ? draw.between(1, 16) : draw.between(17, 1200);
    EventList events;
    randomEvents(draw, events, frames);
    // Now and then a host skips its list, or a voice is moved far along (hours of playing).
    const bool newList = !draw.chance(10);
    if (newList) {
      events.queue(fast);
      events.queue(reference);
    }
    if (draw.chance(5)) {
      static const double far[] = {4294967294.75, 4294967295.5,
                                   4294967296.0,  2147483646.5,
                                   1e300,         std::numeric_limits<double>::infinity(),
                                   -0.5,          -3.0};
      const auto v = static_cast<std::size_t>(draw.between(0, kVoiceCount - 1));
      fast.voices()[v].position = reference.voices()[v].position = far[draw.between(0, 7)];
    }
    std::vector<float> fastLeft(static_cast<std::size_t>(frames)), fastRight(fastLeft.size());
    std::vector<float> refLeft(fastLeft.size()), refRight(fastLeft.size());
    float* fastOut[2] = {fastLeft.data(), fastRight.data()};
    float* refOut[2] = {refLeft.data(), refRight.data()};
    fast.processReplacing(fastOut, frames);
    referenceProcessReplacing(reference, refOut, frames);
    // The scenario in words, for failure messages only.
    const auto where = [&] {
      std::string text = "seed " + std::to_string(seed) + " block " + std::to_string(block);
      for (int s = 0; s < sampleCount; ++s) {
        const Sample& x = library.samples[static_cast<std::size_t>(s)];
        text += "\n sample " + std::to_string(s) + ": bits " + std::to_string(x.bitsPerSample) +
                " channels " + std::to_string(x.channels) + " blockAlign " +
                std::to_string(x.blockAlign) + " bytes " + std::to_string(x.dataBytes) + "/" +
                std::to_string(x.data().size()) + " root " + std::to_string(x.rootFrequency);
      }
      for (std::size_t v = 0; v < reference.voices().size(); ++v) {
        const Voice& x = reference.voices()[v];
        if (!x.active && !x.releasing) continue;
        text += "\n voice " + std::to_string(v) + " note " + std::to_string(x.note) + " slot " +
                std::to_string(reference.playing().keyMap[x.note]) +
                (x.releasing ? " releasing" : " held") + " at " + std::to_string(x.position);
      }
      return text + "\n bend " + std::to_string(reference.pitchBend) + " x " +
             std::to_string(reference.bendRange.load()) + "\n";
    };
    for (std::size_t k = 0; k < fastLeft.size(); ++k) {
      ASSERT_EQ(bitsOf(fastLeft[k]), bitsOf(refLeft[k]))
          << where() << " left frame " << k << ": " << fastLeft[k] << " vs " << refLeft[k];
      ASSERT_EQ(bitsOf(fastRight[k]), bitsOf(refRight[k]))
          << where() << " right frame " << k << ": " << fastRight[k] << " vs " << refRight[k];
    }
    ASSERT_EQ(fast.nextEvent, reference.nextEvent) << where();
    ASSERT_EQ(fast.framesDone, reference.framesDone) << where();
    ASSERT_EQ(fast.bendRange.load(), reference.bendRange.load()) << where();
    expectSameVoices(fast, reference,
                     "seed " + std::to_string(seed) + " block " + std::to_string(block));
  }
}

TEST(Differential, TheRendererMatchesTheReferenceLoopToTheBit) {
  for (render::KernelChoice kernels : everyKernelChoice()) {
    SCOPED_TRACE(render::kernelsFor(kernels).name);
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      runScenario(seed, kernels);
      if (HasFatalFailure()) return;
    }
  }
}

// One long sample of layout 0..3 (mono 16, stereo 16, mono 8, stereo 8) in `slot`, of random
// bytes, for whole pools of voices.
void longSampleOfLayout(Instrument& instrument, int layout, int slot = 0) {
  Sample& sample = instrument.slot(slot, 220.0 + 55.0 * slot);
  std::vector<std::uint8_t> bytes(80000);
  std::uint32_t seed = 7;
  for (auto& byte : bytes)
    byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const int channels = layout % 2 == 0 ? 1 : 2;
  if (layout < 2) {
    sample.bitsPerSample = 16;
    sample.blockAlign = static_cast<std::uint32_t>(2 * channels);
  } else {
    sample.bitsPerSample = 8;
    sample.blockAlign = static_cast<std::uint32_t>(channels);
  }
  sample.channels = channels;
  sample.setData(SampleBytes(bytes.begin(), bytes.end()));
  sample.dataBytes = static_cast<std::uint32_t>(bytes.size());
}

// Both engines take the block's list (none: an empty one) and render `frames` frames, which
// must agree to the bit, and so must their queues.
void expectSameOutput(SoundEngine& fast, SoundEngine& reference, EventList* list, int frames,
                      const std::string& where) {
  EventList empty;
  (list ? list : &empty)->queue(fast);
  (list ? list : &empty)->queue(reference);
  std::vector<float> a(static_cast<std::size_t>(frames)), b(a.size()), c(a.size()), d(a.size());
  float* fastOut[2] = {a.data(), b.data()};
  float* refOut[2] = {c.data(), d.data()};
  fast.processReplacing(fastOut, frames);
  referenceProcessReplacing(reference, refOut, frames);
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(bitsOf(a[k]), bitsOf(c[k])) << where << " left frame " << k;
    ASSERT_EQ(bitsOf(b[k]), bitsOf(d[k])) << where << " right frame " << k;
  }
  ASSERT_EQ(fast.nextEvent, reference.nextEvent) << where;
  ASSERT_EQ(fast.framesDone, reference.framesDone) << where;
}

// As expectSameOutput, and the voices must agree afterwards too.
void expectSameBlock(SoundEngine& fast, SoundEngine& reference, EventList* list, int frames,
                     const std::string& where) {
  expectSameOutput(fast, reference, list, frames, where);
  if (::testing::Test::HasFatalFailure()) return;
  expectSameVoices(fast, reference, where);
}

// Runs `play(fast, reference, run, library)` for runs 0, 1, ...: an instrument with a long sample
// of each layout in turn (run % 4) and a reference engine beside it, with the widest kernels this
// processor runs (runs 0..3), then with each narrower choice (everyKernelChoice). Stops at the
// first fatal failure.
template <typename Play>
void onEveryLayoutAndKernel(Play play) {
  const std::vector<render::KernelChoice> choices = everyKernelChoice();
  for (int run = 0; run < 4 * static_cast<int>(choices.size()); ++run) {
    auto instrument = makeInstrument(choices[static_cast<std::size_t>(run / 4)]);
    SoundEngine reference(instrument->library);
    longSampleOfLayout(*instrument, run % 4);
    play(instrument->engine, reference, run, instrument->library);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Sixteen voices held on one long sample of each layout at spread pitches, some releasing: the
// side-by-side path over whole blocks, where the random scenarios mostly take the edges.
TEST(Differential, FullPoolsOfEveryLayoutMatchTheReference) {
  onEveryLayoutAndKernel([](SoundEngine& fast, SoundEngine& reference, int run, SampleLibrary&) {
    EventList events;
    for (int v = 0; v < 16; ++v) events.noteOn(v, 40 + 3 * v, 40 + 5 * v);
    EventList releases;
    for (int v = 0; v < 16; v += 3) releases.noteOff(100 + v, 40 + 3 * v);
    releases.bend(300, 10000);
    for (int block = 0; block < 12; ++block) {
      EventList* list = block == 0 ? &events : block == 2 ? &releases : nullptr;
      expectSameBlock(fast, reference, list, 700,
                      "run " + std::to_string(run) + " block " + std::to_string(block));
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// Volume and expression changing every few frames, which the renderer plays through without
// ending its segment: in runs of one event, of a few, and of more than a segment gathers at
// once; at equal frames, out of order and past the block's end; with releases and a bend
// among them, and blocks longer than a chunk.
TEST(Differential, DenseVolumeAndExpressionChangesMatchTheReference) {
  onEveryLayoutAndKernel([](SoundEngine& fast, SoundEngine& reference, int run, SampleLibrary&) {
    Draw draw(static_cast<std::uint32_t>(run + 1));
    for (int block = 0; block < 10; ++block) {
      const int frames = block % 3 == 0 ? 700 : draw.between(1, 600);
      EventList events;
      if (block == 0) {
        for (int v = 0; v < 16; ++v) events.noteOn(v, 40 + 3 * v, 40 + 5 * v);
      }
      const int changes = block == 4 ? 1 : block % 2 == 0 ? 600 : draw.between(2, 40);
      int at = 0;
      for (int e = 0; e < changes; ++e) {
        at = draw.chance(90) ? std::min(frames - 1, at + draw.between(0, 3))
                             : draw.between(-5, frames + 20);
        if (draw.chance(3)) {
          events.noteOff(at, 40 + 3 * draw.between(0, 15));
        } else if (draw.chance(2)) {
          events.bend(at, draw.between(0, 16383));
        } else if (draw.chance(3)) {
          events.midi(at, 0xC0, draw.between(0, 127), 0);  // acts on nothing here
        } else {
          events.controller(at, draw.chance(50) ? 7 : 11, draw.between(0, 127));
        }
      }
      expectSameBlock(fast, reference, &events, frames,
                      "run " + std::to_string(run) + " block " + std::to_string(block));
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// Dense streams of messages that change nothing the voices play, which the renderer renders
// through without ending its segment: controllers it ignores, program changes and pressure,
// bends to the bend already there (a repeated value, or any value with a bend range of 0, or
// with no voice sounding), note offs for notes no voice holds, note ons with no voice free, all
// notes off with none held. Among them real changes of each kind and gain changes, at equal
// frames and out of order, while releases of high notes end inside the segments.
TEST(Differential, DenseStreamsThatChangeNothingMatchTheReference) {
  onEveryLayoutAndKernel([](SoundEngine& fast, SoundEngine& reference, int run, SampleLibrary&) {
    Draw draw(static_cast<std::uint32_t>(run + 300));
    static const int kIgnored[] = {0, 1, 2, 10, 32, 64, 65, 66, 71, 91, 93, 98, 99, 121, 127};
    static const int kStatuses[] = {0xA0, 0xC0, 0xD0, 0xF0, 0xF8, 0x40, 0x00};
    int bend = 8192;
    // Notes the pool plays: low ones that sound long, high ones whose releases end quickly.
    const auto noteOf = [](int v) { return v % 2 == 0 ? 40 + 3 * v : 100 + v; };
    for (int block = 0; block < 16; ++block) {
      // Blocks 6..8 with a bend range of 0, block 11 with every voice freed at its first frame,
      // so that bends meet no voice.
      const int range = block >= 6 && block <= 8 ? 0 : 2;
      fast.setBendRange(range);
      reference.setBendRange(range);
      const int frames = block % 3 == 0 ? 700 : draw.between(1, 600);
      EventList events;
      if (block == 0 || block == 12) {
        for (int v = 0; v < 16; ++v) events.noteOn(0, noteOf(v), 40 + 5 * v);
      }
      if (block == 11) events.controller(0, 123, 0);
      const int count = block % 2 == 0 ? 600 : draw.between(2, 80);
      int at = 0;
      for (int e = 0; e < count; ++e) {
        at = draw.chance(92) ? std::min(frames - 1, at + draw.between(0, 3))
                             : draw.between(-5, frames + 20);
        const int kind = draw.between(0, 99);
        if (kind < 30) {
          events.controller(at, kIgnored[draw.between(0, 14)], draw.between(0, 127));
        } else if (kind < 36) {
          events.midi(at, kStatuses[draw.between(0, 6)] | draw.between(0, 15), draw.between(0, 255),
                      draw.between(0, 255));
        } else if (kind < 56) {
          events.bend(at, bend);  // the bend already there
        } else if (kind < 62) {
          bend = draw.between(0, 16383);
          events.bend(at, bend);
        } else if (kind < 70) {
          events.noteOff(at, draw.chance(50) ? 127 : 21);  // no voice holds these
        } else if (kind < 78) {
          events.noteOn(at, draw.chance(80) ? noteOf(draw.between(0, 15)) : 30,
                        draw.between(1, 127));
        } else if (kind < 80) {
          events.noteOff(at, noteOf(draw.between(0, 15)));
        } else if (kind < 82) {
          events.midi(at, 0x90, noteOf(draw.between(0, 15)), 0);  // a note on of velocity 0
        } else if (kind < 84) {
          events.controller(at, draw.chance(50) ? 120 : 123, 0);
        } else {
          events.controller(at, draw.chance(50) ? 7 : 11, draw.between(0, 127));
        }
      }
      expectSameBlock(fast, reference, &events, frames,
                      "run " + std::to_string(run) + " block " + std::to_string(block));
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// High notes whose releases end within a few dozen frames, released at different frames and
// then played in small quiet blocks: releases end inside blocks, and the voices, looked at
// after every other block, must have ended on the frame the reference ends them.
TEST(Differential, ReleasesEndingInSmallQuietBlocksMatchTheReference) {
  onEveryLayoutAndKernel([](SoundEngine& fast, SoundEngine& reference, int run, SampleLibrary&) {
    EventList notes;
    for (int v = 0; v < 16; ++v) notes.noteOn(0, 90 + 2 * v, 100);
    expectSameBlock(fast, reference, &notes, 64, "run " + std::to_string(run) + " notes");
    EventList releases;
    for (int v = 0; v < 16; ++v) releases.noteOff(3 * v, 90 + 2 * v);
    expectSameBlock(fast, reference, &releases, 64, "run " + std::to_string(run) + " releases");
    Draw draw(static_cast<std::uint32_t>(run + 200));
    for (int block = 0; block < 80; ++block) {
      const std::string where = "run " + std::to_string(run) + " block " + std::to_string(block);
      expectSameOutput(fast, reference, nullptr, draw.between(3, 24), where);
      if (block % 2 == 1) expectSameVoices(fast, reference, where);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// A short sample that sixteen voices soon read past the end of: held ones keep moving on, and
// releases, made at different frames, end while nothing is read any more, in groups that lose
// a voice at a time. Positions and levels must stay the reference's to the bit.
TEST(Differential, VoicesPastTheirEndMoveOnAsTheReference) {
  onEveryLayoutAndKernel([](SoundEngine& fast, SoundEngine& reference, int run,
                            SampleLibrary& library) {
    Sample& sample = library.samples[0];
    SampleBytes shorter(sample.data().begin(), sample.data().begin() + 240);
    sample.setData(std::move(shorter));
    sample.dataBytes = 240;
    EventList notes;
    for (int v = 0; v < 16; ++v) notes.noteOn(v, 70 + 3 * v, 60 + 4 * v);
    expectSameBlock(fast, reference, &notes, 300, "run " + std::to_string(run) + " notes");
    EventList releases;
    for (int v = 0; v < 16; v += 2) releases.noteOff(7 * v, 70 + 3 * v);
    releases.controller(90, 7, 100);
    expectSameBlock(fast, reference, &releases, 300, "run " + std::to_string(run) + " releases");
    for (int block = 0; block < 12; ++block) {
      const std::string where = "run " + std::to_string(run) + " block " + std::to_string(block);
      expectSameBlock(fast, reference, nullptr, 100 + 37 * block, where);
      if (::testing::Test::HasFatalFailure()) return;
    }
  });
}

// Sixteen voices over the four layouts at once, in voice order mixed, with pitch bends every
// two to seven frames: segments that short render their voices side by side too, grouped by
// layout, and some releases end inside them.
TEST(Differential, ShortSegmentsOverMixedLayoutsMatchTheReference) {
  for (render::KernelChoice kernels : everyKernelChoice()) {
    const bool wide = kernels != render::KernelChoice::kBaseline;
    auto instrument = makeInstrument(kernels);
    SoundEngine reference(instrument->library);
    for (int layout = 0; layout < 4; ++layout) longSampleOfLayout(*instrument, layout, layout);
    EventList notes;
    for (int v = 0; v < 16; ++v) {
      const int note = 40 + 3 * v;
      for (SoundEngine* engine : {&instrument->engine, &reference})
        engine->setKeySlot(note, (v * 3) % 4);
      notes.noteOn(0, note, 40 + 5 * v);
    }
    const std::string name = render::kernelsFor(kernels).name;
    expectSameBlock(instrument->engine, reference, &notes, 64, name + " notes");
    Draw draw(wide ? 31u : 32u);
    for (int block = 0; block < 40; ++block) {
      const std::string where = name + " block " + std::to_string(block);
      const int frames = draw.between(16, 300);
      EventList events;
      for (int at = draw.between(0, 3); at < frames; at += draw.between(2, 7))
        events.bend(at, draw.between(0, 16383));
      if (block % 5 == 1) events.noteOff(draw.between(0, frames - 1), 40 + 3 * draw.between(0, 15));
      expectSameBlock(instrument->engine, reference, &events, frames, where);
      if (HasFatalFailure()) return;
    }
  }
}

// Small blocks with long quiet stretches between events: between blocks the host sets the
// volume or the bend range, selects other samples for sounding notes, or the channel state or
// a sample's root or data changes, all of which the next block must follow. The voices are
// looked at only now and then: whatever the renderer keeps across blocks, they must come out
// where the reference has them.
TEST(Differential, QuietSmallBlocksMatchTheReference) {
  onEveryLayoutAndKernel([](SoundEngine& fast, SoundEngine& reference, int run,
                            SampleLibrary& library) {
    Sample& second = library.samples[1];
    second = library.samples[0];
    second.rootFrequency = 330.0;
    Draw draw(static_cast<std::uint32_t>(run + 100));
    for (int block = 0; block < 600; ++block) {
      const std::string where = "run " + std::to_string(run) + " block " + std::to_string(block);
      const int frames = draw.chance(90) ? draw.between(1, 48) : draw.between(200, 700);
      EventList events;
      if (block == 0) {
        for (int v = 0; v < 16; ++v) events.noteOn(0, 40 + 3 * v, 40 + 5 * v);
      } else if (draw.chance(8)) {
        const int note = 40 + 3 * draw.between(0, 15);
        const int kind = draw.between(0, 3);
        if (kind == 0) events.noteOff(draw.between(0, frames - 1), note);
        if (kind == 1) events.noteOn(draw.between(0, frames - 1), note, draw.between(1, 127));
        if (kind == 2) events.bend(draw.between(0, frames - 1), draw.between(0, 16383));
        if (kind == 3) events.controller(draw.between(0, frames - 1), 11, draw.between(0, 127));
      }
      if (draw.chance(5)) {
        const int change = draw.between(0, 6);
        if (change == 0) {
          const float volume = static_cast<float>(draw.between(0, 100)) / 64.0f;
          fast.setVolume(volume);
          reference.setVolume(volume);
        }
        if (change == 1) {
          const int range = draw.between(0, 24);
          fast.setBendRange(range);
          reference.setBendRange(range);
        }
        if (change == 2) {
          const int note = 40 + 3 * draw.between(0, 15);
          const int slot = draw.between(0, 1);
          fast.setKeySlot(note, slot);
          reference.setKeySlot(note, slot);
        }
        if (change == 3) second.rootFrequency = draw.chance(50) ? 330.0 : 165.0;
        // The channel state set directly, as the module does when the host resumes it.
        if (change == 4)
          fast.expression = reference.expression =
              static_cast<float>(draw.between(0, 127)) / 127.0f;
        if (change == 5) fast.pitchBend = reference.pitchBend = draw.between(-8192, 8191);
        if (change == 6) {
          // New data for a sample, in a buffer of its own.
          SampleBytes bytes(second.data().size());
          for (auto& byte : bytes) byte = static_cast<std::uint8_t>(draw.between(0, 255));
          second.setData(std::move(bytes));
        }
      }
      expectSameOutput(fast, reference, &events, frames, where);
      if (::testing::Test::HasFatalFailure()) return;
      if (draw.chance(5)) expectSameVoices(fast, reference, where);
      if (::testing::Test::HasFatalFailure()) return;
    }
    expectSameVoices(fast, reference, "run " + std::to_string(run) + " at the end");
  });
}

// An extended set on random samples: loops of every mode and length (one frame to the whole
// sample), release times, pans, velocity layers, one-shot zones and choke groups, polyphony
// past the plain 16 with stealing, the pedal, controller 10 and the set's rate against the
// host's. The renderer, its kernels and the reference's looped form agree to the bit.
void runExtendedScenario(std::uint32_t seed, render::KernelChoice kernels) {
  Draw draw(seed);
  auto instrument = makeInstrument(kernels);
  SampleLibrary& library = instrument->library;
  SoundEngine& fast = instrument->engine;
  SoundEngine reference(library);
  library.extensions = SetExtensions::plain();
  library.extensions.enabled = true;
  library.extensions.voices = draw.between(16, 48);
  if (draw.chance(50)) library.extensions.rate = draw.chance(50) ? 44100.0 : 32000.0;
  if (draw.chance(40)) {
    library.extensions.curve = VelocityCurve::kSoundFont;
    for (int v = 0; v < kKeyCount; ++v)
      library.extensions.velocityGain[static_cast<std::size_t>(v)] = (v / 127.0) * (v / 127.0);
  }
  fast.reserveVoices();
  reference.reserveVoices();
  const double hostRate = draw.chance(50) ? 48000.0 : 44100.0;
  fast.setHostRate(hostRate);
  reference.setHostRate(hostRate);

  const int sampleCount = draw.between(1, 5);
  for (int s = 0; s < sampleCount; ++s) {
    Sample& sample = library.samples[static_cast<std::size_t>(s)];
    const int channels = draw.between(1, 2);
    const int width = draw.chance(70) ? 2 : 1;
    sample.bitsPerSample = 8 * width;
    sample.channels = channels;
    sample.blockAlign = static_cast<std::uint32_t>(width * channels);
    const int frames = draw.chance(20) ? draw.between(2, 40) : draw.between(40, 6000);
    SampleBytes data(static_cast<std::size_t>(frames) * sample.blockAlign);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(draw.between(0, 255));
    sample.dataBytes = static_cast<std::uint32_t>(data.size());
    sample.setData(SampleBytes(data.begin(), data.end()));
    static const double roots[] = {440.0, 261.6255653005986, 110.0, 1760.0};
    sample.rootFrequency = roots[draw.between(0, 3)];
    SampleExtras& x = sample.extras;
    x = SampleExtras();
    if (draw.chance(70)) {
      const int start = draw.between(0, frames - 1);
      x.loopStart = static_cast<std::uint32_t>(start);
      x.loopEnd =
          static_cast<std::uint32_t>(draw.chance(20) ? start + 1 : draw.between(start + 1, frames));
      x.loop = draw.chance(50) ? LoopMode::kContinuous : LoopMode::kUntilRelease;
    }
    if (draw.chance(50)) x.releaseSeconds = draw.chance(10) ? 0.0 : draw.between(1, 300) / 100.0;
    if (draw.chance(50)) x.pan = draw.between(-100, 100);
  }
  std::vector<PlayZone> zones;
  const int zoneCount = draw.between(1, 12);
  for (int z = 0; z < zoneCount; ++z) {
    PlayZone zone;
    zone.lowKey = draw.between(0, 100);
    zone.highKey = draw.between(zone.lowKey, 127);
    zone.slot = draw.between(0, sampleCount - 1);
    ZoneExtras& x = zone.extras;
    if (draw.chance(40)) {
      x.lowVelocity = draw.between(1, 100);
      x.highVelocity = draw.between(x.lowVelocity, 127);
    }
    if (draw.chance(30)) x.pan = draw.between(-100, 100);
    if (draw.chance(20)) x.gainDb = draw.between(-20, 6);
    if (draw.chance(20)) x.releaseSeconds = draw.between(0, 200) / 100.0;
    x.oneShot = draw.chance(15);
    if (draw.chance(20)) {
      x.hasLoop = true;
      x.loop = static_cast<LoopMode>(draw.between(0, 2));
    }
    if (draw.chance(25)) x.group = draw.between(1, 3);
    if (draw.chance(25)) x.offBy = draw.between(1, 3);
    zones.push_back(zone);
  }
  for (SoundEngine* engine : {&fast, &reference}) {
    PlaySettings settings = engine->published();
    settings.zones = zones.data();
    settings.zoneCount = static_cast<std::int32_t>(zones.size());
    engine->publish(settings);
  }

  for (int block = 0; block < 16; ++block) {
    const int frames = draw.chance(20) ? draw.between(1, 16) : draw.between(17, 1500);
    EventList events;
    const int count = draw.between(0, 30);
    for (int e = 0; e < count; ++e) {
      const int delta = draw.between(0, frames - 1);
      const int kind = draw.between(0, 99);
      if (kind < 40) {
        events.noteOn(delta, draw.between(0, 127), draw.between(1, 127));
      } else if (kind < 65) {
        events.noteOff(delta, draw.between(0, 127));
      } else if (kind < 73) {
        events.bend(delta, draw.between(0, 16383));
      } else if (kind < 80) {
        events.controller(delta, 10, draw.between(0, 127));
      } else if (kind < 87) {
        events.controller(delta, 64, draw.chance(50) ? 0 : 127);
      } else if (kind < 93) {
        events.controller(delta, draw.chance(50) ? 7 : 11, draw.between(0, 127));
      } else {
        events.controller(delta, draw.chance(50) ? 120 : 123, 0);
      }
    }
    events.queue(fast);
    events.queue(reference);
    std::vector<float> a(static_cast<std::size_t>(frames)), b(a.size()), c(a.size()), d(a.size());
    float* fastOut[2] = {a.data(), b.data()};
    float* refOut[2] = {c.data(), d.data()};
    fast.processReplacing(fastOut, frames);
    referenceProcessReplacing(reference, refOut, frames);
    const std::string where = "seed " + std::to_string(seed) + " block " + std::to_string(block);
    for (std::size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(bitsOf(a[k]), bitsOf(c[k]))
          << where << " left frame " << k << ": " << a[k] << " vs " << c[k];
      ASSERT_EQ(bitsOf(b[k]), bitsOf(d[k])) << where << " right frame " << k;
    }
    for (int v = 0; v < fast.poolCapacity(); ++v) {
      const render::VoiceRun& x = fast.poolVoice(v);
      const render::VoiceRun& y = reference.poolVoice(v);
      ASSERT_EQ(x.active, y.active) << where << " voice " << v;
      ASSERT_EQ(x.releasing, y.releasing) << where << " voice " << v;
      if (!x.active && !x.releasing) continue;
      ASSERT_EQ(bitsOf(x.position), bitsOf(y.position)) << where << " voice " << v;
    }
  }
}

TEST(Differential, ExtendedSetsMatchTheReferencesLoopedFormToTheBit) {
  for (render::KernelChoice kernels : everyKernelChoice()) {
    SCOPED_TRACE(render::kernelsFor(kernels).name);
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      runExtendedScenario(seed, kernels);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quintarello::test
