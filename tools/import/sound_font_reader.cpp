#include "tools/import/sound_font_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "samples/riff_file.h"
#include "tools/utf8_text.h"

namespace quintarello::import {

namespace {

// A fault found while reading: where, and what. Thrown only inside this file and caught at its
// one entry point, so that the deep walk through the hydra need not pass results up by hand.
struct ReadFault {
  // Counted in bytes from the start of the file; faults met while opening use 0.
  std::uint64_t offset;
  std::string what;
};

// Callers rely on this not returning: they use the checked value on the very next line, and
// table() ends in a fault instead of a return.
[[noreturn]] void fault(std::uint64_t offset, std::string what) {
  throw ReadFault{offset, std::move(what)};
}

// A fault of one sample's data, which drops the zones playing it rather than the file.
struct SampleFault {
  std::string what;
};

// Little-endian values are put together byte by byte, so neither the host's byte order nor the
// alignment of the record matters.
std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A preset, instrument or sample name as UTF-8. The format asks for ASCII; files in the wild
// hold Latin-1, and some UTF-8, which is kept when the bytes form it. `replaced` is set when
// bytes that are text in neither became U+FFFD.
std::string nameOf(const std::uint8_t* p, bool& replaced) {
  std::string name(reinterpret_cast<const char*>(p), 20);
  name.resize(std::strlen(name.c_str()));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (tools::isValidUtf8(name)) return name;
  return tools::latin1ToUtf8(name, &replaced);
}

// A chunk of the hydra held in memory: its records and where they lie in the file.
struct Table {
  // Points into Reader's hydra_, so a table is valid only while that vector is not resized. Tables
  // are therefore made after the list walk has ended.
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;
  std::size_t recordSize = 0;
  std::uint64_t fileOffset = 0;
  const std::uint8_t* record(std::size_t i) const { return data + i * recordSize; }
  std::uint64_t offsetOf(std::size_t i) const { return fileOffset + i * recordSize; }
};

// Generator numbers of the SoundFont 2.04 format that the importer reads.
enum Gen : int {
  kStartOffset = 0,
  kEndOffset = 1,
  kLoopStartOffset = 2,
  kLoopEndOffset = 3,
  kStartCoarseOffset = 4,
  kFilterCutoff = 8,
  kFilterQ = 9,
  kModLfoToFilterFc = 10,
  kModEnvToFilterFc = 11,
  kEndCoarseOffset = 12,
  kChorusSend = 15,
  kReverbSend = 16,
  kPan = 17,
  kDelayVolEnv = 33,
  kAttackVolEnv = 34,
  kHoldVolEnv = 35,
  kDecayVolEnv = 36,
  kSustainVolEnv = 37,
  kReleaseVolEnv = 38,
  kKeyToVolEnvHold = 39,
  kKeyToVolEnvDecay = 40,
  kInstrument = 41,
  kKeyRange = 43,
  kVelRange = 44,
  kLoopStartCoarseOffset = 45,
  kKeynum = 46,
  kVelocity = 47,
  kAttenuation = 48,
  kLoopEndCoarseOffset = 50,
  kCoarseTune = 51,
  kFineTune = 52,
  kSampleId = 53,
  kSampleModes = 54,
  kScaleTuning = 56,
  kExclusiveClass = 57,
  kRootKey = 58,
  // Sizes the arrays in Generators, which are indexed by generator number; generatorsOf skips
  // numbers from here up, so they never reach an array.
  kGeneratorCount = 61,
};

// The generators of one zone as stored: raw 16-bit amounts, and which are present.
struct Generators {
  std::array<std::uint16_t, kGeneratorCount> amount{};
  std::array<bool, kGeneratorCount> present{};
  bool has(int g) const { return present[g]; }
  // Amounts are stored unsigned and read here as two's complement, so 0xFFFF is -1. The fallback
  // belongs to the caller: at instrument level it is the generator's default, at preset level 0,
  // because preset values are added on top.
  int signedValue(int g, int fallback) const {
    return present[g] ? static_cast<std::int16_t>(amount[g]) : fallback;
  }
  // A range keeps its low end in the low byte and its high end in the high byte: 0x3C24 covers 36
  // to 60. An absent range covers 0 to 127. The high byte can exceed 127, which fold caps.
  int low(int g) const { return present[g] ? (amount[g] & 0xFF) : 0; }
  int high(int g) const { return present[g] ? (amount[g] >> 8) : 127; }
};

// A zone as a bag points at it: its generators, with a global zone's merged in beneath.
struct Zone {
  Generators gens;
  std::uint64_t offset = 0;  // of its bag record, for messages
};

struct SampleHeader {
  std::string name;
  std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 0;
  int originalKey = 60;
  int correction = 0;
  std::uint16_t link = 0, type = 0;
  std::uint64_t offset = 0;
  /// Why the sample cannot be played, or empty: a fault of one sample drops the zones that
  /// play it, not the file.
  std::string unusable;
};

constexpr std::uint16_t kRightSample = 2, kLeftSample = 4;
constexpr std::uint16_t kVorbisSample = 0x10, kRomSample = 0x8000;
// The sample rates a sample plays at; one outside is brought to the nearest.
constexpr std::uint32_t kLowestRate = 100, kHighestRate = 1'000'000;

// Bounds of the whole walk, far above any real SoundFont (FluidR3_GM folds to some 3000
// zones) and far below what would exhaust memory.
constexpr std::size_t kMaxFoldedZones = 1'000'000;
constexpr std::uint64_t kMaxDecodedFrames = std::uint64_t{1} << 27;  // 50 minutes at 44.1 kHz
// The preset data of a real SoundFont is a few MB at most: its tables are indexed by 16 bits.
constexpr std::uint64_t kMaxHydraBytes = std::uint64_t{64} << 20;
// Sample data is read from the file in pieces of this many bytes.
constexpr std::size_t kPcmPieceBytes = std::size_t{1} << 20;

// 1200 timecents double the time: 0 is 1 s, 1200 is 2 s and -12000 is about 1 ms. The clamp works
// on the sum of instrument and preset values and tops out near 102 s.
double timecentsToSeconds(int timecents) {
  return std::pow(2.0, std::clamp(timecents, -12000, 8000) / 1200.0);
}

// The file as the reader walks it: the RIFF structure through the project's RIFF reader, the
// hydra in memory, the sample data read where a kept zone needs it.
class Reader {
 public:
  Reader(const std::string& path, SourceInstrument& out, MemoryLimit& memory)
      : path_(path), out_(out), memory_(memory) {}

