// Usage: module_soak FRAMES [SEED]
// Loads the built module through its entry point, as a host does, and plays it with a seeded
// script of host calls (host_script.h) for FRAMES frames, beside the model of the instrument
// (tests/model, soak_reference.h), which shares no code with the module. Both get every call:
// between blocks the host selects programs and sets both parameters (also to the value it
// reads back), the lists carry controller 7 and the bend range through data entry among
// everything else, some blocks get no list, and now and then a list is longer than the
// module's reserved queue. Checked while it runs:
// - every frame of both channels, bit for bit, against the model;
// - after all notes off (and the pitch bend back at its centre) no voice holds a note, every
//   voice is free again within a bounded time, and the module then renders exact silence;
// - the resident memory of the process stays within a small margin of what it was once the
//   soak had warmed up (in builds without sanitizers, whose own records grow).
// Program changes and parameters from another thread: in phases of a few hundred blocks a
// second thread selects programs and sets parameters on the module while the audio thread
// renders, as a host's user-interface thread does. Where in a block such a change lands is up
// to the scheduler, so the reference cannot follow it frame for frame: during these phases
// the module's frames are checked for safety only (finite, within the loudest 16 voices can
// be), and afterwards both are brought to the same state through the interface (all notes
// off, voices left to finish, then the same program and parameters on both), from where the
// comparison bit for bit resumes. The reference's voices are the soak's measure of open
// voices; the module's agree with them while their frames do.
// Exit status 0 when every check held, 1 at the first failure (which is described).

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_script.h"
#include "soak_events.h"
#include "soak_reference.h"
#include "soak_sample_data.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace quintarello::test {
namespace {

constexpr std::int32_t kMaxBlock = 4096;
// With volume and expression at most 1, a voice adds at most 1.0 in magnitude.
constexpr float kLoudest = 16.0f;
// A voice released at full level at the lowest note, bend at its centre, falls below its floor
// within 92,938 frames (decay 1 - 8.1758 / 110000 per frame): whatever sounds when all notes go
// off and the bend returns to its centre is free after this many frames.
constexpr std::int64_t kSureReleaseFrames = 25 * kMaxBlock;
// Past this, voices still sounding after all notes off are a fault.
constexpr std::int64_t kReleaseLimitFrames = 64 * kMaxBlock;
// How much the resident memory may grow past its warmed-up figure.
constexpr long kResidentMarginBytes = 2L << 20;
#ifdef QUINTARELLO_SOAK_SANITIZED
constexpr bool kCheckResidentMemory = false;
#else
constexpr bool kCheckResidentMemory = true;
#endif

std::intptr_t host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  switch (opcode) {
    case vst::audioMasterVersion:
      return 2400;
    case vst::audioMasterWantMidi:
      return 1;
    default:
      return 0;
  }
}

long residentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  long size = 0;
  long resident = -1;
  if (std::fscanf(file, "%ld %ld", &size, &resident) != 2) resident = -1;
  std::fclose(file);
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

