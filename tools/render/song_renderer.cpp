#include "tools/render/song_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/render/float_environment.h"
#include "tools/render/interleaved_sum.h"
#include "tools/render/largest_magnitude.h"
#include "tools/render/loadable_module.h"
#include "tools/render/part_player.h"
#include "tools/render/part_worker.h"
#include "tools/render/ready_memory.h"

namespace quintarello::render {

namespace {

// Frames ahead of the mix a part that is behind is waited for: each wake-up of the mixing
// thread costs the part's thread a system call, and at a chunk at a time they add up.
constexpr std::int64_t kMixWaitFrames = 32768;

// Collects written frames: everything up to the last message goes out at once; after it,
// quiet frames are held back until a louder one shows they belong to the sound. At most
// `holdFrames` are ever held, in memory taken whole when the first are.
class TailTrimmer {
 public:
  TailTrimmer(const AudioSink& sink, RenderResult& result, std::int64_t holdFrames)
      : sink_(sink), result_(result), holdFrames_(holdFrames) {}

  void write(const float* interleaved, std::int64_t frames) {
    if (frames <= 0) return;
    result_.peak = std::max(result_.peak, largestMagnitude(interleaved, 2 * frames));
    sink_(interleaved, frames);
    result_.frames += frames;
  }

  void hold(const float* frames, std::int64_t count) {
    if (count <= 0) return;
    if (heldFrames_ + count > holdFrames_)
      throw std::logic_error("the held tail outgrew its bound");
    if (held_.data() == nullptr) {
      held_ = ReadyMemory(2 * static_cast<std::size_t>(holdFrames_) * sizeof(float));
    }
    std::copy_n(frames, 2 * count, heldData() + 2 * heldFrames_);
    heldFrames_ += count;
  }

  void flushHeld() {
    write(heldData(), heldFrames_);
    heldFrames_ = 0;
  }

 private:
  float* heldData() const { return static_cast<float*>(held_.data()); }

  const AudioSink& sink_;
  RenderResult& result_;
  const std::int64_t holdFrames_;
  ReadyMemory held_;
  std::int64_t heldFrames_ = 0;
};

// Every worker has stopped before the first instance closes: instances of one module may share
// state, and closing (like creating) stays on the thread that called renderSong.
class PartWorkers {
 public:
  ~PartWorkers() { stop(); }
  void add(std::unique_ptr<PartWorker> worker) { workers_.push_back(std::move(worker)); }
  PartWorker& operator[](std::size_t part) { return *workers_[part]; }
  void stop() {
    for (auto& worker : workers_) worker->requestStop();
    for (auto& worker : workers_) worker->stop();
  }
  void describePlugin(RenderResult& result) const {
    for (const auto& worker : workers_) {
      if (!worker->player().saysItIsAnInstrument()) result.saysItIsAnInstrument = false;
      for (const ProgramChoice& choice : worker->player().zonelessPrograms()) {
        auto& list = result.zonelessPrograms;
        if (std::find(list.begin(), list.end(), choice) == list.end()) list.push_back(choice);
      }
    }
    // By channel, then program: the same list however the song was split into parts.
    std::sort(result.zonelessPrograms.begin(), result.zonelessPrograms.end(),
              [](const ProgramChoice& a, const ProgramChoice& b) {
                return a.channel != b.channel ? a.channel < b.channel : a.program < b.program;
              });
  }
  int programChangesIgnored() const {
    int ignored = 0;
    for (const auto& worker : workers_) ignored += worker->player().programChangesIgnored();
    return ignored;
  }

