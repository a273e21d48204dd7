// The LV2 bundle through a lilv host in this process, against the VST 2.4 module loaded here
// through its entry point: the same events at the same frames give the same output to the
// bit, at any block size; the SampleData path travels through the host's state; a bad path and
// a missing feature are refused with a message, and nothing breaks.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lv2/bundle_fixture.h"
#include "lv2/sampler_plugin.h"
#include "lv2/uris.h"
#include "plugin/module_host.h"
#include "support/fixture_writer.h"
#include "support/midi_event.h"
#include "support/temp_dir.h"
#include "tools/render/lv2/lv2_host.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;
using lv2host::HostFeatures;
using lv2host::Lv2Instance;
using lv2host::Lv2Plugin;
using lv2host::MidiMessage;

const fs::path kBundle = QUINTARELLO_LV2_BUNDLE;
// The built VST 2.4 module's folder, with the same demo SampleData as the bundle.
const fs::path kBuiltModuleDirectory = fs::path(QUINTARELLO_MODULE_PATH).parent_path();

// One MIDI event of a test phrase. The frame counts from the start of the rendered stretch, not of
// a block; the renderers subtract the block's start. Lists must be in ascending frame order,
// because both renderers walk them once with a single index.
struct Timed {
  std::int64_t frame;
  std::uint8_t status, data1, data2;
};

struct Stereo {
  std::vector<float> left, right;
  // Compares the bits, not the values: 0.0f and -0.0f differ, and a NaN equals a NaN with the same
  // bits. The sizes are checked first, so memcmp does not read past the shorter buffer.
  bool operator==(const Stereo& other) const {
    return left.size() == other.left.size() && right.size() == other.right.size() &&
           std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0 &&
           std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
  }
};

// The first frame where the two differ, for the failure message.
std::string firstDifference(const Stereo& a, const Stereo& b) {
  // The index runs over the left channels and is used for the right ones too, so both channels of
  // a Stereo must have the same length, as the two renderers make them.
  for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i) {
    if (std::memcmp(&a.left[i], &b.left[i], 4) != 0 ||
        std::memcmp(&a.right[i], &b.right[i], 4) != 0) {
      std::ostringstream text;
      text << "frame " << i << ": " << a.left[i] << "/" << a.right[i] << " vs " << b.left[i] << "/"
           << b.right[i];
      return text.str();
    }
  }
  // Reached when the frames the two have in common match bit for bit, which leaves the length as
  // the difference.
  return "lengths " + std::to_string(a.left.size()) + " and " + std::to_string(b.left.size());
}

// The largest magnitude in either channel, 0 when both are empty. A NaN sample is passed over,
// because std::max keeps p when the comparison with NaN is false.
float peakOf(const Stereo& s) {
  float p = 0;
  for (float v : s.left) p = std::max(p, std::fabs(v));
  for (float v : s.right) p = std::max(p, std::fabs(v));
  return p;
}

// The smallest host callback: it answers the version question with 2400, which stands for VST 2.4,
// and everything else with 0.
std::intptr_t plainHost(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                        float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The whole phrase through the VST 2.4 module in blocks of `block` frames.
Stereo renderVst(vst::AEffect* effect, const std::vector<Timed>& events, std::int64_t total,
                 std::int32_t block) {
  Stereo out;
  std::size_t next = 0;
  for (std::int64_t start = 0; start < total; start += block) {
    // The last block may be short: 48000 frames in blocks of 13 make 3692 full blocks and one of 4
    // frames.
    const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(block, total - start));
    std::vector<vst::VstMidiEvent> list;
    // An event on the block's end frame waits for the next block, where its offset is 0. With
    // blocks of 64, the event at frame 97 falls in the block from 64 to 127 and is sent with
    // offset 33. Events at or after total are not sent.
    while (next < events.size() && events[next].frame < start + frames) {
      const Timed& e = events[next++];
      list.push_back(
          midiEvent(static_cast<std::int32_t>(e.frame - start), e.status, e.data1, e.data2));
    }
    Block b = renderBlock(effect, list, frames);
    out.left.insert(out.left.end(), b.left.begin(), b.left.end());
    out.right.insert(out.right.end(), b.right.begin(), b.right.end());
  }
  return out;
}