std::intptr_t dispatch(vst::AEffect* effect, std::int32_t opcode, std::int32_t index = 0,
                       std::intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

struct Buffers {
  Buffers() = default;
  Buffers(const Buffers&) = delete;  // the pointers point into this object's vectors
  Buffers& operator=(const Buffers&) = delete;
  std::vector<float> left = std::vector<float>(kMaxBlock);
  std::vector<float> right = std::vector<float>(kMaxBlock);
  float* outputs[2] = {left.data(), right.data()};
};

class Soak {
 public:
  Soak(vst::AEffect* module, ReferenceInstrument& reference, std::uint64_t seed)
      : module_(module),
        reference_(reference),
        ref_(reference.effect()),
        script_(seed),
        seed_(seed) {}

  bool run(std::int64_t frames);
  void report(double seconds) const;

 private:
  bool fail(const char* what, ...) __attribute__((format(printf, 2, 3)));
  bool block(bool compare);
  bool hostCallsBetweenBlocks();
  bool sameAnswers();
  bool threadedPhase();
  bool settle(bool compare);
  bool checkMemory(bool baseline);
  void render(std::int32_t frames, SoakEvents* events);
  bool compareBlock(std::int32_t frames);
  bool withinBounds(std::int32_t frames);

  vst::AEffect* module_;
  ReferenceInstrument& reference_;
  vst::AEffect* ref_;
  HostScript script_;
  std::uint64_t seed_;
  SoakEvents events_;
  Buffers out_;
  Buffers expected_;

  std::int64_t frames_ = 0;
  std::int64_t blocks_ = 0;
  std::int64_t eventsSent_ = 0;
  std::int64_t settles_ = 0;
  std::int64_t phases_ = 0;
  std::int64_t threadedBlocks_ = 0;
  std::atomic<std::int64_t> threadedCalls_{0};
  std::int64_t longestRelease_ = 0;
  int mostOpenVoices_ = 0;
  long residentStart_ = residentBytes();
  long residentBaseline_ = -1;
  long residentMost_ = 0;
  long residentLast_ = 0;
};

bool Soak::fail(const char* what, ...) {
  std::fprintf(stderr, "soak FAILED (seed %llu, block %lld, frame %lld): ",
               static_cast<unsigned long long>(seed_), static_cast<long long>(blocks_),
               static_cast<long long>(frames_));
  va_list args;
  va_start(args, what);
  std::vfprintf(stderr, what, args);
  va_end(args);
  std::fputc('\n', stderr);
  return false;
}

void Soak::render(std::int32_t frames, SoakEvents* events) {
  if (events != nullptr) {
    dispatch(module_, vst::effProcessEvents, 0, 0, events->list());
    dispatch(ref_, vst::effProcessEvents, 0, 0, events->list());
    eventsSent_ += events->size();
  }
  // Whatever the buffers held must not show through.
  std::fill_n(out_.left.data(), frames, 1234.5f);
  std::fill_n(out_.right.data(), frames, -1234.5f);
  module_->processReplacing(module_, nullptr, out_.outputs, frames);
  reference_.render(expected_.outputs, frames);
  frames_ += frames;
  ++blocks_;
  const int open = reference_.openVoices();
  if (open > mostOpenVoices_) mostOpenVoices_ = open;
}

bool Soak::compareBlock(std::int32_t frames) {
  const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
  for (int c = 0; c < 2; ++c) {
    const float* got = out_.outputs[c];
    const float* want = expected_.outputs[c];
    if (std::memcmp(got, want, bytes) == 0) continue;
    for (std::int32_t k = 0; k < frames; ++k) {
      if (std::memcmp(&got[k], &want[k], sizeof(float)) != 0) {
        return fail(
            "channel %d, frame %d of a block of %d: module %.9g, reference %.9g (%d voices open)",
            c, k, frames, static_cast<double>(got[k]), static_cast<double>(want[k]),
            reference_.openVoices());
      }
    }
  }
  return true;
}

bool Soak::withinBounds(std::int32_t frames) {
  for (int c = 0; c < 2; ++c) {
    for (std::int32_t k = 0; k < frames; ++k) {
      const float value = out_.outputs[c][k];
      if (!std::isfinite(value) || std::fabs(value) > kLoudest) {
        return fail("channel %d, frame %d of a block of %d while programs change: %.9g", c, k,
                    frames, static_cast<double>(value));
      }
    }
  }
  return true;
}

bool Soak::sameAnswers() {
  for (int index = 0; index < 2; ++index) {
    const float a = module_->getParameter(module_, index);
    const float b = ref_->getParameter(ref_, index);
    if (std::memcmp(&a, &b, sizeof a) != 0)
      return fail("parameter %d reads %.9g, reference %.9g", index, a, b);
    char textA[64] = {};
    char textB[64] = {};
    dispatch(module_, vst::effGetParamDisplay, index, 0, textA);
    dispatch(ref_, vst::effGetParamDisplay, index, 0, textB);
    if (std::strcmp(textA, textB) != 0)
      return fail("parameter %d shows '%s', reference '%s'", index, textA, textB);
  }
  const std::intptr_t program = dispatch(module_, vst::effGetProgram);
  if (program != dispatch(ref_, vst::effGetProgram))
    return fail("program %lld differs", static_cast<long long>(program));
  char nameA[64] = {};
  char nameB[64] = {};
  dispatch(module_, vst::effGetProgramName, 0, 0, nameA);
  dispatch(ref_, vst::effGetProgramName, 0, 0, nameB);
  if (std::strcmp(nameA, nameB) != 0)
    return fail("program name '%s', reference '%s'", nameA, nameB);
  return true;
}

bool Soak::hostCallsBetweenBlocks() {
  Random& random = script_.random();
  if (random.chance(40)) {
    // Mostly the programs the file defines, now and then a default one or an index outside.
    static constexpr std::int32_t kOutside[] = {-1, 129, 1000, INT32_MIN};
    const std::int32_t program = random.chance(800)   ? random.below(kSoakPrograms)
                                 : random.chance(800) ? random.below(129)
                                                      : kOutside[random.below(4)];
    dispatch(module_, vst::effSetProgram, 0, program);
    dispatch(ref_, vst::effSetProgram, 0, program);
  }
  for (int writes = random.chance(60) ? 1 + random.below(2) : 0; writes > 0; --writes) {
    const int index = random.below(3);  // 2 is no parameter
    float value = random.unit();
    if (index == 1 && random.chance(200)) {
      static constexpr float kOdd[] = {-1.0f, 1e10f, -1e10f, NAN, INFINITY, 0.0f};
      value = kOdd[random.below(6)];
    } else if (random.chance(250)) {
      // The value it reads back, as a host restoring its automation does: MIDI may have
      // changed the other one since.
      value = module_->getParameter(module_, index);
    }
    module_->setParameter(module_, index, value);
    ref_->setParameter(ref_, index, value);
  }
  if (random.chance(3)) {
    static constexpr float kRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const float rate = kRates[random.below(6)];
    dispatch(module_, vst::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(ref_, vst::effSetSampleRate, 0, 0, nullptr, rate);
  }
  if (random.chance(3)) {
    const std::int32_t size = 1 + random.below(kMaxBlock);
    dispatch(module_, vst::effSetBlockSize, 0, size);
    dispatch(ref_, vst::effSetBlockSize, 0, size);
  }
  if (random.chance(2)) {
    // Suspended and resumed, as hosts do around a change of sample rate.
    for (int on = 0; on < 2; ++on) {
      dispatch(module_, vst::effMainsChanged, 0, on);
      dispatch(ref_, vst::effMainsChanged, 0, on);
    }
  }
  if (random.chance(5)) return sameAnswers();
  return true;
}

bool Soak::block(bool compare) {
  const std::int32_t frames = script_.blockFrames();
  script_.fill(events_, frames);
  // Hosts that have no events for a block send an empty list or none.
  const bool send = events_.size() > 0 || script_.random().chance(500);
  if (send && script_.random().chance(5)) {
    dispatch(module_, vst::effProcessEvents, 0, 0, nullptr);
    dispatch(ref_, vst::effProcessEvents, 0, 0, nullptr);
    render(frames, nullptr);
  } else {
    render(frames, send ? &events_ : nullptr);
  }
  return compare ? compareBlock(frames) : withinBounds(frames);
}

// All notes off with the bend at its centre, then blocks until every voice of the reference is
// free: no voice may still hold a note after the first block, none may sound after the limit,
// and the module must then render exact silence. Unless the two were in step (`compare`), the
// module's voices may have released at other times than the reference's: then it waits as long
// as the slowest release can take, so that no voice of the module can still be fading (reading
// past the end of its sample, silent) when a new program gives its note another sample.
bool Soak::settle(bool compare) {
  ++settles_;
  events_.clear();
  events_.midi(0, 0xE0, 0, 64);
  events_.midi(0, 0xB0, 123, 0);
  std::int64_t waited = 0;
  render(kMaxBlock, &events_);
  waited += kMaxBlock;
  if (compare ? !compareBlock(kMaxBlock) : !withinBounds(kMaxBlock)) return false;
  if (const int held = reference_.heldVoices(); held != 0)
    return fail("%d voices still hold a note after all notes off", held);
  while (reference_.openVoices() > 0 || (!compare && waited < kSureReleaseFrames)) {
    if (waited >= kReleaseLimitFrames) {
      return fail("%d voices still sound %lld frames after all notes off", reference_.openVoices(),
                  static_cast<long long>(waited));
    }
    render(kMaxBlock, nullptr);
    waited += kMaxBlock;
    if (compare ? !compareBlock(kMaxBlock) : !withinBounds(kMaxBlock)) return false;
  }
  if (compare && waited > longestRelease_) longestRelease_ = waited;
  render(kMaxBlock, nullptr);
  for (int c = 0; c < 2; ++c) {
    for (std::int32_t k = 0; k < kMaxBlock; ++k) {
      if (out_.outputs[c][k] != 0.0f) {
        return fail("the module renders %.9g (channel %d, frame %d) once every voice is free",
                    static_cast<double>(out_.outputs[c][k]), c, k);
      }
    }
  }
  return compare ? compareBlock(kMaxBlock) : true;
}

bool Soak::threadedPhase() {
  ++phases_;
  std::atomic<bool> stop{false};
  const std::uint64_t threadSeed = seed_ * 1000003u + static_cast<std::uint64_t>(phases_);
  std::thread control([this, &stop, threadSeed] {
    Random random(threadSeed);
    char text[64];
    while (!stop.load(std::memory_order_relaxed)) {
      dispatch(module_, vst::effSetProgram, 0, random.below(kSoakPrograms + 1));
      if (random.chance(300)) module_->setParameter(module_, random.below(2), random.unit());
      if (random.chance(300)) module_->getParameter(module_, random.below(2));
      if (random.chance(300)) dispatch(module_, vst::effGetProgramName, 0, 0, text);
      threadedCalls_.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::microseconds(random.below(200)));
    }
  });
  const int count = 50 + script_.random().below(350);
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    ok = block(false);
    ++threadedBlocks_;
  }
  stop.store(true, std::memory_order_relaxed);
  control.join();
  if (!ok) return false;
  // The voices played other programs here than the reference's: let both fall silent, then
  // give both the same program and parameters. Everything else both got alike.
  if (!settle(false)) return false;
  const std::int32_t program = script_.random().below(kSoakPrograms);
  const float volume = script_.random().unit();
  const float bendRange = script_.random().unit();
  for (vst::AEffect* effect : {module_, ref_}) {
    dispatch(effect, vst::effSetProgram, 0, program);
    effect->setParameter(effect, 0, volume);
    effect->setParameter(effect, 1, bendRange);
  }
  return sameAnswers();
}

