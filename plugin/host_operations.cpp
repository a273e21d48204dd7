#include <atomic>
#include <charconv>
#include <cstring>

#include "base/bend_range.h"
#include "base/constants.h"
#include "plugin/identity.h"
#include "plugin/sampler_effect.h"

namespace quintarello {

namespace {

constexpr std::int32_t kVolumeParameter = 0;
constexpr std::int32_t kBendRangeParameter = 1;
constexpr double kBendRangeToHost = 0.08333333333333333;  // 1/12 as a 64-bit float

// At most 8 characters of `source`, the rest of the 8 places zero, a zero in the 9th.
void copyParameterText(char* destination, const char* source) {
  std::size_t i = 0;
  for (; i < kParameterTextLength && source[i] != '\0'; ++i) destination[i] = source[i];
  // Starts where the copy stopped: "dB" leaves seven places to zero, "semitone" fills all eight
  // and leaves just the ninth.
  for (; i <= kParameterTextLength; ++i) destination[i] = '\0';
}

// "%d" of the bend range; a value whose text would pass 8 characters shows the nearest one
// that fits instead of a cut-off number that reads as a different, smaller value.
void writeBendRange(std::int32_t bendRange, char* text) {
  // Eight digits, or a minus sign and seven: 123456789 shows as 99999999.
  constexpr std::int32_t kHighest = 99999999;
  constexpr std::int32_t kLowest = -9999999;
  const std::int32_t shown =
      bendRange > kHighest ? kHighest : (bendRange < kLowest ? kLowest : bendRange);
  // to_chars writes no terminator; after the clamp it always has room, so the zero lands in the
  // ninth place at the latest.
  auto [end, error] = std::to_chars(text, text + kParameterTextLength, shown);
  (void)error;
  *end = '\0';
}

}  // namespace

void SamplerEffect::setParameter(std::int32_t index, float value) {
  if (index == kVolumeParameter) {
    instrument.engine.setVolume(value);
  } else if (index == kBendRangeParameter) {
    // The product is exact in double precision: a float has 24 significant bits, 12 needs 4
    // more.
    instrument.engine.setBendRange(bendRangeFromSemitones(static_cast<double>(value) * 12.0));
  }
}

float SamplerEffect::getParameter(std::int32_t index) {
  if (index == kVolumeParameter) return instrument.engine.volume.load(std::memory_order_relaxed);
  if (index == kBendRangeParameter) {
    return static_cast<float>(instrument.engine.bendRange.load(std::memory_order_relaxed) *
                              kBendRangeToHost);
  }
  return 0.0f;
}

void SamplerEffect::getParameterLabel(std::int32_t index, char* label) {
  if (index == kVolumeParameter) {
    copyParameterText(label, "dB");
  } else if (index == kBendRangeParameter) {
    copyParameterText(label, "semitone");
  } else {
    label[0] = '\0';
  }
}

void SamplerEffect::getParameterName(std::int32_t index, char* text) {
  if (index == kVolumeParameter) {
    copyParameterText(text, "Volume");
  } else if (index == kBendRangeParameter) {
    copyParameterText(text, "PB.Range");
  } else {
    text[0] = '\0';
  }
}

void SamplerEffect::getParameterDisplay(std::int32_t index, char* text) {
  // Set first, so an index that matches neither branch leaves an empty text.
  text[0] = '\0';
  if (index == kVolumeParameter) {
    dB2string(instrument.engine.volume.load(std::memory_order_relaxed), text, kParameterTextLength);
  } else if (index == kBendRangeParameter) {
    writeBendRange(instrument.engine.bendRange.load(std::memory_order_relaxed), text);
  }
}

std::int32_t SamplerEffect::getNumMidiInputChannels() {
  return kMidiInputChannels;
}
std::int32_t SamplerEffect::getNumMidiOutputChannels() {
  return kMidiOutputChannels;
}

bool SamplerEffect::getEffectName(char* name) {
  // sizeof includes the terminating zero because the name is an array; with a pointer it would
  // give the pointer's size.
  std::memcpy(name, kEffectName, sizeof kEffectName);
  return true;
}

bool SamplerEffect::getProductString(char* text) {
  return getEffectName(text);
}

bool SamplerEffect::getVendorString(char* text) {
  std::memcpy(text, kVendorName, sizeof kVendorName);
  return true;
}

std::int32_t SamplerEffect::canDo(const char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0) return 1;
  if (std::strcmp(text, "receiveVstMidiEvent") == 0) return 1;
  // In this interface -1 is a definite no, while 0 would mean "don't know".
  return -1;
}

}  // namespace quintarello