  void read() {
    if (int result = riff_.open(path_.c_str()); result != 0) {
      fault(0, result == kRiffFileNotFound ? "no such file" : "cannot be opened as a file");
    }
    fileSize_ = riff_.remaining();
    RiffChunk form;
    form.formType = fourCc("sfbk");
    if (riff_.descendIntoForm(form) != 0) fault(0, "not a SoundFont (no RIFF form of type sfbk)");
    readLists(form);
    if (!haveVersion_) fault(form.dataOffset, "no version (INFO list with an ifil chunk)");
    if (!haveSamples_) fault(form.dataOffset, "no sample data (sdta list with an smpl chunk)");
    if (hydra_.empty()) fault(form.dataOffset, "no preset data (pdta list)");
    parseHydra();
    buildPresets();
    if (replacedNames_ > 0) {
      out_.notes.push_back(std::to_string(replacedNames_) +
                           " names hold bytes that are neither UTF-8 nor Latin-1 text: each is "
                           "written as U+FFFD");
    }
  }

 private:
  void readLists(const RiffChunk& form) {
    for (;;) {
      RiffChunk list;
      list.id = fourCc("LIST");
      if (riff_.descendIntoChunk(list, form) != 0) return;
      std::uint8_t type[4];
      if (list.size < 4 || riff_.read(type, 4) != 4) fault(list.dataOffset, "LIST chunk too short");
      if (list.dataOffset + list.size > fileSize_) {
        fault(list.dataOffset - 8, "LIST chunk runs past the end of the file");
      }
      RiffChunk inner = list;  // the sub-chunks begin after the list type
      const std::uint32_t kind = u32(type);
      if (kind == fourCc("INFO"))
        readInfo(inner);
      else if (kind == fourCc("sdta"))
        readSampleList(inner);
      else if (kind == fourCc("pdta"))
        readHydraBytes(list);
      if (!stepPast(list)) return;
    }
  }

  // Past a list and its pad byte. Some writers leave the pad byte of an odd-sized list out
  // (MuseScore's SF3 fonts end their sdta list so): where the next list's id stands at the
  // unpadded end and not one byte on, the walk goes on from the unpadded end.
  bool stepPast(const RiffChunk& list) {
    const std::uint64_t end = list.dataOffset + list.size;
    if ((list.size & 1u) != 0 && idAt(end) == fourCc("LIST") && idAt(end + 1) != fourCc("LIST"))
      return moveTo(end);
    return riff_.ascend(list) == 0;
  }

  // The RIFF layer moves only to a chunk's end: an empty chunk at `position` ends there.
  bool moveTo(std::uint64_t position) {
    RiffChunk here;
    here.dataOffset = position;
    return riff_.ascend(here) == 0;
  }

  std::uint32_t idAt(std::uint64_t position) {
    std::uint8_t id[4];
    if (!moveTo(position) || riff_.read(id, 4) != 4) return 0;
    return u32(id);
  }

  void readInfo(const RiffChunk& list) {
    RiffChunk version;
    version.id = fourCc("ifil");
    // Leaves haveVersion_ false, which read() turns into a fault once the walk is done.
    if (riff_.descendIntoChunk(version, list) != 0) return;
    std::uint8_t bytes[4];
    if (version.size != 4 || riff_.read(bytes, 4) != 4)
      fault(version.dataOffset, "ifil chunk is not 4 bytes");
    // The major version comes first and the minor second. The minor only appears in the message,
    // while major 3 is what later permits Vorbis samples.
    major_ = u16(bytes);
    if (major_ != 2 && major_ != 3) {
      fault(version.dataOffset, "version " + std::to_string(major_) + "." +
                                    std::to_string(u16(bytes + 2)) +
                                    " is neither SoundFont 2 nor 3");
    }
    haveVersion_ = true;
  }

