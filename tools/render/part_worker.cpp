#include "tools/render/part_worker.h"

#include <algorithm>
#include <utility>

namespace quintarello::render {

namespace {

// A chunk is about this many frames (at least a block): few enough hand-overs, and little
// rendered past the point where the mix decides the song has ended.
constexpr std::int32_t kChunkFrames = 8192;

// A worker whose ring is full goes on once this many chunks of it have been mixed.
constexpr std::int64_t kRefillChunks = 4;

std::size_t framesPerChunk(std::int32_t blockSize) {
  return static_cast<std::size_t>(std::max(1, kChunkFrames / blockSize)) *
         static_cast<std::size_t>(blockSize);
}

}  // namespace

std::size_t partRingChunks(std::uint32_t sampleRate, std::int32_t blockSize, std::int64_t blocks) {
  const std::size_t chunkFrames = framesPerChunk(blockSize);
  const std::size_t chunkBytes = 2 * sizeof(float) * chunkFrames;
  const std::size_t aheadFrames = static_cast<std::size_t>(kPartAheadSeconds * sampleRate);
  std::size_t chunks = (aheadFrames + chunkFrames - 1) / chunkFrames;
  chunks = std::max<std::size_t>(2, std::min(chunks, kPartRingBytes / chunkBytes));
  const std::size_t blocksPerChunk = chunkFrames / static_cast<std::size_t>(blockSize);
  const std::size_t songChunks =
      (static_cast<std::size_t>(std::max<std::int64_t>(1, blocks)) + blocksPerChunk - 1) /
      blocksPerChunk;
  return std::min(chunks, songChunks);
}

PartWorker::PartWorker(std::int32_t blockSize, std::int64_t blocks, std::uint32_t sampleRate,
                       const std::atomic<bool>* cancel, PartPace pace)
    : blockSize_(blockSize),
      blocks_(blocks),
      inStep_(pace == PartPace::kInStep),
      chunkBlocks_(inStep_ ? 1 : std::max(1, kChunkFrames / blockSize)),
      cancel_(cancel) {
  // Left uninitialised: the worker's first writes bring the pages in, on its own thread. Not
  // written ahead while the worker waits for its player: here that is while an instance is
  // created, and faults taken beside it make the creation slower than they save.
  const std::size_t chunks = inStep_ ? 1 : partRingChunks(sampleRate, blockSize, blocks);
  storage_ = std::make_unique_for_overwrite<float[]>(chunks * 2 * chunkFrames());
  ring_.resize(chunks);
  if (inStep_) return;
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return running_; });
}

PartWorker::~PartWorker() {
  stop();
}

std::size_t PartWorker::chunkFrames() const {
  return static_cast<std::size_t>(chunkBlocks_) * static_cast<std::size_t>(blockSize_);
}

float* PartWorker::slotChannel(std::size_t slot, int channel) {
  return storage_.get() + (2 * slot + static_cast<std::size_t>(channel)) * chunkFrames();
}

void PartWorker::start(std::unique_ptr<PartPlayer> player) {
  for (std::size_t i = 0; i < ring_.size(); ++i) {
    ring_[i].left = slotChannel(i, 0);
    ring_[i].right = slotChannel(i, player->channels() > 1 ? 1 : 0);
  }
  {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
    hasPlayer_ = true;
  }
  changed_.notify_all();
}

void PartWorker::requestStop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
}

void PartWorker::stop() {
  requestStop();
  if (thread_.joinable()) thread_.join();
}

const PartChunk* PartWorker::next(std::int64_t through) {
  if (inStep_) return renderInStep();
  std::unique_lock lock(mutex_);
  if (produced_ == consumed_ && !ended_) {
    const auto frames = static_cast<std::int64_t>(chunkFrames());
    const std::int64_t chunks = std::min((through + frames - 1) / frames, allChunks());
    mixWaitsFor_ =
        std::clamp(chunks, consumed_ + 1, consumed_ + static_cast<std::int64_t>(ring_.size()));
    changed_.wait(lock, [this] { return produced_ >= mixWaitsFor_ || ended_; });
  }
  if (failure_) std::rethrow_exception(failure_);
  if (produced_ == consumed_) return nullptr;
  return &ring_[static_cast<std::size_t>(consumed_) % ring_.size()];
}

void PartWorker::release() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++consumed_;
    wake = consumed_ == workerWaitsFor_;
  }
  if (wake) changed_.notify_all();
}

std::int64_t PartWorker::allChunks() const {
  return (blocks_ + chunkBlocks_ - 1) / chunkBlocks_;
}

// Only the calling thread touches the counters here, as no other thread exists.
const PartChunk* PartWorker::renderInStep() {
  PartChunk& slot = ring_[0];
  if (produced_ > consumed_) return &slot;
  if (stopAsked() || produced_ == blocks_) return nullptr;
  slot.start = produced_ * blockSize_;
  slot.frames = blockSize_;
  // The part's modes while its plug-in runs, the caller's again after, also when it throws.
  struct OwnModes {
    explicit OwnModes(FloatEnvironment& own) : own(own) { own.apply(); }
    ~OwnModes() {
      own = FloatEnvironment::current();
      caller.apply();
    }
    FloatEnvironment& own;
    const FloatEnvironment caller = FloatEnvironment::current();
  };
  {
    OwnModes modes(environment_);
    player_->renderBlock(slot.start, blockSize_, slotChannel(0, 0), slotChannel(0, 1));
  }
  ++produced_;
  return &slot;
}

void PartWorker::run() noexcept {
  bool rendering = false;
  {
    std::unique_lock lock(mutex_);
    running_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return hasPlayer_ || stopping_; });
    rendering = hasPlayer_;
  }
  std::exception_ptr failure;
  try {
    if (rendering) render();
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
    ended_ = true;
  }
  changed_.notify_all();
}

bool PartWorker::stopAsked() const {
  return stopping_.load(std::memory_order_relaxed) || (cancel_ != nullptr && cancel_->load());
}

void PartWorker::render() {
  std::int64_t block = 0;
  for (std::int64_t chunk = 0; block < blocks_; ++chunk) {
    {
      // A full ring waits for a few chunks to be mixed, not for each one.
      const auto slots = static_cast<std::int64_t>(ring_.size());
      std::unique_lock lock(mutex_);
      if (chunk - consumed_ >= slots) {
        workerWaitsFor_ = chunk - slots + std::min(kRefillChunks, slots);
        changed_.wait(lock, [&] { return stopping_ || consumed_ >= workerWaitsFor_; });
      }
    }
    // The ring slot is the worker's alone from here until it is counted as produced.
    const auto index = static_cast<std::size_t>(chunk) % ring_.size();
    PartChunk& slot = ring_[index];
    slot.start = block * blockSize_;
    float* left = slotChannel(index, 0);
    float* right = slotChannel(index, 1);
    const std::int64_t end = std::min(blocks_, block + chunkBlocks_);
    for (std::int32_t offset = 0; block < end; ++block, offset += blockSize_) {
      if (stopAsked()) return;
      player_->renderBlock(block * blockSize_, blockSize_, left + offset, right + offset);
    }
    slot.frames = static_cast<std::int32_t>((end * blockSize_) - slot.start);
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      ++produced_;
      wake = produced_ == mixWaitsFor_;
    }
    if (wake) changed_.notify_all();
  }
}

}  // namespace quintarello::render
