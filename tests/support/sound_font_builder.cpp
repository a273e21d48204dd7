/*
 * Serialises a description of samples, instruments and presets into one little-endian RIFF byte
 * string. Sample data and sample headers are written first, then the zone tables, whose running
 * indexes go into the instrument and preset records, and last the chunks are nested into lists.
 * The tables refer to each other by index, so records must be written in the order of the input
 * vectors. Indexes given inside generators and links are written as they come, unchecked.
 */
#include "support/sound_font_builder.h"

#include <cmath>
#include <cstring>

namespace quintarello::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, const Bytes& more) {
  // An empty vector's data() may be null, which memcpy must not be given.
  if (more.empty()) return;
  const std::size_t old = out.size();
  out.resize(old + more.size());
  std::memcpy(out.data() + old, more.data(), more.size());
}
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void putTag(Bytes& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}
void putName(Bytes& out, const std::string& name, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
}
Bytes chunk(const char* tag, const Bytes& payload) {
  Bytes out;
  putTag(out, tag);
  // The size leaves out the zero byte that pads an odd payload: 5 bytes are recorded as 5 but take
  // up 6.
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

// The bags and generators of a list of zone owners, with the terminal bag and generator.
template <typename Owner>
void zoneTables(const std::vector<Owner>& owners, Bytes& bags, Bytes& gens,
                std::vector<std::uint32_t>& firstBags) {
  // Both indexes run on across all owners. Owners with 2 and 1 zones give firstBags 0, 2, 3: an
  // owner's zones end where the next entry begins, so the last owner needs the extra entry.
  std::uint32_t bag = 0, gen = 0;
  for (const Owner& owner : owners) {
    firstBags.push_back(bag);
    for (const SoundFontZone& zone : owner.zones) {
      put16(bags, gen);
      put16(bags, 0);
      for (const SoundFontGenerator& g : zone.generators) {
        put16(gens, g.oper);
        put16(gens, g.amount);
        ++gen;
      }
      ++bag;
    }
  }
  firstBags.push_back(bag);
  // The terminal bag holds the total generator count, which marks the end of the last real zone's
  // generators.
  put16(bags, gen);
  put16(bags, 0);
  put32(gens, 0);
}

}  // namespace

SoundFontGenerator generator(int oper, int amount) {
  // Negative amounts keep their two's complement bits: -1 is stored as 0xFFFF.
  return {static_cast<std::uint16_t>(oper),
          static_cast<std::uint16_t>(static_cast<std::int16_t>(amount))};
}

SoundFontGenerator rangeGenerator(int oper, int low, int high) {
  // The low end sits in the low byte: keys 36 to 96 give 0x6024. Both ends must lie in 0..255 or
  // they spill into each other.
  return {static_cast<std::uint16_t>(oper), static_cast<std::uint16_t>(low | high << 8)};
}

std::vector<std::uint8_t> buildSoundFont(const SoundFontContents& contents) {
  Bytes smpl, shdr;
  for (const SoundFontSample& s : contents.samples) {
    std::uint32_t start, end, loopStart, loopEnd;
    if (!s.vorbis.empty()) {
      // For a compressed sample start and end are byte offsets into smpl, not frame numbers.
      start = static_cast<std::uint32_t>(smpl.size());
      append(smpl, s.vorbis);
      end = static_cast<std::uint32_t>(smpl.size());
      loopStart = s.loopStart;  // a compressed sample's loop counts from its own start
      loopEnd = s.loopEnd;
    } else {
      // PCM positions count 16-bit frames from the start of smpl. After a first sample of 100
      // frames and its 46 zeros, the second starts at 146, and its loop from 10 to 90 is written
      // as 156 to 236.
      start = static_cast<std::uint32_t>(smpl.size() / 2);
      for (std::int16_t v : s.pcm) put16(smpl, static_cast<std::uint16_t>(v));
      for (int i = 0; i < 46; ++i) put16(smpl, 0);  // the zero frames the format asks for
      end = start + static_cast<std::uint32_t>(s.pcm.size());
      loopStart = start + s.loopStart;
      loopEnd = start + s.loopEnd;
    }
    putName(shdr, s.name, 20);
    put32(shdr, start);
    put32(shdr, end);
    put32(shdr, loopStart);
    put32(shdr, loopEnd);
    put32(shdr, s.rate);
    shdr.push_back(static_cast<std::uint8_t>(s.key));
    shdr.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(s.correction)));
    put16(shdr, s.link);
    put16(shdr, s.type);
  }
  putName(shdr, "EOS", 20);
  // Fills the terminal record up to the 46 bytes of the others: 20 of name and 26 of fields.
  shdr.resize(shdr.size() + 26, 0);

  Bytes ibag, igen, inst, pbag, pgen, phdr;
  std::vector<std::uint32_t> instBags, presetBags;
  zoneTables(contents.instruments, ibag, igen, instBags);
  zoneTables(contents.presets, pbag, pgen, presetBags);
  // The step past the last instrument writes the terminal record, whose bag index closes the last
  // real one; the preset loop does the same.
  for (std::size_t i = 0; i <= contents.instruments.size(); ++i) {
    putName(inst, i < contents.instruments.size() ? contents.instruments[i].name : "EOI", 20);
    put16(inst, instBags[i]);
  }
  for (std::size_t i = 0; i <= contents.presets.size(); ++i) {
    const bool last = i == contents.presets.size();
    putName(phdr, last ? "EOP" : contents.presets[i].name, 20);
    put16(phdr, last ? 0 : static_cast<std::uint32_t>(contents.presets[i].preset));
    put16(phdr, last ? 0 : static_cast<std::uint32_t>(contents.presets[i].bank));
    put16(phdr, presetBags[i]);
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
  }
  // Zones carry no modulators here, so pmod and imod hold just one zeroed terminal record each.
  const Bytes emptyModulators(10, 0);
  Bytes version;
  put16(version, static_cast<std::uint32_t>(contents.major));
  put16(version, contents.major == 2 ? 4 : 1);
  Bytes name;
  // Six places leave the name zero-terminated and the payload even.
  putName(name, "Test", 6);
  Bytes body;
  putTag(body, "sfbk");
  append(body, list("INFO", {chunk("ifil", version), chunk("INAM", name)}));
  append(body, list("sdta", {chunk("smpl", smpl)}));
  append(body,
         list("pdta", {chunk("phdr", phdr), chunk("pbag", pbag), chunk("pmod", emptyModulators),
                       chunk("pgen", pgen), chunk("inst", inst), chunk("ibag", ibag),
                       chunk("imod", emptyModulators), chunk("igen", igen), chunk("shdr", shdr)}));
  return chunk("RIFF", body);
}

std::vector<std::int16_t> sineFrames(double frequency, std::uint32_t rate, std::size_t frames,
                                     double amplitude) {
  std::vector<std::int16_t> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double phase = 2.0 * 3.14159265358979323846 * frequency * static_cast<double>(i) / rate;
    // The amplitude must stay within -1..1, or the rounded value no longer fits 16 bits.
    out[i] = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(phase)));
  }
  return out;
}

}  // namespace quintarello::test