// Message length in bytes, the channel masked off: program change (0xC0) and channel pressure
// (0xD0) carry one data byte, the other channel messages two. System messages from 0xF0 up would
// also get 3, so this holds for channel messages alone.
std::uint8_t sizeOf(std::uint8_t status) {
  const std::uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

// The LV2 counterpart of renderVst. It cuts the phrase into blocks by the same rule, so a given
// event reaches both plug-ins in the same block at the same offset, and a difference in the output
// comes from the plug-ins.
Stereo renderLv2(Lv2Instance& instance, const std::vector<Timed>& events, std::int64_t total,
                 std::int32_t block) {
  Stereo out;
  // Filled with 7 rather than 0, so that a frame the plug-in fails to write shows up as a
  // difference and cannot pass for silence. The vectors get their full size here because the
  // blocks are written straight into them.
  out.left.assign(static_cast<std::size_t>(total), 7.0f);
  out.right.assign(static_cast<std::size_t>(total), 7.0f);
  std::size_t next = 0;
  for (std::int64_t start = 0; start < total; start += block) {
    const auto frames = static_cast<std::int32_t>(std::min<std::int64_t>(block, total - start));
    std::vector<MidiMessage> list;
    while (next < events.size() && events[next].frame < start + frames) {
      const Timed& e = events[next++];
      list.push_back({static_cast<std::int32_t>(e.frame - start),
                      sizeOf(e.status),
                      {e.status, e.data1, e.data2}});
    }
    float* outputs[2] = {out.left.data() + start, out.right.data() + start};
    instance.process(list.data(), list.size(), outputs, frames);
  }
  return out;
}

// Notes on both programs' keys, overlapping and past 16 voices, bends, volume and expression
// controllers and a pitch-bend range through RPN 0, each on a frame of its own.
std::vector<Timed> phrase() {
  std::vector<Timed> e;
  for (int i = 0; i < 20; ++i) {
    // The keys run from 36 to 95 and the twenty are all different, since 7 and 60 share no factor;
    // a release therefore matches one note. Notes start 1601 frames apart and last 7000, so up to
    // five are held at once. Velocities rise from 40 to 116.
    const std::int64_t at = 97 + i * 1601;
    e.push_back({at, 0x90, static_cast<std::uint8_t>(36 + (i * 7) % 60),
                 static_cast<std::uint8_t>(40 + i * 4)});
    e.push_back({at + 7000, 0x80, static_cast<std::uint8_t>(36 + (i * 7) % 60), 64});
  }
  // The low seven bits come first: 0x50 * 128 + 0x00 is 10240, which is 2048 above the centre of
  // 8192, a quarter of the way up.
  e.push_back({5003, 0xE0, 0x00, 0x50});
  e.push_back({9001, 0xB0, 7, 90});
  e.push_back({12345, 0xB0, 11, 70});
  // In MIDI, controllers 101 and 100 at 0 select the pitch-bend range, and controller 6 then sets
  // it, here to 7 semitones. The selection has to come before the value, and both before the full
  // upward bend at 17777 that uses the range.
  e.push_back({15000, 0xB0, 101, 0});
  e.push_back({15000, 0xB0, 100, 0});
  e.push_back({15001, 0xB0, 6, 7});
  e.push_back({17777, 0xE0, 0x7F, 0x7F});
  e.push_back({20000, 0xB0, 123, 0});
  // The loop above adds a release before the next note's start (7097 before 1698), so the list
  // needs sorting for the renderers. The sort is stable to keep the two controllers at frame 15000
  // in the order they were added.
  std::stable_sort(e.begin(), e.end(),
                   [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
  return e;
}

// The last event is the release at 37516, so more than 10000 frames remain for the notes to die
// away.
constexpr std::int64_t kPhraseFrames = 48000;

// The bundle is loaded once for the suite. The tests build their own instances from it as locals,
// so no playing state passes from one test to the next, and the instances are gone before plugin_
// is deleted.
class Lv2Bundle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plugin_ = new Lv2Plugin(kBundle.string()); }
  static void TearDownTestSuite() {
    delete plugin_;
    plugin_ = nullptr;
  }
  static Lv2Plugin* plugin_;
};
Lv2Plugin* Lv2Bundle::plugin_ = nullptr;

// The VST 2.4 module beside a SampleData folder: the built one beside the demo set, or a copy.
class VstModule {
 public:
  // The module is used where it was built when the directory is its own; otherwise it is copied
  // into the directory, to sit beside the SampleData there. The paths are compared as text, so
  // another spelling of the build directory leads to a copy.
  explicit VstModule(const fs::path& directory = fs::path(QUINTARELLO_MODULE_PATH).parent_path())
      : module_(directory / "Brevandor.so" == fs::path(QUINTARELLO_MODULE_PATH)
                    ? fs::path(QUINTARELLO_MODULE_PATH).string()
                    : copyModule(QUINTARELLO_MODULE_PATH, directory, "Brevandor.so").string()) {
    effect_ = module_.entryPoint()(&plainHost);
  }
  ~VstModule() {
    // This body runs before module_ is destroyed, so the effect is closed while its module is
    // still held. A failed entry point leaves effect_ null, and there is nothing to close.
    if (effect_ != nullptr) dispatch(effect_, vst::effClose);
  }
  vst::AEffect* effect() const { return effect_; }

 private:
  PluginModule module_;
  vst::AEffect* effect_ = nullptr;
};

TEST_F(Lv2Bundle, IsAnInstrumentWithMidiInTwoOutputsAndTheModulesParameters) {
  const LilvPlugin* p = plugin_->plugin();
  EXPECT_EQ(plugin_->uri(), QUINTARELLO_LV2_URI);
  LilvWorld* world = plugin_->world();
  // Said by its own type, which is what a host without LV2's class tree reads (the
  // renderer's host loads the bundle alone).
  LilvNode* instrument = lilv_new_uri(world, LV2_CORE__InstrumentPlugin);
  LilvNode* type = lilv_new_uri(world, LILV_NS_RDF "type");
  EXPECT_TRUE(lilv_world_ask(world, lilv_plugin_get_uri(p), type, instrument));
  lilv_node_free(type);
  lilv_node_free(instrument);

  Lv2Instance instance(*plugin_, 44100, 512, quietHost());
  EXPECT_EQ(instance.outputCount(), 2);
  VstModule vst;
  ASSERT_NE(vst.effect(), nullptr);
  EXPECT_EQ(instance.programCount(), vst.effect()->numPrograms);

  // The defaults are the module's parameter values once it has started with the demo set.
  const std::uint32_t ports = lilv_plugin_get_num_ports(p);
  std::vector<float> minimum(ports), maximum(ports), defaults(ports);
  lilv_plugin_get_port_ranges_float(p, minimum.data(), maximum.data(), defaults.data());
  auto port = [&](const char* symbol) {
    LilvNode* node = lilv_new_string(world, symbol);
    const LilvPort* found = lilv_plugin_get_port_by_symbol(p, node);
    lilv_node_free(node);
    EXPECT_NE(found, nullptr) << symbol;
    return found != nullptr ? lilv_port_get_index(p, found) : 0u;
  };
  const std::uint32_t volume = port("volume"), bend = port("bend_range"), program = port("program");
  EXPECT_EQ(defaults[volume], vst.effect()->getParameter(vst.effect(), 0));
  EXPECT_EQ(minimum[volume], 0.0f);
  EXPECT_EQ(maximum[volume], 1.0f);
  // The module's bend range host value 0..1 is 0..12 semitones; the port counts semitones.
  EXPECT_EQ(defaults[bend], std::round(vst.effect()->getParameter(vst.effect(), 1) * 12.0f));
  EXPECT_EQ(minimum[bend], 0.0f);
  EXPECT_EQ(maximum[bend], 12.0f);
  EXPECT_EQ(defaults[program], 0.0f);
  EXPECT_EQ(maximum[program], 128.0f);
}

TEST_F(Lv2Bundle, PlaysWhatTheVstModulePlaysToTheBitAtEveryBlockSize) {
  const std::vector<Timed> events = phrase();
  struct Setup {
    const char* name;
    int program;          // -1: left alone
    float volume;         // NaN: left alone
    float bendSemitones;  // NaN: left alone
  };
  // NaN marks a value to leave alone, since 0 is a real setting for both controls. It has to be
  // tested with isnan, because NaN compares unequal even to itself.
  const float none = std::nanf("");
  const Setup setups[] = {
      {"as started", -1, none, none},
      {"program 1", 1, none, none},
      {"volume and bend range set", -1, 0.3f, 6.0f},
      {"program 1, then volume", 1, 0.8f, none},
  };
  for (const Setup& setup : setups) {
    // The four setups and six block sizes give 24 runs, with a new module and a new instance in
    // each, so no voices or controller values carry over.
    for (std::int32_t block : {1, 13, 64, 512, 1000, 4096}) {
      SCOPED_TRACE(std::string(setup.name) + ", blocks of " + std::to_string(block));
      VstModule vst;
      vst::AEffect* effect = vst.effect();
      ASSERT_NE(effect, nullptr);
      dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
      dispatch(effect, vst::effSetBlockSize, 0, block);
      // The settings are made before processing is switched on, the program ahead of the volume
      // and bend range. The LV2 side below keeps that order, so whatever choosing a program does
      // to those values happens before they are set.
      if (setup.program >= 0) dispatch(effect, vst::effSetProgram, 0, setup.program);
      if (!std::isnan(setup.volume)) effect->setParameter(effect, 0, setup.volume);
      if (!std::isnan(setup.bendSemitones))
        effect->setParameter(effect, 1, setup.bendSemitones / 12.0f);
      dispatch(effect, vst::effMainsChanged, 0, 1);
      const Stereo expected = renderVst(effect, events, kPhraseFrames, block);

      Lv2Instance lv2(*plugin_, 44100, block, quietHost());
      if (setup.program >= 0) lv2.setProgram(setup.program);
      if (!std::isnan(setup.volume)) lv2.setControl("volume", setup.volume);
      // The port takes semitones where the module takes a fraction of 12: 6 here is 0.5 there.
      if (!std::isnan(setup.bendSemitones)) lv2.setControl("bend_range", setup.bendSemitones);
      lv2.start();
      const Stereo played = renderLv2(lv2, events, kPhraseFrames, block);
      // Two silent outputs would also be equal, so the reference must be audible before the
      // comparison means anything.
      ASSERT_GT(peakOf(expected), 0.01f);
      EXPECT_TRUE(played == expected) << firstDifference(played, expected);
      // The streamed front() is evaluated only when the check fails, that is, when there is a
      // message to show.
      EXPECT_TRUE(lv2.logMessages().empty()) << lv2.logMessages().front();
    }
  }
}

TEST_F(Lv2Bundle, AProgramChosenWhilePlayingActsAtTheNextBlockAsTheModulesDoes) {
  const std::vector<Timed> events = phrase();
  constexpr std::int32_t kBlock = 256;
  // Frame 10240, a block boundary on both sides. The note begun at 9703 is released at 16703, so
  // it is still held when the program changes.
  constexpr std::int64_t kSwitchAt = 40 * kBlock;
  VstModule vst;
  vst::AEffect* effect = vst.effect();
  // No sample rate is set here, so the comparison rests on the module starting at the 44100 the
  // LV2 instance is given.
  dispatch(effect, vst::effMainsChanged, 0, 1);
  std::vector<Timed> first, second;
  for (const Timed& e : events) (e.frame < kSwitchAt ? first : second).push_back(e);
  // The second half is rendered by a call of its own, which counts from 0 again: the controller at
  // 12345 becomes frame 2105. Splitting a sorted list in order leaves both halves sorted.
  for (Timed& e : second) e.frame -= kSwitchAt;
  Stereo expected = renderVst(effect, first, kSwitchAt, kBlock);
  dispatch(effect, vst::effSetProgram, 0, 1);
  const Stereo rest = renderVst(effect, second, kPhraseFrames - kSwitchAt, kBlock);
  expected.left.insert(expected.left.end(), rest.left.begin(), rest.left.end());
  expected.right.insert(expected.right.end(), rest.right.begin(), rest.right.end());

  Lv2Instance lv2(*plugin_, 44100, kBlock, quietHost());
  lv2.start();
  Stereo played = renderLv2(lv2, first, kSwitchAt, kBlock);
  lv2.setProgram(1);
  const Stereo more = renderLv2(lv2, second, kPhraseFrames - kSwitchAt, kBlock);
  // The halves are joined so that the comparison covers the frames before the change as well as
  // those after it.
  played.left.insert(played.left.end(), more.left.begin(), more.left.end());
  played.right.insert(played.right.end(), more.right.begin(), more.right.end());
  EXPECT_TRUE(played == expected) << firstDifference(played, expected);
}

TEST_F(Lv2Bundle, ABlockBusierThanTheEnginesQueuePlaysTheSame) {
  // More events in one block than the engine's queue holds: 1500 controller changes and notes,
  // which the engine reads on from the atom sequence as it renders.
  std::vector<Timed> events;
  // With a note at every hundredth step this makes 1515 events on frames 0 to 2998, all inside the
  // one block of 4096. They are created in frame order and need no sorting. Where a note shares
  // its frame with a controller, the controller comes first.
  for (int i = 0; i < 1500; ++i) {
    events.push_back({i * 2, 0xB0, 11, static_cast<std::uint8_t>(i % 128)});
    if (i % 100 == 0) events.push_back({i * 2, 0x90, static_cast<std::uint8_t>(40 + i / 100), 100});
  }
  VstModule vst;
  dispatch(vst.effect(), vst::effMainsChanged, 0, 1);
  const Stereo expected = renderVst(vst.effect(), events, 4096, 4096);
  Lv2Instance lv2(*plugin_, 44100, 4096, quietHost());
  lv2.start();
  const Stereo played = renderLv2(lv2, events, 4096, 4096);
  EXPECT_TRUE(played == expected) << firstDifference(played, expected);
}

// The reference for a sample set: a new module playing the phrase in blocks of 512. The directory
// is the one that holds SampleData, not SampleData itself, which is why callers pass
// parent_path(). A program of -1 keeps the one the module starts with.
Stereo vstWithSet(const fs::path& directory, int program, const std::vector<Timed>& events) {
  VstModule vst(directory);
  if (program >= 0) dispatch(vst.effect(), vst::effSetProgram, 0, program);
  dispatch(vst.effect(), vst::effMainsChanged, 0, 1);
  return renderVst(vst.effect(), events, kPhraseFrames, 512);
}

TEST_F(Lv2Bundle, ANewSampleSetComesThroughTheWorkerAndTheStateKeepsItsPathAndProgram) {
  TempDir temp;
  const fs::path other = makeOtherSet(temp.path() / "other");
  const std::vector<Timed> events = phrase();
  const Stereo otherSet = vstWithSet(other.parent_path(), -1, events);
  const Stereo otherSetProgram1 = vstWithSet(other.parent_path(), 1, events);
  // If the two sets sounded alike, the checks below could not tell whether the new one had been
  // loaded.
  ASSERT_FALSE(otherSet == vstWithSet(kBuiltModuleDirectory, -1, events));

  std::string stateFile;
  {
    Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
    lv2.start();
    lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    lv2.process(nullptr, 0, outputs, 512);  // read by the worker after it, swapped in
    const Stereo played = renderLv2(lv2, events, kPhraseFrames, 512);
    EXPECT_TRUE(played == otherSet) << firstDifference(played, otherSet);
    // No block runs between this and saveState, so the state has to hold the program as set, not
    // one that a block has already taken up.
    lv2.setProgram(1);
    fs::create_directories(temp.path() / "session");
    stateFile = lv2.saveState((temp.path() / "session").string());
    EXPECT_TRUE(lv2.logMessages().empty()) << lv2.logMessages().front();
  }
  std::ifstream saved(stateFile);
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("sampleData"), std::string::npos) << text.str();

  // The state is restored before start, and the set it names must be loaded with or without a
  // worker. Both rounds expect program 1 of the other set, so losing either the path or the
  // program would show.
  for (bool worker : {true, false}) {
    SCOPED_TRACE(worker ? "with a worker" : "without a worker");
    HostFeatures features = quietHost();
    features.worker = worker;
    Lv2Instance restored(*plugin_, 44100, 512, features);
    restored.restoreState(stateFile);
    restored.start();
    const Stereo played = renderLv2(restored, events, kPhraseFrames, 512);
    EXPECT_TRUE(played == otherSetProgram1) << firstDifference(played, otherSetProgram1);
  }
}

