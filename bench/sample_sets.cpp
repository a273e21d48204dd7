#include "sample_sets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "module_copy.h"
#include "platform/module_path.h"
#include "samples/text_file.h"
#include "samples/wave_file.h"
#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello::bench {

namespace {

using test::TempDir;

constexpr int kRate = 44100;

// Noise that is cheap to make and not all one value, so nothing about it is special.
std::vector<std::int16_t> noise(std::size_t values, std::uint32_t seed) {
  std::vector<std::int16_t> out(values);
  // Xorshift never leaves 0 once there; the added 1 lets seed 0 start from 1.
  std::uint32_t state = seed * 2654435761u + 1u;
  for (std::int16_t& v : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    v = static_cast<std::int16_t>(state >> 16);
  }
  return out;
}

// The entries the instrument will load, read with the instrument's own text reader and
// path lookup, and the data size each WAV file states.
void describe(SampleSet& set) {
  const std::filesystem::path data = set.moduleDirectory / "SampleData";
  TextLineReader list((data / "samples.txt").string());
  std::string line;
  while (list.next(line)) {
    std::string_view fields[3];
    if (splitFields(line, fields, 3) < 3) continue;
    const std::filesystem::path path =
        platform::resolveDataFile(data.string(), std::string(fields[0]));
    // The path is kept even if the file cannot be sized or opened; it then adds nothing to the
    // totals, and plainRead throws on it.
    set.waveFiles.push_back(path);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) set.fileBytes += size;
    WaveFile wave;
    if (wave.open(path.c_str()) == 0) set.dataBytes += wave.dataSize;
    wave.close();
  }
}

struct OwnedSet {
  TempDir directory;
  SampleSet set;
  OwnedSet() { set.moduleDirectory = directory.path(); }
};

void writeStandInDemo(const std::filesystem::path& data) {
  constexpr int kFiles = 20;
  constexpr int kFrames = 3 * kRate;
  std::string list;
  std::string programs = "Program\nP,0.5,2,Keys\n";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "note" + std::to_string(i) + ".wav";
    test::writeFile((data / name).string(), test::pcm16Wave(noise(kFrames, i)));
    list += name + "," + "Note " + std::to_string(i) + "," + std::to_string(36 + i) + "\n";
    if (i < 5) {
      programs +=
          "S," + std::to_string(i * 26) + "," + std::to_string(i * 26 + 25) + "," + name + "\n";
    }
  }
  programs += "End\nProgram\nP,0.45,2,Drums\n";
  for (int i = 5; i < kFiles; ++i) {
    // One key per file here: files 5 to 19 sit on keys 35 to 49.
    const std::string key = std::to_string(30 + i);
    programs += "S," + key + "," + key + ",note" + std::to_string(i) + ".wav\n";
  }
  programs += "End\n";
  test::writeText((data / "samples.txt").string(), list);
  test::writeText((data / "programs.txt").string(), programs);
}

}  // namespace

const SampleSet& demoSet(bool* standIn) {
  // Looked for beside the module that builtModulePath names, so QUINTARELLO_BENCH_MODULE moves
  // this folder too. Both answers are fixed at the first call.
  static const std::filesystem::path built = builtModulePath().parent_path() / "SampleData";
  static const bool haveBuilt = std::filesystem::exists(built / "samples.txt");
  static const std::unique_ptr<OwnedSet> owned = [] {
    auto made = std::make_unique<OwnedSet>();
    const std::filesystem::path data = made->set.moduleDirectory / "SampleData";
    if (haveBuilt) {
      std::filesystem::copy(built, data, std::filesystem::copy_options::recursive);
    } else {
      writeStandInDemo(data);
    }
    describe(made->set);
    return made;
  }();
  if (standIn != nullptr) *standIn = !haveBuilt;
  return owned->set;
}

// Both lists exist but hold no lines, so there is nothing for describe to gather.
const SampleSet& emptySet() {
  static const std::unique_ptr<OwnedSet> owned = [] {
    auto made = std::make_unique<OwnedSet>();
    const std::filesystem::path data = made->set.moduleDirectory / "SampleData";
    test::writeText((data / "samples.txt").string(), "");
    test::writeText((data / "programs.txt").string(), "");
    return made;
  }();
  return owned->set;
}

const SampleSet& largeSet() {
  static const std::unique_ptr<OwnedSet> owned = [] {
    constexpr int kFiles = 1000;
    constexpr std::size_t kDataBytes = 1u << 20;
    auto made = std::make_unique<OwnedSet>();
    const std::filesystem::path data = made->set.moduleDirectory / "SampleData";
    // Counting from 1000 gives names of one length, s1000.wav to s1999.wav.
    const auto fileName = [](int i) { return std::to_string(1000 + i).insert(0, 1, 's') + ".wav"; };
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = fileName(i);
      const std::uint16_t channels = i % 2 == 0 ? 1 : 2;
      // 524288 values of two bytes are 1 MiB of data whatever the channel count, so a stereo file
      // lasts half as long as a mono one, about 5.9 s against 11.9 s.
      test::writeFile((data / name).string(),
                      test::pcm16Wave(noise(kDataBytes / 2, i), channels, kRate));
      list += name + ",Sample " + std::to_string(i) + "," + std::to_string(24 + i % 80) + "\n";
    }
    std::string programs;
    for (int p = 0; p < 129; ++p) {
      programs += "Program\nP,0.8,2,Program " + std::to_string(p) + "\n";
      for (int z = 0; z < 8; ++z) {
        // 7 shares no factor with 1000, so the first 1000 of the 1032 zones name every file once
        // and the last 32 start over. Program 1, zone 0 gets 8 * 7 = 56, which is s1056.wav.
        const int sample = (p * 8 + z) * 7 % kFiles;
        programs += "S," + std::to_string(z * 16) + "," + std::to_string(z * 16 + 15) + "," +
                    fileName(sample) + "\n";
      }
      programs += "End\n";
    }
    test::writeText((data / "samples.txt").string(), list);
    test::writeText((data / "programs.txt").string(), programs);
    describe(made->set);
    return made;
  }();
  return owned->set;
}

const SampleSet& givenSet(const std::filesystem::path& folder) {
  // Only the first call's folder is used; a later call with another folder still gets the first
  // set.
  static const std::unique_ptr<OwnedSet> owned = [&] {
    auto made = std::make_unique<OwnedSet>();
    // The target is made absolute because a relative one would be resolved from the link's own
    // directory.
    std::filesystem::create_directory_symlink(std::filesystem::absolute(folder),
                                              made->set.moduleDirectory / "SampleData");
    describe(made->set);
    return made;
  }();
  return owned->set;
}

// The buffers are handed to held, so the memory stays in use until the caller lets it go. If a
// file fails, those read before it are already in there.
std::uint64_t plainRead(const SampleSet& set, std::vector<std::unique_ptr<std::uint8_t[]>>& held) {
  std::uint64_t total = 0;
  for (const std::filesystem::path& path : set.waveFiles) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      ::close(fd);
      throw std::runtime_error("cannot size " + path.string());
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // Plain new leaves the bytes unset, where make_unique would zero them first and add a pass
    // over the memory.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
    std::size_t done = 0;
    // One read may return less than asked, so it goes on until the size is reached. End of file or
    // an error stops it early, and the size check below throws once the descriptor is closed.
    while (done < size) {
      const ssize_t got = ::read(fd, buffer.get() + done, size - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (done != size) throw std::runtime_error("short read of " + path.string());
    total += done;
    held.push_back(std::move(buffer));
  }
  return total;
}

}  // namespace quintarello::bench
