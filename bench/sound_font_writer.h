#pragma once
// A minimal SoundFont 2 file for the comparison with FluidSynth, made by the tests' SoundFont
// builder: one preset whose single instrument plays a looped sine, so a held note sounds for
// ever at one voice per note (two for the stereo variant, whose left and right samples are
// linked).

#include <cstdint>
#include <string>
#include <vector>

namespace quintarello::bench {

/// The bytes of the file. The sine is rooted at MIDI key 57 (220.5 Hz at 44100 frames/s).
std::vector<std::uint8_t> sustainedSineSoundFont(bool stereo);

/// Writes `bytes` to a fresh file in the system's temp directory and answers its path.
std::string writeTempFile(const std::vector<std::uint8_t>& bytes, const char* name);

}  // namespace quintarello::bench
