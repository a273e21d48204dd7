// The built module against the model, frame for frame and bit for bit, through the module's
// entry point: the writers of volume and bend range in every order, events carried into
// blocks that get no new list, lists of every length up to beyond the queue's reserve, and
// seeded streams of blocks of 1 to 4096 frames with host calls between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model_effect.h"
#include "module_and_model.h"
#include "soak_sample_data.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

constexpr int kControlChange = 0xB0;

class ModelDifferential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new TempDir();
    writeSoakSampleData(directory_->path());
    module_ = new LoadedModule(directory_->path());
  }
  static void TearDownTestSuite() {
    delete module_;
    delete directory_;
  }
  void SetUp() override { ASSERT_TRUE(module_->ok()) << module_->error(); }

  std::unique_ptr<ModuleAndModel> makePair() {
    return std::make_unique<ModuleAndModel>(*module_, directory_->path() / "SampleData");
  }

  static TempDir* directory_;
  static LoadedModule* module_;
};

TempDir* ModelDifferential::directory_ = nullptr;
LoadedModule* ModelDifferential::module_ = nullptr;

// Registered parameter 0 (pitch-bend range) set to `semitones` through data entry.
void bendRangeByMidi(HostEvents& events, std::int32_t frame, int semitones) {
  events.midi(frame, kControlChange, 101, 0)
      .midi(frame, kControlChange, 100, 0)
      .midi(frame, kControlChange, 6, semitones)
      .midi(frame, kControlChange, 38, 0);
}

enum class Writer { kHostVolume, kHostBendRange, kProgram, kMidiVolume, kMidiBendRange };

const char* nameOf(Writer writer) {
  switch (writer) {
    case Writer::kHostVolume:
      return "host volume";
    case Writer::kHostBendRange:
      return "host bend range";
    case Writer::kProgram:
      return "program";
    case Writer::kMidiVolume:
      return "controller 7";
    case Writer::kMidiBendRange:
      return "registered parameter 0";
  }
  return "";
}

// Every order of three of the five writes (the host's two parameters, a program selection,
// controller 7 and registered parameter 0), each followed by blocks of a held, bent note: each
// writer changes only its own value, the last write of each value stands, whoever made it. A
// host's bend range write gives the value it reads back, as a host that restores it does.
TEST_F(ModelDifferential, EachWriterOfVolumeAndBendRangeWritesOnlyItsOwnValue) {
  const std::vector<Writer> writers = {Writer::kHostVolume, Writer::kHostBendRange,
                                       Writer::kProgram, Writer::kMidiVolume,
                                       Writer::kMidiBendRange};
  for (std::size_t a = 0; a < writers.size(); ++a) {
    for (std::size_t b = 0; b < writers.size(); ++b) {
      for (std::size_t c = 0; c < writers.size(); ++c) {
        if (a == b || b == c || a == c) continue;
        const Writer order[] = {writers[a], writers[b], writers[c]};
        const std::string name =
            std::string(nameOf(order[0])) + ", " + nameOf(order[1]) + ", " + nameOf(order[2]);
        auto pair = makePair();
        pair->setProgram(1);  // long samples, volume 0.5, bend range 12
        HostEvents start;
        start.midi(0, 0x90, 60, 100).midi(0, 0xE0, 0x10, 0x60).midi(3, 0x90, 72, 90);
        pair->processEvents(start);
        ASSERT_EQ(pair->render(64), "") << name;
        for (const Writer writer : order) {
          HostEvents events;
          switch (writer) {
            case Writer::kHostVolume:
              pair->setParameter(0, 0.3f);
              break;
            case Writer::kHostBendRange:
              pair->setParameter(1, pair->module()->getParameter(pair->module(), 1));
              break;
            case Writer::kProgram:
              pair->setProgram(2);  // volume 0.25, bend range 24
              break;
            case Writer::kMidiVolume:
              events.midi(10, kControlChange, 7, 20);
              break;
            case Writer::kMidiBendRange:
              bendRangeByMidi(events, 10, 5);
              break;
          }
          pair->processEvents(events);
          ASSERT_EQ(pair->render(37), "") << name << " after " << nameOf(writer);
          ASSERT_EQ(pair->render(27), "") << name << " after " << nameOf(writer);
          ASSERT_EQ(pair->sameAnswers(), "") << name << " after " << nameOf(writer);
        }
      }
    }
  }
}

