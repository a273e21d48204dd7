#pragma once
// A small SampleData directory for module tests: two tiny samples and three programs whose
// values make every rendered frame and every parameter text predictable.

#include <cstdint>
#include <filesystem>

namespace quintarello::test {

/// ramp.wav: 16-bit mono, frame i holds kRampStep * i for kRampFrames frames; root key 69,
/// so note 69 reads one frame per output frame. dc.wav: 16-bit stereo, every frame holds
/// kDcLeft / kDcRight; root key 60.
inline constexpr std::int16_t kRampStep = 16;
inline constexpr int kRampFrames = 2048;
inline constexpr std::int16_t kDcLeft = 8000;
inline constexpr std::int16_t kDcRight = -4000;

/// Program 0 "Ramp Organ": volume 1.0, bend range 2, all keys ramp.wav.
/// Program 1 "Soft Pad": volume 0.5, bend range 12, all keys dc.wav.
/// Program 2 "Wide Bend": volume 0.25, bend range 123456789, all keys dc.wav.
/// Programs 3 to 128 keep the name "Default".
void writeSampleData(const std::filesystem::path& moduleDirectory);

/// The samples' files and list only: no programs.txt.
void writeSamplesOnly(const std::filesystem::path& moduleDirectory);

}  // namespace quintarello::test
