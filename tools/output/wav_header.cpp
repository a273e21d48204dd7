/*
 * Builds the header front to back in a fixed array. Each tag() and put() appends at size_, so the
 * order of the calls is the layout of the file.
 */
#include "tools/output/wav_header.h"

#include <cstring>
#include <limits>

namespace quintarello::output {

std::size_t wavHeaderBytes(const WavFormat& format) {
  return format.floatSamples ? 56 : 44;
}

std::uint64_t maxWavDataBytes(const WavFormat& format) {
  // For integer PCM, 36 header bytes count towards the RIFF size, which leaves 4294967295 - 36 =
  // 4294967259 for samples; for float it is 48.
  return std::numeric_limits<std::uint32_t>::max() - (wavHeaderBytes(format) - 8);
}

WavHeader::WavHeader(const WavFormat& format, std::uint64_t dataBytes, bool knownLength) {
  const std::uint32_t frameBytes = format.channels * (format.bitsPerSample / 8);
  tag("RIFF");
  put(knownLength ? wavHeaderBytes(format) - 8 + dataBytes : kUnknownWavLength, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(format.floatSamples ? 3 : 1, 2);  // IEEE float, else integer PCM
  put(format.channels, 2);
  put(format.sampleRate, 4);
  // Bytes a second: two 16-bit channels make 4 bytes a frame, so 44100 frames give 176400.
  put(std::uint64_t{format.sampleRate} * frameBytes, 4);
  put(frameBytes, 2);
  put(format.bitsPerSample, 2);
  if (format.floatSamples) {
    tag("fact");
    put(4, 4);
    put(knownLength ? dataBytes / frameBytes : kUnknownWavLength, 4);
  }
  tag("data");
  put(knownLength ? dataBytes : kUnknownWavLength, 4);
}

void WavHeader::tag(const char (&name)[5]) {
  std::memcpy(bytes_.data() + size_, name, 4);
  size_ += 4;
}

void WavHeader::put(std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) bytes_[size_++] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace quintarello::output
