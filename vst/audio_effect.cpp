/*
 * Connects the plain C function pointers of an AEffect record to the virtual methods of a C++
 * plug-in object. The constructor fills the record with the entry functions below and stores the
 * object's address in it. An entry function recovers the object from the record, answers neutrally
 * when there is none, and stops exceptions before they reach the host. Opcodes go to the virtual
 * dispatcher: AudioEffectX handles its own and passes the rest down to AudioEffect. Closing is
 * apart, as the entry function itself destroys the object.
 */
#include "vst/audio_effect.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vst {

namespace {

// The constructor stored `this` as an AudioEffect pointer, so the cast back from void* must name
// that same type, not a derived class.
AudioEffect* objectOf(AEffect* effect) {
  return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

// The interface has no way to report a failure from inside a call, so anything thrown ends
// here and the host gets the neutral answer.
std::intptr_t dispatchEntry(AEffect* effect, std::int32_t opcode, std::int32_t index,
                            std::intptr_t value, void* ptr, float opt) {
  AudioEffect* object = objectOf(effect);
  if (object == nullptr) return 0;
  try {
    // Taken before the virtual dispatcher, so an override of dispatcher does not see effClose.
    // Cleanup belongs in close() or the destructor.
    if (opcode == effClose) {
      // The record lives inside the object: nothing may touch `effect` after this.
      object->close();
      // The destructor is virtual, so this destroys the whole derived plug-in, and the record with
      // it.
      delete object;
      return 1;
    }
    return object->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

// `index` is not compared with numParams here or in getParameterEntry, so an override must be
// ready for one out of range.
void setParameterEntry(AEffect* effect, std::int32_t index, float value) {
  AudioEffect* object = objectOf(effect);
  if (object == nullptr) return;
  try {
    object->setParameter(index, value);
  } catch (...) {
  }
}

float getParameterEntry(AEffect* effect, std::int32_t index) {
  AudioEffect* object = objectOf(effect);
  if (object == nullptr) return 0.0f;
  try {
    return object->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

void processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                           std::int32_t sampleFrames) {
  AudioEffect* object = objectOf(effect);
  if (object == nullptr) return;
  try {
    // An override can rely on `outputs` not being null; `inputs` and the channel pointers within
    // are passed on unchecked.
    if (outputs != nullptr) object->processReplacing(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

void processDoubleReplacingEntry(AEffect* effect, double** inputs, double** outputs,
                                 std::int32_t sampleFrames) {
  AudioEffect* object = objectOf(effect);
  if (object == nullptr) return;
  try {
    if (outputs != nullptr) object->processDoubleReplacing(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

// The old accumulating form: not offered, so nothing is added to the host's buffers.
void processEntry(AEffect*, float**, float**, std::int32_t) {}

// Has no null check of its own: the dispatcher calls the text methods only with a buffer, and a
// direct caller must do the same.
void writeEmpty(char* text) {
  text[0] = '\0';
}

}  // namespace

AudioEffect::AudioEffect(AudioMasterCallback audioMaster, std::int32_t numPrograms,
                         std::int32_t numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = &dispatchEntry;
  cEffect.process = &processEntry;
  cEffect.setParameter = &setParameterEntry;
  cEffect.getParameter = &getParameterEntry;
  // The counts are kept twice: the host reads these, while effSetProgram is checked against the
  // member numPrograms. A change to one has to be made to the other.
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.flags = effFlagsCanReplacing;
  cEffect.ioRatio = 1.0f;
  // The way back from the record to the object; objectOf depends on it, and the entry functions do
  // nothing without it.
  cEffect.object = this;
  cEffect.version = 1;
  cEffect.processReplacing = &processReplacingEntry;
  cEffect.processDoubleReplacing = &processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

void AudioEffect::canProcessReplacing(bool state) {
  if (state) {
    cEffect.flags |= effFlagsCanReplacing;
  } else {
    cEffect.flags &= ~effFlagsCanReplacing;
  }
}

void AudioEffect::processReplacing(float**, float**, std::int32_t) {}
void AudioEffect::processDoubleReplacing(double**, double**, std::int32_t) {}

void AudioEffect::setParameter(std::int32_t, float) {}
float AudioEffect::getParameter(std::int32_t) {
  return 0.0f;
}
void AudioEffect::getParameterLabel(std::int32_t, char* label) {
  writeEmpty(label);
}
void AudioEffect::getParameterDisplay(std::int32_t, char* text) {
  writeEmpty(text);
}
void AudioEffect::getParameterName(std::int32_t, char* text) {
  writeEmpty(text);
}

void AudioEffect::setProgramName(const char*) {}
void AudioEffect::getProgramName(char* name) {
  writeEmpty(name);
}

std::intptr_t AudioEffect::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                    void* ptr, float opt) {
  if (audioMaster == nullptr) return 0;
  return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

std::intptr_t AudioEffect::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                      void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effSetProgram:
      // With 16 programs, 15 is passed on and 16 is ignored. Negative values pass this test, so an
      // override of setProgram has to cope with them.
      if (value < numPrograms) {
        // Out of the 32-bit range a cut-off value could wrap into a valid program number.
        constexpr std::intptr_t lowest = std::numeric_limits<std::int32_t>::min();
        // With a 64-bit intptr_t, -4294967295 cut to 32 bits would become program 1; clamped
        // first, it arrives as INT32_MIN. The upper side needs no clamp, being below numPrograms.
        setProgram(static_cast<std::int32_t>(value < lowest ? lowest : value));
      }
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (text != nullptr) setProgramName(text);
      return 0;
    case effGetProgramName:
      if (text != nullptr) getProgramName(text);
      return 0;
    case effGetParamLabel:
      if (text != nullptr) getParameterLabel(index, text);
      return 0;
    case effGetParamDisplay:
      if (text != nullptr) getParameterDisplay(index, text);
      return 0;
    case effGetParamName:
      if (text != nullptr) getParameterName(index, text);
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<std::int32_t>(value));
      return 0;
    case effMainsChanged:
      if (value == 0) {
        suspend();
      } else {
        resume();
      }
      return 0;
    case effIdentify:
      return fourCharCode('N', 'v', 'E', 'f');
    default:
      // Editor, chunk and every other opcode: not supported.
      return 0;
  }
}

// Builds the text in a local buffer and copies at most `maxLen` characters, so `text` needs room
// for maxLen + 1 bytes. A null `text` or a negative `maxLen` leaves everything untouched.
void AudioEffect::dB2string(float value, char* text, std::int32_t maxLen) {
  if (text == nullptr || maxLen < 0) return;
  constexpr int kWidth = 8;
  char built[kWidth + 1] = {};
  int length = 0;
  auto put = [&](const char* s) {
    for (; *s != '\0' && length < kWidth; ++s) built[length++] = *s;
  };

  // Written as a negation so that NaN, for which every comparison is false, lands here along with
  // zero and negative gains.
  if (!(value > 0.0f)) {
    put("-oo");
  } else if (std::isinf(value)) {
    put("oo");
  } else {
    const float d = static_cast<float>(20.0 * std::log10(static_cast<double>(value)));
    // A float gain keeps |d| below 1000, so at most 5 characters come before the fraction.
    const double magnitude = std::fabs(static_cast<double>(d));
    const double whole = std::floor(magnitude);
    // The sign is taken from d because the digits are made from the magnitude.
    if (d < 0.0f) built[length++] = '-';
    char digits[16];
    auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<long long>(whole));
    (void)error;
    for (const char* c = digits; c != end; ++c) built[length++] = *c;
    built[length++] = '.';
    // The fraction takes whatever room is left. For 0.5, d is about -6.0206, "-6." uses three
    // places and k is 5; the scale is then 100000 and the fraction floors to 2059.
    const int k = kWidth - length;
    double scale = 1.0;
    for (int i = 0; i < k; ++i) scale *= 10.0;
    long long fraction = static_cast<long long>(std::floor((magnitude - whole) * scale));
    const long long limit = static_cast<long long>(scale) - 1;
    // Keeps the fraction within k digits should the multiplication round up to the full scale.
    if (fraction > limit) fraction = limit;
    // Filled from the right, so leading zeros survive: 2059 in five places becomes "02059", which
    // completes "-6.02059".
    for (int i = k - 1; i >= 0; --i) {
      built[length + i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    length += k;
  }

  // With a `maxLen` of 3, "0.000000" is cut to "0.0" and the zero goes into the fourth byte.
  const int written = length < maxLen ? length : static_cast<int>(maxLen);
  std::memcpy(text, built, static_cast<std::size_t>(written));
  text[written] = '\0';
}

void AudioEffectX::isSynth(bool state) {
  if (state) {
    cEffect.flags |= effFlagsIsSynth;
  } else {
    cEffect.flags &= ~effFlagsIsSynth;
  }
}

// Also false without a host callback, because callHost then answers 0.
bool AudioEffectX::wantEvents(std::int32_t filter) {
  return callHost(audioMasterWantMidi, 0, filter) != 0;
}

// Relies on isSynth(true) having been called earlier. A plug-in that overrides resume must call
// this one too, or the request for MIDI is not made.
void AudioEffectX::resume() {
  if ((cEffect.flags & effFlagsIsSynth) != 0) wantEvents(1);
}

// This and the identity texts below leave the buffer untouched when they answer false. An override
// that answers true must have written a terminated text, since the host is then told 1.
bool AudioEffectX::getProgramNameIndexed(std::int32_t, std::int32_t, char*) {
  return false;
}
std::int32_t AudioEffectX::processEvents(VstEvents*) {
  return 0;
}
bool AudioEffectX::getEffectName(char*) {
  return false;
}
bool AudioEffectX::getVendorString(char*) {
  return false;
}
bool AudioEffectX::getProductString(char*) {
  return false;
}
std::int32_t AudioEffectX::canDo(const char*) {
  return 0;
}

// Read from the flag at the time of the call, so isSynth has to be set before the host asks.
std::int32_t AudioEffectX::getPlugCategory() {
  return (cEffect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

std::intptr_t AudioEffectX::dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effProcessEvents:
      return ptr != nullptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return 1;
    case effGetProgramNameIndexed:
      // The null test comes first in the condition, so an override is not called without a buffer;
      // the same holds for the three identity texts.
      return text != nullptr && getProgramNameIndexed(static_cast<std::int32_t>(value), index, text)
                 ? 1
                 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effGetEffectName:
      return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
      return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString:
      return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      // Passed on as it is rather than reduced to 1 or 0, because a -1 has a meaning of its own.
      return text != nullptr ? canDo(text) : 0;
    case effGetVstVersion:
      return getVstVersion();
    case effGetCurrentMidiProgram:
      return -1;
    case effGetSpeakerArrangement: {
      // Both arguments point at the host's arrangement pointers; we have none to give.
      if (auto* input = reinterpret_cast<void**>(value)) *input = nullptr;
      if (auto* output = static_cast<void**>(ptr)) *output = nullptr;
      return 0;
    }
    case effSetTotalSampleToProcess:
      return value;
    case effGetNumMidiInputChannels:
      return getNumMidiInputChannels();
    case effGetNumMidiOutputChannels:
      return getNumMidiOutputChannels();
    default:
      // Named with its class to reach the base version directly; an unqualified call would be
      // virtual and come back here without end.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

}  // namespace vst
