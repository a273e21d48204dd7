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

namespace quintarello::render::test {
namespace {

using quintarello::test::TempDir;
using quintarello::test::writeFile;

constexpr std::int64_t kTailFrames = 12000;  // --tail 0.25 at 48000 Hz

void expectRenderMatches(const std::string& pluginPath, std::int32_t program,
                         std::int32_t referenceBlock) {
  TempDir dir;
  writeFile(dir.file("phrase.mid"), phraseFile());
  const std::int64_t frames = phraseFrame(300) + 1 + kTailFrames;
  std::vector<float> expected =
      renderDirectly(pluginPath, phraseFrameEvents(), frames, program, referenceBlock, 48000);
  double energy = 0.0;
  for (float value : expected) energy += double{value} * value;
  ASSERT_GT(energy, 1.0) << "the reference render is silent";
  for (const char* block : {"64", "512", "1000"}) {
    SCOPED_TRACE(block);
    std::vector<std::string> arguments = {
        "phrase.mid", "--plugin", pluginPath, "--sample-rate", "48000", "--block-size", block,
        "--tail",     "0.25",     "--format", "float",         "-q",    "-o",           "out.wav"};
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
TEST(RenderMatchesPlugin, ThirdPartyInstrument) {
  expectRenderMatches(KARS_PLUGIN, -1, 700);
}

#ifdef QUINTARELLO_MODULE
// Our engine applies every event on its frame whatever the blocks, so one block serves.
TEST(RenderMatchesPlugin, OurModuleWithTheDemoInstrument) {
  ModuleWithDemoSamples module;
  expectRenderMatches(module.modulePath(), 2, 0);
}
#endif

}  // namespace
}  // namespace quintarello::render::test
