#pragma once
// Our base classes for a VST 2.4 plug-in: they own the AEffect record a host sees, turn the
// host's opcodes into virtual operations, and answer for every operation a plug-in leaves to
// them. A plug-in derives from AudioEffectX and overrides what it implements.
//
// No exception leaves through the AEffect functions: each one catches whatever the plug-in
// throws and answers as the interface allows (0, 0.0f, or nothing).

#include <cstdint>

#include "vst/aeffect.h"

namespace vst {

class AudioEffect {
 public:
  /// Fills the AEffect record: magic, `numPrograms`, `numParams`, 1 input, 2 outputs, the
  /// replacing flag, ioRatio 1, version 1, unique ID 0, `object` = this, and our functions.
  /// Every other field is zero. `audioMaster` may be null: the host is then never called.
  AudioEffect(AudioMasterCallback audioMaster, std::int32_t numPrograms, std::int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect; }

  void setNumInputs(std::int32_t inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(std::int32_t outputs) { cEffect.numOutputs = outputs; }
  /// Sets or clears effFlagsCanReplacing.
  void canProcessReplacing(bool state);
  void setUniqueID(std::int32_t id) { cEffect.uniqueID = id; }

  // Life cycle; all do nothing here (AudioEffectX::resume asks a synth's host for MIDI).
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  // Audio. All three do nothing here; the double-precision and old accumulating forms stay so.
  virtual void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames);
  virtual void processDoubleReplacing(double** inputs, double** outputs, std::int32_t sampleFrames);

  // Parameters. Defaults: setting changes nothing, reading answers 0.0, and each text
  // operation writes an empty text (one zero) into `text`, which is never null here.
  virtual void setParameter(std::int32_t index, float value);
  virtual float getParameter(std::int32_t index);
  virtual void getParameterLabel(std::int32_t index, char* label);
  virtual void getParameterDisplay(std::int32_t index, char* text);
  virtual void getParameterName(std::int32_t index, char* text);

  // Programs. The defaults keep the base part's own program index and have no names.
  virtual void setProgram(std::int32_t program) { curProgram = program; }
  virtual std::int32_t getProgram() { return curProgram; }
  virtual void setProgramName(const char* name);
  virtual void getProgramName(char* name);

  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(std::int32_t size) { blockSize = size; }

  /// Turns one host opcode into a virtual operation and gives the host its answer:
  ///   effOpen 0 (open), effSetProgram 0 (setProgram only for a value below numPrograms in a
  ///   signed comparison; a value below the 32-bit range arrives as INT32_MIN, never wrapped
  ///   into range), effGetProgram the program, effSetProgramName / effGetProgramName /
  ///   effGetParamLabel / effGetParamDisplay / effGetParamName 0, effSetSampleRate /
  ///   effSetBlockSize 0 (stored), effMainsChanged 0 (value 0 suspend, else resume), editor
  ///   opcodes 0, effIdentify 'NvEf', effGetChunk / effSetChunk 0, any other opcode 0.
  /// An opcode that hands a text buffer or record through `ptr` reaches no operation when
  /// `ptr` is null and answers 0. effClose is handled by the AEffect function, which calls
  /// close(), destroys the object and answers 1.
  virtual std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt);

  /// The decibel text of a gain, exactly 8 characters and a zero in the 9th place (fewer when
  /// `maxLen` is below 8; `text` then gets `maxLen` characters and the zero):
  /// "-oo" for a gain not above 0 or not a number, "oo" for an infinite gain; otherwise
  /// d = 20*log10(gain) rounded to a 32-bit float, written as a sign only when negative, at
  /// least one integer digit, a point, and fraction digits cut (not rounded) to fill 8
  /// characters. 1.0 -> "0.000000", 0.5 -> "-6.02059", 0.25 -> "-12.0411", 2.0 -> "6.020599".
  static void dB2string(float value, char* text, std::int32_t maxLen);

 protected:
  /// Calls the host with this plug-in's record; answers 0 when there is no host callback.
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

  /// Sets or clears effFlagsIsSynth.
  void isSynth(bool state);
  /// Asks the host for MIDI (audioMasterWantMidi, index 0, value `filter`); true when the
  /// host answered non-zero.
  bool wantEvents(std::int32_t filter = 1);

  /// A synth asks for MIDI each time it is switched on, without consulting canDo (hosts drop
  /// the request of a plug-in that was never resumed).
  void resume() override;

  /// Default: no names, false.
  virtual bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text);
  /// Answer handed back to the host for effProcessEvents; default 0 (not taken).
  virtual std::int32_t processEvents(VstEvents* events);
  /// Identity texts; defaults write nothing and answer false.
  virtual bool getEffectName(char* name);
  virtual bool getVendorString(char* text);
  virtual bool getProductString(char* text);
  virtual std::int32_t getVendorVersion() { return 0; }
  /// 1 yes, -1 no, 0 don't know (the default).
  virtual std::int32_t canDo(const char* text);
  virtual std::int32_t getNumMidiInputChannels() { return 0; }
  virtual std::int32_t getNumMidiOutputChannels() { return 0; }
  /// kPlugCategSynth when flagged as a synth, otherwise kPlugCategUnknown.
  virtual std::int32_t getPlugCategory();
  virtual std::int32_t getVstVersion() { return kVstVersion; }

  /// Adds to the base answers: effProcessEvents processEvents, effCanBeAutomated 1,
  /// effGetProgramNameIndexed 1/0 (category from value, index from index), effGetPlugCategory,
  /// effGetEffectName / effGetVendorString / effGetProductString 1/0, effGetVendorVersion,
  /// effCanDo the answer unchanged, effGetVstVersion, effGetCurrentMidiProgram -1,
  /// effGetSpeakerArrangement 0 with both arrangement pointers (in value and ptr) set to null,
  /// effSetTotalSampleToProcess the value, effGetNumMidiInput/OutputChannels.
  std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) override;
};

}  // namespace vst