// A swap lets the notes sounding on the old set fade out over a few milliseconds rather than
// cutting them off (a click); the new set starts silent.
TEST_F(Lv2Bundle, NotesSoundingWhenTheSetIsSwappedFadeOut) {
  TempDir temp;
  const fs::path other = makeOtherSet(temp.path() / "other");
  Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
  lv2.start();
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};
  const MidiMessage note{0, 3, {0x90, 60, 110}};
  lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
  lv2.process(&note, 1, outputs, 512);  // the note, then the worker reads and swaps
  auto rms = [](const std::vector<float>& v, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(count));
  };
  const double before = rms(left, 512 - 32, 32);
  ASSERT_GT(before, 1e-3);
  lv2.process(nullptr, 0, outputs, 512);
  EXPECT_GT(rms(left, 0, 32), 0.5 * before) << "cut off at the swap";
  for (std::size_t i = lv2::kSwapFadeFrames; i < 512; ++i) {
    ASSERT_EQ(left[i], 0.0f) << i;
    ASSERT_EQ(right[i], 0.0f) << i;
  }
  EXPECT_TRUE(lv2.logMessages().empty()) << lv2.logMessages().front();
}

// The paths the plug-in announced on its notify port in the last block, one per patch:Set of
// the SampleData.
std::vector<std::string> announcedPaths(Lv2Instance& lv2) {
  lv2host::UridMap& u = lv2.urids();
  std::vector<std::string> paths;
  EXPECT_EQ(lv2.atomOutputCount(), 1u);
  if (lv2.atomOutputCount() != 1) return paths;
  const LV2_Atom* out = lv2.atomOutput(0);
  EXPECT_EQ(out->type, u.map(LV2_ATOM__Sequence));
  if (out->type != u.map(LV2_ATOM__Sequence)) return paths;
  LV2_ATOM_SEQUENCE_FOREACH(reinterpret_cast<const LV2_Atom_Sequence*>(out), event) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (object->body.otype != u.map(LV2_PATCH__Set)) continue;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, u.map(LV2_PATCH__property), &property, u.map(LV2_PATCH__value),
                        &value, 0);
    if (property == nullptr || value == nullptr || value->type != u.map(LV2_ATOM__Path)) continue;
    if (reinterpret_cast<const LV2_Atom_URID*>(property)->body !=
        u.map(QUINTARELLO_LV2_SAMPLE_DATA))
      continue;
    paths.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
  }
  return paths;
}

