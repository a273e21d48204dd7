#pragma once
// The instrument: one object holding the sample slots, the program bank, the event queue, the
// voices, the key map and the channel state. The whole start-up runs inside the constructor.

#include <cstdint>
#include <string>

#include "engine/sound_engine.h"
#include "programs/program_bank.h"
#include "samples/sample_library.h"
#include "vst/audio_effect.h"

namespace quintarello {

class SamplerEffect : public vst::AudioEffectX {
 public:
  /// With a null callback the host-facing setup (inputs, outputs, flags, unique ID) is skipped
  /// and the base defaults stay; start-up runs either way.
  explicit SamplerEffect(vst::AudioMasterCallback audioMaster);
  ~SamplerEffect() override;

  /// Reads SampleData beside the module, resets queue, voices and channel state, selects 0.
  void initInstrument();

  void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;
  void setParameter(std::int32_t index, float value) override;
  float getParameter(std::int32_t index) override;
  std::int32_t getProgram() override;
  void setProgram(std::int32_t program) override;
  void setProgramName(const char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(std::int32_t index, char* label) override;
  void getParameterDisplay(std::int32_t index, char* text) override;
  void getParameterName(std::int32_t index, char* text) override;
  bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;
  std::int32_t getNumMidiInputChannels() override;
  std::int32_t getNumMidiOutputChannels() override;
  std::int32_t processEvents(vst::VstEvents* events) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  std::int32_t canDo(const char* text) override;

  SampleLibrary library;  // samples, sampleCount
  ProgramBank bank;       // programs, curProgram
  /// The module's directory, without a trailing separator.
  std::string modulePath;
  SoundEngine engine{library};  // event queue, voices, key map, channel state
};

/// Creates an instrument on the heap, or null when there is no storage for it.
vst::AudioEffect* createEffectInstance(vst::AudioMasterCallback audioMaster);

}  // namespace quintarello
