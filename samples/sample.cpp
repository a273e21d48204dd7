#include "samples/sample.h"

#include <algorithm>
#include <new>
#include <utility>

namespace quintarello {

namespace {

// Copies first, so that a failed allocation leaves the old text in place.
void replaceText(std::string& target, const char* text) {
  try {
    std::string copy(text);
    target.swap(copy);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

const SampleBytes& Sample::noBytes() {
  static const SampleBytes empty;
  return empty;
}

void Sample::setData(SampleBytes bytes) {
  if (bytes.empty()) {
    bytes_.reset();
    return;
  }
  bytes_ = std::make_shared<const SampleBytes>(std::move(bytes));
}

void Sample::setName(const char* text) {
  replaceText(name, text);
}

void Sample::setFileName(const char* text) {
  replaceText(fileName, text);
}

std::int16_t Sample::getFrame(std::uint32_t index, int channel) const {
  if (index >= frameCount()) return 0;
  const std::uint64_t c = static_cast<std::uint64_t>(channel) & 1u;
  const bool sixteenBit = bitsPerSample == 16;
  const bool mono = channels == 1;
  const std::uint64_t i = index;
  std::uint64_t offset;
  if (sixteenBit) {
    offset = mono ? 2 * i : 4 * i + 2 * c;
  } else {
    offset = mono ? i : 2 * i + c;
  }
  // A blockAlign smaller than the layout's step lets the offset run past the data; so may a
  // data buffer cut shorter than dataBytes. Either way the read gives silence.
  const SampleBytes& data = this->data();
  const std::uint64_t available = std::min<std::uint64_t>(dataBytes, data.size());
  const std::uint64_t width = sixteenBit ? 2 : 1;
  if (offset + width > available) return 0;
  if (sixteenBit) {
    const auto low = static_cast<std::uint16_t>(data[offset]);
    const auto high = static_cast<std::uint16_t>(data[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return static_cast<std::int16_t>(static_cast<int>(data[offset]) - 128);
}

}  // namespace quintarello
