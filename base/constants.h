#pragma once
// Every fixed size and tuning constant of the instrument, named once.

#include <cstdint>

namespace quintarello {

/// Sample slots of an instrument (not 1024: the bank was laid out with 64 spare slots).
inline constexpr int kSampleSlots = 1088;
/// Programs in the bank, numbered 0..128 (not 128).
inline constexpr int kProgramCount = 129;
/// Voices in the pool; a note on with none free is dropped.
inline constexpr int kVoiceCount = 16;
/// An extended set's polyphony (extensions.txt `voices`), and what it is when not stated.
inline constexpr int kMinVoices = kVoiceCount;
inline constexpr int kMaxVoices = 256;
/// Voices beyond the polyphony on which stolen and choked notes fade out, so that a note taking
/// a busy voice never waits for the old one's fade.
inline constexpr int kFadeVoices = 16;
/// The whole pool an engine holds: the largest polyphony and its fading voices.
inline constexpr int kPoolVoices = kMaxVoices + kFadeVoices;
/// Seconds a stolen or choked note takes to fade to the release floor.
inline constexpr double kFadeSeconds = 0.005;
/// Zones a program of an extended set holds: 128 keys in up to 8 velocity layers.
inline constexpr int kMaxExtendedZones = 1024;
/// MIDI keys, and entries of the key map.
inline constexpr int kKeyCount = 128;
/// Zones a program file block can collect before its end marker.
inline constexpr int kMaxPendingZones = 128;
/// Host parameters: 0 volume, 1 pitch-bend range.
inline constexpr int kParameterCount = 2;
/// Events the engine's queue has room for when it is made (8 bytes an event: 128 KiB). Hosts
/// send a few to a few hundred a block; a dense automation lane at one controller a frame of a
/// 4096-frame block is 4096, and this is four times that. A longer list is copied whole all the
/// same: the queue grows on that block (an allocation there beats a lost note), and keeps its
/// room from then on.
inline constexpr int kEventReserve = 16384;

/// Program names: 24 characters and a terminating zero.
inline constexpr int kProgramNameLength = 24;
inline constexpr int kProgramNameSize = kProgramNameLength + 1;
/// Parameter labels, names and displays: 8 characters and a terminating zero.
inline constexpr int kParameterTextLength = 8;
/// The two text data files are read in pieces of at most this many characters.
inline constexpr int kLinePieceLength = 254;

/// Semitones per unit of bendRange x pitchBend: 2^-13.
inline constexpr double kBendScale = 1.0 / 8192.0;
/// At velocity 127, volume 1 and expression 1 a frame value of 32768 gives 1.0.
inline constexpr double kGainScale = 1.0 / (127.0 * 32768.0);
/// Per-frame loss of release level per hertz of playing frequency.
inline constexpr double kDecaySlope = 1.0 / 110000.0;
/// A release level below this frees the voice (exactly this level goes on).
inline constexpr double kReleaseFloor = 0.001;

/// Frame indexes are unsigned 32-bit and no sample holds more than 2^32 - 1 frames, so a read
/// position whose whole part is this or more lies past the end of every sample.
inline constexpr double kFrameIndexLimit = 4294967295.0;

/// Rendering works through a segment in chunks of at most this many frames, and through the
/// sounding voices in groups of at most this many, run side by side.
inline constexpr int kRenderChunkFrames = 256;
inline constexpr int kRenderGroupVoices = 4;
/// Pieces of steady volume and expression one span of rendering gathers at most: events that
/// change only those no longer end a segment, up to this many pieces.
inline constexpr int kSpanGainSteps = 256;
/// A segment shorter than this renders each voice on its own: too few frames to repay the
/// setting up of voices side by side (already at two frames a segment, as 256 pitch bends a
/// 512-frame block give, the groups cost less).
inline constexpr int kShortSegmentFrames = 2;

/// Controllers 7 and 11 scale their 7-bit value by this into a gain of 0..1.
inline constexpr double kControllerScale = 1.0 / 127.0;
/// Pitch-bend messages carry 14 bits; this value is the centre (no bend).
inline constexpr int kPitchBendCentre = 8192;

/// Channel state at creation.
inline constexpr int kInitialNote = 60;
inline constexpr float kInitialExpression = 100.0f / 127.0f;
inline constexpr float kInitialVolume = 1.0f;
inline constexpr int kInitialBendRange = 2;

/// Sample defaults before anything is loaded.
inline constexpr double kDefaultRootFrequency = 440.0;
inline constexpr std::int32_t kDefaultSampleRate = 44100;
inline constexpr std::int32_t kDefaultBitsPerSample = 16;
inline constexpr std::int32_t kDefaultChannels = 1;
inline constexpr std::uint32_t kDefaultBlockAlign = 2;

/// MIDI message kinds (the high four bits of the status byte) and the controllers we answer.
namespace midi {
inline constexpr int kNoteOff = 0x80;
inline constexpr int kNoteOn = 0x90;
inline constexpr int kControlChange = 0xB0;
inline constexpr int kPitchBend = 0xE0;

inline constexpr int kDataEntryMsb = 6;
inline constexpr int kChannelVolume = 7;
inline constexpr int kExpression = 11;
inline constexpr int kDataEntryLsb = 38;
inline constexpr int kRpnLsb = 100;
inline constexpr int kRpnMsb = 101;
inline constexpr int kPan = 10;
inline constexpr int kSustainPedal = 64;
inline constexpr int kAllSoundOff = 120;
inline constexpr int kAllNotesOff = 123;
/// The registered parameter number of pitch-bend sensitivity (MSB and LSB both 0).
inline constexpr int kRpnPitchBendRange = 0;
}  // namespace midi

static_assert(kKeyCount == kMaxPendingZones, "a block can hold one zone per key");
static_assert(kProgramNameSize == 25);

}  // namespace quintarello
