#pragma once
// Our base classes for a VST 2.4 plug-in: they own the AEffect record a host sees, turn the
// host's opcodes into virtual operations, and answer for every operation a plug-in leaves to
// them. A plug-in derives from AudioEffectX and overrides what it implements.
//
// No exception leaves through the AEffect functions: each one catches what the standard
// library may throw and answers as the interface allows (0, or nothing).

#include <cstdint>

#include "vst/aeffect.h"

namespace vst {

class AudioEffect {
 public:
  /// Fills the AEffect record: magic, programs, parameters, 1 input, 2 outputs, the
  /// replacing flag, ioRatio 1, version 1, `object` = this, and our four functions.
  AudioEffect(AudioMasterCallback audioMaster, std::int32_t numPrograms, std::int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect; }

  void setNumInputs(std::int32_t inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(std::int32_t outputs) { cEffect.numOutputs = outputs; }
  void canProcessReplacing(bool state);
  void setUniqueID(std::int32_t id) { cEffect.uniqueID = id; }

  // Life cycle; all do nothing here except resume (see AudioEffectX).
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  // Audio. The double-precision and old accumulating forms do nothing.
  virtual void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);
  virtual void processDoubleReplacing(double** inputs, double** outputs, std::int32_t sampleFrames);

  // Parameters.
  virtual void setParameter(std::int32_t index, float value);
  virtual float getParameter(std::int32_t index);
  virtual void getParameterLabel(std::int32_t index, char* label);
  virtual void getParameterDisplay(std::int32_t index, char* text);
  virtual void getParameterName(std::int32_t index, char* text);

  // Programs. The defaults keep the base part's own program index.
  virtual void setProgram(std::int32_t program) { curProgram = program; }
  virtual std::int32_t getProgram() { return curProgram; }
  virtual void setProgramName(const char* name);
  virtual void getProgramName(char* name);

  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(std::int32_t size) { blockSize = size; }

  /// Turns one host opcode into a virtual operation; see the .cpp for every default answer.
  virtual std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt);

  /// The decibel text of a gain, exactly 8 characters and a zero in the 9th place:
  /// "-oo" for a gain not above 0; otherwise 20*log10(gain) as a 32-bit float, a sign only
  /// when negative, at least one integer digit, a point, and fraction digits cut (not
  /// rounded) to fill 8 characters. 1.0 -> "0.000000", 0.25 -> "-12.0411".
  static void dB2string(float value, char* text, std::int32_t maxLen);

 protected:
  /// Calls the host; answers 0 when there is no host callback.
  std::intptr_t callHost(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);

  AudioMasterCallback audioMaster;
  float sampleRate = 44100.0f;
  std::int32_t blockSize = 1024;
  std::int32_t numPrograms;
  std::int32_t numParams;
  std::int32_t curProgram = 0;
  AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
 public:
  using AudioEffect::AudioEffect;

  void isSynth(bool state);
  /// Asks the host for MIDI (audioMasterWantMidi, value 1).
  bool wantEvents(std::int32_t filter = 1);

  /// Synths ask for MIDI when switched on, without consulting canDo.
  void resume() override;

  virtual bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text);
  /// Answer handed back to the host for effProcessEvents.
  virtual std::int32_t processEvents(VstEvents* events);
  virtual bool getEffectName(char* name);
  virtual bool getVendorString(char* text);
  virtual bool getProductString(char* text);
  virtual std::int32_t getVendorVersion() { return 0; }
  /// 1 yes, -1 no, 0 don't know.
  virtual std::int32_t canDo(const char* text);
  virtual std::int32_t getNumMidiInputChannels() { return 0; }
  virtual std::int32_t getNumMidiOutputChannels() { return 0; }
  /// Synth when flagged as one, otherwise unknown.
  virtual std::int32_t getPlugCategory();
  virtual std::int32_t getVstVersion() { return kVstVersion; }

  std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) override;
};

}  // namespace vst
