#include "instrument_model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quintarello::model {

namespace {

constexpr double kBendScale = 1.0 / 8192.0;
constexpr double kGainScale = 1.0 / (127.0 * 32768.0);
constexpr double kDecaySlope = 1.0 / 110000.0;
constexpr double kReleaseFloor = 0.001;

// The module-wide registered-parameter state: -1 until received.
int rpnMsb = -1;
int rpnLsb = -1;
int dataEntryMsb = -1;
int dataEntryLsb = -1;

// Semitones toward zero; NaN gives 0 and a value beyond the 32-bit range its nearest end.
std::int32_t truncateSemitones(double semitones) {
  if (semitones != semitones) return 0;
  if (semitones >= 2147483648.0) return 2147483647;
  if (semitones <= -2147483649.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(semitones);
}

// The volume in decibels as an 8-character text.
std::string decibelText(float volume) {
  if (!(volume > 0.0f)) return "-oo";
  if (std::isinf(volume)) return "oo";
  const float d = static_cast<float>(20.0 * std::log10(static_cast<double>(volume)));
  const double magnitude = std::fabs(static_cast<double>(d));
  const double whole = std::floor(magnitude);
  std::string text = d < 0.0f ? "-" : "";
  text += std::to_string(static_cast<long long>(whole));
  text += ".";
  const int k = 8 - static_cast<int>(text.size());
  const double fraction = std::floor((magnitude - whole) * std::pow(10.0, k));
  std::string digits = std::to_string(static_cast<long long>(fraction));
  while (static_cast<int>(digits.size()) < k) digits.insert(digits.begin(), '0');
  return text + digits;
}

}  // namespace

void InstrumentModel::resetRegisteredParameters() {
  rpnMsb = rpnLsb = dataEntryMsb = dataEntryLsb = -1;
}

InstrumentModel::InstrumentModel(const std::string& dataDirectory) {
  library_.loadSampleList(dataDirectory + "/samples.txt", dataDirectory);
  bank_.loadProgramFile(dataDirectory + "/programs.txt", library_);
  setProgram(0);
}

void InstrumentModel::setParameter(std::int32_t index, float value) {
  if (index == 0) volume_ = value;
  if (index == 1) bendRange_ = truncateSemitones(static_cast<double>(value) * 12.0);
}

float InstrumentModel::getParameter(std::int32_t index) const {
  if (index == 0) return volume_;
  if (index == 1) return static_cast<float>(bendRange_ * 0.08333333333333333);
  return 0.0f;
}

std::string InstrumentModel::parameterDisplay(std::int32_t index) const {
  if (index == 0) return decibelText(volume_);
  if (index == 1) {
    // A number of more than 8 characters shows the nearest that fits.
    const std::int32_t shown =
        bendRange_ > 99999999 ? 99999999 : (bendRange_ < -9999999 ? -9999999 : bendRange_);
    return std::to_string(shown);
  }
  return "";
}

void InstrumentModel::setProgram(std::int32_t program) {
  if (program < 0 || program > 128) return;
  curProgram_ = program;
  keyMap_ = bank_.keyMap(program);
  volume_ = bank_.programs[static_cast<std::size_t>(program)].volume;
  bendRange_ = bank_.programs[static_cast<std::size_t>(program)].bendRange;
}

void InstrumentModel::setProgramName(const char* name) {
  bank_.programs[static_cast<std::size_t>(curProgram_)].setName(name);
}

std::string InstrumentModel::programName(std::int32_t index) const {
  if (index < 0 || index > 128) return "";
  return bank_.programs[static_cast<std::size_t>(index)].name.data();
}

void InstrumentModel::processEvents(const vst::VstEvents& list) {
  nextEvent_ = 0;
  framesDone_ = 0;
  events_.clear();
  // The array is declared with two entries and holds numEvents: walked through a pointer.
  vst::VstEvent* const* entries = list.events;
  for (std::int32_t i = 0; i < list.numEvents; ++i) {
    const vst::VstEvent* event = entries[i];
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    vst::VstMidiEvent midi;
    std::memcpy(&midi, event, sizeof midi);
    events_.push_back(
        {midi.deltaFrames,
         {static_cast<std::int8_t>(midi.midiData[0]), static_cast<std::int8_t>(midi.midiData[1]),
          static_cast<std::int8_t>(midi.midiData[2])}});
  }
}

void InstrumentModel::processReplacing(float** outputs, std::int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  for (std::int32_t k = 0; k < sampleFrames; ++k) {
    outputs[0][k] = 0.0f;
    outputs[1][k] = 0.0f;
  }
  std::int32_t p = 0;
  std::int32_t r = sampleFrames;
  while (r > 0) {
    const bool hasEvent = nextEvent_ < events_.size();
    std::int32_t length = r;
    if (hasEvent) {
      const std::int64_t offset = events_[nextEvent_].deltaFrames - framesDone_;
      length = offset < 0 ? 0 : (offset > r ? r : static_cast<std::int32_t>(offset));
    }
    if (length > 0) {
      for (ModelVoice& voice : voices_) {
        if (voice.active || voice.releasing) renderVoice(voice, outputs, p, length);
      }
    }
    framesDone_ += length;
    p += length;
    if (hasEvent) {
      const QueuedEvent& event = events_[nextEvent_];
      applyMidiMessage(event.midiData[0], event.midiData[1], event.midiData[2]);
      ++nextEvent_;
    }
    r -= length;
  }
}

void InstrumentModel::renderVoice(ModelVoice& voice, float** outputs, std::int32_t start,
                                  std::int32_t length) {
  const ModelSample& sample = library_.samples[static_cast<std::size_t>(keyMap_[voice.note])];
  const double bend = static_cast<double>(bendRange_) * pitchBend_ * kBendScale;
  const double frequency = noteToFrequency(voice.note + bend);
  const double increment = frequency / sample.rootFrequency;
  const double gain = voice.velocity * static_cast<double>(volume_) * expression_ * kGainScale;
  const double decay = 1.0 - frequency * kDecaySlope;
  // Once the release ends the voice is free, and its frame gain is 0 for the rest of the
  // segment: it still adds its frames times 0, a signed zero, which turns a -0.0 before it
  // into +0.0 wherever its frame is 0 or above.
  bool freed = false;
  for (std::int32_t k = 0; k < length; ++k) {
    double frameGain = freed ? 0.0 : gain;
    if (voice.releasing) {
      voice.level *= decay;
      if (voice.level < kReleaseFloor) {
        voice.releasing = false;
        freed = true;
        frameGain = 0.0;
      } else {
        frameGain = voice.level * gain;
      }
    }
    const double n = std::floor(voice.position);
    const double t = voice.position - n;
    if (n >= 0.0 && n < static_cast<double>(sample.frameCount())) {
      for (int c = 0; c < 2; ++c) {
        const double a = sample.getFrame(static_cast<std::uint32_t>(n), c);
        const double b = sample.getFrame(static_cast<std::uint32_t>(n + 1.0), c);
        float& out = outputs[c][start + k];
        out = static_cast<float>(out + (a + (b - a) * t) * frameGain);
      }
    } else if (n >= 0.0 && !std::isnan(0.0 * frameGain)) {
      // Past its sample's end the voice reads zeros and adds 0 times its frame gain: +0.0 at
      // a gain of +0.0 or above, which turns a -0.0 that earlier voices left into +0.0. A gain
      // that is not a number or infinite (as a host may set the volume) adds nothing there,
      // and a position that is not a number reads nothing: silence stays silent.
      for (int c = 0; c < 2; ++c) {
        float& out = outputs[c][start + k];
        out = static_cast<float>(out + 0.0 * frameGain);
      }
    }
    voice.position += increment;
  }
}

void InstrumentModel::applyMidiMessage(int status, int data1, int data2) {
  const int kind = status & 0xF0;
  const int d1 = data1 & 0x7F;
  const int d2 = data2 & 0x7F;
  if (kind == 0x80) {
    noteOff(d1);
  } else if (kind == 0x90) {
    if (d2 == 0) {
      noteOff(d1);
    } else {
      noteOn(d1, d2);
    }
  } else if (kind == 0xE0) {
    pitchBend_ = d2 * 128 + d1 - 8192;
  } else if (kind == 0xB0) {
    if (d1 == 6) dataEntryMsb = d2;
    if (d1 == 7) volume_ = static_cast<float>(d2 * (1.0 / 127));
    if (d1 == 11) expression_ = static_cast<float>(d2 * (1.0 / 127));
    if (d1 == 38) dataEntryLsb = 0;
    if (d1 == 100) rpnLsb = d2;
    if (d1 == 101) rpnMsb = d2;
    if (d1 == 120 || d1 == 123) noteOff(-1);
    if (rpnMsb == 0 && rpnLsb == 0 && dataEntryMsb >= 0 && dataEntryLsb >= 0) {
      bendRange_ = dataEntryMsb;
      resetRegisteredParameters();
    }
  }
}

void InstrumentModel::noteOn(int note, int velocity) {
  for (ModelVoice& voice : voices_) {
    if (!voice.active && !voice.releasing) {
      voice.active = true;
      voice.releasing = false;
      voice.note = note;
      voice.velocity = velocity;
      voice.position = 0.0;
      return;
    }
  }
}

void InstrumentModel::noteOff(int note) {
  for (ModelVoice& voice : voices_) {
    if (voice.active && voice.note == note) {
      voice.active = false;
      voice.releasing = true;
      voice.level = 1.0;
    } else if (note == -1) {
      voice.active = false;
    }
  }
}

}  // namespace quintarello::model