bool Soak::checkMemory(bool baseline) {
  const long now = residentBytes();
  residentLast_ = now;
  if (now > residentMost_) residentMost_ = now;
  if (baseline || residentBaseline_ < 0) {
    residentBaseline_ = now;
    return true;
  }
  // Sanitizers keep growing records of their own (shadow memory, histories), so there the
  // figures are only reported.
  if (kCheckResidentMemory && now > residentBaseline_ + kResidentMarginBytes) {
    return fail("resident memory grew from %ld to %ld bytes", residentBaseline_, now);
  }
  return true;
}

bool Soak::run(std::int64_t total) {
  if (!sameAnswers()) return false;
  // Checks of release and memory every so many frames; the memory's baseline once a tenth
  // of the run (and at least one threaded phase) is behind.
  const std::int64_t checkEvery = std::max<std::int64_t>(total / 64, 1 << 18);
  std::int64_t nextCheck = checkEvery;
  bool baselineTaken = false;
  while (frames_ < total) {
    if (!hostCallsBetweenBlocks()) return false;
    if (script_.random().chance(2)) {
      if (!threadedPhase()) return false;
    } else if (!block(true)) {
      return false;
    }
    if (frames_ >= nextCheck) {
      nextCheck += checkEvery;
      if (!settle(true)) return false;
      const bool baseline = !baselineTaken && frames_ >= total / 10 && phases_ > 0;
      if (!checkMemory(baseline)) return false;
      baselineTaken = baselineTaken || baseline;
    }
  }
  if (!settle(true) || !sameAnswers()) return false;
  return checkMemory(false);
}