// The notify port says which SampleData plays: at the start, after each swap, and whenever a
// patch:Get asks, for the property or for all; nothing otherwise.
TEST_F(Lv2Bundle, TheNotifyPortAnswersPatchGetWithThePathPlaying) {
  TempDir temp;
  const fs::path other = makeOtherSet(temp.path() / "other");
  Lv2Instance lv2(*plugin_, 44100, 64, quietHost());
  lv2.start();
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  lv2host::UridMap& u = lv2.urids();
  const LV2_URID object = u.map(LV2_ATOM__Object);
  auto askFor = [&](LV2_URID property) {
    struct {
      LV2_Atom_Object_Body head;
      LV2_Atom_Property_Body key;
      LV2_URID value;
      std::uint32_t pad;
    } get{{0, u.map(LV2_PATCH__Get)},
          {u.map(LV2_PATCH__property), 0, {sizeof(LV2_URID), u.map(LV2_ATOM__URID)}},
          property,
          0};
    if (property == 0) {
      lv2.queueAtom(object, &get.head, sizeof get.head);
    } else {
      lv2.queueAtom(object, &get, sizeof get - sizeof get.pad);
    }
  };
  const std::string bundleSet = (kBundle / "SampleData").string();
  lv2.process(nullptr, 0, outputs, 64);
  EXPECT_EQ(announcedPaths(lv2), std::vector<std::string>{bundleSet});
  lv2.process(nullptr, 0, outputs, 64);
  EXPECT_TRUE(announcedPaths(lv2).empty());
  askFor(u.map(QUINTARELLO_LV2_SAMPLE_DATA));
  lv2.process(nullptr, 0, outputs, 64);
  EXPECT_EQ(announcedPaths(lv2), std::vector<std::string>{bundleSet});
  askFor(u.map(QUINTARELLO_LV2_PROGRAM));  // not a property the port answers
  lv2.process(nullptr, 0, outputs, 64);
  EXPECT_TRUE(announcedPaths(lv2).empty());

  lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
  lv2.process(nullptr, 0, outputs, 64);  // read after the block, swapped in
  lv2.process(nullptr, 0, outputs, 64);
  EXPECT_EQ(announcedPaths(lv2), std::vector<std::string>{other.string()});
  askFor(0);
  lv2.process(nullptr, 0, outputs, 64);
  EXPECT_EQ(announcedPaths(lv2), std::vector<std::string>{other.string()});
  EXPECT_TRUE(lv2.logMessages().empty()) << lv2.logMessages().front();
}

