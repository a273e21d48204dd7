#include "samples/shared_wave_data.h"

#include <map>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

namespace quintarello {

namespace {

struct Key {
  platform::FileIdentity identity;
  friend bool operator<(const Key& a, const Key& b) {
    const platform::FileIdentity& x = a.identity;
    const platform::FileIdentity& y = b.identity;
    return std::tie(x.device, x.file, x.size, x.modified, x.changed) <
           std::tie(y.device, y.file, y.size, y.modified, y.changed);
  }
};

struct Entry {
  std::weak_ptr<const SampleBytes> bytes;
  SharedWaveData facts;  ///< without the data, which the entry must not keep alive
};

struct Table {
  // A mutex, not a spin: two hosts' loader threads reading sets at once would otherwise
  // burn a processor waiting. Held only for a look-up or an insertion, and only while
  // instruments are made or closed, never by the audio.
  std::mutex lock;
  std::map<Key, Entry> entries;
  /// Entries whose data every holder has let go of are dropped when the table reaches this.
  std::size_t sweepAt = 64;
};

// Built on first use, gone when the module is unloaded. The table holds no data and no Sample
// refers to it, so no order of destruction matters.
Table& table() {
  static Table shared;
  return shared;
}

}  // namespace

SharedWaveData sharedWaveDataOf(const Sample& sample, bool whole) {
  return {sample.sharedData(),  whole,           sample.dataBytes, sample.sampleRate,
          sample.bitsPerSample, sample.channels, sample.blockAlign};
}

void takeSharedWaveData(SharedWaveData shared, Sample& sample) {
  sample.dataBytes = shared.dataBytes;
  sample.sampleRate = shared.sampleRate;
  sample.channels = shared.channels;
  sample.bitsPerSample = shared.bitsPerSample;
  sample.blockAlign = shared.blockAlign;
  sample.setData(std::move(shared.bytes));
}

SharedWaveData findSharedWaveData(const platform::FileIdentity& identity) {
  Table& t = table();
  const std::lock_guard<std::mutex> hold(t.lock);
  const auto found = t.entries.find(Key{identity});
  if (found == t.entries.end()) return {};
  SharedWaveData data = found->second.facts;
  data.bytes = found->second.bytes.lock();
  if (data.bytes == nullptr) t.entries.erase(found);
  return data;
}

void shareWaveData(const platform::FileIdentity& identity, const SharedWaveData& data) {
  if (data.bytes == nullptr) return;
  Table& t = table();
  const std::lock_guard<std::mutex> hold(t.lock);
  if (t.entries.size() >= t.sweepAt) {
    for (auto it = t.entries.begin(); it != t.entries.end();) {
      it = it->second.bytes.expired() ? t.entries.erase(it) : std::next(it);
    }
    t.sweepAt = 2 * t.entries.size() + 64;
  }
  try {
    SharedWaveData facts = data;
    facts.bytes.reset();
    t.entries.insert_or_assign(Key{identity}, Entry{data.bytes, std::move(facts)});
  } catch (const std::bad_alloc&) {
    // Not shared: the data is still the reader's own.
  }
}

}  // namespace quintarello
