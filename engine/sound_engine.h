#pragma once
// The sound engine: the block's MIDI event queue, the channel state, the 16-voice pool and
// block rendering. Host-neutral: it takes MIDI as its own MidiEvent records. Real-time rules:
// queueing events, processReplacing and everything they call allocate nothing, take no lock
// and make no system call.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/constants.h"
#include "base/key_map.h"
#include "engine/kernels.h"
#include "engine/midi_event.h"
#include "engine/play_settings.h"
#include "engine/voice.h"
#include "engine/voice_run.h"
#include "samples/sample_library.h"

namespace quintarello {

class Sample;
class SampleLibrary;

class SoundEngine {
 public:
  /// Plays the samples of `library`, which must outlive the engine, through a key map of slot
  /// 0 for every key until other settings are published. Between blocks a sample may be given
  /// other data or another format, which the next block plays: nothing of a sample is kept
  /// from one segment to the next. The render kernels are chosen here, once: the module takes
  /// the widest this processor runs; tests also ask for the baseline ones (kernels.h).
  explicit SoundEngine(const SampleLibrary& library,
                       render::KernelChoice kernels = render::KernelChoice::kWidest);
  ~SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  /// Empties the queue and copies every event of `source` into it, in order: the source is
  /// not read again, so a host may free or reuse its list as soon as this returns. Room for
  /// kEventReserve events is reserved with the engine, so a list up to that length allocates
  /// nothing; a longer one makes the queue grow, on that call only.
  void queueEvents(EventSource& source);
  /// The same for an array of `count` events.
  void queueEvents(const MidiEvent* events, std::int32_t count);
  /// Before the first block of a queue just filled, of `sampleFrames` frames: when every
  /// queued event falls inside it, takes out the events the decoder does not hear
  /// (heardMessages) and gives each kept one the frame it acts on (its own or the latest
  /// before it, if that is later), so that the block plays as it would with them all, with
  /// less to walk, and leaves the same (an empty queue) behind. Any other time it does nothing:
  /// an event past the block's end acts at the end of a block, in its place in the queue, and
  /// so holds back the events behind it, heard or not.
  void dropUnheardEvents(std::int32_t sampleFrames);
  /// Empties the queue.
  void clearEvents();
  /// The next queued event that rendering applies, or null when there is none. Rendering,
  /// and a reference renderer, walk the queue through this and popEvent.
  const MidiEvent* nextQueuedEvent() const {
    return nextEvent < eventCount ? &events[static_cast<std::size_t>(nextEvent)] : nullptr;
  }
  void popEvent() { ++nextEvent; }

  /// Frees every voice and sets the channel state and the queue to their start values (the
  /// key map published stays). Not while a block renders.
  void reset();

  // The host's side of the settings (any one thread at a time; no allocation, no lock).
  /// Publishes a whole snapshot: the audio takes it at the start of its next segment, all of
  /// it at once. A value whose write it carries (PlaySettings::volume, ::bendRange) becomes
  /// what the host reads back from now on; one it only carries over changes nothing.
  void publish(const PlaySettings& settings);
  /// The snapshot published last.
  const PlaySettings& published() const { return settings_.published(); }
  /// A host parameter: publishes the last snapshot with a write of this one value.
  void setVolume(float value);
  void setBendRange(std::int32_t value);
  /// The last snapshot with one key mapped to another slot (no value written).
  void setKeySlot(int note, std::int32_t slot);

  // The audio side.
  /// Takes the newest published snapshot, if there is one it has not taken: its key map from
  /// then on, and of volume and bend range each value whose write the audio has not taken
  /// yet, as the channel's (a value the host did not write keeps what MIDI set). Rendering
  /// calls it at the start of every segment; a renderer of its own must do the same.
  void takeSettings();
  /// The settings being played (the snapshot taken last) and the channel's volume and bend
  /// range as rendering uses them.
  const PlaySettings& playing() const { return *playing_; }
  float playingVolume() const { return playingVolume_; }
  std::int32_t playingBendRange() const { return playingBendRange_; }

  /// Decodes one MIDI channel message (only the low 8 bits of each value count) into voice
  /// starts and releases and channel-state changes. Every channel alike.
  void applyMidiMessage(std::int32_t status, std::int32_t data1, std::int32_t data2);
  /// True when applyMidiMessage would change nothing but `volume` and `expression` (or
  /// nothing at all) for this message: rendering need not stop at it.
  static bool changesOnlyGain(std::int32_t status, std::int32_t data1);
  /// True when applyMidiMessage, for this message at any frame of the segment being gathered,
  /// would leave every sounding voice's sample, increment and gain as they were, but for
  /// volume and expression: a message the decoder ignores, a note off for a note no voice
  /// holds, a note on that finds no voice free, a bend to the bend there is. Rendering goes on
  /// through it without ending the segment. In an extended set only for volume, expression and
  /// what changes nothing.
  bool rendersThrough(std::int32_t status, std::int32_t data1, std::int32_t data2) const;
  /// The messages applyMidiMessage may act on in the set being played; it changes nothing at
  /// all, whatever the state and the second data byte, for any other: in a plain set any
  /// message but note off, note on, pitch bend and controllers 6, 7, 11, 38, 100, 101, 120
  /// and 123; an extended set also hears 10 and 64.
  HeardMessages heardMessages() const;