// A set the worker read but could not hand back (the host's queue full) never plays, so the
// state keeps naming the set that does.
TEST_F(Lv2Bundle, ASetReadButNeverSwappedInIsNotSaved) {
  TempDir temp;
  const fs::path first = makeOtherSet(temp.path() / "first");
  const fs::path second = makeOtherSet(temp.path() / "second");
  bool answers = true;
  HostFeatures features = quietHost();
  features.acceptResponse = [&] { return answers; };
  Lv2Instance lv2(*plugin_, 44100, 512, features);
  lv2.start();
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, first.string());
  lv2.process(nullptr, 0, outputs, 64);
  answers = false;
  lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, second.string());
  lv2.process(nullptr, 0, outputs, 64);
  fs::create_directories(temp.path() / "session");
  lv2.saveState((temp.path() / "session").string());
  // lilv keeps the path as a link in the session's folder.
  EXPECT_EQ(fs::canonical(temp.path() / "session" / "SampleData"), fs::canonical(first));
  const auto log = lv2.logMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("could not take the set"), std::string::npos) << log[0];
}

TEST_F(Lv2Bundle, SetsABusyWorkerCouldNotTakeAreFreedByItsNextFreeJob) {
  // A host whose worker queue has room for one job a block: the path's read is taken, the free
  // job of the set it replaces is refused, twice in a row. Both sets wait, and go with the
  // first free job the host takes. (Under the leak checker, a set lost on the way fails.)
  TempDir temp;
  const fs::path first = makeOtherSet(temp.path() / "first");
  const fs::path second = makeOtherSet(temp.path() / "second");
  const std::vector<Timed> events = phrase();
  const Stereo firstSet = vstWithSet(first.parent_path(), -1, events);
  std::size_t room = 1;
  // Both counters are captured by reference and are declared before the instance, so they outlive
  // it. The count grows on refusals too. With room at 1, the read sees 0 < 1 and is taken, and the
  // free job sees 1 < 1 and is refused.
  std::size_t taken = 0;
  HostFeatures features = quietHost();
  features.acceptJob = [&] { return taken++ < room; };
  Lv2Instance lv2(*plugin_, 44100, 512, features);
  lv2.start();
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  // The worker reads the path after the block, and the set is swapped in on its answer.
  const auto sendPath = [&](const fs::path& set) {
    // The count starts again for each path sent, which makes the room a limit per block.
    taken = 0;
    lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, set.string());
    lv2.process(nullptr, 0, outputs, 64);
  };
  sendPath(first);   // the bundle's own set waits
  sendPath(second);  // the first set waits too
  room = 2;
  // With room for two, the read sees 0 < 2 and the free job 1 < 2, so both are taken. The set sent
  // last is the first one again, and the phrase is therefore compared with firstSet.
  sendPath(first);  // the second set's free job takes the waiting ones with it
  const Stereo played = renderLv2(lv2, events, kPhraseFrames, 512);
  EXPECT_TRUE(played == firstSet) << firstDifference(played, firstSet);
  EXPECT_TRUE(lv2.logMessages().empty()) << lv2.logMessages().front();
}