  void readSampleList(const RiffChunk& list) {
    RiffChunk smpl;
    smpl.id = fourCc("smpl");
    if (riff_.descendIntoChunk(smpl, list) != 0) return;
    if (smpl.dataOffset + smpl.size > fileSize_)
      fault(smpl.dataOffset - 8, "smpl chunk runs past the end of the file");
    // Only the place and size are noted here; the data itself is read sample by sample in
    // readBytes.
    smplOffset_ = smpl.dataOffset;
    smplBytes_ = smpl.size;
    haveSamples_ = true;
    // The smpl chunk has to be left before its sibling sm24 can be looked for in the same list.
    riff_.ascend(smpl);
    RiffChunk low;
    low.id = fourCc("sm24");
    if (riff_.descendIntoChunk(low, list) == 0) {
      out_.notes.push_back("the 24-bit extension (sm24) is not read: samples keep their 16 bits");
    }
  }

  void readHydraBytes(const RiffChunk& list) {
    // Bounded by the file: readLists refused a list that runs past its end.
    hydraOffset_ = list.dataOffset + 4;
    if (list.size - 4 > kMaxHydraBytes) {
      fault(list.dataOffset - 8, "pdta list of " + std::to_string(list.size - 4) +
                                     " bytes: preset data takes at most " +
                                     std::to_string(kMaxHydraBytes >> 20) + " MiB");
    }
    hydra_.resize(list.size - 4);
    if (!hydra_.empty() &&
        riff_.read(hydra_.data(), hydra_.size()) != static_cast<std::int64_t>(hydra_.size())) {
      fault(hydraOffset_, "pdta list cannot be read");
    }
  }

  // The nine hydra chunks, each found by its name in the pdta list and sized by its record.
  Table table(const char (&id)[5], std::size_t recordSize) {
    std::size_t at = 0;
    while (at + 8 <= hydra_.size()) {
      const std::uint32_t chunkId = u32(hydra_.data() + at);
      const std::uint32_t size = u32(hydra_.data() + at + 4);
      // The loop condition guarantees 8 bytes after at, so the subtraction cannot wrap. Comparing
      // this way also avoids adding an untrusted size to an offset.
      if (size > hydra_.size() - at - 8)
        fault(hydraOffset_ + at, "pdta sub-chunk runs past its list");
      if (chunkId == fourCc(id)) {
        if (size % recordSize != 0) {
          fault(hydraOffset_ + at, std::string(id) + " chunk size " + std::to_string(size) +
                                       " is not a multiple of " + std::to_string(recordSize));
        }
        Table t{hydra_.data() + at + 8, size / recordSize, recordSize, hydraOffset_ + at + 8};
        // The last record of a hydra chunk only marks the end. Insisting on one here lets later
        // code compute count - 1 without wrapping around.
        if (t.count < 1)
          fault(hydraOffset_ + at, std::string(id) + " chunk has no terminal record");
        return t;
      }
      // RIFF pads odd-sized chunks to an even length: a 5-byte chunk at 0 is followed by one at 8
      // + 5 + 1 = 14.
      at += 8 + size + (size & 1u);
    }
    fault(hydraOffset_, std::string("no ") + id + " chunk in the pdta list");
  }

  void parseHydra() {
    phdr_ = table("phdr", 38);
    pbag_ = table("pbag", 4);
    pmod_ = table("pmod", 10);
    pgen_ = table("pgen", 4);
    inst_ = table("inst", 22);
    ibag_ = table("ibag", 4);
    imod_ = table("imod", 10);
    igen_ = table("igen", 4);
    shdr_ = table("shdr", 46);
    if (phdr_.count < 2) fault(phdr_.fileOffset, "no preset before the terminal record");
    out_.soundFont = true;
    readSampleHeaders();
  }

  void readSampleHeaders() {
    const bool compressedFile = major_ == 3;
    for (std::size_t i = 0; i + 1 < shdr_.count; ++i) {
      const std::uint8_t* r = shdr_.record(i);
      SampleHeader h;
      h.name = name(r);
      h.start = u32(r + 20);
      h.end = u32(r + 24);
      h.loopStart = u32(r + 28);
      h.loopEnd = u32(r + 32);
      h.rate = u32(r + 36);
      h.originalKey = r[40];
      h.correction = static_cast<std::int8_t>(r[41]);
      h.link = u16(r + 42);
      h.type = u16(r + 44);
      h.offset = shdr_.offsetOf(i);
      if ((h.type & kRomSample) == 0) {
        const std::uint64_t unit = (h.type & kVorbisSample) != 0 ? 1 : 2;
        if ((h.type & kVorbisSample) != 0 && !compressedFile) {
          h.unusable = "is Ogg Vorbis in a version 2 file";
        } else if (h.start > h.end || std::uint64_t{h.end} * unit > smplBytes_) {
          h.unusable = "lies outside the sample data (" + std::to_string(h.start) + ".." +
                       std::to_string(h.end) + ")";
        } else if ((h.type & kVorbisSample) == 0 && h.end - h.start > kMaxDecodedFrames) {
          // A length past what may be decoded at all stops the file: it would size the
          // decoding's allocation.
          fault(h.offset, "sample \"" + h.name + "\" has " + std::to_string(h.end - h.start) +
                              " frames, more than 2^27");
        } else if (h.rate == 0) {
          h.unusable = "has a rate of 0 Hz";
        } else if (h.rate < kLowestRate || h.rate > kHighestRate) {
          // The nearest practical value, as the format asks of an impractical one.
          const std::uint32_t rate = std::clamp(h.rate, kLowestRate, kHighestRate);
          out_.notes.push_back("sample \"" + h.name + "\" has a rate of " + std::to_string(h.rate) +
                               " Hz and plays at " + std::to_string(rate) + " Hz");
          h.rate = rate;
        }
        if (!h.unusable.empty()) {
          out_.notes.push_back("sample \"" + h.name + "\" (byte " + std::to_string(h.offset) +
                               ") " + h.unusable + ": the zones playing it are dropped");
        }
      }
      headers_.push_back(std::move(h));
    }
  }

