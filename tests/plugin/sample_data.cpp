/*
 * Writes the fixture in two layers, first the wave files and their list, then the program file on
 * top, so that a test can stop after the first layer and load samples without programs.
 */
#include "plugin/sample_data.h"

#include <vector>

#include "support/fixture_writer.h"

namespace quintarello::test {

void writeSamplesOnly(const std::filesystem::path& moduleDirectory) {
  const std::filesystem::path data = moduleDirectory / "SampleData";
  std::vector<std::int16_t> ramp;
  // The last frame holds 16 * 2047 = 32752, just inside the 16-bit range.
  for (int i = 0; i < kRampFrames; ++i) ramp.push_back(static_cast<std::int16_t>(kRampStep * i));
  writeFile((data / "ramp.wav").string(), pcm16Wave(ramp));
  std::vector<std::int16_t> dc;
  for (int i = 0; i < 512; ++i) {
    dc.push_back(kDcLeft);
    dc.push_back(kDcRight);
  }
  writeFile((data / "dc.wav").string(), pcm16Wave(dc, 2));
  writeText((data / "samples.txt").string(), "ramp.wav,Ramp,69\r\ndc.wav,Direct,60\r\n");
}

void writeSampleData(const std::filesystem::path& moduleDirectory) {
  writeSamplesOnly(moduleDirectory);
  // DC.WAV differs in case from the listed dc.wav, so program 1 gets the stereo sample only if
  // file names match regardless of case.
  writeText((moduleDirectory / "SampleData" / "programs.txt").string(),
            "Program\nP,1.0,2,Ramp Organ\nS,0,127,ramp.wav\nEnd\n"
            "Program\nP,0.5,12,Soft Pad\nS,0,127,DC.WAV\nEnd\n"
            "Program\nP,0.25,123456789,Wide Bend\nS,0,127,dc.wav\nEnd\n");
}

}  // namespace quintarello::test
