// Bytes as a SoundFont: read through the importer's reader from a real file (a memfd opened by
// its /proc path), then bridged to a set plan; whatever the bytes, the reader either refuses
// them with one message naming the file and a byte offset, or gives a model every index of
// which holds, and the plan keeps to the player's limits.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/import/import_plan.h"
#include "tools/import/sound_font_reader.h"
#include "tools/utf8_text.h"

namespace {

using quintarello::fuzz::check;
namespace imp = quintarello::import;

// The function-local static is built on the first call and lives for the rest of the process, so
// every input goes through one file and path() can be compared with the error text later.
const quintarello::fuzz::MemoryFile& memoryFile() {
  static const quintarello::fuzz::MemoryFile file("fuzz.sf2");
  return file;
}

// Each zone's sample index is checked before it is used to fetch that sample's frame count, so
// keep that order.
void checkModel(const imp::SourceInstrument& source) {
  for (const imp::SourceSample& s : source.samples) {
    check(s.channels == 1, "a SoundFont sample of more than one channel");
    check(quintarello::tools::isValidUtf8(s.name), "a name that is not UTF-8");
    check(s.rate >= 100 && s.rate <= 1'000'000, "a sample rate out of bounds");
    // A NaN fails both comparisons, so this refuses it along with values beyond the range.
    for (float v : s.frames) check(v >= -1.0f && v <= 1.0f, "a frame beyond full scale");
  }
  for (const imp::SourcePreset& p : source.presets) {
    // Banks run one past a MIDI byte's 127 because SoundFont files keep percussion in bank 128.
    check(p.bank >= 0 && p.bank <= 128 && p.program >= 0 && p.program <= 127,
          "a preset out of the MIDI range");
    check(quintarello::tools::isValidUtf8(p.name), "a name that is not UTF-8");
    for (const imp::SourceZone& z : p.zones) {
      check(z.sample >= 0 && static_cast<std::size_t>(z.sample) < source.samples.size(),
            "a zone's sample");
      // Any negative index passes as no right sample; only zero and above must name a real one.
      check(z.rightSample < 0 || static_cast<std::size_t>(z.rightSample) < source.samples.size(),
            "a right sample");
      check(0 <= z.keyLow && z.keyLow <= z.keyHigh && z.keyHigh <= 127, "a key range");
      check(0 <= z.velocityLow && z.velocityLow <= z.velocityHigh && z.velocityHigh <= 127,
            "a velocity range");
      check(z.rootKey >= 0 && z.rootKey <= 127, "a root key");
      const std::uint64_t frames = source.samples[static_cast<std::size_t>(z.sample)].frameCount();
      // A start equal to the length passes: with 100 frames, 100 is accepted and 101 is not. A
      // sample without frames accepts any start.
      check(z.offset <= frames || frames == 0, "a start past the sample");
      if (z.loopMode != imp::LoopMode::None) check(z.loopEnd > z.loopStart, "an empty loop kept");
    }
  }
}

// A plain set keeps to the plain limits; an extended one to its own, with velocity ranges and
// kept loops that the set format takes.
void checkPlan(const imp::SourceInstrument& source, bool plain) {
  imp::PlanOptions options;
  options.sustainSeconds = 0.5;
  options.plain = plain;
  imp::ImportPlan plan;
  std::string error;
  // A refused plan is an acceptable outcome for any model, so the limits below bind only plans
  // that were made.
  if (!imp::planImport(source, options, plan, error)) return;
  check(plan.extended == !plain, "a set of the other level");
  check(plan.slots.size() <= imp::kMaxSlots, "more slots than the player holds");
  check(plan.programs.size() <= imp::kMaxPrograms, "more programs than the player holds");
  const std::size_t zoneLimit = plain ? static_cast<std::size_t>(imp::kMaxZones)
                                      : static_cast<std::size_t>(imp::kMaxExtendedZones);
  for (const imp::PlannedProgram& p : plan.programs) {
    check(p.zones.size() <= zoneLimit, "more zones than a program holds");
    check(p.name.size() <= imp::kMaxNameLength && p.name.find(',') == std::string::npos,
          "a name the file cuts");
    // The length limit counts bytes, so shortening a name could split a multi-byte character; this
    // catches the stray lead byte that would remain.
    check(quintarello::tools::isValidUtf8(p.name), "a program name cut inside a character");
    for (const imp::PlannedZone& z : p.zones) {
      // Slot 0 is never a zone's target, so a plan with any zone has at least two slots.
      check(z.slot > 0 && static_cast<std::size_t>(z.slot) < plan.slots.size(), "a zone's slot");
      // Velocities start at 1 here, though the model allows 0, since a MIDI note-on with velocity
      // 0 is a note-off.
      check(1 <= z.lowVelocity && z.lowVelocity <= z.highVelocity && z.highVelocity <= 127,
            "a zone's velocity range");
      check(!plain || (z.lowVelocity == 1 && z.highVelocity == 127), "a plain set's layer");
      // Any negative release passes; otherwise it must lie from 0.005 to 100, so 0.0 fails.
      check(z.sound.release <= 100.0 && (z.sound.release < 0.0 || z.sound.release >= 0.005),
            "a release out of range");
    }
  }
  for (const imp::PlannedSlot& s : plan.slots) {
    check(s.wave >= 0 && static_cast<std::size_t>(s.wave) < plan.waves.size(), "a slot's wave");
    check(s.rootKey >= 0 && s.rootKey <= 127, "a slot's root key");
    check(s.sound.tuneCents >= -1200.0 && s.sound.tuneCents <= 1200.0, "a tune out of range");
    const imp::PlannedWave& w = plan.waves[static_cast<std::size_t>(s.wave)];
    if (w.recipe.keepLoop) {
      check(!plain, "a loop kept in a plain set");
      // The loop's end may equal the wave's length: in 100 frames, 40 to 100 passes and 40 to 101
      // fails.
      check(w.recipe.keptLoopStart < w.recipe.keptLoopEnd && w.recipe.keptLoopEnd <= w.frames,
            "a kept loop outside its wave");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Creates the file before the first input arrives.
  memoryFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  memoryFile().write(data, size);
  imp::SourceInstrument source;
  std::string error;
  if (!imp::readSoundFontFile(memoryFile().path(), source, error)) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    check(error.rfind(memoryFile().path() + ": byte ", 0) == 0,
          "an error without the file and a byte offset");
    return 0;
  }
  checkModel(source);
  // The same unchanged model is planned at both levels, since each has its own limits.
  checkPlan(source, true);
  checkPlan(source, false);
  return 0;
}
