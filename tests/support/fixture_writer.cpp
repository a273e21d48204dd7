/*
 * Builds WAV images in memory from the inside out: payload, chunk, RIFF form, then one write to
 * disk. Sizes are taken from finished pieces, so riffBodySize needs chunks already encoded with
 * their headers and padding. Functions that take a stated size write it unchecked, which lets a
 * test make a header that disagrees with its content.
 */
#include "support/fixture_writer.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quintarello::test {

void putU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The array type admits only literals of four characters plus the terminator, which is not
// written. A format chunk's tag therefore needs its trailing space, "fmt ".
void putTag(Bytes& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

Bytes chunkWithSize(const char (&tag)[5], std::uint32_t statedSize, const Bytes& payload,
                    bool pad) {
  Bytes out;
  putTag(out, tag);
  putU32(out, statedSize);
  out.insert(out.end(), payload.begin(), payload.end());
  // The pad byte is not counted in the stated size: through chunk(), a 3-byte payload states 3 but
  // takes 12 bytes with its header.
  if (pad && payload.size() % 2 == 1) out.push_back(0);
  return out;
}

Bytes chunk(const char (&tag)[5], const Bytes& payload) {
  return chunkWithSize(tag, static_cast<std::uint32_t>(payload.size()), payload);
}

Bytes formatPayload(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t sampleRate,
                    std::uint16_t bitsPerSample, std::uint16_t blockAlign, std::size_t size) {
  Bytes out;
  putU16(out, formatTag);
  putU16(out, channels);
  putU32(out, sampleRate);
  putU32(out, sampleRate * blockAlign);
  putU16(out, blockAlign);
  putU16(out, bitsPerSample);
  // Written for every size, then cut off by the resize when `size` is 16. A size of 40 states 22
  // here, and the resize fills those 22 bytes with zeros.
  putU16(out, static_cast<std::uint16_t>(size > 18 ? size - 18 : 0));
  out.resize(size, 0);
  return out;
}

std::uint32_t riffBodySize(const std::vector<Bytes>& chunks) {
  // Starts at 4 for the form type. One 16-bit mono value gives 4 + 24 + 10 = 38, and the whole
  // file is 8 bytes longer.
  std::size_t size = 4;
  for (const Bytes& c : chunks) size += c.size();
  return static_cast<std::uint32_t>(size);
}

Bytes riffForm(const char (&formType)[5], std::uint32_t statedSize,
               const std::vector<Bytes>& chunks) {
  Bytes out;
  putTag(out, "RIFF");
  putU32(out, statedSize);
  putTag(out, formType);
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

Bytes riffWave(const std::vector<Bytes>& chunks) {
  return riffForm("WAVE", riffBodySize(chunks), chunks);
}

Bytes pcm16Wave(const std::vector<std::int16_t>& values, std::uint16_t channels,
                std::uint32_t sampleRate) {
  Bytes data;
  // The cast keeps the bit pattern, so -2 is stored as the bytes FE FF.
  for (std::int16_t v : values) putU16(data, static_cast<std::uint16_t>(v));
  return riffWave({chunk("fmt ", formatPayload(1, channels, sampleRate, 16,
                                               static_cast<std::uint16_t>(2 * channels))),
                   chunk("data", data)});
}

Bytes pcm8Wave(const Bytes& values, std::uint16_t channels, std::uint32_t sampleRate) {
  return riffWave(
      {chunk("fmt ", formatPayload(1, channels, sampleRate, 8, channels)), chunk("data", values)});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::filesystem::path target(path);
  // A bare file name has an empty parent path, which leaves no directory to create.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this check reports it after write
  // has done nothing.
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

void writeText(const std::string& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

}  // namespace quintarello::test
