#pragma once
// The data of WAV files read in this process, shared by every instrument that reads the same
// file: a DAW with many instances of one instrument, or a renderer with one per MIDI channel,
// holds one copy. A file is the same when its device, file number, size, modification time
// and change time all are, so a file changed between two reads is read anew. The data is
// freed with the last Sample that holds it; the table keeps no data alive.

#include <cstdint>
#include <memory>

#include "platform/open_file.h"
#include "samples/sample.h"

namespace quintarello {

/// The data read from one file, as a Sample holds it, and whether the read was whole.
struct SharedWaveData {
  std::shared_ptr<const SampleBytes> bytes;
  bool whole = false;
};

/// The data some Sample of this process still holds for the file `identity`; null bytes when
/// there is none. Safe from any thread (a lock: never on the audio thread).
SharedWaveData findSharedWaveData(const platform::FileIdentity& identity);

/// Offers `data`, just read from the file `identity`, to later reads of the same file.
void shareWaveData(const platform::FileIdentity& identity, const SharedWaveData& data);

}  // namespace quintarello
