// The module as a host loads it: entry point, the record it returns, life cycle, several
// instruments and several copies, and where each copy looks for its SampleData.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/module_host.h"
#include "plugin/sample_data.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

using namespace vst;

// The list of host calls and the version answer are global to the test program, so each case
// starts by resetting both; otherwise the case that answers zero would stop later ones from
// creating anything. The folder is new for each case.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostCalls().clear();
    hostVersionAnswer = 2400;
  }
  TempDir temp;
};

// The buffer starts as zeros, so an index the instrument refuses gives an empty name. Its 32 bytes
// hold the 25 that a name fills.
std::string programName(AEffect* effect, std::int32_t index) {
  char name[32] = {};
  dispatch(effect, effGetProgramNameIndexed, index, 0, name);
  return name;
}

TEST_F(ModuleTest, RecordMatchesTheInstrumentTable) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* e = module.create();
  ASSERT_NE(e, nullptr);

  EXPECT_EQ(e->magic, kEffectMagic);
  // Programs are numbered 0 to 128.
  EXPECT_EQ(e->numPrograms, 129);
  EXPECT_EQ(e->numParams, 2);
  EXPECT_EQ(e->numInputs, 0);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags, effFlagsCanReplacing | effFlagsIsSynth);
  EXPECT_EQ(e->ioRatio, 1.0f);
  EXPECT_NE(e->object, nullptr);
  // Four characters packed into one integer, the first in the highest byte, which gives
  // 0x515A3032.
  EXPECT_EQ(e->uniqueID, ('Q' << 24) | ('Z' << 16) | ('0' << 8) | '2');
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->resvd1, 0);
  EXPECT_EQ(e->resvd2, 0);
  EXPECT_EQ(e->initialDelay, 0);
  EXPECT_EQ(e->realQualities, 0);
  EXPECT_EQ(e->offQualities, 0);
  EXPECT_EQ(e->user, nullptr);
  for (char c : e->future) EXPECT_EQ(c, 0);
  // The entries have different function types; casting them to void* lets one list hold them all.
  for (auto* function :
       {reinterpret_cast<void*>(e->dispatcher), reinterpret_cast<void*>(e->process),
        reinterpret_cast<void*>(e->setParameter), reinterpret_cast<void*>(e->getParameter),
        reinterpret_cast<void*>(e->processReplacing),
        reinterpret_cast<void*>(e->processDoubleReplacing)}) {
    EXPECT_NE(function, nullptr);
  }

  // Creation asks the host for its version, with no record yet, and nothing else.
  ASSERT_EQ(hostCalls().size(), 1u);
  const HostCall& version = hostCalls()[0];
  EXPECT_EQ(version.effect, nullptr);
  EXPECT_EQ(version.opcode, audioMasterVersion);
  EXPECT_EQ(version.index, 0);
  EXPECT_EQ(version.value, 0);
  EXPECT_EQ(version.ptr, nullptr);
  EXPECT_EQ(version.opt, 0.0f);

  EXPECT_EQ(dispatch(e, effClose), 1);
  // Still the single call made at creation: closing asks nothing of the host. The record must not
  // be used after effClose.
  EXPECT_EQ(hostCalls().size(), 1u);
}

TEST_F(ModuleTest, AVersionAnswerOfZeroCreatesNothingAndCallsNoFurther) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  hostVersionAnswer = 0;
  // Started after the module is loaded, so what it holds can only come from the attempt to create:
  // the refusal must be silent.
  StderrCapture capture;
  EXPECT_EQ(module.create(), nullptr);
  EXPECT_EQ(capture.finish(), "");
  ASSERT_EQ(hostCalls().size(), 1u);
  EXPECT_EQ(hostCalls()[0].opcode, audioMasterVersion);
}

// No sample data is written, since creation must stop before it could matter.
TEST_F(ModuleTest, WithoutAHostCallbackNothingIsCreated) {
  LoadedModule module(temp.path());
  EXPECT_EQ(module.create(nullptr), nullptr);
}

TEST_F(ModuleTest, MainIsTheEntryPointUnderItsOldName) {
  LoadedModule module(temp.path());
  ASSERT_NE(module.symbol("VSTPluginMain"), nullptr);
  // Equal addresses show that both names stand for one function, not that one calls the other.
  EXPECT_EQ(module.symbol("main"), module.symbol("VSTPluginMain"));
  EXPECT_EQ(module.symbol("createEffectInstance"), nullptr);
}

