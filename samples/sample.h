#pragma once
// One loaded sound: the PCM data of one WAV file exactly as stored, the format facts frame
// access needs, its root frequency and the two names the sample list gives it. The data is
// immutable once made and shared by reference: copying or moving a Sample never copies it, and
// new data always comes in a buffer of its own, never written over the old.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/constants.h"
#include "platform/open_file.h"
#include "samples/set_extensions.h"
#include "samples/uninitialised_allocator.h"

namespace quintarello {

class LoadObserver;
class SampleDataBlock;

/// A sample's data bytes: a vector that is not zero-filled when it grows by resize, so the
/// load reads straight into fresh storage.
#if defined(_GLIBCXX_SANITIZE_VECTOR)
// A build that has AddressSanitizer guard std::vector's spare capacity gets that only with
// the standard allocator: it keeps it, and pays for the zero-fill.
using SampleBytes = std::vector<std::uint8_t>;
#else
using SampleBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t> >;
#endif

class Sample {
 public:
  Sample() = default;

  /// Replace the display name with a copy of `text`. On allocation failure the old name stays.
  void setName(const char* text);
  /// Replace the file name (as the sample list wrote it) with a copy of `text`.
  void setFileName(const char* text);

  /// Reads a RIFF WAVE file into this Sample. True when the whole data chunk was read and the
  /// file closed cleanly. A file that cannot be opened as a WAV file shows "Wave file load
  /// failed." and leaves the Sample unchanged. `observer`, when given, hears how it went.
  /// `block`, when given, holds the data if it has room (see SampleDataBlock). `found`, when
  /// given, is the identity the caller's status call found at `path` just before (without an
  /// observer the data another Sample read from that file is shared, and that needs no second
  /// status call).
  bool loadWave(const char* path, LoadObserver* observer = nullptr,
                SampleDataBlock* block = nullptr, const platform::FileIdentity* found = nullptr);

  /// Takes the data and format another Sample of this process read from the file `identity`
  /// tells (fileIdentityAt), unchanged since (the rules of shared_wave_data.h), without opening
  /// the file: the Sample loadWave would make of it. True when taken, with `whole` loadWave's
  /// result; false, the Sample unchanged, when no Sample holds such data.
  bool takeSharedData(const platform::FileIdentity& identity, bool& whole);

  /// Frame count: dataBytes / blockAlign with the remainder discarded; 0 when blockAlign is 0.
  std::uint32_t frameCount() const { return blockAlign == 0 ? 0 : dataBytes / blockAlign; }

  /// One channel value of one frame as a signed 16-bit number. 16-bit data is read as signed
  /// little-endian, any other depth as unsigned bytes less 128. Only the lowest bit of
  /// `channel` counts; a mono sample ignores it. 0 at or past the end, and 0 for any read
  /// whose bytes would lie outside `data` (a malformed blockAlign never reads out of bounds).
  std::int16_t getFrame(std::uint32_t index, int channel) const;

  std::string name;
  std::string fileName;
  /// The data chunk's size as the file states it. `data` may be shorter when the file was
  /// cut short; frames beyond what `data` holds read as 0.
  std::uint32_t dataBytes = 0;
  std::int32_t sampleRate = kDefaultSampleRate;
  std::int32_t bitsPerSample = kDefaultBitsPerSample;
  std::int32_t channels = kDefaultChannels;
  std::uint32_t blockAlign = kDefaultBlockAlign;
  double rootFrequency = kDefaultRootFrequency;
  /// What an extended set's sample-list line adds; as made for a plain set's samples.
  SampleExtras extras;

  /// The data bytes (empty when there are none); valid while this Sample, or another that
  /// shares them, holds them.
  const SampleBytes& data() const { return bytes_ ? *bytes_ : noBytes(); }
  /// The data as shared: null when there is none.
  const std::shared_ptr<const SampleBytes>& sharedData() const { return bytes_; }
  /// Gives the sample other data. Throws std::bad_alloc (the old data then stays) only when
  /// the small shared record cannot be had.
  void setData(SampleBytes bytes);
  /// Shares data another Sample (or a cache of loaded files) holds; null for none.
  void setData(std::shared_ptr<const SampleBytes> shared) { bytes_ = std::move(shared); }

 private:
  static const SampleBytes& noBytes();

  std::shared_ptr<const SampleBytes> bytes_;
};

}  // namespace quintarello