 private:
  std::vector<std::unique_ptr<PartWorker>> workers_;
};

}  // namespace

RenderResult renderSong(const PluginModule& module, const std::vector<SongPart>& parts,
                        const RenderSettings& settings, const AudioSink& sink,
                        const ProgressSink& progress, const std::atomic<bool>* cancel,
                        const FinishSink& finished) {
  RenderResult result;
  const std::int32_t block = settings.host.blockSize;
  const std::int64_t rate = settings.host.sampleRate;
  const std::int64_t lastMessage = lastMessageFrame(parts);
  const bool automaticTail = settings.tailSeconds < 0.0;
  const std::int64_t songEnd = lastMessage + 1;  // frames that must be written
  const std::int64_t fixedEnd =
      songEnd +
      (automaticTail ? 0 : std::llround(settings.tailSeconds * static_cast<double>(rate)));
  const std::int64_t cappedEnd = songEnd + kMaxAutoTailSeconds * rate;
  std::int64_t soundEnd = songEnd;  // one past the last frame above the silence level
  // The blocks the loop below can reach: it always renders one, and stops at the end of the
  // fixed tail or of the longest automatic one.
  const std::int64_t renderEnd = automaticTail ? cappedEnd : fixedEnd;
  const std::int64_t blocks = std::max<std::int64_t>(1, (renderEnd + block - 1) / block);

  // Every part's thread first, while nothing else runs: one spawned later, beside the
  // creation of an instance, may wait a scheduler tick before it first runs. Each part then
  // renders as soon as its instance is ready, while the next one is created. But parts that
  // feed state the module may share between its instances would feed it in the order their
  // threads happened to run: those render in step, block by block in part order, as the
  // result must be the same on every run.
  // With one processor the threads could only take turns: rendering in step on this thread
  // saves their switches, and the rings' memory, which only their rendering ahead needs.
  const PartPace pace =
      settings.partsInStep || partsShareParameterControllers(parts) || usableProcessors() < 2
          ? PartPace::kInStep
          : PartPace::kAhead;
  PartWorkers workers;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    workers.add(
        std::make_unique<PartWorker>(block, blocks, settings.host.sampleRate, cancel, pace));
  }
  // What a plug-in leaves of its floating-point modes where it is created is not the mix's,
  // which keeps the caller's (see float_environment.h).
  const FloatEnvironment callerModes = FloatEnvironment::current();
  for (std::size_t p = 0; p < parts.size(); ++p) {
    workers[p].start(settings.instances ? std::make_unique<PartPlayer>(settings.instances(parts[p]),
                                                                       parts[p], settings)
                                        : std::make_unique<PartPlayer>(module, parts[p], settings));
  }
  callerModes.apply();
  const bool generalMidi = !parts.empty() && workers[0].player().generalMidi();
  const EffectLevels levels = generalMidi ? settings.effects : EffectLevels{0.0f, 0.0f};
  std::unique_ptr<GeneralMidiEffects> effects;
  if ((levels.reverb > 0.0f || levels.chorus > 0.0f) || settings.stems) {
    effects = std::make_unique<GeneralMidiEffects>(parts, levels, settings.host.sampleRate, block,
                                                   static_cast<bool>(settings.stems));
    if (!effects->active() && !settings.stems) effects.reset();
  }
  std::vector<const float*> lefts(parts.size()), rights(parts.size());
  std::vector<const PartChunk*> chunks(parts.size(), nullptr);
  std::int64_t chunkEnd = 0;