// Events past a block's end wait in the queue; blocks without a new list play them on, each
// at its frame counted from the block it came with.
TEST_F(ModelDifferential, EventsCarryIntoBlocksThatGetNoNewList) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> frames;  // of the list's events, in list order
    std::vector<std::int32_t> blocks;  // block sizes; 0 renders nothing
  };
  const Case cases[] = {
      {"in order past the block", {10, 70, 100, 120, 200, 300}, {64, 64, 64, 64, 64, 64}},
      {"one late event a block", {500, 501, 502, 503}, {64, 0, 64, 1, 1, 1, 600}},
      {"unordered", {300, 5, 90, 90, 1, 4000}, {33, 77, 128, 1024, 4096}},
      {"far and before", {-50, 2147483647, 40, -2147483647 - 1, 70}, {64, 64, 64, 64}},
      {"every frame", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {1, 1, 1, 2, 3, 5, 8}},
  };
  for (const Case& c : cases) {
    auto pair = makePair();
    HostEvents events;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const std::int32_t frame = c.frames[i];
      switch (i % 4) {
        case 0:
          events.midi(frame, 0x90, 48 + static_cast<int>(i), 100);
          break;
        case 1:
          events.midi(frame, kControlChange, 7, 30 + static_cast<int>(i));
          break;
        case 2:
          bendRangeByMidi(events, frame, 7);
          events.midi(frame, 0xE0, 0, 0x70);
          break;
        default:
          events.midi(frame, 0x80, 48 + static_cast<int>(i) - 3, 0);
          break;
      }
    }
    pair->processEvents(events);
    for (const std::int32_t block : c.blocks) {
      ASSERT_EQ(pair->render(block), "") << c.name;
      ASSERT_EQ(pair->sameAnswers(), "") << c.name;
    }
  }
}

// Messages the instrument ignores (the modulation wheel, aftertouch, a program change, the
// pedal and pan of a plain set) still hold their places in the queue: inside a block they
// delay a later event of an earlier frame, past a block's end one of them is what acts at the
// end of the block, and the events behind it wait.
TEST_F(ModelDifferential, IgnoredMessagesKeepTheirPlacesInTheQueue) {
  struct Event {
    std::int32_t frame;
    int status, data1, data2;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::int32_t> blocks;  // 0 renders nothing
  };
  const Case cases[] = {
      {"ignored past the block, a note behind it",
       {{600, kControlChange, 1, 5}, {600, 0x90, 60, 100}},
       {512, 512}},
      {"ignored on a later frame than the note behind it",
       {{300, kControlChange, 1, 5}, {100, 0x90, 60, 100}, {200, kControlChange, 7, 40}},
       {512}},
      {"ignored at every frame around the heard ones",
       {{0, 0xD0, 9, 0},
        {1, kControlChange, 64, 127},
        {2, 0x90, 62, 90},
        {2, 0xA0, 62, 30},
        {3, kControlChange, 10, 0},
        {40, kControlChange, 7, 70},
        {41, 0xC0, 3, 0},
        {63, 0xF8, 0, 0}},
       {64, 64}},
      {"one ignored a block, then a note off",
       {{0, 0x90, 60, 100}, {100, 0xD0, 1, 0}, {200, 0xD0, 2, 0}, {150, 0x80, 60, 0}},
       {64, 64, 64, 64, 64}},
      {"before the first frame, an empty block first",
       {{-5, kControlChange, 1, 5}, {-3, 0x90, 60, 100}, {-1, kControlChange, 2, 5}},
       {0, 64}},
      {"ignored right at the block's end",
       {{10, 0x90, 60, 100}, {64, kControlChange, 1, 5}, {64, 0x90, 64, 100}},
       {64, 64}},
  };
  for (const Case& c : cases) {
    auto pair = makePair();
    HostEvents events;
    for (const Event& e : c.events) events.midi(e.frame, e.status, e.data1, e.data2);
    pair->processEvents(events);
    for (const std::int32_t block : c.blocks) {
      ASSERT_EQ(pair->render(block), "") << c.name;
      ASSERT_EQ(pair->sameAnswers(), "") << c.name;
    }
  }
}

