/*
 * Produces a repeatable render to compare between builds: it writes a small SampleData fixture,
 * plays a fixed script of MIDI, program and parameter changes through an effect, and hashes the
 * resulting floats bit by bit. The fixture has to be in place before the effect reads it. The
 * script's blocks run in order on one effect, so notes, controllers and bends carry over from
 * block to block, and changing an early block can alter everything after it.
 */
#include "golden_render.h"

#include <cstring>

#include "support/fixture_writer.h"

namespace quintarello::test {

namespace {

// Integer waveforms only: the fixture must not depend on any system's maths library.
std::vector<std::int16_t> stereoTone() {
  std::vector<std::int16_t> values;
  for (int i = 0; i < 2205; ++i) {
    // Left is a stepped ramp within -30000..29850, which fits 16 bits: i = 11 gives 407 % 400 -
    // 200 = -193, times 150 = -28950.
    values.push_back(static_cast<std::int16_t>(((i * 37) % 400 - 200) * 150));
    const int phase = i % 300;
    // Right is a triangle of period 300 from -30000 up to 30000 at phase 150, so swapped or merged
    // channels change the result.
    values.push_back(static_cast<std::int16_t>((phase < 150 ? phase : 300 - phase) * 400 - 30000));
  }
  return values;
}

Bytes monoReed() {
  Bytes values;
  // Unsigned 8-bit sawtooth that wraps at 256: i = 23 gives 253, i = 24 gives 8.
  for (int i = 0; i < 1500; ++i) values.push_back(static_cast<std::uint8_t>((i * 11) % 256));
  return values;
}

struct Midi {
  std::int32_t frame;
  std::uint8_t status, data1, data2;
};

struct Block {
  std::int32_t frames;
  std::vector<Midi> events;
  std::int32_t programBefore = -1;    // effSetProgram before the block, when 0 or more
  std::int32_t parameterBefore = -1;  // setParameter before the block, when 0 or more
  float parameterValue = 0.0f;
};

// Events are in ascending frame order and lie inside their block. No block exceeds the 1024 frames
// announced by renderGoldenScript; keep both when adding one. A bend's first data byte is the low
// seven bits: 0x69, 0x69 is 105 * 128 + 105 = 13545, or 5353 above the centre of 8192.
const std::vector<Block>& script() {
  static const std::vector<Block> blocks = {
      {256, {{0, 0x90, 60, 100}, {17, 0x90, 64, 80}, {200, 0x90, 48, 127}}},
      // The bends' exponents are ones where C libraries' pow() differ in the last place.
      {100, {{5, 0xE0, 0x69, 0x69}, {50, 0xB0, 7, 90}}},
      // Bend range 7 through registered parameter 0, then a bend and a release.
      {512,
       {{0, 0xB0, 11, 64},
        {10, 0xB0, 101, 0},
        {10, 0xB0, 100, 0},
        {11, 0xB0, 6, 7},
        {11, 0xB0, 38, 0},
        {300, 0xE0, 0x2F, 0x16},
        {400, 0x80, 64, 0}}},
      {333, {{3, 0x90, 72, 60}, {100, 0x95, 50, 110}, {250, 0x80, 60, 64}}},
      {1, {}},
      {700, {{0, 0x90, 67, 90}, {0, 0x90, 69, 90}, {350, 0xE0, 0x11, 0x05}}, 1},
      {512, {{100, 0xB0, 123, 0}, {200, 0x90, 60, 100}, {300, 0x80, 60, 0}}, -1, 0, 0.7f},
      {1024, {{0, 0xE0, 0x00, 0x40}, {512, 0x90, 41, 127}}, -1, 1, 0.25f},
      {1024, {{10, 0x80, 41, 0}, {20, 0xB0, 120, 0}}},
  };
  return blocks;
}

}  // namespace

void writeGoldenSampleData(const std::string& moduleDirectory) {
  const std::string data = moduleDirectory + "/SampleData/";
  writeFile(data + "tone16.wav", pcm16Wave(stereoTone(), 2, 44100));
  writeFile(data + "Sub/tone8.wav", pcm8Wave(monoReed(), 1, 22050));
  // The two lines end differently and the second path uses a backslash, while programs.txt spells
  // some names in another case, so finding the samples also exercises the name matching.
  writeText(data + "samples.txt", "tone16.wav,Stereo Tone,60\r\nSub\\tone8.wav,Mono Reed,57\n");
  writeText(data + "programs.txt",
            "Program\n"
            "P,0.8,2,Golden Lead\n"
            "S,0,59,sub\\TONE8.wav\n"
            "S,60,127,tone16.wav\n"
            "End\n"
            "Program\n"
            "P,0.5,12,Golden Pad\n"
            "S,0,127,TONE16.WAV\n"
            "End\n");
}

// Answers only the version query; every other opcode gets 0.
std::intptr_t goldenHostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t,
                                 void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

// Returns the blocks one after another, each as all its left frames followed by all its right
// frames. The script's 4462 frames give 8924 floats.
std::vector<float> renderGoldenScript(vst::AEffect* effect) {
  effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  effect->dispatcher(effect, vst::effSetBlockSize, 0, 1024, nullptr, 0.0f);
  effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

  std::vector<float> output;
  std::vector<float> left, right;
  for (const Block& block : script()) {
    if (block.programBefore >= 0) {
      effect->dispatcher(effect, vst::effSetProgram, 0, block.programBefore, nullptr, 0.0f);
    }
    if (block.parameterBefore >= 0)
      effect->setParameter(effect, block.parameterBefore, block.parameterValue);

    // Sized once and never grown, because the list keeps pointers into it. Both live until the end
    // of the loop body, so the events stay valid through processReplacing.
    std::vector<vst::VstMidiEvent> midi(block.events.size());
    // VstEvents ends in a two-pointer array that really holds numEvents pointers.
    std::vector<unsigned char> listStorage(sizeof(vst::VstEvents) +
                                           block.events.size() * sizeof(vst::VstEvent*));
    auto* list = reinterpret_cast<vst::VstEvents*>(listStorage.data());
    list->numEvents = static_cast<std::int32_t>(block.events.size());
    list->reserved = 0;
    vst::VstEvent** slots = list->events;  // indexed past the declared two
    for (std::size_t i = 0; i < block.events.size(); ++i) {
      vst::VstMidiEvent& event = midi[i];
      std::memset(&event, 0, sizeof event);
      event.type = vst::kVstMidiType;
      event.byteSize = sizeof(vst::VstMidiEvent);
      event.deltaFrames = block.events[i].frame;
      event.midiData[0] = static_cast<char>(block.events[i].status);
      event.midiData[1] = static_cast<char>(block.events[i].data1);
      event.midiData[2] = static_cast<char>(block.events[i].data2);
      slots[i] = reinterpret_cast<vst::VstEvent*>(&event);
    }
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, list, 0.0f);

    // Stale values in the buffers must not leak into the output.
    left.assign(static_cast<std::size_t>(block.frames), 12345.0f);
    right.assign(static_cast<std::size_t>(block.frames), -12345.0f);
    float* outputs[2] = {left.data(), right.data()};
    float* inputs[2] = {nullptr, nullptr};
    effect->processReplacing(effect, inputs, outputs, block.frames);
    output.insert(output.end(), left.begin(), left.end());
    output.insert(output.end(), right.begin(), right.end());
  }
  // Switches processing off but does not send effClose; the effect stays open for the caller.
  effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  return output;
}

// 64-bit FNV-1a over each float's bit pattern, so even 0.0 and -0.0 hash differently. Shifting
// takes the low byte first whatever the machine's byte order. An empty vector returns the starting
// value.
std::uint64_t hashSamples(const std::vector<float>& samples) {
  std::uint64_t hash = 14695981039346656037ull;
  for (float sample : samples) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (bits >> shift) & 0xFFu;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

}  // namespace quintarello::test
