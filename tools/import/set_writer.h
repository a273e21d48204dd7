#pragma once
// Writes a planned set as a SampleData folder: the WAV files, samples.txt and programs.txt,
// into a fresh temporary folder beside the target, which is moved into place only once
// everything is written. An existing target is replaced only when asked (`force`), and only
// when it looks like a set (regular .wav, .txt and .json files and nothing else), so that a
// mistyped -o cannot wipe a folder of other things.

#include <cstdint>
#include <functional>
#include <string>

#include "tools/import/import_plan.h"
#include "tools/import/memory_limit.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

struct WriteResult {
  std::uint64_t bytes = 0;  ///< written in all files
  int clippedSamples = 0;   ///< samples the resampler pushed past full scale, scaled back
  /// Samples louder than kLoudestSample (a resonant filter's peak, a gain above 0 dB) lowered
  /// to it, so that a chord of four of them at full velocity stays within full scale; an
  /// extended set's zones make it up in their gain.
  int loweredSamples = 0;
};

/// The peak a written sample keeps below: -10 dBFS.
inline constexpr float kLoudestSample = 0.31622777f;

/// `progress` is called with 0..1 as samples are written. False with `error` when nothing was
/// changed at the target (and the temporary folder has been removed again), a failure of any
/// of the writing threads (running out of memory among them) included, or when the new set
/// took the target's name but the old one could not be removed (the error says where it is
/// left). The waves being made at once keep within what `memory` leaves beside the decoded
/// source it counts; a wave that alone takes more stops the import. Every file and the folder
/// reach the disk before the set takes the name; a set replaced passes on its folder's and
/// files' modes and group.
bool writeSet(const SourceInstrument& source, const ImportPlan& plan, std::uint32_t rate,
              const std::string& inputPath, const std::string& target, bool force,
              const std::function<void(double)>& progress, WriteResult& result, std::string& error,
              const MemoryLimit& memory = MemoryLimit{});

/// Whether `target` may be written: absent, or (with `force`) a folder of set files that does
/// not hold `inputPath`. Sets `error` when not.
bool checkTarget(const std::string& inputPath, const std::string& target, bool force,
                 std::string& error);

}  // namespace quintarello::import
