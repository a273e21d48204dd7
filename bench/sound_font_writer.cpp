#include "sound_font_writer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quintarello::bench {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends by resize and copy (GCC 12 warns falsely about vector::insert here).
void append(Bytes& out, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  const std::size_t old = out.size();
  out.resize(old + size);
  std::memcpy(out.data() + old, bytes, size);
}

void append(Bytes& out, const Bytes& bytes) { append(out, bytes.data(), bytes.size()); }

void put16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void putName(Bytes& out, const char* name, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < std::strlen(name) ? static_cast<std::uint8_t>(name[i]) : 0);
}

void putTag(Bytes& out, const char* tag) { append(out, reinterpret_cast<const std::uint8_t*>(tag), 4); }

Bytes chunk(const char* tag, const Bytes& payload) {
  Bytes out;
  putTag(out, tag);
  put32(out, static_cast<std::uint32_t>(payload.size()));
  append(out, payload);
  if (payload.size() % 2 == 1) out.push_back(0);
  return out;
}

Bytes list(const char* type, const std::vector<Bytes>& chunks) {
  Bytes payload;
  putTag(payload, type);
  for (const Bytes& c : chunks) append(payload, c);
  return chunk("LIST", payload);
}

constexpr std::uint32_t kPeriod = 200;  // frames: 220.5 Hz at 44100
constexpr std::uint32_t kFrames = 20 * kPeriod;
constexpr std::uint32_t kPadding = 46;  // zero frames the format asks for after each sample

// SoundFont generator numbers.
constexpr std::uint16_t kPan = 17;
constexpr std::uint16_t kInstrument = 41;
constexpr std::uint16_t kSampleId = 53;
constexpr std::uint16_t kSampleModes = 54;

}  // namespace

std::vector<std::uint8_t> sustainedSineSoundFont(bool stereo) {
  const int samples = stereo ? 2 : 1;
  Bytes pcm;
  for (int s = 0; s < samples; ++s) {
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const double phase = 2.0 * 3.14159265358979323846 * static_cast<double>(i % kPeriod) / kPeriod;
      put16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(20000.0 * std::sin(phase)))));
    }
    for (std::uint32_t i = 0; i < kPadding; ++i) put16(pcm, 0);
  }

  Bytes phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
  putName(phdr, "Sine", 20);
  put16(phdr, 0);  // preset
  put16(phdr, 0);  // bank
  put16(phdr, 0);  // first bag
  put32(phdr, 0);
  put32(phdr, 0);
  put32(phdr, 0);
  putName(phdr, "EOP", 20);
  put16(phdr, 0);
  put16(phdr, 0);
  put16(phdr, 1);
  put32(phdr, 0);
  put32(phdr, 0);
  put32(phdr, 0);
  put16(pbag, 0);
  put16(pbag, 0);
  put16(pbag, 1);
  put16(pbag, 0);
  put16(pgen, kInstrument);
  put16(pgen, 0);
  put32(pgen, 0);

  putName(inst, "Sine", 20);
  put16(inst, 0);
  putName(inst, "EOI", 20);
  put16(inst, static_cast<std::uint32_t>(samples));
  std::uint32_t generators = 0;
  for (int s = 0; s < samples; ++s) {
    put16(ibag, generators);
    put16(ibag, 0);
    if (stereo) {
      put16(igen, kPan);
      put16(igen, static_cast<std::uint16_t>(static_cast<std::int16_t>(s == 0 ? -500 : 500)));
      ++generators;
    }
    put16(igen, kSampleModes);
    put16(igen, 1);  // loop continuously
    put16(igen, kSampleId);
    put16(igen, static_cast<std::uint32_t>(s));
    generators += 2;
  }
  put16(ibag, generators);
  put16(ibag, 0);
  put32(igen, 0);

  for (int s = 0; s < samples; ++s) {
    const std::uint32_t start = static_cast<std::uint32_t>(s) * (kFrames + kPadding);
    putName(shdr, s == 0 ? "SineL" : "SineR", 20);
    put32(shdr, start);
    put32(shdr, start + kFrames);
    put32(shdr, start + kPeriod);
    put32(shdr, start + kFrames - kPeriod);
    put32(shdr, 44100);
    shdr.push_back(57);  // original key
    shdr.push_back(0);   // correction
    put16(shdr, stereo ? static_cast<std::uint32_t>(1 - s) : 0);
    put16(shdr, stereo ? (s == 0 ? 4u : 2u) : 1u);  // left, right or mono
  }
  putName(shdr, "EOS", 20);
  shdr.resize(shdr.size() + 26, 0);

  Bytes version;
  put16(version, 2);
  put16(version, 1);
  Bytes engine;
  putName(engine, "EMU8000", 8);
  Bytes name;
  putName(name, "Bench sine", 12);

  Bytes body;
  putTag(body, "sfbk");
  for (const Bytes& part : {list("INFO", {chunk("ifil", version), chunk("isng", engine), chunk("INAM", name)}),
                            list("sdta", {chunk("smpl", pcm)}),
                            list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", pmod),
                                          chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                                          chunk("imod", imod), chunk("igen", igen), chunk("shdr", shdr)})}) {
    append(body, part);
  }
  return chunk("RIFF", body);
}

std::string writeTempFile(const std::vector<std::uint8_t>& bytes, const char* name) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

}  // namespace quintarello::bench