TEST_F(Lv2Bundle, ASetThatCannotBeReadLeavesTheOldOnePlayingAndSaysWhy) {
  TempDir temp;
  fs::create_directories(temp.path() / "no_programs" / "SampleData");
  // The list names x.wav, which does not exist, yet the message expected below is about
  // programs.txt: the missing program file has to be noticed before the missing sample.
  std::ofstream(temp.path() / "no_programs" / "SampleData" / "samples.txt") << "x.wav,x,60\n";
  fs::create_directories(temp.path() / "empty");
  const std::vector<Timed> events = phrase();
  const Stereo demo = vstWithSet(kBuiltModuleDirectory, -1, events);
  struct Case {
    const char* name;
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"missing folder", temp.file("nowhere"), "no such directory"},
      {"a file, not a folder", (kBundle / "manifest.ttl").string(), "not a directory"},
      {"no sample list", temp.file("empty"), "samples.txt: cannot be read"},
      {"no program file", temp.file("no_programs/SampleData"), "programs.txt: cannot be read"},
      {"empty path", "", "empty SampleData path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
    lv2.start();
    lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, c.path);
    // No block is run ahead of the phrase, so the path arrives in the same block as the first
    // note, at frame 97. The failed load must not disturb even that block.
    const Stereo played = renderLv2(lv2, events, kPhraseFrames, 512);
    EXPECT_TRUE(played == demo) << firstDifference(played, demo);
    const auto log = lv2.logMessages();
    // Exactly one message: the failure is reported and not repeated in later blocks. Being an
    // ASSERT, it also keeps log[0] from being read when the log is empty.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(c.says), std::string::npos) << log[0];
  }

  // A saved session whose set has gone since.
  const fs::path other = makeOtherSet(temp.path() / "gone");
  std::string stateFile;
  {
    Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
    lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    // The block delivers the path, so that the state saved next names the other set while its
    // folder still exists.
    lv2.process(nullptr, 0, outputs, 64);
    fs::create_directories(temp.path() / "session");
    stateFile = lv2.saveState((temp.path() / "session").string());
  }
  fs::remove_all(other);
  // The state now names a folder that is gone. Restoring it must keep the bundle's own set and log
  // one message.
  Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
  lv2.restoreState(stateFile);
  lv2.start();
  const Stereo played = renderLv2(lv2, events, kPhraseFrames, 512);
  EXPECT_TRUE(played == demo) << firstDifference(played, demo);
  const auto log = lv2.logMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("the sample set playing stays"), std::string::npos) << log[0];
}