TEST_F(ModuleTest, AHostThatUnloadsTheModuleReallyUnloadsIt) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* e = module.create();
  ASSERT_NE(e, nullptr);
  // A note is played first so that the module has done real work before the unloading is tried.
  renderBlock(e, {midiEvent(0, 0x90, 60, 100)}, 64);
  EXPECT_EQ(dispatch(e, effClose), 1);
  // Shows that isLoaded does find the module while it is loaded; without this, the false answer
  // after unload() would prove nothing.
  ASSERT_TRUE(LoadedModule::isLoaded(module.path()));
  module.unload();
  EXPECT_FALSE(LoadedModule::isLoaded(module.path())) << "nothing may pin the module in memory";
}

TEST_F(ModuleTest, SwitchingOnAsksForMidiAndSwitchingOffDoesNot) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* e = module.create();
  ASSERT_NE(e, nullptr);
  // Drops the version query made at creation, so the counts below cover the switching alone.
  hostCalls().clear();

  // Ardour's scanner switches off a plug-in it never switched on.
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 0), 0);
  EXPECT_TRUE(hostCalls().empty());
  EXPECT_EQ(dispatch(e, effMainsChanged, 0, 1), 0);
  ASSERT_EQ(hostCalls().size(), 1u);
  const HostCall& call = hostCalls()[0];
  EXPECT_EQ(call.effect, e);
  EXPECT_EQ(call.opcode, audioMasterWantMidi);
  EXPECT_EQ(call.index, 0);
  EXPECT_EQ(call.value, 1);
  EXPECT_EQ(call.ptr, nullptr);
  EXPECT_EQ(call.opt, 0.0f);

  // A second switch-on without a switch-off in between (Ardour does this when it loads a
  // session) asks again and resets nothing.
  dispatch(e, effMainsChanged, 0, 1);
  // One call for each of the two switch-ons, and none for the switch-off before them.
  EXPECT_EQ(hostCalls().size(), 2u);
  EXPECT_EQ(dispatch(e, effGetProgram), 0);
  dispatch(e, effClose);
}

TEST_F(ModuleTest, RightAfterCreationProgramZeroIsSelected) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* e = module.create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dispatch(e, effGetProgram), 0);
  EXPECT_EQ(e->getParameter(e, 0), 1.0f);
  EXPECT_EQ(e->getParameter(e, 1), static_cast<float>(2 * 0.08333333333333333));
  EXPECT_EQ(programName(e, 0), "Ramp Organ");
  EXPECT_EQ(programName(e, 1), "Soft Pad");
  EXPECT_EQ(programName(e, 3), "Default");
  EXPECT_EQ(programName(e, 128), "Default");

  // renderBlock fills both buffers with 7.0 beforehand, so a peak of zero means that the
  // instrument wrote silence into every frame.
  Block quiet = renderBlock(e, {}, 32);
  EXPECT_EQ(peak(quiet), 0.0f) << "no voice sounds and both buffers are overwritten";
  dispatch(e, effClose);
}

// Registered parameter 0 split over two instruments: each sees the other's controllers.
TEST_F(ModuleTest, TwoInstrumentsShareOnlyTheRegisteredParameterState) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* a = module.create();
  AEffect* b = module.create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);

  // Neither the volume nor the program chosen in a may show in b, which stays at program 0 with
  // volume 1.0.
  a->setParameter(a, 0, 0.75f);
  dispatch(a, effSetProgram, 0, 1);
  EXPECT_EQ(b->getParameter(b, 0), 1.0f);
  EXPECT_EQ(dispatch(b, effGetProgram), 0);

  // a selects registered parameter 0 on channel 0, then b sends the value 24 on channel 3. The
  // range changes in b, the one that received the value, to 24/12 = 2.0, so the selection is
  // shared across instruments and across channels. a stays at 12/12 = 1.0.
  renderBlock(a, {midiEvent(0, 0xB0, 101, 0), midiEvent(1, 0xB0, 100, 0)}, 8);
  renderBlock(b, {midiEvent(0, 0xB3, 6, 24), midiEvent(1, 0xB3, 38, 0)}, 8);
  EXPECT_EQ(b->getParameter(b, 1), 2.0f) << "b completed the sequence a began";
  EXPECT_EQ(a->getParameter(a, 1), 1.0f) << "a keeps program 1's bend range 12";

  // Voices are each instrument's own.
  Block playing = renderBlock(a, {midiEvent(0, 0x90, 60, 100)}, 64);
  EXPECT_GT(peak(playing), 0.0f);
  EXPECT_EQ(peak(renderBlock(b, {}, 64)), 0.0f);

  dispatch(a, effClose);
  dispatch(b, effClose);
}

