#pragma once
// An executable model of the instrument, written to be read: the event queue, the decoder of
// MIDI channel messages with the registered-parameter state, the three writers of volume and
// bend range, program selection and the key map, the 16 voices and the rendering loop, each
// as the plainest code that does what the instrument is meant to do. It shares no code with
// the instrument (only the binary interface's declarations and the power of two), so that a
// test running both side by side can catch what a reference built from the instrument's own
// parts would carry over.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model_programs.h"
#include "model_samples.h"
#include "vst/aeffect.h"

namespace quintarello::model {

struct ModelVoice {
  bool active = false;
  bool releasing = false;
  std::int32_t note = 60;
  std::int32_t velocity = 0;
  double position = 0.0;
  double level = 0.0;
};

class InstrumentModel {
 public:
  /// Reads samples.txt, the WAV files and programs.txt of `dataDirectory`, then selects
  /// program 0. Missing files leave empty samples and default programs.
  explicit InstrumentModel(const std::string& dataDirectory);

  // What the host calls.
  void setParameter(std::int32_t index, float value);
  float getParameter(std::int32_t index) const;
  /// The display text of parameter `index` (empty for any other).
  std::string parameterDisplay(std::int32_t index) const;
  void setProgram(std::int32_t program);
  std::int32_t getProgram() const { return curProgram_; }
  void setProgramName(const char* name);
  std::string programName(std::int32_t index) const;
  /// Copies the list's MIDI events into the queue; a null entry is skipped.
  void processEvents(const vst::VstEvents& list);
  void processReplacing(float** outputs, std::int32_t sampleFrames);

  // What tests look at.
  const std::array<ModelVoice, 16>& voices() const { return voices_; }
  float volume() const { return volume_; }
  std::int32_t bendRange() const { return bendRange_; }
  std::size_t queuedEvents() const { return events_.size() - nextEvent_; }

  /// The registered-parameter state is the module's, shared by every instrument of it, so
  /// it is the model's too, shared by every model; a test that starts the module afresh
  /// starts it afresh here.
  static void resetRegisteredParameters();

 private:
  struct QueuedEvent {
    std::int32_t deltaFrames;
    std::int8_t midiData[3];
  };

  void applyMidiMessage(int status, int data1, int data2);
  void noteOn(int note, int velocity);
  void noteOff(int note);
  void renderVoice(ModelVoice& voice, float** outputs, std::int32_t start, std::int32_t length);

  ModelLibrary library_;
  ModelBank bank_;
  std::int32_t curProgram_ = 0;
  std::array<std::int32_t, 128> keyMap_{};

  std::vector<QueuedEvent> events_;
  std::size_t nextEvent_ = 0;
  /// Frames rendered since the queue was filled (64 bits, so that it never wraps).
  std::int64_t framesDone_ = 0;

  std::array<ModelVoice, 16> voices_;
  std::int32_t pitchBend_ = 0;
  float expression_ = 100.0f / 127.0f;
  float volume_ = 1.0f;
  std::int32_t bendRange_ = 2;
};

}  // namespace quintarello::model