void Soak::report(double seconds) const {
  std::printf(
      "soak ok: seed %llu, %lld frames in %lld blocks (%lld of them while another thread changed "
      "programs, in %lld "
      "phases, %lld calls from that thread), %lld events, %lld settles (longest release %lld "
      "frames), at most %d "
      "voices open\n",
      static_cast<unsigned long long>(seed_), static_cast<long long>(frames_),
      static_cast<long long>(blocks_), static_cast<long long>(threadedBlocks_),
      static_cast<long long>(phases_), static_cast<long long>(threadedCalls_.load()),
      static_cast<long long>(eventsSent_), static_cast<long long>(settles_),
      static_cast<long long>(longestRelease_), mostOpenVoices_);
  std::printf("time %.1f s, %.3g frames/s (module and reference together)\n", seconds,
              static_cast<double>(frames_) / seconds);
  std::printf(
      "resident memory: %.1f MiB at start, %.1f MiB once warm, %.1f MiB at most, %.1f MiB at the "
      "end\n",
      residentStart_ / 1048576.0, residentBaseline_ / 1048576.0, residentMost_ / 1048576.0,
      residentLast_ / 1048576.0);
}

int soak(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write-sample-data") == 0) {
    writeSoakSampleData(argv[2]);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FRAMES [SEED]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long long total = std::strtoll(argv[1], &end, 10);
  if (*end != '\0' || total <= 0) {
    std::fprintf(stderr, "FRAMES must be a positive whole number: %s\n", argv[1]);
    return 2;
  }
  std::uint64_t seed = 1;
  if (argc == 3) {
    seed = std::strtoull(argv[2], &end, 10);
    if (*end != '\0') {
      std::fprintf(stderr, "SEED must be a whole number: %s\n", argv[2]);
      return 2;
    }
  }

  // The reference reads the SampleData beside this program (the build writes it there);
  // the module a copy of it beside its own copy.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path data = self.parent_path() / "SampleData";
  if (!std::filesystem::is_directory(data)) {
    std::fprintf(stderr, "no SampleData beside %s\n", self.c_str());
    return 1;
  }
  // The sample list names a file that is not there, which the module reports once.
  std::fprintf(stderr, "soak: a message of a missing wave file follows, as it should\n");
  TempDir directory;
  std::filesystem::copy(data, directory.path() / "SampleData",
                        std::filesystem::copy_options::recursive);
  const std::filesystem::path copy =
      copyModule(QUINTARELLO_MODULE_PATH, directory.path(), "Brevandor.so");
  PluginModule module(copy.string());
  if (!module.isLoaded() || module.entryPoint() == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", copy.c_str(), module.error().c_str());
    return 1;
  }
  vst::AEffect* effect = module.entryPoint()(&host);
  ReferenceInstrument reference;
  if (effect == nullptr || reference.effect() == nullptr) {
    std::fprintf(stderr, "the instrument could not be made\n");
    return 1;
  }
  for (vst::AEffect* each : {effect, reference.effect()}) {
    dispatch(each, vst::effOpen);
    dispatch(each, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(each, vst::effSetBlockSize, 0, kMaxBlock);
    dispatch(each, vst::effMainsChanged, 0, 1);
  }

  bool ok = false;
  {
    Soak soak(effect, reference, seed);
    const auto start = std::chrono::steady_clock::now();
    ok = soak.run(total);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok) soak.report(seconds);
  }
  dispatch(effect, vst::effMainsChanged, 0, 0);
  dispatch(effect, vst::effClose);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace quintarello::test

int main(int argc, char** argv) {
  return quintarello::test::soak(argc, argv);
}
