// The key map as a player hears it: programs read from a real program file over a real sample
// list of DC samples, whose level names their slot, selected and played through the engine.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound_engine.h"
#include "platform/user_message.h"
#include "programs/program_bank.h"
#include "samples/sample_library.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

constexpr int kSlots = 9;
constexpr int kLevelStep = 1000;  // slot k holds the constant 1000 * (k + 1)

class Instrument {
 public:
  explicit Instrument(const std::string& programFile) {
    const std::string data = dir_.file("SampleData");
    std::string list;
    for (int slot = 0; slot < kSlots; ++slot) {
      const std::string name = "slot" + std::to_string(slot) + ".wav";
      test::writeFile(data + "/" + name,
                      test::pcm16Wave(std::vector<std::int16_t>(
                          4096, static_cast<std::int16_t>(kLevelStep * (slot + 1)))));
      list += name + ",Slot " + std::to_string(slot) + ",60\n";
    }
    test::writeText(data + "/samples.txt", list);
    test::writeText(data + "/programs.txt", programFile);
    library_->loadSampleList(data + "/samples.txt", data);
    bank.loadProgramFile((data + "/programs.txt").c_str(), *library_);
    engine = std::make_unique<SoundEngine>(*library_);
    select(0);
  }

  // What selecting a program does to the engine.
  void select(std::int32_t program) {
    if (const Program* p = bank.select(program)) {
      PlaySettings settings = engine->published();
      buildKeyMap(*p, settings.keyMap);
      settings.volume.write(p->volume);
      settings.bendRange.write(p->bendRange);
      engine->publish(settings);
    }
  }

  /// Renders a few frames and names the slot whose level sounds in the left channel; -1 for
  /// silence.
  int slotSounding() {
    float left[8] = {};
    float right[8] = {};
    float* outputs[2] = {left, right};
    engine->processReplacing(outputs, 8);
    const double gain = 127.0 * engine->volume.load() * engine->expression * kGainScale;
    const double level = left[4] / gain;
    if (std::abs(level) < kLevelStep / 2.0) return -1;
    return static_cast<int>(std::lround(level / kLevelStep)) - 1;
  }

  /// The slot `note` plays, heard on its own and then silenced.
  int slotPlayedBy(int note) {
    engine->applyMidiMessage(0x90, note, 127);
    const int slot = slotSounding();
    engine->applyMidiMessage(0xB0, 123, 0);
    return slot;
  }

  ProgramBank bank;
  std::unique_ptr<SoundEngine> engine;

 private:
  test::TempDir dir_;
  std::unique_ptr<SampleLibrary> library_ = std::make_unique<SampleLibrary>();
};

TEST(KeyMapRender, EachKeyPlaysTheSampleItsProgramMapsItTo) {
  Instrument instrument(
      "Program\nP,1,2,Split\nS,0,59,slot1.wav\nS,60,127,SLOT2.WAV\nEnd\n"
      "Program\nP,1,2,Empty\nEnd\n"
      "Program\nP,1,2,Overlap\nS,0,127,slot3.wav\nS,60,72,slot7.wav\nEnd\n"
      "Program\nP,1,2,Edges\nS,-5,3,slot4.wav\nS,120,300,slot5.wav\nS,40,50,missing.wav\n"
      "S,90,80,slot6.wav\nEnd\n");
  struct Case {
    int program;
    int note;
    int slot;
  };
  const Case cases[] = {
      {0, 0, 1},   {0, 59, 1},  {0, 60, 2},  {0, 127, 2},  // split at middle C
      {1, 0, 0},   {1, 60, 0},  {1, 127, 0},               // no zones: slot 0
      {2, 59, 3},  {2, 60, 7},  {2, 72, 7},  {2, 73, 3},   // later zone wins
      {3, 0, 4},   {3, 3, 4},   {3, 4, 0},   {3, 119, 0},  // keys beyond the map clipped
      {3, 120, 5}, {3, 127, 5}, {3, 45, 0},  {3, 85, 0},   // unknown file, reversed zone
  };
  for (const Case& c : cases) {
    instrument.select(c.program);
    EXPECT_EQ(instrument.slotPlayedBy(c.note), c.slot)
        << "program " << c.program << ", note " << c.note;
  }
}

TEST(KeyMapRender, AHeldNoteTakesTheNewProgramsSampleAtOnce) {
  Instrument instrument(
      "Program\nS,0,127,slot1.wav\nEnd\n"
      "Program\nP,0.5,2,Half\nS,0,127,slot8.wav\nEnd\n");
  instrument.engine->applyMidiMessage(0x90, 64, 127);
  EXPECT_EQ(instrument.slotSounding(), 1);
  instrument.select(1);
  EXPECT_EQ(instrument.slotSounding(), 8);
  EXPECT_EQ(instrument.engine->volume.load(), 0.5f);
  instrument.select(200);
  EXPECT_EQ(instrument.slotSounding(), 8) << "a program outside the bank changes nothing";
  instrument.select(0);
  EXPECT_EQ(instrument.slotSounding(), 1);
  EXPECT_EQ(instrument.engine->volume.load(), 1.0f);
}

}  // namespace
}  // namespace quintarello