  // Bag i's generators, [first, end) of the generator table, checked against it.
  Generators generatorsOf(const Table& bags, const Table& gens, std::size_t bag,
                          bool instrumentLevel) {
    const std::size_t first = u16(bags.record(bag));
    // A bag stores only where its generators begin; they end where the next bag's begin. The
    // caller must make sure that record bag + 1 exists, as zonesOf does.
    const std::size_t end = u16(bags.record(bag + 1));
    if (first > end || end > gens.count) {
      fault(bags.offsetOf(bag), "zone generators " + std::to_string(first) + ".." +
                                    std::to_string(end) + " outside the generator table of " +
                                    std::to_string(gens.count));
    }
    Generators g;
    for (std::size_t i = first; i < end; ++i) {
      const int oper = u16(gens.record(i));
      const std::uint16_t amount = u16(gens.record(i) + 2);
      if (oper >= kGeneratorCount) continue;  // unknown generators are to be ignored
      // When a generator occurs twice in one zone, the later amount replaces the earlier one.
      g.amount[oper] = amount;
      g.present[oper] = true;
      const int terminal = instrumentLevel ? kSampleId : kInstrument;
      if (oper == terminal) break;  // generators after the terminal one are to be ignored
    }
    return g;
  }

  // The zones of a preset or instrument: its bags [firstBag, endBag), a first zone without the
  // terminal generator taken as the global zone and merged beneath the others.
  std::vector<Zone> zonesOf(const Table& bags, const Table& gens, std::size_t firstBag,
                            std::size_t endBag, bool instrumentLevel, std::uint64_t ownerOffset) {
    // endBag must itself be a record in the table, since generatorsOf reads the bag after the last
    // zone to find where that zone ends.
    if (firstBag > endBag || endBag + 1 > bags.count) {
      fault(ownerOffset, "zones " + std::to_string(firstBag) + ".." + std::to_string(endBag) +
                             " outside the bag table of " + std::to_string(bags.count));
    }
    const int terminal = instrumentLevel ? kSampleId : kInstrument;
    std::vector<Zone> zones;
    Generators global;
    for (std::size_t bag = firstBag; bag < endBag; ++bag) {
      Generators g = generatorsOf(bags, gens, bag, instrumentLevel);
      if (!g.has(terminal)) {
        if (bag == firstBag) global = g;  // a later zone without one is to be ignored
        continue;
      }
      // The zone's own values win and the global zone only fills gaps: with a global pan of -500,
      // a zone that sets 100 keeps 100 and one that sets none gets -500. The global zone has no
      // terminal generator, so it cannot supply one.
      for (int i = 0; i < kGeneratorCount; ++i) {
        if (!g.present[i] && global.present[i]) {
          g.present[i] = true;
          g.amount[i] = global.amount[i];
        }
      }
      zones.push_back({g, bags.offsetOf(bag)});
    }
    return zones;
  }

  void buildPresets() {
    std::map<std::size_t, std::vector<Zone>> instrumentZones;
    for (std::size_t p = 0; p + 1 < phdr_.count; ++p) {
      const std::uint8_t* r = phdr_.record(p);
      SourcePreset preset;
      preset.name = name(r);
      preset.program = u16(r + 20);
      preset.bank = u16(r + 22);
      if (preset.program > 127 || preset.bank > 128) {
        out_.notes.push_back("preset \"" + preset.name + "\" (bank " + std::to_string(preset.bank) +
                             ", preset " + std::to_string(preset.program) +
                             ") is outside the MIDI range and is skipped");
        continue;
      }
      const std::size_t firstBag = u16(r + 24);
      const std::size_t endBag = u16(phdr_.record(p + 1) + 24);
      DropCounts dropped;
      std::vector<Folded> folded;
      int layer = 0;
      for (const Zone& pz : zonesOf(pbag_, pgen_, firstBag, endBag, false, phdr_.offsetOf(p))) {
        const std::size_t instrument = pz.gens.amount[kInstrument];
        if (instrument + 1 >= inst_.count) {
          fault(pz.offset, "zone names instrument " + std::to_string(instrument) + " of " +
                               std::to_string(inst_.count - 1));
        }
        auto found = instrumentZones.find(instrument);
        if (found == instrumentZones.end()) {
          const std::size_t first = u16(inst_.record(instrument) + 20);
          const std::size_t end = u16(inst_.record(instrument + 1) + 20);
          found = instrumentZones
                      .emplace(instrument,
                               zonesOf(ibag_, igen_, first, end, true, inst_.offsetOf(instrument)))
                      .first;
        }
        for (const Zone& iz : found->second) {
          fold(pz, iz, layer, folded, dropped);
          if (++foldedTotal_ > kMaxFoldedZones) fault(pz.offset, "more than a million zones");
        }
        ++layer;
      }
      pairStereo(folded, preset);
      dropped.describe(preset.notes);
      out_.presets.push_back(std::move(preset));
    }
    countModulators();
  }

