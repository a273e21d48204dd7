/*
 * Runs the render tool as a shell command, reads back what it wrote, and supplies a reference to
 * compare it with. One short phrase is the common source: it is encoded as a MIDI file timed in
 * ticks, and also turned into events at frames computed by hand. The tool renders the first, while
 * the second goes straight into a plug-in hosted in the test process. The tempo events in the file
 * and the tempo arithmetic for the frames state the same tempo map twice, so they must be changed
 * together.
 */
#include "render_test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/midi_fixture.h"
#include "tools/render/float_environment.h"
#include "tools/render/plugin_host.h"

namespace quintarello::render::test {

using quintarello::test::Bytes;
using quintarello::test::join;

namespace {

// Inside single quotes the shell takes everything literally except a single quote, so each one
// closes the quoting, adds an escaped quote and reopens: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& word) {
  std::string out(1, '\'');
  for (char c : word) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The environment text goes in unquoted, because the shell must see NAME=value as an assignment
// before the command; a value with spaces needs its own quoting.
ToolRun runRenderTool(const std::vector<std::string>& arguments,
                      const quintarello::test::TempDir& directory, const std::string& environment) {
  // Beside the directory, not in it: tests look at what the tool left in there.
  std::string base = directory.path().string();
  std::string out = base + ".stdout";
  std::string err = base + ".stderr";
  std::string command = "cd ";
  command += shellQuoted(directory.path().string());
  command += " && ";
  command += environment;
  command += ' ';
  command += shellQuoted(QUINTARELLO_RENDER_TOOL);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += shellQuoted(argument);
  }
  // The shell opens these paths after the cd, but slurp opens them from the test's own working
  // directory, so the directory's path must be absolute.
  command += " </dev/null >";
  command += shellQuoted(out);
  command += " 2>";
  command += shellQuoted(err);
  int status = std::system(command.c_str());
  ToolRun run;
  // A shell ended by a signal has no exit status and gives -1. A failed cd skips the tool and
  // shows as an ordinary nonzero code.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// A file that cannot be opened fails the test without stopping it, so callers should check the
// frame count before they index samples.
Audio readAudio(const std::string& path) {
  Audio audio;
  // libsndfile wants the format field zero when opening for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.channels = info.channels;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  // Read to the end rather than for info.frames: a stream of unknown length (a FLAC file
  // written into a pipe) has no frame count.
  std::vector<float> chunk(static_cast<std::size_t>(4096 * info.channels));
  // The count is in frames, not samples, hence the multiplication by channels; the last chunk may
  // be short.
  for (sf_count_t got; (got = sf_readf_float(file, chunk.data(), 4096)) > 0;) {
    audio.samples.insert(audio.samples.end(), chunk.begin(),
                         chunk.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
    audio.frames += got;
  }
  sf_close(file);
  return audio;
}

// Lists the top level only, subdirectories and links included. Directory iteration has no set
// order, so sorting is what lets tests compare with a fixed list.
std::vector<std::string> listFiles(const quintarello::test::TempDir& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The channel is 0-based and must stay within 0 to 15, or it would alter the status bits. Ticks
// must ascend, since phraseFile stores differences. The last event, a note-on with velocity 0, is
// a note-off.
std::vector<PhraseEvent> phraseEvents(int channel) {
  auto c = static_cast<std::uint8_t>(channel);
  return {{0, {static_cast<std::uint8_t>(0x90 | c), 60, 100}},
          {37, {static_cast<std::uint8_t>(0x90 | c), 64, 90}},
          {101, {static_cast<std::uint8_t>(0x80 | c), 60, 0}},
          {150, {static_cast<std::uint8_t>(0xE0 | c), 0x00, 0x50}},
          {151, {static_cast<std::uint8_t>(0xB0 | c), 7, 90}},
          {200, {static_cast<std::uint8_t>(0x80 | c), 64, 0}},
          {250, {static_cast<std::uint8_t>(0x90 | c), 67, 127}},
          {300, {static_cast<std::uint8_t>(0x90 | c), 67, 0}}};
}

// Ticks become delta times: 0, 37, 101, 150 are written as 0, 37, 64, 49.
Bytes phraseFile(int channel) {
  Bytes notes;
  std::uint64_t tick = 0;
  for (const PhraseEvent& event : phraseEvents(channel)) {
    notes = join(
        {notes, quintarello::test::varLen(event.tick - tick), Bytes(event.bytes, event.bytes + 3)});
    tick = event.tick;
  }
  using quintarello::test::endOfTrack;
  using quintarello::test::smfHeader;
  using quintarello::test::smfTrack;
  using quintarello::test::tempoEvent;
  // The tempo track's end lies far beyond the last note, as some writers put it.
  return join({smfHeader(1, 2, 96),
               smfTrack(join({tempoEvent(0, 500000), tempoEvent(96, 333333), endOfTrack(96000)})),
               smfTrack(join({notes, endOfTrack()}))});
}

// Multiplies before dividing, so only the final result is truncated. Up to tick 96 a tick is 250
// frames, so tick 37 gives 9250; tick 300 gives 24000 + 33999 = 57999.
std::int64_t phraseFrame(std::uint64_t tick) {
  auto t = static_cast<std::int64_t>(tick);
  if (t <= 96) return t * 500000 * 48000 / 96 / 1000000;
  return 24000 + (t - 96) * 333333 * 48000 / (96ll * 1000000);
}

std::vector<FrameEvent> phraseFrameEvents() {
  std::vector<FrameEvent> events;
  for (const PhraseEvent& phrase : phraseEvents()) {
    events.push_back(
        {phraseFrame(phrase.tick), {phrase.bytes[0], phrase.bytes[1], phrase.bytes[2]}});
  }
  return events;
}

std::vector<float> renderDirectly(const std::string& pluginPath,
                                  const std::vector<FrameEvent>& events, std::int64_t frames,
                                  std::int32_t program, std::int32_t block,
                                  std::uint32_t sampleRate) {
  // Block 0 means the whole render in one block; left at 0, the loop below would never advance.
  if (block == 0) block = static_cast<std::int32_t>(frames);
  // Some plug-ins leave flush-to-zero on where they ran: not for the tests that run after.
  struct KeptModes {
    // Declared before the module and the instance, so it is destroyed after both and also undoes
    // modes changed during their teardown.
    ~KeptModes() { modes.apply(); }
    const FloatEnvironment modes = FloatEnvironment::current();
  } kept;
  PluginModule module(pluginPath);
  HostSettings settings;
  settings.sampleRate = sampleRate;
  settings.blockSize = block;
  PluginInstance instance(module, settings);
  if (program >= 0) instance.setProgram(program);
  instance.start();
  // The spare block holds the overrun of the last one: 1000 frames in blocks of 700 are written up
  // to frame 1400.
  std::vector<std::vector<float>> outputs(
      static_cast<std::size_t>(instance.outputCount()),
      std::vector<float>(static_cast<std::size_t>(frames) + static_cast<std::size_t>(block)));
  for (std::int64_t start = 0; start < frames; start += block) {
    std::vector<vst::VstMidiEvent> list;
    for (const FrameEvent& event : events) {
      // The window is half open, so an event on a boundary goes to the later block only. With
      // blocks of 700, frame 9250 falls in the block from 9100, at offset 150.
      if (event.frame < start || event.frame >= start + block) continue;
      vst::VstMidiEvent midi{};
      midi.type = vst::kVstMidiType;
      midi.byteSize = sizeof midi;
      midi.deltaFrames = static_cast<std::int32_t>(event.frame - start);
      for (int i = 0; i < 3; ++i) midi.midiData[i] = static_cast<char>(event.bytes[i]);
      list.push_back(midi);
    }
    std::vector<float*> pointers;
    for (auto& output : outputs) pointers.push_back(output.data() + start);
    instance.process(list, pointers.data(), block);
  }
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
    interleaved.push_back(outputs[0][i]);
    // A single output is doubled, so the result is always stereo, two samples a frame.
    interleaved.push_back(outputs[outputs.size() > 1 ? 1 : 0][i]);
  }
  return interleaved;
}

#ifdef QUINTARELLO_MODULE
// SampleData is generated beside the copied module. A failing generator is reported but does not
// stop the test.
ModuleWithDemoSamples::ModuleWithDemoSamples() {
  std::filesystem::copy_file(QUINTARELLO_MODULE, modulePath());
  std::string command = shellQuoted(SYNTH_SAMPLES);
  command += ' ';
  command += shellQuoted(dir_.file("SampleData"));
  EXPECT_EQ(std::system(command.c_str()), 0);
}

std::string ModuleWithDemoSamples::modulePath() const {
  return dir_.file(std::filesystem::path(QUINTARELLO_MODULE).filename().string());
}
#endif

}  // namespace quintarello::render::test
