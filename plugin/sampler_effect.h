#pragma once
// The VST 2.4 instrument: the host-neutral Instrument (sample slots, program bank, engine)
// behind the interface's operations. The whole start-up runs inside the constructor.

#include <cstdint>
#include <string>

#include "instrument/instrument.h"
#include "plugin/vst_event_reader.h"
#include "vst/audio_effect.h"

namespace quintarello {

class SamplerEffect : public vst::AudioEffectX {
 public:
  /// With a null callback the host-facing setup (inputs, outputs, flags, unique ID) is skipped
  /// and the base defaults stay; start-up runs either way. Throws std::bad_alloc only when
  /// the object's own fixed storage cannot be had (see createEffectInstance).
  explicit SamplerEffect(vst::AudioMasterCallback audioMaster);
  ~SamplerEffect() override;

  /// Loads the SampleData folder beside the module into the instrument (Instrument::load):
  /// samples, programs, engine reset, program 0. It never fails as a whole.
  void initInstrument();

  /// Forwards to the engine; buffers 0 and 1 must be non-null. The first block after a list
  /// first takes out of the queue the events that cannot change anything
  /// (SoundEngine::dropUnheardEvents).
  void processReplacing(float** inputs, float** outputs, std::int32_t sampleFrames) override;
  /// Keeps the rate, as the base does, and tells the engine: an extended set that states its
  /// own rate plays at its pitch at this one.
  void setSampleRate(float rate) override;

  // Parameter 0 is `volume` (stored bit for bit), parameter 1 is `bendRange` (the host value
  // times 12, truncated toward zero; NaN gives 0 and a product outside the signed 32-bit
  // range saturates to its nearest end). Other indexes: nothing changes, 0.0 is read.
  void setParameter(std::int32_t index, float value) override;
  float getParameter(std::int32_t index) override;

  // Programs, all through `bank`; selecting one rebuilds the key map and copies its volume
  // and bend range into the engine.
  std::int32_t getProgram() override;
  void setProgram(std::int32_t program) override;
  void setProgramName(const char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;

  /// "dB" / "semitone": 8 characters at most, zero-filled, a zero in the 9th place (9 places
  /// written). Other indexes get an empty text (one zero), never the host's old contents.
  void getParameterLabel(std::int32_t index, char* label) override;
  /// Parameter 0: the decibel text of `volume`. Parameter 1: `bendRange` as "%d"; a number
  /// that needs more than 8 characters shows the nearest one that fits (99999999 or
  /// -9999999). Other indexes: empty. At most 9 places are written.
  void getParameterDisplay(std::int32_t index, char* text) override;
  /// "Volume" / "PB.Range", written like the labels.
  void getParameterName(std::int32_t index, char* text) override;

  std::int32_t getNumMidiInputChannels() override;
  std::int32_t getNumMidiOutputChannels() override;
  /// Queues copies of every MIDI event of the list for the next block, in list order (other
  /// event types and null entries are skipped; a null list queues nothing); answers 1. The
  /// list is not read after this returns.
  std::int32_t processEvents(vst::VstEvents* events) override;
  /// "Quintarello 1.0" with its zero (16 places); true.
  bool getEffectName(char* name) override;
  /// "Ombrel" with its zero (7 places); true.
  bool getVendorString(char* text) override;
  /// The same text as getEffectName; true.
  bool getProductString(char* text) override;
  /// 1 for exactly "receiveVstEvents" or "receiveVstMidiEvent", -1 for any other text.
  std::int32_t canDo(const char* text) override;

  Instrument instrument;
  /// The module's directory, without a trailing separator; any length.
  std::string modulePath;

 private:
  VstEventReader eventReader_;
};

/// Creates an instrument on the heap, or null when there is no storage for it (the storage
/// is released again when construction runs out of memory half-way).
vst::AudioEffect* createEffectInstance(vst::AudioMasterCallback audioMaster);

}  // namespace quintarello
