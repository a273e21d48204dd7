#pragma once
// The second level of the set format (docs/set-format.md): extensions.txt, which switches it on
// for a set, and the `name=value` attribute fields of sample-list and zone lines, which only an
// extended set reads. One reader for all of it; every value it keeps is bounded here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/constants.h"

namespace quintarello {

class LoadObserver;
struct TextPosition;

inline constexpr char kExtensionsFile[] = "extensions.txt";
/// The version of the second level this reader takes: the version line is "extensions,1".
inline constexpr int kExtensionsVersion = 1;

/// How a sample loops: 0 not, 1 for as long as it sounds, 2 while its key (or the pedal) holds
/// it, then on to the sample's end.
enum class LoopMode : std::uint8_t { kNone = 0, kContinuous = 1, kUntilRelease = 2 };

/// The set's velocity-to-gain curve.
enum class VelocityCurve : std::uint8_t { kLinear, kSoundFont, kTable };

/// No release time given: the voice fades as a plain one does.
inline constexpr double kNoReleaseTime = -1.0;
/// Release times are held to 0..100 seconds.
inline constexpr double kMaxReleaseSeconds = 100.0;

/// What a sample-list line of an extended set adds to its sample.
struct SampleExtras {
  /// Frames loopStart .. loopEnd - 1 loop; only when `loop` is not kNone, and the reader
  /// leaves `loop` kNone unless both points were given with loopStart < loopEnd (the sample's
  /// frame count is checked once it is loaded).
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;
  LoopMode loop = LoopMode::kNone;
  /// Cents added to the root key, -1200..1200.
  double tuneCents = 0.0;
  /// Seconds to fall 60 dB after the note off, 0..100, or kNoReleaseTime.
  double releaseSeconds = kNoReleaseTime;
  /// -100 hard left .. 100 hard right.
  double pan = 0.0;

  friend bool operator==(const SampleExtras&, const SampleExtras&) = default;
};

/// What a zone line of an extended set adds to its zone.
struct ZoneExtras {
  /// The zone plays notes of these velocities (inclusive; 1..127).
  std::int32_t lowVelocity = 1;
  std::int32_t highVelocity = 127;
  /// Added to the sample's pan; -100..100.
  double pan = 0.0;
  /// Level in decibels, -144..24.
  double gainDb = 0.0;
  /// Replaces the sample's release time when not kNoReleaseTime.
  double releaseSeconds = kNoReleaseTime;
  /// The note off is ignored.
  bool oneShot = false;
  /// Replaces the sample's loop mode when set.
  bool hasLoop = false;
  LoopMode loop = LoopMode::kNone;
  /// Choke group of the zone's notes, and the group whose notes stop them; 0 none, else
  /// 1..65535.
  std::int32_t group = 0;
  std::int32_t offBy = 0;

  friend bool operator==(const ZoneExtras&, const ZoneExtras&) = default;
};

/// A zone as an extended set's engine plays it: keys as the program file gave them, the slot
/// (always a valid one) and its attributes.
struct PlayZone {
  std::int32_t lowKey = 0;
  std::int32_t highKey = 0;
  std::int32_t slot = 0;
  ZoneExtras extras;

  friend bool operator==(const PlayZone&, const PlayZone&) = default;
};

/// What extensions.txt says for the whole set.
struct SetExtensions {
  /// False for a plain set: then nothing below is used and no attribute field is read.
  bool enabled = false;
  /// The rate in hertz the set was made for (8000..384000); 0 when not stated.
  double rate = 0.0;
  /// Polyphony, kMinVoices..kMaxVoices.
  std::int32_t voices = kMinVoices;
  VelocityCurve curve = VelocityCurve::kLinear;
  /// The gain of each velocity 0..127 under the curve, 0..1.
  std::array<double, kKeyCount> velocityGain{};

  /// The extensions of a plain set.
  static SetExtensions plain();
};

/// How one line of extensions.txt was taken.
enum class ExtensionLineKind {
  version,         ///< the version line this reader takes: the set is extended
  refusedVersion,  ///< a first line that is no version line this reader takes: the set is plain
  setting,         ///< a keyword with good values, taken
  clamped,         ///< taken, with a value held to its range
  unknownKeyword,  ///< ignored: a keyword this reader does not know
  malformed,       ///< ignored: a value that is not a plain decimal number, or one missing
  comment,         ///< a line beginning with '#', or one without fields
  notRead,         ///< after a refused version line: nothing more is read
};

/// How one attribute field (`name=value`) of a sample or zone line was taken.
enum class AttributeOutcome {
  taken,
  clamped,       ///< taken, held to its range
  unknownName,   ///< ignored
  malformed,     ///< ignored: no '=', or a value that is not a plain decimal number
  continuation,  ///< ignored: on a continuation piece of a long line
};

/// Reads extensions.txt at `path`. A file that is missing, or whose first line is not
/// "extensions,1", gives the extensions of a plain set. `observer` hears of every line.
SetExtensions readSetExtensions(const std::string& path, LoadObserver* observer = nullptr);

/// Reads the attribute fields (those after the third) of a sample-list line of an extended set
/// into `extras`. `at.continuesLine` ignores them all. `observer` hears of each field.
void readSampleAttributes(const std::string_view* fields, int count, const TextPosition& at,
                          SampleExtras& extras, LoadObserver* observer = nullptr);

/// The same for the fields after the fourth of a zone line.
void readZoneAttributes(const std::string_view* fields, int count, const TextPosition& at,
                        ZoneExtras& extras, LoadObserver* observer = nullptr);

/// A plain decimal number: an optional '-', digits, and optionally '.' and digits; nothing
/// else in the field. False (and `value` untouched) for anything else.
bool readPlainDecimal(std::string_view field, double& value);

/// The most attribute fields a line is read for (a line of one piece cannot hold more).
inline constexpr int kMaxAttributeFields = 32;

}  // namespace quintarello
