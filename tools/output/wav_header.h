#pragma once
// The header of a WAV file as our tools write it: RIFF, a 16-byte fmt chunk, for float samples
// a fact chunk (the frame count, which WAVE asks of every format but integer PCM), then the
// data chunk's header. Little endian, whatever the machine.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quintarello::output {

struct WavFormat {
  std::uint32_t channels = 2;
  /// 16, 24 or 32.
  std::uint32_t bitsPerSample = 16;
  /// IEEE float samples (32 bits), else integer PCM.
  bool floatSamples = false;
  std::uint32_t sampleRate = 44100;
};

/// The sizes that say "as long as the data goes on", for a stream the header cannot be
/// rewritten in: readers of streamed WAV take them as "up to the end of the data".
inline constexpr std::uint32_t kUnknownWavLength = 0xFFFFFFFF;

class WavHeader {
 public:
  /// The header for `dataBytes` bytes of samples, or with kUnknownWavLength for every size
  /// when `knownLength` is false.
  WavHeader(const WavFormat& format, std::uint64_t dataBytes, bool knownLength);

  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  void tag(const char (&name)[5]);
  void put(std::uint64_t value, int bytes);

  std::array<unsigned char, 56> bytes_{};
  std::size_t size_ = 0;
};

/// Bytes of the header: 44, or 56 with the fact chunk of float samples.
std::size_t wavHeaderBytes(const WavFormat& format);
/// The most sample bytes the header's 32-bit sizes can describe (the RIFF size counts
/// everything after its own 8 bytes).
std::uint64_t maxWavDataBytes(const WavFormat& format);

}  // namespace quintarello::output
