// The instrument object in-process, for what the entry point never produces: construction
// without a host callback.

#include "plugin/sampler_effect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/module_path.h"
#include "platform/user_message.h"

namespace quintarello {
namespace {

// The context is the vector handed to setUserMessageSink; push_back copies the text into a string,
// so the pointer need not outlive the call.
void collect(const char* text, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(text);
}

TEST(SamplerEffectInProcess, WithoutAHostCallbackTheBaseDefaultsStayAndStartUpStillRuns) {
  std::vector<std::string> messages;
  // The constructor itself looks for the files and reports what is missing, so the sink has to be
  // in place before it runs. It is removed afterwards because it points at a local vector.
  platform::setUserMessageSink(&collect, &messages);
  auto effect = std::make_unique<SamplerEffect>(nullptr);
  platform::setUserMessageSink(nullptr, nullptr);

  const vst::AEffect* record = effect->getAeffect();
  EXPECT_EQ(record->numInputs, 1);
  EXPECT_EQ(record->numOutputs, 2);
  EXPECT_EQ(record->flags, vst::effFlagsCanReplacing);
  EXPECT_EQ(record->uniqueID, 0);
  EXPECT_EQ(record->numPrograms, 129);
  EXPECT_EQ(record->numParams, 2);

  // Start-up looked beside this test program, found no SampleData and said so once.
  ASSERT_EQ(messages.size(), 1u);
  const char separator = platform::pathSeparator();
  const std::string suffix = std::string(1, separator) + "SampleData" + separator +
                             "programs.txt Program file load failed.";
  // The directory depends on where the test program lies, so the text is checked from both ends:
  // the fixed tail here, modulePath at the front next. The sink gets it without the "Error: " that
  // the module writes to standard error.
  EXPECT_EQ(messages[0].substr(messages[0].size() - suffix.size()), suffix);
  EXPECT_EQ(messages[0].substr(0, effect->modulePath.size()), effect->modulePath);
  EXPECT_FALSE(effect->modulePath.empty());
  EXPECT_NE(effect->modulePath.back(), separator);

  EXPECT_EQ(effect->getProgram(), 0);
  EXPECT_EQ(effect->instrument.library.sampleCount, 0);
  for (const Voice& voice : effect->instrument.engine.voices()) {
    EXPECT_FALSE(voice.active);
    EXPECT_FALSE(voice.releasing);
    EXPECT_EQ(voice.note, 60);
    EXPECT_EQ(voice.velocity, 0);
  }
  EXPECT_EQ(effect->instrument.engine.pitchBend, 0);
  EXPECT_EQ(effect->instrument.engine.expression, 100.0f / 127.0f);
  EXPECT_EQ(effect->instrument.engine.eventCount, 0);
  EXPECT_EQ(effect->instrument.engine.nextEvent, 0);
  EXPECT_EQ(effect->instrument.engine.framesDone, 0);
}

TEST(SamplerEffectInProcess, TheFactoryMakesAnInstrument) {
  // A lambda without captures converts to the plain function pointer the sink takes; this one
  // drops the start-up message.
  platform::setUserMessageSink([](const char*, void*) {}, nullptr);
  vst::AudioEffect* effect = createEffectInstance(nullptr);
  platform::setUserMessageSink(nullptr, nullptr);
  ASSERT_NE(effect, nullptr);
  // A host holds only the record; object leads from it back to the C++ instance.
  EXPECT_EQ(effect->getAeffect()->object, effect);
  delete effect;
}

}  // namespace
}  // namespace quintarello
