/*
 * Decodes the little-endian format record and walks a RIFF file down to its sample data.
 * WaveFile::open takes each step through the one RiffFile, whose position carries over from step
 * to step, so their order matters. A step that fails returns its code at once and leaves riffChunk
 * and chunk as they stood, which tells the caller how far the walk got.
 */
#include "samples/wave_file.h"

#include <algorithm>

namespace quintarello {

namespace {
std::uint16_t littleEndian16(const std::uint8_t* bytes) {
  // The bytes 0x44 0xAC give 0xAC44, which is 44100.
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  // Each half is widened to unsigned before the shift; a high half of 0x8000 or more would not fit
  // a signed int once shifted by 16.
  return static_cast<std::uint32_t>(littleEndian16(bytes)) |
         static_cast<std::uint32_t>(littleEndian16(bytes + 2)) << 16;
}
}  // namespace

WaveFormat WaveFormat::fromBytes(const std::uint8_t (&bytes)[kBytes]) {
  WaveFormat format;
  format.wFormatTag = littleEndian16(bytes + 0);
  format.nChannels = littleEndian16(bytes + 2);
  format.nSamplesPerSec = littleEndian32(bytes + 4);
  format.nAvgBytesPerSec = littleEndian32(bytes + 8);
  format.nBlockAlign = littleEndian16(bytes + 12);
  format.wBitsPerSample = littleEndian16(bytes + 14);
  format.cbSize = littleEndian16(bytes + 16);
  return format;
}

std::int32_t WaveFile::open(const char* path) {
  if (file.isOpen()) return kRiffCannotOpen;
  // Cleared before the path is looked at, so a failed open does not leave the size of an earlier
  // file.
  dataSize = 0;
  if (path == nullptr || path[0] == '\0') return kRiffFileNotFound;
  if (std::int32_t result = file.open(path)) return result;

  riffChunk = RiffChunk{};
  riffChunk.formType = fourCc("WAVE");
  if (std::int32_t result = file.descendIntoForm(riffChunk)) return result;

  chunk = RiffChunk{};
  chunk.id = fourCc("fmt ");
  if (std::int32_t result = file.descendIntoChunk(chunk, riffChunk)) return result;

  std::uint8_t bytes[WaveFormat::kBytes] = {};
  // A 16-byte chunk fills everything but cbSize, which stays 0 from the zeroed buffer; of a
  // 40-byte chunk only the first 18 bytes are read.
  const std::size_t wanted = std::min<std::size_t>(chunk.size, WaveFormat::kBytes);
  const std::int64_t got = file.read(bytes, wanted);
  // Decoded before the length check, so even a short read replaces the record of an earlier file.
  format = WaveFormat::fromBytes(bytes);
  if (got != static_cast<std::int64_t>(wanted)) return kRiffCannotRead;

  file.ascend(chunk);

  // Searched on from the end of the format chunk only: a "data" chunk standing before it is
  // not found, as the file format requires the format first.
  chunk = RiffChunk{};
  chunk.id = fourCc("data");
  if (std::int32_t result = file.descendIntoChunk(chunk, riffChunk)) return result;

  dataSize = chunk.size;
  return 0;
}

std::int64_t WaveFile::read(void* buffer, std::size_t count) {
  return file.read(buffer, count);
}

std::int32_t WaveFile::close() {
  return file.close();
}

}  // namespace quintarello
