#pragma once
// A part rendered ahead of the mix on a thread of its own, into a small ring of chunks that
// the mixing thread takes in order; or, where parts must render in a fixed order, in step with
// the mix on its thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/render/float_environment.h"
#include "tools/render/part_player.h"

namespace quintarello::render {

/// Consecutive blocks of one part, planar. `right` is `left` for a mono plug-in.
struct PartChunk {
  /// The frame of the song at which left[0] and right[0] sit.
  std::int64_t start = 0;
  std::int32_t frames = 0;
  const float* left = nullptr;
  const float* right = nullptr;
};

/// Seconds of audio a part may render ahead of the mix: enough for the first parts to run on
/// while a later part's instance is still being created, and to even out uneven blocks.
inline constexpr std::uint32_t kPartAheadSeconds = 3;
/// The most memory a part's ring takes, whatever the sample rate or block size.
inline constexpr std::size_t kPartRingBytes = std::size_t{4} << 20;

/// The chunks in a part's ring: kPartAheadSeconds of audio at `sampleRate` or the most that
/// fits in kPartRingBytes, but at least two (one being mixed, one being rendered) and no more
/// than `blocks` blocks of `blockSize` frames fill.
std::size_t partRingChunks(std::uint32_t sampleRate, std::int32_t blockSize, std::int64_t blocks);

/// How a PartWorker renders its part.
enum class PartPace {
  /// Ahead of the mix on a thread of its own, a chunk of blocks at a time.
  kAhead,
  /// In step with the mix, without a thread: next() renders one block on the calling thread.
  /// Parts whose next() is called in turn render in that order, block by block.
  kInStep,
};

/// Renders one part in blocks of `blockSize` frames from frame 0, `blocks` of them, once start()
/// has handed it the part's player.
///
/// kAhead: a chunk of whole blocks at a time, up to partRingChunks() ahead of the mix. The thread
/// exists (and has run) when the constructor returns, so that it is not left waiting for a
/// scheduler tick behind a creator that keeps computing; the player may be created meanwhile. The
/// player is only touched by the worker's thread until stop() returns.
/// kInStep: a chunk is one block, rendered by next() when the previous one has been released,
/// in floating-point modes of the part's own (see float_environment.h), which start as the
/// constructing thread's are at construction, as a thread's would.
///
/// The player is closed, on the destroying thread, after any thread has ended. The worker stops
/// by itself when `cancel` (which may be null) becomes true.
class PartWorker {
 public:
  PartWorker(std::int32_t blockSize, std::int64_t blocks, std::uint32_t sampleRate,
             const std::atomic<bool>* cancel, PartPace pace);
  ~PartWorker();
  PartWorker(const PartWorker&) = delete;
  PartWorker& operator=(const PartWorker&) = delete;

  /// Hands over the part's player, created and set up on the calling thread; rendering begins.
  /// At most once, before next().
  void start(std::unique_ptr<PartPlayer> player);

  /// Waits for (or, in step, renders) the next chunk, which stays valid until release().
  /// Rethrows what the worker threw; null once the worker has stopped for `cancel` (or after
  /// all `blocks`). When the next chunk is not there yet, waits on (ahead of the mix) until the
  /// chunks holding frames up to `through` are, as far as the ring holds them, or the worker
  /// has ended: one wake-up for several chunks.
  const PartChunk* next(std::int64_t through = 0);
  /// Gives the chunk from next() back for the worker to render into.
  void release();

  /// Asks the thread to end after its current block (or without rendering, when it has no
  /// player yet); returns at once.
  void requestStop();
  /// requestStop(), then waits for the thread to end. The player may be used again after.
  void stop();
  /// The player given to start(), which must have been called.
  const PartPlayer& player() const { return *player_; }

 private:
  void run() noexcept;
  void render();
  const PartChunk* renderInStep();
  /// True once stop() or `cancel` asks the rendering to end.
  bool stopAsked() const;
  std::size_t chunkFrames() const;
  /// Chunks that hold all `blocks`.
  std::int64_t allChunks() const;
  float* slotChannel(std::size_t slot, int channel);

  std::unique_ptr<PartPlayer> player_;
  const std::int32_t blockSize_;
  const std::int64_t blocks_;
  const bool inStep_;
  const std::int32_t chunkBlocks_;
  const std::atomic<bool>* cancel_;
  std::unique_ptr<float[]> storage_;
  std::vector<PartChunk> ring_;
  /// In step: the modes the part's blocks render in, kept from block to block.
  FloatEnvironment environment_ = FloatEnvironment::current();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;       // the thread has begun
  bool hasPlayer_ = false;     // start() has handed player_ over
  std::int64_t produced_ = 0;  // chunks rendered
  std::int64_t consumed_ = 0;  // chunks released
  // What a waiting side waits for; the other side wakes it only once that is reached.
  std::int64_t mixWaitsFor_ = 0;     // produced_ at which next() may go on
  std::int64_t workerWaitsFor_ = 0;  // consumed_ at which the worker may go on
  bool ended_ = false;
  std::exception_ptr failure_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace quintarello::render