  // What a preset's zones use that the player has no place for, counted for its report.
  struct DropCounts {
    int effects = 0, movingFilter = 0, keyTracking = 0, fixedKeyOrVelocity = 0, rom = 0,
        loopOutside = 0, loopEndCut = 0, unusable = 0;
    void describe(std::vector<std::string>& notes) const {
      auto add = [&](int count, const char* what) {
        if (count > 0)
          notes.push_back(std::to_string(count) + (count == 1 ? " zone " : " zones ") + what);
      };
      add(effects, "lose their chorus or reverb send");
      add(movingFilter, "lose their low-pass filter, which an envelope or LFO moves");
      add(keyTracking, "lose the key tracking of their envelope's hold or decay");
      add(fixedKeyOrVelocity, "lose a fixed key or velocity");
      add(rom, "play a ROM sample this file does not hold, and are dropped");
      add(loopOutside, "have a loop outside their sample, and play unlooped");
      add(loopEndCut, "have a loop end past their sample's end, brought back to it");
      add(unusable, "play a sample that cannot be played (see above), and are dropped");
    }
  };

  // An instrument zone inside a preset zone, with the sample header it plays.
  struct Folded {
    SourceZone zone;
    // Index into headers_, turned into an index into the output's samples only when the zone is
    // emitted.
    std::size_t header;
    // Set on both halves once they are joined, so that the second half is not emitted again or
    // offered to another zone.
    bool paired = false;
  };

