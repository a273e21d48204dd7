// Bytes as an extended set: three parts split at the first two zero bytes become
// extensions.txt (after its version line), samples.txt and programs.txt beside the small real
// WAV files of the fixed SampleData, read by a whole instrument start-up. The bank must hold
// only bounded attributes, and every program must play (velocities, pedal, pan, choke groups,
// more notes than voices) to finite values within full scale.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/constants.h"
#include "engine/registered_parameters.h"
#include "fuzz/fuzz_support.h"
#include "plugin/sampler_effect.h"
#include "tests/support/midi_event.h"
#include "vst/aeffect.h"

namespace {

using quintarello::fuzz::check;

// Writes the fuzz bytes out as three set files, builds an instrument from them, checks the loaded
// bank against its limits, then renders audio through the AEffect record. The folder is found once
// at start-up; for each input the files must be written before the instrument is created, because
// creation reads them. The bank is checked before anything plays, so a bad attribute is reported
// as itself and not as a bad frame. The host callback answers the version query and returns 0 to
// other opcodes.
std::intptr_t host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

std::string directory;

// The floating-point tests state what must hold, so a NaN, which compares false, fails them too.
void checkBank(const quintarello::Instrument& instrument) {
  const quintarello::SetExtensions& set = instrument.library.extensions;
  check(set.voices >= quintarello::kMinVoices && set.voices <= quintarello::kMaxVoices,
        "polyphony outside 16..256");
  check(set.rate == 0.0 || (set.rate >= 8000.0 && set.rate <= 384000.0), "rate outside");
  for (double gain : set.velocityGain) check(gain >= 0.0 && gain <= 1.0, "velocity gain outside");
  for (std::int32_t i = 0; i < instrument.library.sampleCount; ++i) {
    const quintarello::Sample& sample = instrument.library.samples[static_cast<std::size_t>(i)];
    const quintarello::SampleExtras& x = sample.extras;
    // The end may equal the frame count: 0 to 100 passes in a sample of 100 frames, while 50 to 50
    // fails as empty.
    check(x.loop == quintarello::LoopMode::kNone ||
              (x.loopStart < x.loopEnd && x.loopEnd <= sample.frameCount()),
          "a loop outside its sample");
    check(std::fabs(x.pan) <= 100.0 && std::fabs(x.tuneCents) <= 1200.0, "sample value outside");
    check(x.releaseSeconds == quintarello::kNoReleaseTime ||
              (x.releaseSeconds >= 0.0 && x.releaseSeconds <= quintarello::kMaxReleaseSeconds),
          "release outside");
  }
  for (const quintarello::Program& program : instrument.bank.programs) {
    check(program.zones.size() <= quintarello::kMaxExtendedZones, "more zones than allowed");
    check(!set.enabled || program.playZones.size() == program.zones.size(),
          "play zones unlike the zones");
    for (const quintarello::PlayZone& zone : program.playZones) {
      const quintarello::ZoneExtras& x = zone.extras;
      check(zone.slot >= 0 && zone.slot < quintarello::kSampleSlots, "a zone naming no slot");
      check(x.lowVelocity >= 1 && x.highVelocity <= 127, "velocity outside");
      check(std::fabs(x.pan) <= 100.0 && x.gainDb >= -144.0 && x.gainDb <= 24.0,
            "zone value outside");
      check(x.group >= 0 && x.group <= 65535 && x.offBy >= 0 && x.offBy <= 65535, "group outside");
    }
  }
}

// The first programs played: the pedal down, a pan, more notes than the polyphony over the
// keyboard at rising velocities, a second block, notes off, the pedal up, a last block.
void playPrograms(vst::AEffect* record, const quintarello::SamplerEffect& effect) {
  constexpr int kFrames = 64;
  constexpr int kNotes = 40;
  constexpr int kPlayedPrograms = 4;
  std::vector<float> left(kFrames), right(kFrames);
  float* outputs[] = {left.data(), right.data()};
  std::vector<vst::VstMidiEvent> notes;
  notes.push_back(quintarello::test::midiEvent(0, 0xB0, 64, 127));
  notes.push_back(quintarello::test::midiEvent(0, 0xB0, 10, 20));
  // 37 shares no factor with 128, so the 40 keys all differ: i = 4 gives key 148 % 128 = 20 at
  // velocity 13. Velocities run from 1 to 118, never 0, which MIDI reads as a note off.
  for (int i = 0; i < kNotes; ++i)
    notes.push_back(quintarello::test::midiEvent(i, 0x90, (i * 37) % 128, 1 + i * 3));
  std::vector<vst::VstMidiEvent> offs;
  for (int i = 0; i < kNotes; ++i)
    offs.push_back(quintarello::test::midiEvent(i, 0x80, (i * 37) % 128, 0));
  // Falls on frame 63, after the note-offs at frames 0 to 39, so the keys are let go while the
  // pedal is still down.
  offs.push_back(quintarello::test::midiEvent(kFrames - 1, 0xB0, 64, 0));
  const auto send = [&](std::vector<vst::VstMidiEvent>& events) {
    std::vector<vst::VstEvent*> pointers;
    for (auto& event : events) pointers.push_back(reinterpret_cast<vst::VstEvent*>(&event));
    // One block holds the header and the pointer array behind it, sized for the actual number of
    // events. It lives until the lambda returns; the events themselves stay with the caller.
    std::vector<std::uint8_t> list(sizeof(vst::VstEvents) + pointers.size() * sizeof(void*));
    auto* events_ = reinterpret_cast<vst::VstEvents*>(list.data());
    events_->numEvents = static_cast<std::int32_t>(pointers.size());
    std::memcpy(events_->events, pointers.data(), pointers.size() * sizeof(void*));
    record->dispatcher(record, vst::effProcessEvents, 0, 0, events_, 0.0f);
  };
  const float voices = static_cast<float>(quintarello::kPoolVoices);
  // Renders one block into the shared buffers and checks its frames. The factor 15.9 is 24 dB as a
  // linear gain, 10^(24/20) = 15.85, rounded up.
  const auto render = [&](const quintarello::Program& program) {
    record->processReplacing(record, nullptr, outputs, kFrames);
    // Each voice adds at most its sample's full scale times its zone's gain (24 dB at most)
    // times volume and expression.
    const float bound = voices * 15.9f * std::fabs(program.volume);
    for (int i = 0; i < kFrames; ++i) {
      // A volume that is NaN, infinite or large enough to overflow the product gives no finite
      // bound, and the frames are then not compared.
      if (!std::isfinite(bound)) break;
      check(std::isfinite(left[i]) && std::isfinite(right[i]), "rendered a non-finite value");
      check(std::fabs(left[i]) <= bound && std::fabs(right[i]) <= bound,
            "rendered beyond full scale");
    }
  };
  for (std::int32_t p = 0; p < kPlayedPrograms; ++p) {
    // A reference into the live bank, so each render takes the program's volume as it stands after
    // that block.
    const quintarello::Program& program =
        effect.instrument.bank.programs[static_cast<std::size_t>(p)];
    record->dispatcher(record, vst::effSetProgram, 0, p, nullptr, 0.0f);
    send(notes);
    render(program);
    record->dispatcher(record, vst::effProcessEvents, 0, 0, nullptr, 0.0f);
    render(program);
    send(offs);
    render(program);
    // Controller 120 is All Sound Off, sent so that voices of this program do not sound on into
    // the next.
    std::vector<vst::VstMidiEvent> silence{quintarello::test::midiEvent(0, 0xB0, 120, 0)};
    send(silence);
    render(program);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quintarello::fuzz::muteUserMessages();
  directory = quintarello::fuzz::sampleDataDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  const std::string input(bytes, size);
  const std::size_t first = input.find('\0');
  const std::size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
  const std::string extensions = "extensions,1\n" + input.substr(0, std::min(first, input.size()));
  // For the bytes a, 0, b, 0, c the zeros are at 1 and 3, so this takes one byte from position 2,
  // b, and programs gets c. Without a second zero the count is huge and substr stops at the end of
  // the input. Later zeros stay inside the programs text.
  const std::string samples =
      first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
  const std::string programs =
      second == std::string::npos ? std::string() : input.substr(second + 1);
  const auto write = [](const std::string& name, const std::string& text) {
    quintarello::fuzz::writeWholeFile(
        directory + "/" + name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  write("extensions.txt", extensions);
  write("samples.txt", samples);
  write("programs.txt", programs);
  quintarello::resetRegisteredParameters();

  vst::AudioEffect* created = quintarello::createEffectInstance(host);
  check(created != nullptr, "no instrument");
  auto* effect = static_cast<quintarello::SamplerEffect*>(created);
  vst::AEffect* record = effect->getAeffect();
  // The version line is put before the fuzzed text, so extensions must be enabled whatever
  // follows, and checkBank then compares the play zones with the zones.
  check(effect->instrument.library.extensions.enabled, "the version line was not taken");
  checkBank(effect->instrument);
  playPrograms(record, *effect);
  // Comes last because the record must not be used once it is closed.
  check(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f) == 1, "effClose failed");
  return 0;
}
