#pragma once
// The golden render: a fixed SampleData fixture and a fixed script of host calls (blocks of
// varied sizes, MIDI events at exact frames, program and parameter changes between blocks)
// played through a module's entry point. Both systems must produce the same bits.

#include <cstdint>
#include <string>
#include <vector>

#include "vst/aeffect.h"

namespace quintarello::test {

/// Writes the fixture into `moduleDirectory`/SampleData: a 16-bit stereo sample, an 8-bit
/// mono one in a subdirectory, their list and two programs using them.
void writeGoldenSampleData(const std::string& moduleDirectory);

/// The first program's name in the fixture: a module that reads it found its SampleData.
inline constexpr const char* kGoldenProgramName = "Golden Lead";

/// A host callback that answers the version query with 2400 and everything else with 0.
std::intptr_t goldenHostCallback(vst::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                 std::intptr_t value, void* ptr, float opt);

/// Switches the instrument on, plays the script and returns every block's left channel
/// followed by its right channel, blocks in order. Does not close the instrument.
std::vector<float> renderGoldenScript(vst::AEffect* effect);

/// 64-bit FNV-1a over the output's IEEE bit patterns, little-endian byte order.
std::uint64_t hashSamples(const std::vector<float>& samples);

}  // namespace quintarello::test