TEST_F(ModuleTest, ClosingOneInstrumentLeavesTheOtherPlaying) {
  writeSampleData(temp.path());
  LoadedModule module(temp.path());
  AEffect* first = module.create();
  AEffect* second = module.create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  renderBlock(first, {midiEvent(0, 0x90, 69, 127)}, 64);
  // The first 64 frames of the note, kept to compare with the next 64.
  Block before = renderBlock(second, {midiEvent(0, 0x90, 69, 127)}, 64);
  EXPECT_EQ(dispatch(first, effClose), 1);

  // No events are sent, so any sound must come from the voice already held, which has to survive
  // the closing of the other instrument.
  Block after = renderBlock(second, {}, 64);
  EXPECT_GT(peak(after), peak(before)) << "the ramp keeps rising on the held note";
  char name[32] = {};
  dispatch(second, effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Ramp Organ");
  dispatch(second, effClose);
}

TEST_F(ModuleTest, CopiesFromTwoFoldersKeepSeparateModuleState) {
  writeSampleData(temp.path() / "one");
  writeSampleData(temp.path() / "two");
  LoadedModule one(temp.path() / "one");
  LoadedModule two(temp.path() / "two");
  // Different addresses show that the loader mapped two images and did not hand out the first one
  // twice. Without that, the state check below would say nothing about separate copies.
  ASSERT_NE(one.symbol("VSTPluginMain"), two.symbol("VSTPluginMain"));
  AEffect* a = one.create();
  AEffect* b = two.create();
  // The same split sequence as between two instruments of one module, but here the selection stays
  // in the first copy. The value 24 finds no parameter selected in the second, whose range remains
  // at 2 semitones.
  renderBlock(a, {midiEvent(0, 0xB0, 101, 0), midiEvent(0, 0xB0, 100, 0)}, 8);
  renderBlock(b, {midiEvent(0, 0xB0, 6, 24), midiEvent(0, 0xB0, 38, 0)}, 8);
  EXPECT_EQ(b->getParameter(b, 1), static_cast<float>(2 * 0.08333333333333333));
  dispatch(a, effClose);
  dispatch(b, effClose);
}

TEST_F(ModuleTest, ARenamedCopyReadsTheSampleDataBesideItself) {
  // Two data sets told apart by their first program's name; the renamed copy must read its
  // own, not one beside the test program and not the other copy's.
  writeSampleData(temp.path() / "plain");
  writeSampleData(temp.path() / "renamed");
  // Written after the common data set, so that this program list is the one in place. Its P line
  // carries volume 0.5 and the name, and both are checked below.
  test::writeText((temp.path() / "renamed" / "SampleData" / "programs.txt").string(),
                  "Program\nP,0.5,3,Renamed Copy\nS,0,127,dc.wav\nEnd\n");
  LoadedModule plain(temp.path() / "plain");
  LoadedModule renamed(temp.path() / "renamed", "My Sampler (copy).so");
  AEffect* a = plain.create();
  AEffect* b = renamed.create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(programName(a, 0), "Ramp Organ");
  EXPECT_EQ(programName(b, 0), "Renamed Copy");
  EXPECT_EQ(b->getParameter(b, 0), 0.5f);
  dispatch(a, effClose);
  dispatch(b, effClose);
}

TEST_F(ModuleTest, AModuleFolderOfAnyLengthWorks) {
  std::filesystem::path deep = temp.path();
  // The path grows by one folder at a time because a single name is limited to 255 bytes on common
  // file systems; the loop ends once the whole path has 400 characters or more.
  for (int i = 0; deep.string().size() < 400; ++i) {
    deep /= "a folder with a long name to pass the old limit of paths " + std::to_string(i);
  }
  ASSERT_GT(deep.string().size(), 235u);
  writeSampleData(deep);
  LoadedModule module(deep);
  StderrCapture capture;
  AEffect* e = module.create();
  // Silence during start-up together with the program name below shows that the data was found at
  // the end of the long path.
  EXPECT_EQ(capture.finish(), "");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(programName(e, 1), "Soft Pad");
  EXPECT_GT(peak(renderBlock(e, {midiEvent(0, 0x90, 69, 127)}, 64)), 0.0f);
  dispatch(e, effClose);
}

}  // namespace
}  // namespace quintarello::test
