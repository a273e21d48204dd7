// Bytes as an SFZ file for the importer's reader, in a folder that also holds a few tiny
// sample files (WAV with a loop, stereo FLAC, one in a folder below) and an SFZ file to
// include, so that inputs reach the sample lookup and the frame checks. The reader either
// rejects the text with one message or gives zones whose every number lies inside its bounds.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/module_path.h"
#include "tools/import/sfz_reader.h"
#include "tools/utf8_text.h"

namespace {

using quintarello::fuzz::check;
namespace import = quintarello::import;

// Writes one small sound file with libsndfile and stops the run if the file cannot be opened. The
// extension in the path plays no part here, since the caller picks container and encoding through
// format.
void writeSound(const std::string& path, int format, int channels, int frames, bool loop) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) quintarello::fuzz::fail("cannot write a sample beside the fuzz target");
  // The loop is set before any frame is written, while the header can still take it. Its points, 8
  // and 40, fit the 64 frames of the one caller that asks for a loop; a shorter looped file would
  // need other points.
  if (loop) {
    SF_INSTRUMENT instrument{};
    instrument.basenote = 62;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = 8;
    instrument.loops[0].end = 40;
    sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  // Values are interleaved and sf_writef_float counts frames, so 32 stereo frames need 64 floats.
  // The pattern runs from 0 to 6/8 = 0.75 and repeats, which stays below full scale.
  std::vector<float> values(static_cast<std::size_t>(frames * channels));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 7) / 8.0f;
  sf_writef_float(file, values.data(), frames);
  sf_close(file);
}

std::string makeFolder() {
  const std::string folder = quintarello::platform::moduleDirectory() + "/sfz_instrument";
  std::filesystem::create_directories(folder + "/Samples");
  std::filesystem::create_directories(folder + "/drums");
  writeSound(folder + "/Piano C4.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 64, true);
  writeSound(folder + "/Samples/Stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 32, false);
  writeSound(folder + "/drums/kick.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16, false);
  // An input that includes common.sfz gets a group header and a $KEY macro worth 60, so short
  // inputs can reach the include and macro paths.
  const std::string common = "<group> lovel=1 hivel=127\n#define $KEY 60\n";
  quintarello::fuzz::writeWholeFile(
      folder + "/common.sfz", reinterpret_cast<const std::uint8_t*>(common.data()), common.size());
  return folder;
}

void checkInstrument(const import::SourceInstrument& instrument) {
  check(instrument.presets.size() == 1, "not one preset");
  check(quintarello::tools::isValidUtf8(instrument.presets[0].name), "a name that is not UTF-8");
  for (const import::SourceSample& sample : instrument.samples) {
    check(sample.channels == 1 || sample.channels == 2, "a sample of odd channels");
    check(quintarello::tools::isValidUtf8(sample.name), "a name that is not UTF-8");
    check(sample.frameCount() > 0, "a sample without frames");
    check(sample.frames.size() % static_cast<std::size_t>(sample.channels) == 0, "a cut frame");
    check(sample.loopEnd <= sample.frameCount(), "a file loop outside its sample");
  }
  for (const import::SourceZone& zone : instrument.presets[0].zones) {
    check(zone.keyLow >= 0 && zone.keyLow <= zone.keyHigh && zone.keyHigh <= 127, "keys");
    check(
        zone.velocityLow >= 0 && zone.velocityLow <= zone.velocityHigh && zone.velocityHigh <= 127,
        "velocities");
    check(zone.rootKey >= 0 && zone.rootKey <= 127, "root key");
    check(zone.sample >= 0 && static_cast<std::size_t>(zone.sample) < instrument.samples.size(),
          "sample index");
    check(zone.rightSample == -1, "a right sample from SFZ");
    const std::uint64_t frames =
        instrument.samples[static_cast<std::size_t>(zone.sample)].frameCount();
    check(zone.offset < frames, "offset outside the sample");
    check(zone.end == 0 || (zone.end > zone.offset && zone.end <= frames), "end");
    if (zone.loopMode != import::LoopMode::None) {
      check(zone.loopStart < zone.loopEnd && zone.loopEnd <= frames, "loop");
    }
    check(zone.pan >= -1.0 && zone.pan <= 1.0, "pan");
    check(zone.envelope.sustainDb >= 0.0 && zone.envelope.sustainDb <= 144.0, "sustain");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = makeFolder();
  const std::string path = folder + "/in.sfz";
  quintarello::fuzz::writeWholeFile(path, data, size);
  import::SourceInstrument instrument;
  std::string error;
  if (import::readSfzFile(path, instrument, error)) {
    check(error.empty(), "an error message on success");
    checkInstrument(instrument);
  } else {
    check(!error.empty(), "a failure without a message");
    check(error.find(':') != std::string::npos, "a message that names no file");
    check(instrument.samples.empty() && instrument.presets.empty(), "a part-filled instrument");
  }
  // The files the read opens, named without decoding a sample: the same text read the same
  // way, so the same answer (these samples are far below the import's memory limit).
  const bool read = error.empty();
  std::vector<std::string> files;
  std::string listError;
  const bool listed = import::listSfzFiles(path, files, listError);
  check(listed == read, "the file list answers otherwise than the read");
  check(!listed || (!files.empty() && files.front() == path), "a list without the file itself");
  check(listed || (files.empty() && !listError.empty()), "a failed list without its message");
  return 0;
}
