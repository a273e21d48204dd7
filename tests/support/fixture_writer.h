#pragma once
// Writes test fixtures byte by byte: WAV files assembled chunk by chunk (so malformed ones
// are as easy as good ones), and text files written exactly as given (no line-end changes).

#include <cstdint>
#include <string>
#include <vector>

namespace quintarello::test {

using Bytes = std::vector<std::uint8_t>;

/// Appends little-endian integers and four-character codes.
void putU16(Bytes& out, std::uint16_t value);
void putU32(Bytes& out, std::uint32_t value);
void putTag(Bytes& out, const char (&tag)[5]);

/// One RIFF chunk: tag, the stated size (the payload's size unless given), payload and a pad
/// byte when the payload's size is odd (unless `pad` is false).
Bytes chunk(const char (&tag)[5], const Bytes& payload);
Bytes chunkWithSize(const char (&tag)[5], std::uint32_t statedSize, const Bytes& payload,
                    bool pad = true);

/// A format record of `size` bytes (16 for plain PCM, 18 with cbSize, up to 40); the
/// fields beyond `size` are cut off.
Bytes formatPayload(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                    std::uint16_t bitsPerSample, std::uint16_t blockAlign, std::size_t size = 16);

/// "RIFF" <size> "WAVE" followed by `chunks` (already encoded).
Bytes riffWave(const std::vector<Bytes>& chunks);
/// "RIFF" <statedSize> <formType> followed by `chunks`: forms of another type, or whose size
/// field disagrees with what follows.
Bytes riffForm(const char (&formType)[5], std::uint32_t statedSize,
               const std::vector<Bytes>& chunks);
/// The size field a RIFF form of `chunks` should carry: the form type and every chunk.
std::uint32_t riffBodySize(const std::vector<Bytes>& chunks);

/// A canonical PCM WAV file from interleaved 16-bit values.
Bytes pcm16Wave(const std::vector<std::int16_t>& values, std::uint16_t channels = 1,
                std::uint32_t sampleRate = 44100);
/// A canonical 8-bit PCM WAV file from raw unsigned bytes.
Bytes pcm8Wave(const Bytes& values, std::uint16_t channels = 1, std::uint32_t sampleRate = 44100);

/// Writes `bytes` (or `text`, byte for byte) to `path`, creating parent directories.
void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);

}  // namespace quintarello::test
