#pragma once
// The data of WAV files read in this process, shared by every instrument that reads the same
// file: a DAW with many instances of one instrument, or a renderer with one per MIDI channel,
// holds one copy. A file is the same when its device, file number, size, modification time
// and change time all are, so a file changed between two reads is read anew; a file found
// unchanged is not even opened again. The data is
// freed with the last Sample that holds it; the table keeps no data alive.

#include <cstdint>
#include <memory>

#include "platform/open_file.h"
#include "samples/sample.h"

namespace quintarello {

/// The data read from one file, as a Sample holds it, whether the read was whole, and the
/// format the file stated, so that a later Sample takes all of it without opening the file.
struct SharedWaveData {
  std::shared_ptr<const SampleBytes> bytes;
  bool whole = false;
  std::uint32_t dataBytes = 0;
  std::int32_t sampleRate = 0;
  std::int32_t bitsPerSample = 0;
  std::int32_t channels = 0;
  std::uint32_t blockAlign = 0;
};

/// What `sample` holds of its file, to be offered under its identity (`whole`: the read was).
SharedWaveData sharedWaveDataOf(const Sample& sample, bool whole);

/// Gives `sample` the data and format of `shared`: the Sample loadWave makes of the same file.
/// Everything loadWave sets from a file belongs in both of these.
void takeSharedWaveData(SharedWaveData shared, Sample& sample);

/// The data some Sample of this process still holds for the file `identity`; null bytes when
/// there is none. Safe from any thread (a lock: never on the audio thread).
SharedWaveData findSharedWaveData(const platform::FileIdentity& identity);

/// Offers `data`, just read from the file `identity`, to later reads of the same file.
void shareWaveData(const platform::FileIdentity& identity, const SharedWaveData& data);

}  // namespace quintarello