  void fold(const Zone& pz, const Zone& iz, int layer, std::vector<Folded>& folded,
            DropCounts& dropped) {
    const Generators& p = pz.gens;
    const Generators& i = iz.gens;
    const std::size_t header = i.amount[kSampleId];
    if (header >= headers_.size()) {
      fault(iz.offset, "zone names sample " + std::to_string(header) + " of " +
                           std::to_string(headers_.size()));
    }
    const SampleHeader& h = headers_[header];
    SourceZone z;
    z.layer = layer;
    z.keyLow = std::max(i.low(kKeyRange), p.low(kKeyRange));
    z.keyHigh = std::min({i.high(kKeyRange), p.high(kKeyRange), 127});
    z.velocityLow = std::max(i.low(kVelRange), p.low(kVelRange));
    z.velocityHigh = std::min({i.high(kVelRange), p.high(kVelRange), 127});
    if (z.keyLow > z.keyHigh || z.velocityLow > z.velocityHigh) return;  // the two never meet
    if ((h.type & kRomSample) != 0) {
      ++dropped.rom;
      return;
    }
    if (!h.unusable.empty()) {
      ++dropped.unusable;
      return;
    }
    const int overriding = i.signedValue(kRootKey, -1);
    z.rootKey = overriding >= 0 && overriding <= 127 ? overriding
                                                     : (h.originalKey <= 127 ? h.originalKey : 60);
    z.tuneCents = 100.0 * (i.signedValue(kCoarseTune, 0) + p.signedValue(kCoarseTune, 0)) +
                  (i.signedValue(kFineTune, 0) + p.signedValue(kFineTune, 0));
    z.scaleTuning =
        std::clamp(i.signedValue(kScaleTuning, 100) + p.signedValue(kScaleTuning, 0), 0, 1200);
    const int modes = i.signedValue(kSampleModes, 0) & 3;
    z.loopMode = modes == 1   ? LoopMode::Continuous
                 : modes == 3 ? LoopMode::UntilRelease
                              : LoopMode::None;

    // Addresses: frames from the sample's start. A Vorbis sample's header holds byte offsets
    // of its compressed stream, and its loop relative to its own first decoded frame.
    const bool vorbis = (h.type & kVorbisSample) != 0;
    const std::int64_t length = vorbis ? -1 : static_cast<std::int64_t>(h.end) - h.start;
    const std::int64_t loopStart0 =
        vorbis ? h.loopStart : static_cast<std::int64_t>(h.loopStart) - h.start;
    const std::int64_t loopEnd0 =
        vorbis ? h.loopEnd : static_cast<std::int64_t>(h.loopEnd) - h.start;
    auto offset = [&](int fine, int coarse) {
      return static_cast<std::int64_t>(i.signedValue(fine, 0)) + 32768LL * i.signedValue(coarse, 0);
    };
    auto bound = [&](std::int64_t v) {
      v = std::max<std::int64_t>(v, 0);
      return static_cast<std::uint32_t>(length >= 0 ? std::min(v, length)
                                                    : std::min<std::int64_t>(v, UINT32_MAX));
    };
    z.offset = bound(offset(kStartOffset, kStartCoarseOffset));
    const std::int64_t endShift = offset(kEndOffset, kEndCoarseOffset);
    z.end = endShift == 0 ? 0 : bound((length >= 0 ? length : 0) + endShift);
    const std::int64_t ls = loopStart0 + offset(kLoopStartOffset, kLoopStartCoarseOffset);
    std::int64_t le = loopEnd0 + offset(kLoopEndOffset, kLoopEndCoarseOffset);
    if (z.loopMode != LoopMode::None) {
      if (length >= 0 && le > length && ls < length) {
        ++dropped.loopEndCut;
        le = length;
      }
      if (ls < 0 || le <= ls || (length >= 0 && le > length)) {
        ++dropped.loopOutside;
        z.loopMode = LoopMode::None;
      } else {
        z.loopStart = static_cast<std::uint32_t>(ls);
        z.loopEnd = static_cast<std::uint32_t>(std::min<std::int64_t>(le, UINT32_MAX));
      }
    }

    z.attenuationDb =
        std::clamp(i.signedValue(kAttenuation, 0) + p.signedValue(kAttenuation, 0), 0, 1440) / 10.0;
    z.pan = std::clamp(i.signedValue(kPan, 0) + p.signedValue(kPan, 0), -500, 500) / 500.0;
    auto time = [&](int g) {
      return timecentsToSeconds(i.signedValue(g, -12000) + p.signedValue(g, 0));
    };
    z.envelope.delay = time(kDelayVolEnv);
    z.envelope.attack = time(kAttackVolEnv);
    z.envelope.hold = time(kHoldVolEnv);
    z.envelope.decay = time(kDecayVolEnv);
    z.envelope.release = time(kReleaseVolEnv);
    z.envelope.sustainDb =
        std::clamp(i.signedValue(kSustainVolEnv, 0) + p.signedValue(kSustainVolEnv, 0), 0, 1440) /
        10.0;

    // The format's cutoff is in absolute cents (13500, some 20 kHz, and above: no filter), its
    // resonance in centibels above the flat response.
    const int cutoff = std::clamp(
        i.signedValue(kFilterCutoff, 13500) + p.signedValue(kFilterCutoff, 0), 1500, 13500);
    const bool moving =
        i.signedValue(kModLfoToFilterFc, 0) + p.signedValue(kModLfoToFilterFc, 0) != 0 ||
        i.signedValue(kModEnvToFilterFc, 0) + p.signedValue(kModEnvToFilterFc, 0) != 0;
    if (cutoff < 13500 && moving) {
      ++dropped.movingFilter;  // no one cutoff stands for a filter an envelope or LFO sweeps
    } else if (cutoff < 13500) {
      z.filterCents = cutoff;
      z.filterQDb =
          std::clamp(i.signedValue(kFilterQ, 0) + p.signedValue(kFilterQ, 0), 0, 960) / 10.0;
    }
    if (i.signedValue(kChorusSend, 0) + p.signedValue(kChorusSend, 0) > 0 ||
        i.signedValue(kReverbSend, 0) + p.signedValue(kReverbSend, 0) > 0) {
      ++dropped.effects;
    }
    z.group = z.offBy = std::clamp(i.signedValue(kExclusiveClass, 0), 0, 65535);
    if (i.signedValue(kKeyToVolEnvHold, 0) + p.signedValue(kKeyToVolEnvHold, 0) != 0 ||
        i.signedValue(kKeyToVolEnvDecay, 0) + p.signedValue(kKeyToVolEnvDecay, 0) != 0) {
      ++dropped.keyTracking;
    }
    if (i.has(kKeynum) || i.has(kVelocity)) ++dropped.fixedKeyOrVelocity;
    folded.push_back({z, header});
  }

  // Left and right zones of a pair that cover the same keys and velocities become one stereo
  // zone; the pan that split them is then no loss. The partner is the linked sample when the
  // link holds; many files (FluidR3_GM among them) leave every link 0, so failing that it is
  // a zone of the other side over the same keys. Anything else stays mono.
  void pairStereo(std::vector<Folded>& folded, SourcePreset& preset) {
    int unpaired = 0;
    int panned = 0;
    auto side = [&](const Folded& f) {
      return headers_[f.header].type & (kLeftSample | kRightSample);
    };
    auto sameRange = [](const SourceZone& l, const SourceZone& r) {
      return l.keyLow == r.keyLow && l.keyHigh == r.keyHigh && l.velocityLow == r.velocityLow &&
             l.velocityHigh == r.velocityHigh;
    };
    for (std::size_t a = 0; a < folded.size(); ++a) {
      Folded& first = folded[a];
      if (first.paired) continue;
      const int mySide = side(first);
      if (mySide == kLeftSample || mySide == kRightSample) {
        const int otherSide = mySide == kLeftSample ? kRightSample : kLeftSample;
        std::size_t partner = folded.size();
        for (int byLink = 1; byLink >= 0 && partner == folded.size(); --byLink) {
          for (std::size_t b = a + 1; b < folded.size(); ++b) {
            const Folded& other = folded[b];
            if (other.paired || side(other) != otherSide || !sameRange(first.zone, other.zone))
              continue;
            if (byLink == 1 && other.header != headers_[first.header].link) continue;
            partner = b;
            break;
          }
        }
        if (partner < folded.size()) {
          Folded& second = folded[partner];
          first.paired = second.paired = true;
          const Folded& left = mySide == kLeftSample ? first : second;
          const Folded& right = mySide == kLeftSample ? second : first;
          SourceZone zone = left.zone;
          zone.sample = sampleIndex(left.header);
          zone.rightSample = sampleIndex(right.header);
          zone.pan = 0.0;
          if (zone.sample >= 0 && zone.rightSample >= 0)
            preset.zones.push_back(withinSample(zone, zone.sample));
          continue;
        }
        ++unpaired;
      }
      if (first.zone.pan != 0.0) ++panned;
      first.zone.sample = sampleIndex(first.header);
      if (first.zone.sample >= 0)
        preset.zones.push_back(withinSample(first.zone, first.zone.sample));
    }
    if (unpaired > 0) {
      preset.notes.push_back(
          std::to_string(unpaired) +
          " left or right zones have no partner over the same keys and play mono");
    }
    if (panned > 0) preset.notes.push_back(std::to_string(panned) + " mono zones lose their pan");
  }

