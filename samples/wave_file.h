#pragma once
// Reads the head of a RIFF WAVE file: opens it, finds the RIFF form of type "WAVE", reads the
// format record out of the "fmt " chunk, steps past that chunk and finds the "data" chunk that
// follows it, leaving the file at the first data byte. The owner then reads the data and
// closes the reader.

#include <cstddef>
#include <cstdint>

#include "samples/riff_file.h"

namespace quintarello {

/// The first 18 bytes of a WAV format chunk, in the field layout of WAVEFORMATEX (stored
/// little-endian, decoded here field by field, so the record's own padding never matters).
struct WaveFormat {
  static constexpr std::size_t kBytes = 18;

  std::uint16_t wFormatTag = 0;  ///< format code; not looked at: data is read as integer PCM
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;  ///< frames per second
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;  ///< bytes per frame
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 0;

  static WaveFormat fromBytes(const std::uint8_t (&bytes)[kBytes]);
};

/// `open` results besides 0 and the codes of RiffFile::open, which pass through unchanged.
/// Why an open failed can be told from the code and the records: kRiffFileNotFound or
/// kRiffCannotOpen from the file itself; kRiffChunkNotFound with riffChunk.id still 0 (no
/// RIFF form of type "WAVE"), with chunk.id "fmt " (no format chunk) or "data" (no data
/// chunk after the format chunk); kRiffCannotRead (format chunk shorter than its header says).
class WaveFile {
 public:
  WaveFile() = default;
  /// Leaves the records alone; a file still open is closed rather than leaked.
  virtual ~WaveFile() = default;
  WaveFile(const WaveFile&) = delete;
  WaveFile& operator=(const WaveFile&) = delete;

  /// 0 when the file is open and positioned at the first byte of the data chunk's data, with
  /// dataSize and format set. kRiffCannotOpen (259) when a file is open already (nothing
  /// changes); kRiffFileNotFound (257) for an empty path; kRiffCannotRead (261) when the format
  /// chunk gave fewer bytes than asked for; otherwise the code of the failed open or chunk
  /// search. The file stays open after a failure past the open itself: close it.
  std::int32_t open(const char* path);

  /// Up to `count` bytes from the current position: the number read, fewer at the end of the
  /// file, -1 on a read error or with no file open.
  std::int64_t read(void* buffer, std::size_t count);

  /// 0 when no file is open or it closed cleanly; otherwise the close's error code.
  std::int32_t close();

  RiffFile file;
  RiffChunk riffChunk;
  /// The sub-chunk being worked on: the format chunk, then the data chunk.
  RiffChunk chunk;
  /// The data chunk's size as its header states it; the file may hold fewer bytes.
  std::uint32_t dataSize = 0;
  /// Fields beyond the end of a short format chunk are 0.
  WaveFormat format;
};

}  // namespace quintarello