  /// Overwrites outputs[0] and outputs[1] with `sampleFrames` frames, applying each queued
  /// event at its exact frame. A count of 0 or less renders nothing and touches neither
  /// buffer.
  ///
  /// A voice whose read position is not finite, or whose frames both lie outside its sample
  /// (negative, at or past the end, 2^32 or beyond), adds nothing: it never wraps to frame 0
  /// and never turns the output into NaN.
  void processReplacing(float** outputs, std::int32_t sampleFrames);

  /// Starts the lowest free voice; drops the note when none is free. In an extended set: the
  /// zone of the note's key and velocity, stealing a voice when the set's polyphony is busy.
  void noteOn(std::int32_t note, std::int32_t velocity);
  /// Releases every held voice of `note`; -1 frees every held voice at once. In an extended set
  /// a one-shot voice ignores it, and the pedal holds the voice while it is down.
  void noteOff(std::int32_t note);

  /// The host's sample rate in hertz (0: not told). An extended set that states its rate plays
  /// at its pitch at any host rate, and its release times are seconds of this rate. Between
  /// blocks, from the host's thread.
  void setHostRate(double rate) { hostRate_.store(rate, std::memory_order_relaxed); }
  /// Makes room for an extended set's voices beyond the plain 16 (about 1 MB, which a plain set
  /// never asks for). Not on the audio thread; before an extended set is published. Without it
  /// an extended set plays on the plain 16.
  void reserveVoices();
  /// The voices of the pool: 16, or kPoolVoices once reserved.
  int poolCapacity() const { return more_ != nullptr ? kPoolVoices : kVoiceCount; }
  /// Voice `index` (below poolCapacity) of the pool, the plain 16 first.
  render::VoiceRun& poolVoice(int index) { return *pool_[static_cast<std::size_t>(index)]; }
  /// The host's rate as an extended set plays at it: the rate the host told, else the set's,
  /// else 44100.
  double hostRate() const;
  /// Controller 10 as an extended set's pan, -100..100.
  double controllerPan() const { return controllerPan_; }
  /// True while the settings being played are an extended set's.
  /// The samples every snapshot's slots name, with the set's extensions.
  const SampleLibrary& library() const { return library_; }
  bool playsExtended() const { return library_.extensions.enabled; }

  /// The Sample that `note` (0..127) plays now, through the key map of the settings being
  /// played. A key map entry outside the slots (which the key map's contract rules out) reads
  /// as slot 0.
  const Sample& noteSample(std::int32_t note) const;
  /// The root frequency in hertz of the note's sample.
  double noteRootFrequency(std::int32_t note) const;
  /// Frame `index`, channel `channel` (only its lowest bit counts) of the note's sample; 0 at
  /// or past its end.
  std::int16_t noteFrame(std::int32_t note, std::uint32_t index, int channel) const;

  // Event queue. Always 0 <= nextEvent <= eventCount <= events.size().
  std::int32_t eventCount = 0;
  std::int32_t nextEvent = 0;
  /// Frames rendered since the queue was last filled; 64 bits so that a host which never
  /// sends events cannot make it wrap.
  std::int64_t framesDone = 0;
  /// The queue's room: kEventReserve events from the start, more once a longer list came.
  std::vector<MidiEvent> events = std::vector<MidiEvent>(kEventReserve);

  /// The voices as the last block left them, each with what rendering keeps of it from segment
  /// to segment (a VoiceRun is a Voice). Their Voice fields may be set between blocks: the next
  /// segment plays from them.
  std::array<render::VoiceRun, kVoiceCount>& voices() { return voices_; }
  const std::array<render::VoiceRun, kVoiceCount>& voices() const { return voices_; }

  // Channel state of the audio thread.
  std::int32_t pitchBend = 0;
  float expression = kInitialExpression;
  /// Volume and bend range as the host reads them back: the last value written by anyone (a
  /// parameter, a program, MIDI). Written by the host through publish, by the decoder and as
  /// the audio takes a host's write; read from the host's thread, hence atomic (relaxed).
  /// Rendering uses playingVolume() and playingBendRange(), which change only at a taken
  /// write of the host or a MIDI message.
  std::atomic<float> volume{kInitialVolume};
  std::atomic<std::int32_t> bendRange{kInitialBendRange};