  // A Vorbis sample's length is known only once it is decoded: its zone's start, end and loop
  // are bounded then (a PCM sample's were bounded by its header already).
  SourceZone withinSample(SourceZone zone, int sample) const {
    const std::uint64_t frames = out_.samples[static_cast<std::size_t>(sample)].frameCount();
    auto bound = [frames](std::uint32_t v) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, frames));
    };
    zone.offset = bound(zone.offset);
    zone.end = bound(zone.end);
    zone.loopEnd = bound(zone.loopEnd);  // a loop end past the end: the nearest that plays
    if (zone.loopMode != LoopMode::None && zone.loopStart >= zone.loopEnd) {
      zone.loopMode = LoopMode::None;
      zone.loopStart = zone.loopEnd = 0;
    }
    return zone;
  }

  void countModulators() {
    // The default modulators of the format are what the importer's velocity and level bridge
    // assumes; modulators a file adds on top are left out, and said so once.
    const std::size_t added = (pmod_.count - 1) + (imod_.count - 1);
    if (added > 0) out_.notes.push_back(std::to_string(added) + " modulators are not carried");
  }

  // The index in out_.samples of a header's sample, read on first use; -1 (said in the notes
  // once) for one whose data cannot be decoded.
  int sampleIndex(std::size_t header) {
    if (auto found = loaded_.find(header); found != loaded_.end()) return found->second;
    try {
      return readSample(header);
    } catch (const SampleFault& f) {
      const SampleHeader& h = headers_[header];
      out_.notes.push_back("sample \"" + h.name + "\" (byte " + std::to_string(h.offset) + ") " +
                           f.what + ": the zones playing it are dropped");
      loaded_.emplace(header, -1);
      return -1;
    }
  }

  int readSample(std::size_t header) {
    const SampleHeader& h = headers_[header];
    SourceSample sample;
    sample.name = h.name;
    sample.rate = h.rate;
    sample.channels = 1;
    sample.originalKey = h.originalKey <= 127 ? h.originalKey : 60;
    sample.pitchCorrectionCents = h.correction;
    if ((h.type & kVorbisSample) != 0) {
      decodeVorbis(h, sample);
      sample.loopStart = h.loopStart;
      sample.loopEnd = h.loopEnd;
    } else {
      readPcm(h, sample);
      if (h.loopStart >= h.start && h.loopEnd <= h.end) {
        sample.loopStart = h.loopStart - h.start;
        sample.loopEnd = h.loopEnd - h.start;
      }
    }
    const int index = static_cast<int>(out_.samples.size());
    out_.samples.push_back(std::move(sample));
    loaded_.emplace(header, index);
    return index;
  }

  // Opened on first need and kept for the later samples; data_ closes it when the Reader goes,
  // also after a fault.
  std::FILE* dataFile() {
    if (data_ == nullptr) {
      data_.reset(std::fopen(path_.c_str(), "rb"));
      if (data_ == nullptr) fault(smplOffset_, "sample data cannot be read");
    }
    return data_.get();
  }

  // Takes a position relative to the smpl data and a count in bytes. headerOffset is used only for
  // messages, so a failed read is reported at the sample's header.
  std::vector<std::uint8_t> readBytes(std::uint64_t at, std::size_t count,
                                      std::uint64_t headerOffset) {
    std::vector<std::uint8_t> bytes(count);
    std::FILE* f = dataFile();
    if (count > 0 && (std::fseek(f, static_cast<long>(smplOffset_ + at), SEEK_SET) != 0 ||
                      std::fread(bytes.data(), 1, count, f) != count)) {
      fault(headerOffset, "sample data cannot be read");
    }
    return bytes;
  }

  void readPcm(const SampleHeader& h, SourceSample& sample) {
    // Bounded: readSampleHeaders checked the range against the smpl chunk, itself inside the
    // file, and against the frame limit.
    const std::size_t frames = h.end - h.start;
    if (!reserveWithin(sample.frames, frames, memory_)) {
      fault(h.offset, "sample \"" + h.name + "\" decodes to " + bytesText(frames * 4) + ", " +
                          pastMemoryLimit(memory_));
    }
    sample.frames.resize(frames);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t piece = std::min(frames - done, kPcmPieceBytes / 2);
      const std::vector<std::uint8_t> bytes =
          readBytes((std::uint64_t{h.start} + done) * 2, piece * 2, h.offset);
      for (std::size_t f = 0; f < piece; ++f) {
        sample.frames[done + f] =
            static_cast<float>(static_cast<std::int16_t>(u16(bytes.data() + 2 * f))) / 32768.0f;
      }
      done += piece;
    }
  }

  // libsndfile reads the Ogg Vorbis stream out of memory through its virtual I/O.
  struct MemoryStream {
    // Borrowed, not owned: the bytes must outlive the SNDFILE that reads through this stream.
    const std::vector<std::uint8_t>* bytes;
    sf_count_t position = 0;
  };
  static sf_count_t streamLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryStream*>(user)->bytes->size());
  }
  static sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    const sf_count_t size = static_cast<sf_count_t>(s->bytes->size());
    sf_count_t to = whence == SEEK_SET   ? offset
                    : whence == SEEK_CUR ? s->position + offset
                                         : size + offset;
    // Keeping the position inside the buffer means that streamRead's remaining size cannot be
    // negative.
    s->position = std::clamp<sf_count_t>(to, 0, size);
    return s->position;
  }
  static sf_count_t streamRead(void* buffer, sf_count_t count, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    const sf_count_t size = static_cast<sf_count_t>(s->bytes->size());
    // Near the end the read is cut to what is left, and at the end it returns 0, which libsndfile
    // takes as end of file.
    const sf_count_t n =
        std::clamp<sf_count_t>(size - s->position, 0, std::max<sf_count_t>(count, 0));
    if (n > 0) std::memcpy(buffer, s->bytes->data() + s->position, static_cast<std::size_t>(n));
    s->position += n;
    return n;
  }
  // The stream is opened for reading only; this fills the write slot of SF_VIRTUAL_IO and accepts
  // nothing.
  static sf_count_t streamWrite(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t streamTell(void* user) { return static_cast<MemoryStream*>(user)->position; }

  void decodeVorbis(const SampleHeader& h, SourceSample& sample) {
    // The compressed stream is held while it is decoded.
    const std::uint64_t compressed = h.end - h.start;
    if (!memory_.take(compressed)) {
      fault(h.offset, "sample \"" + h.name + "\" holds " + bytesText(compressed) +
                          " of Ogg Vorbis, " + pastMemoryLimit(memory_));
    }
    struct Given {
      MemoryLimit& memory;
      std::uint64_t bytes;
      ~Given() { memory.give(bytes); }
    } given{memory_, compressed};
    const std::vector<std::uint8_t> bytes = readBytes(h.start, h.end - h.start, h.offset);
    MemoryStream stream{&bytes};
    SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, streamWrite, streamTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &stream);
    if (file == nullptr) throw SampleFault{"is not an Ogg Vorbis stream libsndfile reads"};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(file, sf_close);
    if (info.channels != 1)
      throw SampleFault{"decodes to " + std::to_string(info.channels) + " channels"};
    // The stated length is not trusted: frames are read in pieces up to the bound.
    std::vector<float> piece(65536);
    for (;;) {
      const sf_count_t got =
          sf_readf_float(file, piece.data(), static_cast<sf_count_t>(piece.size()));
      if (got <= 0) break;
      if (sample.frames.size() + static_cast<std::size_t>(got) > kMaxDecodedFrames) {
        fault(h.offset, "sample \"" + h.name + "\" decodes to more than 2^27 frames");
      }
      if (!appendWithin(sample.frames, piece.data(), static_cast<std::size_t>(got), memory_)) {
        fault(h.offset, "sample \"" + h.name + "\" decodes to " + pastMemoryLimit(memory_));
      }
    }
    for (float& v : sample.frames) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  }

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  std::string name(const std::uint8_t* p) {
    bool replaced = false;
    std::string text = nameOf(p, replaced);
    replacedNames_ += replaced ? 1 : 0;
    return text;
  }

  std::string path_;
  SourceInstrument& out_;
  MemoryLimit& memory_;
  int replacedNames_ = 0;
  RiffFile riff_;
  std::uint64_t fileSize_ = 0;
  int major_ = 0;
  bool haveVersion_ = false;
  bool haveSamples_ = false;
  std::uint64_t smplOffset_ = 0;
  std::uint64_t smplBytes_ = 0;
  std::vector<std::uint8_t> hydra_;
  std::uint64_t hydraOffset_ = 0;
  Table phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
  std::vector<SampleHeader> headers_;
  // From header number to index in out_.samples; an entry is added only after its sample has
  // loaded in full.
  std::map<std::size_t, int> loaded_;
  std::size_t foldedTotal_ = 0;
  std::unique_ptr<std::FILE, FileCloser> data_;
};

}  // namespace

bool readSoundFontFile(const std::string& path, SourceInstrument& out, std::string& error) {
  MemoryLimit memory;
  return readSoundFontFile(path, out, error, memory);
}

bool readSoundFontFile(const std::string& path, SourceInstrument& out, std::string& error,
                       MemoryLimit& memory) {
  try {
    Reader(path, out, memory).read();
    return true;
  } catch (const ReadFault& f) {
    error = path + ": byte " + std::to_string(f.offset) + ": " + f.what;
  } catch (const std::bad_alloc&) {
    error = path + ": not enough memory to read it";
  }
  return false;
}

}  // namespace quintarello::import
