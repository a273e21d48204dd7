// quintarello-import on inputs made to cost it memory: sizes claimed in SoundFonts and sample
// files (sparse files, so that they take no room on disk), samples larger than the memory
// limit, a sample named twice. Each ends in one message and nothing left behind, or in a set.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "import_test_support.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// `head`, then `hole` bytes of zeros that take no room on disk, then `tail`.
void writeSparse(const std::string& path, const Bytes& head, std::uint64_t hole,
                 const Bytes& tail = {}) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const auto end = static_cast<off_t>(head.size() + hole);
  if (!tail.empty()) {
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), end), static_cast<ssize_t>(tail.size()));
  } else {
    ASSERT_EQ(::ftruncate(fd, end), 0);
  }
  ::close(fd);
}

std::size_t find(const Bytes& bytes, const char* tag) {
  const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + 4);
  return static_cast<std::size_t>(at - bytes.begin());
}

void set32(Bytes& bytes, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void add32(Bytes& bytes, std::size_t at, std::uint64_t amount) {
  std::uint64_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint64_t{bytes[at + i]} << (8 * i);
  set32(bytes, at, v + amount);
}

Bytes oneSampleFont() {
  SoundFontSample s;
  s.pcm = sineFrames(441.0, 44100, 441, 0.5);
  s.key = 69;
  return buildSoundFont(singlePreset({s}, {{{generator(kGenSampleId, 0)}}}));
}

// A SoundFont whose one sample has `frames` frames: its sample data grown by a hole.
void soundFontWithLongSample(const std::string& path, std::uint64_t frames) {
  Bytes bytes = oneSampleFont();
  const std::uint64_t hole = frames * 2;
  const std::size_t smpl = find(bytes, "smpl");
  const std::size_t dataEnd = smpl + 8 + (bytes[smpl + 4] | bytes[smpl + 5] << 8);
  add32(bytes, 4, hole);
  add32(bytes, find(bytes, "sdta") - 4, hole);
  add32(bytes, smpl + 4, hole);
  const std::size_t shdr = find(bytes, "shdr");
  set32(bytes, shdr + 8 + 24, frames);  // the sample's end (it starts at 0)
  writeSparse(path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(dataEnd)),
              hole, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(dataEnd), bytes.end()));
}

// A SoundFont whose preset data list claims `extra` bytes more, held by a hole at its end.
void soundFontWithHugePresetData(const std::string& path, std::uint64_t extra) {
  Bytes bytes = oneSampleFont();
  add32(bytes, 4, extra);
  add32(bytes, find(bytes, "pdta") - 4, extra);
  writeSparse(path, bytes, extra);
}

// A 16-bit PCM WAV file of `frames` frames of silence, held by a hole.
void silentWave(const std::string& path, std::uint32_t rate, int channels, std::uint64_t frames) {
  const auto blockAlign = static_cast<std::uint32_t>(2 * channels);
  const std::uint64_t data = frames * blockAlign;
  Bytes head;
  auto tag = [&](const char* t) { head.insert(head.end(), t, t + 4); };
  auto put = [&](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) head.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  tag("RIFF");
  put(36 + data, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(static_cast<std::uint64_t>(channels), 2);
  put(rate, 4);
  put(rate * blockAlign, 4);
  put(blockAlign, 2);
  put(16, 2);
  tag("data");
  put(data, 4);
  writeSparse(path, head, data);
}

void writeText(const std::string& path, const std::string& text) {
  writeBytes(path, Bytes(text.begin(), text.end()));
}

TEST(ImportHostileInput, EndsInOneMessageOrASetAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  ///< writes the input, gives its path
    std::vector<std::string> options;
    int status;
    std::string says;  ///< in the output
  };
  const std::vector<Case> cases = {
      {"a SoundFont sample of 10^9 frames",
       [](const TempDir& d) {
         soundFontWithLongSample(d.file("long.sf2"), 1'000'000'000);
         return d.file("long.sf2");
       },
       {},
       1,
       "has 1000000000 frames, more than 2^27"},
      {"a SoundFont sample past the memory limit",
       [](const TempDir& d) {
         soundFontWithLongSample(d.file("long.sf2"), 100'000'000);
         return d.file("long.sf2");
       },
       {"--max-memory", "100M"},
       1,
       "decodes to 400 MB, more than the 100 MB of memory the import may use (--max-memory)"},
      {"a preset data list of 2 GB",
       [](const TempDir& d) {
         soundFontWithHugePresetData(d.file("hydra.sf2"), 2'000'000'000);
         return d.file("hydra.sf2");
       },
       {},
       1,
       "bytes: preset data takes at most 64 MiB"},
      {"an SFZ sample at 768 kHz past the memory limit",
       [](const TempDir& d) {
         silentWave(d.file("silence.wav"), 768000, 2, 50'000'000);
         writeText(d.file("one.sfz"), "<region> sample=silence.wav\n");
         return d.file("one.sfz");
       },
       {"--max-memory", "100M"},
       1,
       "one.sfz:1: sample 'silence.wav' decodes to more than the 100 MB of memory the import may "
       "use (--max-memory)"},
      {"an SFZ sample named in three spellings, decoded once",
       [](const TempDir& d) {
         silentWave(d.file("silence.wav"), 44100, 1, 2'500'000);
         writeText(d.file("three.sfz"),
                   "<region> key=60 sample=silence.wav\n<region> key=61 sample=./silence.wav\n"
                   "<region> key=62 sample=././silence.wav\n");
         return d.file("three.sfz");
       },
       // 10 MB decoded once and a wave of 24 MB fit; decoded three times they would not
       {"--max-memory", "50M"},
       0,
       "set: 1 programs"},
      {"a wave that alone takes more than the memory left",
       [](const TempDir& d) {
         SoundFontSample s;
         s.pcm = sineFrames(441.0, 44100, 4410, 0.5);
         s.loopStart = 100;
         s.loopEnd = 4000;
         writeBytes(d.file("loop.sf2"),
                    buildSoundFont(singlePreset(
                        {s}, {{{generator(kGenSampleModes, 1), generator(kGenSampleId, 0)}}})));
         return d.file("loop.sf2");
       },
       {"--plain", "--sustain", "60", "--rate", "192000", "--max-memory", "50M"},
       1,
       "making it takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = c.make(dir);
    std::vector<std::string> arguments = {input, "-o", dir.file("set"), "-q"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandResult r = runImport(arguments);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    // Nothing beside the inputs but the set, when one was made: no temporary folder.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(entry.is_regular_file() || (c.status == 0 && name == "set")) << name;
    }
  }
}

}  // namespace
}  // namespace quintarello::test
