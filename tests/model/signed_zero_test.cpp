// The built module against the model on the set the host-call fuzzer plays, under host volumes
// that make frames round to signed zeros (below the smallest normal float, negative, -0.0):
// a voice past its sample's end still adds its frame times its gain, and a voice whose release
// ended adds its frames times 0 up to the next event, so that a -0.0 left by the voices before
// it turns into +0.0 exactly where the model's one voice after another does.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "module_and_model.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kControlChange = 0xB0;

class SignedZeros : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = new TempDir();
    const char* source = std::getenv("QUINTARELLO_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::filesystem::copy(std::filesystem::path(source) / "fuzz/sample_data/SampleData",
                          directory_->path() / "SampleData",
                          std::filesystem::copy_options::recursive);
    module_ = new LoadedModule(directory_->path());
  }
  static void TearDownTestSuite() {
    delete module_;
    delete directory_;
  }
  void SetUp() override { ASSERT_TRUE(module_->ok()) << module_->error(); }

  std::unique_ptr<ModuleAndModel> makePair() {
    return std::make_unique<ModuleAndModel>(*module_, directory_->path() / "SampleData");
  }

  static TempDir* directory_;
  static LoadedModule* module_;
};

TempDir* SignedZeros::directory_ = nullptr;
LoadedModule* SignedZeros::module_ = nullptr;

struct Event {
  std::int32_t frame;
  int status, data1, data2;
};

struct Case {
  const char* name;
  float volume;  // the host's volume parameter
  std::vector<Event> events;
  std::vector<std::int32_t> blocks;
};

// Controller 1 (which changes nothing the instrument plays) every `every` frames from `from`:
// events the engine renders through, each of them ending a segment of the model.
std::vector<Event> withIgnoredControllers(std::vector<Event> events, std::int32_t from,
                                          std::int32_t to, std::int32_t every) {
  for (std::int32_t frame = from; frame < to; frame += every)
    events.push_back({frame, kControlChange, 1, 64});
  return events;
}

TEST_F(SignedZeros, VoicesPastTheirEndAndEndedReleasesAddTheirSignedZeros) {
  const float denormal = 0x1.fcp-143f;
  const float infinite = std::numeric_limits<float>::infinity();
  const std::vector<Event> twoNotes = {{0, kNoteOn, 60, 100}, {0, kNoteOn, 0, 1}};
  // The first voice held, the next two released (their releases end after about 2300 and
  // 2900 frames), the last past its end from the start.
  const std::vector<Event> released = {{0, kNoteOn, 60, 100}, {0, kNoteOn, 64, 90},
                                       {0, kNoteOn, 62, 80},  {0, kNoteOn, 0, 1},
                                       {3, kNoteOff, 64, 0},  {3, kNoteOff, 62, 0}};
  const Case cases[] = {
      // Found by fuzz_host_calls: the note-0 voice reads past its end from the start.
      {"past the end, volume below the normal floats", denormal, twoNotes, {2962}},
      {"past the end, negative volume", -0.25f, twoNotes, {2962}},
      {"past the end, volume -0.0", -0.0f, twoNotes, {700, 1, 2000}},
      {"past the end, infinite volume", infinite, twoNotes, {300}},
      {"past the end, volume not a number",
       std::numeric_limits<float>::quiet_NaN(),
       twoNotes,
       {300}},
      {"past the end, volume changes in the block",
       denormal,
       {{0, kNoteOn, 60, 100},
        {0, kNoteOn, 0, 1},
        {100, kControlChange, 7, 0},
        {500, kControlChange, 7, 90},
        {900, kControlChange, 11, 3}},
       {1500}},
      {"ended releases, denormal volume", denormal, released, {4096, 4096}},
      {"ended releases, negative volume", -0x1p-140f, released, {4096, 4096}},
      {"ended releases, events rendered through",
       denormal,
       withIgnoredControllers(released, 5, 8000, 37),
       {4096, 4096}},
      {"ended releases, volume changes rendered through",
       -0x1p-141f,
       withIgnoredControllers(
           {{0, kNoteOn, 60, 100}, {2, kNoteOn, 0, 1}, {4, kNoteOff, 60, 0}, {50, 0xB0, 7, 20}}, 60,
           6000, 301),
       {512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512}},
  };
  for (const Case& c : cases) {
    auto pair = makePair();
    pair->setParameter(0, c.volume);
    HostEvents events;
    for (const Event& e : c.events) events.midi(e.frame, e.status, e.data1, e.data2);
    pair->processEvents(events);
    for (const std::int32_t block : c.blocks) {
      const std::string differs = pair->render(block);
      if (differs.empty()) continue;
      ADD_FAILURE() << c.name << ": " << differs;
      break;
    }
  }
}

}  // namespace
}  // namespace quintarello::test
