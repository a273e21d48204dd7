// What quintarello-render writes must equal, frame for frame, what the same plug-in renders
// when driven directly in this process with every event at the frame worked out by hand, in
// one single block (or, for a plug-in whose sound depends on the block size, in blocks of a
// size the renderer is not asked to use): any event placed a frame off, dropped or doubled by
// the renderer's tempo map or block splitting shows as a difference. Float WAV output keeps
// the values exact.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_test_support.h"
#include "support/temp_dir.h"
#include "tools/render/plugin_host.h"

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;
using quintarello::test::writeFile;

constexpr std::int64_t kTailFrames = 12000;  // --tail 0.25 at 48000 Hz

// The phrase played through one fresh instance in blocks of `block` frames (0: one block).
std::vector<float> renderDirectly(const std::string& pluginPath, std::int64_t frames,
                                  std::int32_t program, std::int32_t block) {
  if (block == 0) block = static_cast<std::int32_t>(frames);
  PluginModule module(pluginPath);
  HostSettings settings;
  settings.sampleRate = 48000;
  settings.blockSize = block;
  PluginInstance instance(module, settings);
  if (program >= 0) instance.setProgram(program);
  instance.start();
  std::vector<std::vector<float>> outputs(static_cast<std::size_t>(instance.outputCount()),
                                          std::vector<float>(static_cast<std::size_t>(frames) + block));
  for (std::int64_t start = 0; start < frames; start += block) {
    std::vector<vst::VstMidiEvent> events;
    for (const PhraseEvent& phrase : phraseEvents()) {
      std::int64_t frame = phraseFrame(phrase.tick);
      if (frame < start || frame >= start + block) continue;
      vst::VstMidiEvent event{};
      event.type = vst::kVstMidiType;
      event.byteSize = sizeof event;
      event.deltaFrames = static_cast<std::int32_t>(frame - start);
      for (int i = 0; i < 3; ++i) event.midiData[i] = static_cast<char>(phrase.bytes[i]);
      events.push_back(event);
    }
    std::vector<float*> pointers;
    for (auto& output : outputs) pointers.push_back(output.data() + start);
    instance.process(events, pointers.data(), block);
  }
  std::vector<float> interleaved;
  for (std::int64_t i = 0; i < frames; ++i) {
    interleaved.push_back(outputs[0][static_cast<std::size_t>(i)]);
    interleaved.push_back(outputs[outputs.size() > 1 ? 1 : 0][static_cast<std::size_t>(i)]);
  }
  return interleaved;
}

void expectRenderMatches(const std::string& pluginPath, std::int32_t program,
                         std::int32_t referenceBlock) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  const std::int64_t frames = phraseFrame(300) + 1 + kTailFrames;
  std::vector<float> expected = renderDirectly(pluginPath, frames, program, referenceBlock);
  double energy = 0.0;
  for (float value : expected) energy += double{value} * value;
  ASSERT_GT(energy, 1.0) << "the reference render is silent";
  for (const char* block : {"64", "512", "1000"}) {
    SCOPED_TRACE(block);
    std::vector<std::string> arguments = {"phrase.mid", "--plugin", pluginPath, "--sample-rate",
                                          "48000", "--block-size", block, "--tail", "0.25",
                                          "--format", "float", "-q", "-o", "out.wav"};
    if (program >= 0) arguments.insert(arguments.end(), {"--program", std::to_string(program)});
    ToolRun run = runRenderTool(arguments, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Audio audio = readAudio(dir.file("out.wav"));
    ASSERT_EQ(audio.frames, frames);
    std::int64_t differing = 0;
    std::int64_t first = -1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (audio.samples[i] != expected[i]) {
        if (first < 0) first = static_cast<std::int64_t>(i / 2);
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "first differing frame " << first;
  }
}

// Kars draws noise in a way that depends on the block size beyond about 1000 frames, so its
// reference runs in blocks of 700.
TEST(RenderMatchesPlugin, ThirdPartyInstrument) { expectRenderMatches(KARS_PLUGIN, -1, 700); }

}  // namespace
}  // namespace quintarello::render::test