  std::vector<float> mix(2 * static_cast<std::size_t>(block));
  // Frames are held from the last loud one on, and the loop below ends at the block in which
  // they reach a second of silence (or at the capped end): never a block more than that.
  const std::int64_t holdFrames = kQuietSeconds * rate + block;
  TailTrimmer output(sink, result, holdFrames);
  // The stems go out, and are held back, frame for frame with the mix.
  std::vector<std::vector<float>> stemBlocks;
  std::vector<float*> stemPointers;
  std::vector<AudioSink> stemSinks;
  std::vector<RenderResult> stemResults;
  std::vector<std::unique_ptr<TailTrimmer>> stemOutputs;
  if (settings.stems) {
    stemResults.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
      stemBlocks.emplace_back(2 * static_cast<std::size_t>(block));
      stemPointers.push_back(stemBlocks.back().data());
      stemSinks.push_back([&settings, p](const float* frames, std::int64_t count) {
        settings.stems(p, frames, count);
      });
    }
    for (std::size_t p = 0; p < parts.size(); ++p) {
      stemOutputs.push_back(
          std::make_unique<TailTrimmer>(stemSinks[p], stemResults[p], holdFrames));
    }
  }
  // Frames [from, from + count) of the block, written or held.
  const auto write = [&](std::int64_t from, std::int64_t count) {
    output.write(&mix[2 * static_cast<std::size_t>(from)], count);
    for (std::size_t p = 0; p < stemOutputs.size(); ++p) {
      stemOutputs[p]->write(&stemBlocks[p][2 * static_cast<std::size_t>(from)], count);
    }
  };
  const auto hold = [&](std::int64_t from, std::int64_t count) {
    output.hold(&mix[2 * static_cast<std::size_t>(from)], count);
    for (std::size_t p = 0; p < stemOutputs.size(); ++p) {
      stemOutputs[p]->hold(&stemBlocks[p][2 * static_cast<std::size_t>(from)], count);
    }
  };
  const auto flushHeld = [&] {
    output.flushHeld();
    for (auto& stem : stemOutputs) stem->flushHeld();
  };
  for (std::int64_t start = 0;; start += block) {
    if (cancel != nullptr && cancel->load()) throw std::runtime_error("interrupted");
    if (start == chunkEnd) {
      // A part that is behind is waited for until it is some way ahead, but never past the
      // first frame at which the song may end.
      const std::int64_t mayEnd =
          automaticTail ? std::min(cappedEnd, std::max(songEnd, soundEnd + kQuietSeconds * rate))
                        : fixedEnd;
      const std::int64_t through = std::min(start + kMixWaitFrames, mayEnd);
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (chunks[p] != nullptr) workers[p].release();
        chunks[p] = workers[p].next(through);
        if (chunks[p] == nullptr) throw std::runtime_error("interrupted");
      }
      chunkEnd = start + (chunks.empty() ? block : chunks[0]->frames);
    }
    // Summed from zero in part order, block by block: the same additions whatever the chunks.
    if (chunks.empty()) std::fill(mix.begin(), mix.end(), 0.0f);
    for (std::size_t p = 0; p < chunks.size(); ++p) {
      const auto offset = static_cast<std::size_t>(start - chunks[p]->start);
      const float* left = chunks[p]->left + offset;
      const float* right = chunks[p]->right + offset;
      lefts[p] = left;
      rights[p] = right;
      if (p == 0) {
        addInterleaved<true>(left, right, mix.data(), block);
      } else {
        addInterleaved<false>(left, right, mix.data(), block);
      }
    }
    // After the instruments, which are then the same as without effects.
    if (effects) effects->addTo(lefts, rights, start, block, mix.data(), stemPointers);
    if (progress) {
      std::int64_t end =
          automaticTail ? songEnd : fixedEnd;  // the automatic tail's length is unknown
      progress(std::min(1.0, static_cast<double>(start + block) / static_cast<double>(end)));
    }

    if (!automaticTail) {
      std::int64_t take = std::min<std::int64_t>(block, fixedEnd - start);
      write(0, take);
      if (start + block >= fixedEnd) break;
      continue;
    }
    std::int64_t direct = std::clamp<std::int64_t>(songEnd - start, 0, block);
    write(0, direct);
    // Past the song's end a frame is written once a loud frame follows it (or is it), and
    // held otherwise: so everything up to the block's last loud frame goes out, the rest waits.
    const std::int64_t limit = std::max(direct, std::min<std::int64_t>(block, cappedEnd - start));
    std::int64_t quietFrom = direct;
    for (std::int64_t i = limit; i-- > direct;) {
      const float* frame = &mix[2 * static_cast<std::size_t>(i)];
      if (std::fabs(frame[0]) >= kSilenceLevel || std::fabs(frame[1]) >= kSilenceLevel) {
        quietFrom = i + 1;
        break;
      }
    }
    if (quietFrom > direct) {
      flushHeld();
      write(direct, quietFrom - direct);
      soundEnd = start + quietFrom;
    }
    hold(quietFrom, limit - quietFrom);
    std::int64_t renderedEnd = start + block;
    if (renderedEnd - soundEnd >= kQuietSeconds * rate) break;
    if (renderedEnd >= cappedEnd) {
      flushHeld();
      result.tailCapped = true;
      break;
    }
  }
  workers.stop();
  result.programChangesIgnored = workers.programChangesIgnored();
  workers.describePlugin(result);
  if (finished) finished();
  return result;
}

}  // namespace quintarello::render