// A session whose set holds a sparse WAV file that claims 4 GB of zeros (a few bytes on
// disk) beside a real sample: the path message and the state restore both read the set, skip
// the empty file, and the real sample plays.
TEST_F(Lv2Bundle, ASetWithAWaveOfGigabytesOfZerosIsReadAndItsOtherSamplePlays) {
  TempDir temp;
  const fs::path set = temp.path() / "set" / "SampleData";
  fs::create_directories(set);
  {
    std::ofstream huge(set / "huge.wav", std::ios::binary);
    huge.write("RIFF\xF0\xFF\xFF\xFFWAVE", 12);
  }
  fs::resize_file(set / "huge.wav", std::uintmax_t{4} << 30);
  writeFile((set / "tone.wav").string(), pcm16Wave(std::vector<std::int16_t>(4410, 9000)));
  std::ofstream(set / "samples.txt") << "huge.wav,Huge,60\ntone.wav,Tone,60\n";
  std::ofstream(set / "programs.txt")
      << "Program\nP,1,2,Both\nS,0,59,huge.wav\nS,60,127,tone.wav\nEnd\n";
  const std::vector<Timed> events = {{0, 0x90, 60, 100}};

  std::string stateFile;
  {
    Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
    lv2.start();
    lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, set.string());
    std::vector<float> left(64), right(64);
    float* outputs[2] = {left.data(), right.data()};
    lv2.process(nullptr, 0, outputs, 64);
    EXPECT_GT(peakOf(renderLv2(lv2, events, 2048, 512)), 0.1f);
    fs::create_directories(temp.path() / "session");
    stateFile = lv2.saveState((temp.path() / "session").string());
  }
  Lv2Instance lv2(*plugin_, 44100, 512, quietHost());
  lv2.restoreState(stateFile);
  lv2.start();
  EXPECT_EQ(peakOf(renderLv2(lv2, {{0, 0x90, 40, 100}}, 2048, 512)), 0.0f);  // the empty file
  EXPECT_GT(peakOf(renderLv2(lv2, events, 2048, 512)), 0.1f);
}