 private:
  /// A piece of a span with one volume and one expression: up to frame `end` of the span.
  struct GainStep {
    std::int32_t end;
    float volume;
    float expression;
  };

  /// processReplacing for a block of at least one frame.
  void renderBlock(float** outputs, std::int32_t sampleFrames);
  /// Output frames [from, sampleFrames) of the block, applying each queued event on its frame.
  void renderSpans(float** outputs, std::int32_t from, std::int32_t sampleFrames);
  /// Renders every sounding voice over output frames [start, start + length), with the volume
  /// and expression of gainSteps_.
  void renderSegment(float** outputs, std::int32_t start, std::int32_t length);

  /// Volume and expression frame by frame over span frames [from, from + frames).
  void spreadGainSteps(std::int32_t from, std::int32_t frames);

  /// Twice the queue's room (false, and the room as it was, when there is no memory for it).
  bool growEvents();

  // An extended set's side of the pool (extended_voices.cpp).
  void noteOnExtended(std::int32_t note, std::int32_t velocity);
  void noteOffExtended(std::int32_t note);
  /// Controller 64: up releases every voice the pedal held.
  void setPedal(bool down);
  /// Starts fading `run` out over kFadeSeconds: stolen or choked.
  void fadeOut(render::VoiceRun& run);
  /// At a block's start: every extended voice that has played past its sample's end (not
  /// looping) is done, held or not, and frees its voice.
  void letGoOfEndedVoices();
  /// The voice a note on takes, stealing one when the polyphony is busy; null for none.
  render::VoiceRun* voiceForNote();
  /// The segment's values of an extended voice: its sample, loop, pitch at the host rate, gain,
  /// release and pan.
  void prepareExtended(render::VoiceRun& run, double bend, double firstVolume,
                       double firstExpression);
  /// The release decay a frame that falls 60 dB in `seconds` at the host rate.
  double decayOver(double seconds) const;

  void setPlayingVolume(float value);
  void setPlayingBendRange(std::int32_t value);

  const SampleLibrary& library_;
  PlaySettingsMailbox settings_;
  const PlaySettings* playing_;
  /// The numbers of the host's writes of volume and bend range that the audio took last.
  std::uint64_t takenVolumeWrite_;
  std::uint64_t takenBendRangeWrite_;
  float playingVolume_ = kInitialVolume;
  std::int32_t playingBendRange_ = kInitialBendRange;
  const render::Kernels& kernels_;
  /// Each voice's contributions over a chunk, left and right.
  alignas(64) double scratch_[kVoiceCount][2][kRenderChunkFrames];
  /// The span being rendered: events that change only volume or expression are applied while
  /// it is gathered, and it keeps the values each piece of it had.
  std::array<GainStep, kSpanGainSteps> gainSteps_;
  int gainStepCount_ = 0;
  /// The frames of the span (counted from its start), in order, at which it renders through an
  /// event: a plain set's voice whose release ends adds its frames times 0 up to the next one.
  std::array<std::int32_t, kSpanGainSteps> throughEvents_;
  int throughEventCount_ = 0;
  /// The first frame of throughEvents_ after `frame`, else `length` (the span's).
  std::int32_t nextEventAfter(std::int32_t frame, std::int32_t length) const;
  /// gainSteps_ spread over the current chunk, when there are several.
  render::GainSchedule gainSchedule_;

  /// The voices, with what rendering keeps of each from segment to segment (its pitch and
  /// increment), so that a short segment costs little more than its frames.
  std::array<render::VoiceRun, kVoiceCount> voices_{};
  /// The voices beyond the plain 16 that an extended set plays, with their scratch pairs:
  /// made by reserveVoices.
  struct MoreVoices {
    std::array<render::VoiceRun, kPoolVoices - kVoiceCount> voices{};
    alignas(64) double scratch[kPoolVoices - kVoiceCount][2][kRenderChunkFrames];
  };
  std::unique_ptr<MoreVoices> more_;
  /// Every voice of the pool in order: the plain 16, then the others (null until reserved).
  std::array<render::VoiceRun*, kPoolVoices> pool_{};
  /// How many voices of the pool rendering looks at: 16 for a plain set, the polyphony and
  /// the fading voices for an extended one.
  int poolSize_ = kVoiceCount;

  // The extended set's channel state.
  std::atomic<double> hostRate_{0.0};
  /// Controller 10 as a pan, -100..100.
  double controllerPan_ = 0.0;
  bool pedalDown_ = false;
  /// Note ons counted, for the age of a voice.
  std::uint64_t noteCount_ = 0;
};

}  // namespace quintarello
