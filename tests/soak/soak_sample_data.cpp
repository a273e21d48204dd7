/*
 * Writes a SampleData folder of noise-filled WAV files and the two text lists that name them. One
 * generator runs through the whole call, so a file's content depends on how many values were drawn
 * before it, and a file added in the middle alters the later ones. Names must agree between the
 * writes, samples.txt and programs.txt, apart from absent.wav, which is listed but not written.
 */
#include "soak_sample_data.h"

#include <cstdint>
#include <string>
#include <vector>

#include "support/fixture_writer.h"

namespace quintarello::test {

namespace {

// A fixed generator, so that the files are the same on every machine.
class Noise {
 public:
  std::uint32_t next() {
    // The product and sum wrap modulo 2^64. The low bits of such a sequence repeat after few
    // steps, so the shift drops the lowest 33 and returns the other 31.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }

 private:
  std::uint64_t state_ = 0x5eed;
};

std::vector<std::int16_t> values16(Noise& noise, int count) {
  std::vector<std::int16_t> values;
  for (int i = 0; i < count; ++i)
    values.push_back(static_cast<std::int16_t>(noise.next() & 0xFFFF));
  return values;
}

Bytes values8(Noise& noise, int count) {
  Bytes values;
  for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint8_t>(noise.next() & 0xFF));
  return values;
}

}  // namespace

void writeSoakSampleData(const std::filesystem::path& directory) {
  const std::filesystem::path data = directory / "SampleData";
  Noise noise;
  const auto file = [&](const char* name) { return (data / name).string(); };
  writeFile(file("m16.wav"), pcm16Wave(values16(noise, 3000)));
  // Counts are of values, not frames: 2 * 2500 interleaved values make 2500 stereo frames.
  writeFile(file("s16.wav"), pcm16Wave(values16(noise, 2 * 2500), 2, 48000));
  writeFile(file("m8.wav"), pcm8Wave(values8(noise, 2000)));
  writeFile(file("s8.wav"), pcm8Wave(values8(noise, 2 * 1800), 2, 22050));
  writeFile(file("one.wav"), pcm16Wave(values16(noise, 1)));
  // Long enough that notes still sound when the next events come.
  writeFile(file("long_m16.wav"), pcm16Wave(values16(noise, 200000)));
  // At the default 44100 Hz these 90000 frames last about 2 seconds, and the 200000 above about
  // 4.5.
  writeFile(file("long_s16.wav"), pcm16Wave(values16(noise, 2 * 90000), 2));
  // 24 bits per value, which frame access reads byte by byte as 8-bit data.
  const Bytes deep = values8(noise, 3 * 1500);
  // A mono frame takes 3 bytes, hence the block align of 3 and 1500 frames from 4500 bytes.
  writeFile(file("m24.wav"),
            riffWave({chunk("fmt ", formatPayload(1, 1, 44100, 24, 3)), chunk("data", deep)}));
  writeText(file("samples.txt"),
            "m16.wav,Mono 16,60\n"
            "s16.wav,Stereo 16,64\n"
            "m8.wav,Mono 8,57\n"
            "s8.wav,Stereo 8,72\n"
            "one.wav,One Frame,69\n"
            "long_m16.wav,Long Mono,48\n"
            "long_s16.wav,Long Stereo,36\n"
            "m24.wav,Deep,62\n"
            "absent.wav,Absent,60\n");
  // The number of Program blocks must match kSoakPrograms. The first splits the 128 keys into
  // eight ranges of 16; others overlap on purpose of coverage, as where keys 60 to 90 fall in both
  // m8.wav and s8.wav.
  writeText(file("programs.txt"),
            "Program\nP,1.0,2,Every Layout\n"
            "S,0,15,m16.wav\nS,16,31,s16.wav\nS,32,47,m8.wav\nS,48,63,s8.wav\n"
            "S,64,79,long_m16.wav\nS,80,95,long_s16.wav\nS,96,111,m24.wav\nS,112,127,one.wav\nEnd\n"
            "Program\nP,0.5,12,Long Ones\nS,0,63,long_m16.wav\nS,64,127,long_s16.wav\nEnd\n"
            "Program\nP,0.25,24,Eight Bits\nS,0,127,m8.wav\nS,60,90,s8.wav\nEnd\n"
            "Program\nP,1.0,0,Stereo\nS,0,127,s16.wav\nEnd\n"
            "Program\nP,0.75,123456,Far Bend\nS,0,127,m16.wav\nS,40,80,absent.wav\nEnd\n"
            "Program\nP,1.0,2,Short\nS,0,127,one.wav\nS,20,40,m24.wav\nEnd\n");
}

}  // namespace quintarello::test
