#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/user_message.h"
#include "samples/load_observer.h"
#include "samples/sample.h"
#include "samples/sample_data_block.h"
#include "samples/shared_wave_data.h"
#include "samples/wave_file.h"

namespace quintarello {

bool Sample::takeSharedData(const platform::FileIdentity& identity, bool& whole) {
  SharedWaveData shared = findSharedWaveData(identity);
  if (shared.bytes == nullptr) return false;
  whole = shared.whole;
  takeSharedWaveData(std::move(shared), *this);
  return true;
}

bool Sample::loadWave(const char* path, LoadObserver* observer, SampleDataBlock* block,
                      const platform::FileIdentity* found) {
  if (path == nullptr || path[0] == '\0') return false;

  // A file another Sample of this process read, unchanged since, is not opened again: its data
  // is shared. Not for an observer, which hears of the reading itself.
  if (observer == nullptr) {
    platform::FileIdentity now;
    bool whole = false;
    const bool identified = found != nullptr || platform::fileIdentityAt(path, now);
    if (identified && takeSharedData(found != nullptr ? *found : now, whole)) return whole;
  }

  WaveFile wave;
  if (const std::int32_t code = wave.open(path); code != 0) {
    if (observer != nullptr) observer->waveOpenFailed(path, code, wave);
    wave.close();
    platform::showUserMessage("Wave file load failed.");
    return false;
  }

  dataBytes = wave.dataSize;
  sampleRate = wave.format.nSamplesPerSec;
  channels = wave.format.nChannels;
  bitsPerSample = wave.format.wBitsPerSample;
  blockAlign = wave.format.nBlockAlign;

  // The stated size is only a claim: never allocate more than the file can still deliver, so a
  // size field of 4 GB in a small file costs nothing. Bytes it does not hold read as silence.
  // The old data is let go first, so a reload never needs room for both.
  setData(SampleBytes());

  // Offered to later reads under the identity of the file as opened, which is what is read.
  platform::FileIdentity identity;
  const bool identified = observer == nullptr && wave.file.identity(identity);
  const std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(dataBytes, wave.file.remaining()));
  SampleBytes bytes;
  if (block != nullptr && available > 0) bytes = block->take(available);
  try {
    if (bytes.size() != available) bytes.resize(available);
  } catch (const std::bad_alloc&) {
    dataBytes = 0;
    wave.close();
    return false;
  }

  const std::int64_t got = wave.read(bytes.data(), bytes.size());
  const std::size_t kept = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (kept < bytes.size()) bytes.resize(kept);
  try {
    setData(std::move(bytes));
  } catch (const std::bad_alloc&) {
    dataBytes = 0;
    wave.close();
    return false;
  }

  const bool closed = wave.close() == 0;
  if (identified && closed && got >= 0) {
    shareWaveData(identity, sharedWaveDataOf(*this, kept == dataBytes));
  }
  if (observer != nullptr) observer->waveRead(path, wave, *this, kept, closed);
  return kept == dataBytes && closed;
}

}  // namespace quintarello