TEST(Lv2BareBundle, WithoutItsSampleDataTheInstrumentIsThereSilentAndSaysWhy) {
  TempDir temp;
  const fs::path bare = temp.path() / "Bare.lv2";
  fs::create_directories(bare);
  // These three files are copied and SampleData is left out. The test loads this bundle itself
  // instead of using the shared plugin_, which has its samples.
  for (const char* file : {"manifest.ttl", "quintarello.ttl", "Quintarello.so"}) {
    fs::copy_file(kBundle / file, bare / file);
  }
  Lv2Plugin plugin(bare.string());
  Lv2Instance lv2(plugin, 44100, 512, quietHost());
  lv2.start();
  const Stereo played = renderLv2(lv2, phrase(), kPhraseFrames, 512);
  // As renderLv2 fills its buffers with 7, a peak of 0 also shows that every frame was written,
  // not just left alone.
  EXPECT_EQ(peakOf(played), 0.0f);
  const auto log = lv2.logMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no such directory; the instrument plays silence"), std::string::npos)
      << log[0];
}

TEST_F(Lv2Bundle, WithoutAUridMapInstantiationFailsWithAMessage) {
  HostFeatures features = quietHost();
  features.uridMap = false;
  features.checkRequired = false;  // let the plug-in itself refuse
  // The refusal is looked for on stderr, because a constructor that throws leaves no instance
  // whose log could be read.
  StderrCapture capture;
  EXPECT_THROW(Lv2Instance(*plugin_, 44100, 512, features), std::runtime_error);
  const std::string said = capture.finish();
  EXPECT_NE(said.find("no URID map"), std::string::npos) << said;

  // A host that checks the description refuses it before instantiating.
  features.checkRequired = true;
  // Caught by hand instead of with EXPECT_THROW, because the text is checked too: it must name the
  // URI of the feature that is lacking.
  try {
    Lv2Instance refused(*plugin_, 44100, 512, features);
    ADD_FAILURE() << "instantiated without a URID map";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(LV2_URID__map), std::string::npos) << error.what();
  }
}

TEST_F(Lv2Bundle, WithoutAWorkerAPathMessageIsIgnoredAndPlayingGoesOn) {
  TempDir temp;
  const fs::path other = makeOtherSet(temp.path() / "other");
  const std::vector<Timed> events = phrase();
  HostFeatures features = quietHost();
  // A path sent to a running instance needs the worker, unlike a restored state, which an earlier
  // test loads without one. The demo set is therefore expected to go on playing.
  features.worker = false;
  Lv2Instance lv2(*plugin_, 44100, 512, features);
  lv2.start();
  lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, other.string());
  const Stereo played = renderLv2(lv2, events, kPhraseFrames, 512);
  const Stereo demo = vstWithSet(kBuiltModuleDirectory, -1, events);
  EXPECT_TRUE(played == demo) << firstDifference(played, demo);
}

// An extended set that states its rate plays at its pitch at the host's rate, in both formats
// alike: a ramp of one step a frame, at its root key, climbs 44100/48000 a frame at 48000 Hz.
TEST_F(Lv2Bundle, AnExtendedSetPlaysAtItsPitchAtTheHostsRateInBothFormats) {
  TempDir temp;
  const fs::path data = temp.path() / "SampleData";
  std::vector<std::int16_t> ramp;
  for (int i = 0; i < 4000; ++i) ramp.push_back(static_cast<std::int16_t>(i));
  writeFile((data / "ramp.wav").string(), pcm16Wave(ramp));
  writeText((data / "extensions.txt").string(), "extensions,1\nrate,44100\n");
  writeText((data / "samples.txt").string(), "ramp.wav,Ramp,69\n");
  writeText((data / "programs.txt").string(), "Program\nS,0,127,ramp.wav\nEnd\n");
  const std::vector<Timed> events = {{0, 0xB0, 11, 127}, {10, 0x90, 69, 127}};
  constexpr std::int64_t kFrames = 2048;

  VstModule vst(temp.path());
  vst.effect()->dispatcher(vst.effect(), vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  dispatch(vst.effect(), vst::effMainsChanged, 0, 1);
  const Stereo fromVst = renderVst(vst.effect(), events, kFrames, 512);

  Lv2Instance lv2(*plugin_, 48000, 512, quietHost());
  lv2.start();
  lv2.queuePatchSetPath(QUINTARELLO_LV2_SAMPLE_DATA, data.string());
  std::vector<float> left(512), right(512);
  float* outputs[2] = {left.data(), right.data()};
  lv2.process(nullptr, 0, outputs, 512);
  const Stereo fromLv2 = renderLv2(lv2, events, kFrames, 512);
  EXPECT_TRUE(fromLv2 == fromVst) << firstDifference(fromLv2, fromVst);

  // A mono sample in the centre: -3 dB on each side.
  const double gain = 127.0 / (127.0 * 32768.0) * std::sqrt(0.5);
  const double step = (fromVst.left[1010] - fromVst.left[1009]) / gain;
  EXPECT_NEAR(step, 44100.0 / 48000.0, 1e-4);
  EXPECT_NEAR(fromVst.left[1010] / gain, 1000 * 44100.0 / 48000.0, 0.01);
}

}  // namespace
}  // namespace quintarello::test