// Lists from empty to longer than the queue's reserve: controllers (volume, expression, the
// bend range through data entry) at every frame, then note ons at the end, played in blocks of
// 4096 and of 1000 frames. Every event is copied when the list is handed over: the host has
// overwritten its list before the first block.
TEST_F(ModelDifferential, ListsOfAnyLengthPlayEveryEvent) {
  for (const int length :
       {0, 1, 17, 1023, 1024, 1025, 4097, 9999, 10000, 16383, 16384, 16385, 20000}) {
    for (const std::int32_t block : {4096, 1000}) {
      auto pair = makePair();
      HostEvents events;
      const int notes = std::min(length, 4);
      for (int i = 0; i < length - notes; ++i) {
        const int kind = i % 8;
        if (kind == 7) {
          events.midi(i, kControlChange, 11, i % 128);
        } else if (kind < 4) {
          static constexpr int kRpn[] = {101, 100, 6, 38};
          events.midi(i, kControlChange, kRpn[kind], kind == 2 ? i % 25 : 0);
        } else {
          events.midi(i, kControlChange, 7, (i * 7) % 128);
        }
      }
      for (int i = 0; i < notes; ++i) events.midi(length - notes + i, 0x90, 60 + i, 100);
      pair->processEvents(events);
      const std::int32_t total = length + 2000;
      for (std::int32_t done = 0; done < total; done += block) {
        ASSERT_EQ(pair->render(std::min(block, total - done)), "")
            << length << " events, blocks of " << block;
      }
      ASSERT_EQ(pair->sameAnswers(), "") << length;
      if (notes > 0) {
        int held = 0;
        for (const auto& voice : pair->model().voices()) held += voice.active;
        EXPECT_EQ(held, notes) << length;  // the model heard them: so did the module, above
      }
    }
  }
}

// Seeded streams: blocks of 1 to 4096 frames, lists of notes, bends, controllers 7 and 11,
// the bend range through data entry, all notes off, now and then none at all or an empty
// one; between blocks the host sets parameters and selects programs.
TEST_F(ModelDifferential, SeededStreamsOfBlocksAndHostCalls) {
  for (std::uint32_t seed = 1; seed <= 24; ++seed) {
    std::mt19937 random(seed);
    auto below = [&random](int count) {
      return static_cast<int>(random() % static_cast<std::uint32_t>(count));
    };
    auto pair = makePair();
    for (int blockIndex = 0; blockIndex < 160; ++blockIndex) {
      const int power = below(13);
      const std::int32_t frames =
          std::min(4096, (1 << power) + (power < 12 ? below(1 << power) : 0));
      if (below(100) < 8) pair->setParameter(0, static_cast<float>(below(1000)) / 999.0f);
      if (below(100) < 8) pair->setParameter(1, static_cast<float>(below(1000)) / 999.0f);
      if (below(100) < 5) pair->setProgram(below(kSoakPrograms + 1));
      const int kindOfList = below(10);
      if (kindOfList >= 3) {
        HostEvents events;
        const int count = kindOfList == 3 ? 0 : below(kindOfList == 9 ? 300 : 12);
        std::vector<std::int32_t> at;
        for (int i = 0; i < count; ++i) at.push_back(below(frames + frames / 4 + 1));
        if (below(10) < 8) std::sort(at.begin(), at.end());
        for (const std::int32_t frame : at) {
          const int kind = below(100);
          if (kind < 30) {
            events.midi(frame, 0x90 | below(16), 36 + below(60),
                        below(20) == 0 ? 0 : 1 + below(127));
          } else if (kind < 50) {
            events.midi(frame, 0x80, 36 + below(60), 0);
          } else if (kind < 60) {
            events.midi(frame, kControlChange, 7, below(128));
          } else if (kind < 65) {
            events.midi(frame, kControlChange, 11, below(128));
          } else if (kind < 75) {
            bendRangeByMidi(events, frame, below(25));
          } else if (kind < 90) {
            const int value = below(16384);
            events.midi(frame, 0xE0, value & 0x7F, value >> 7);
          } else if (kind < 93) {
            events.midi(frame, kControlChange, below(2) == 0 ? 120 : 123, 0);
          } else {
            events.midi(frame, kControlChange, below(128), below(128));
          }
        }
        pair->processEvents(events);
      }
      ASSERT_EQ(pair->render(frames), "") << "seed " << seed << ", block " << blockIndex;
      ASSERT_EQ(pair->sameAnswers(), "") << "seed " << seed << ", block " << blockIndex;
    }
  }
}

}  // namespace
}  // namespace quintarello::test
