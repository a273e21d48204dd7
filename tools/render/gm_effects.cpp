/*
 * Mixes one reverb and one chorus into a song, block by block, following each part's controllers
 * 91 and 93. The constructor turns the controller messages into lists of level changes; addTo then
 * has feed scale each part's sound into send buffers, and run passes their sums through the
 * effects into the interleaved mix. Stems take the same path with effects and sends of their own.
 * The sends keep their place in the lists from block to block, so blocks must come in song order.
 */
#include "tools/render/gm_effects.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "tools/render/interleaved_sum.h"

namespace quintarello::render {

namespace {

constexpr int kReverbController = 91;
constexpr int kChorusController = 93;

// Controller 93's value as the chorus's send, in proportion; controller 91's as the reverb's,
// the root of it: FluidSynth with its defaults, measured on single notes, sends 5.3 dB more to
// its reverb at 127 than at 40 and 10 dB more to its chorus, the root's 5.0 dB and the
// proportion's 10. (A square root is correctly rounded everywhere, unlike a power.)
float chorusSendLevel(int value) {
  return static_cast<float>(value) / 127.0f;
}
float reverbSendLevel(int value) {
  // The default 40 gives the root of 0.315, about 0.56, which is 5 dB below the 1.0 that 127
  // gives.
  return std::sqrt(static_cast<float>(value) / 127.0f);
}

// out[i] += in[i] * level, four at a time where SSE2 is there: the same float operations.
void addScaled(const float* in, float* out, float level, std::int32_t from, std::int32_t to) {
  std::int32_t i = from;
#ifdef __SSE2__
  const __m128 scale = _mm_set1_ps(level);
  // Unaligned access, because a range may begin at any frame. From 88 to 95, one round takes 88 to
  // 91 and the plain loop 92 to 94.
  for (; i + 4 <= to; i += 4) {
    _mm_storeu_ps(out + i,
                  _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(_mm_loadu_ps(in + i), scale)));
  }
#endif
  for (; i < to; ++i) out[i] += in[i] * level;
}

// values[i] *= level, likewise.
void scale(float* values, float level, std::int32_t frames) {
  std::int32_t i = 0;
#ifdef __SSE2__
  const __m128 factor = _mm_set1_ps(level);
  for (; i + 4 <= frames; i += 4) {
    _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), factor));
  }
#endif
  for (; i < frames; ++i) values[i] *= level;
}

}  // namespace

// The two effects with their work buffers, one set for the mix and one for each stem. The buffers
// hold blockSize frames and do not grow, so no block may be longer.
struct GeneralMidiEffects::Effects {
  Effects(std::uint32_t sampleRate, std::int32_t blockSize)
      : reverb(sampleRate),
        chorus(sampleRate),
        reverbLeft(blockSize),
        reverbRight(blockSize),
        chorusLeft(blockSize),
        chorusRight(blockSize),
        outLeft(blockSize),
        outRight(blockSize) {}
  Reverb reverb;
  Chorus chorus;
  std::vector<float> reverbLeft, reverbRight, chorusLeft, chorusRight, outLeft, outRight;
  // feed only adds, so the sends must be emptied before a block's first part; just the frames in
  // use are cleared.
  void clearSends(std::int32_t frames) {
    for (auto* buffer : {&reverbLeft, &reverbRight, &chorusLeft, &chorusRight}) {
      std::fill_n(buffer->begin(), frames, 0.0f);
    }
  }
};

GeneralMidiEffects::GeneralMidiEffects(const std::vector<SongPart>& parts, EffectLevels levels,
                                       std::uint32_t sampleRate, std::int32_t blockSize, bool stems)
    : levels_(levels) {
  for (const SongPart& part : parts) {
    Send reverb, chorus;
    reverb.level = reverbSendLevel(kDefaultReverbSend);
    chorus.level = chorusSendLevel(kDefaultChorusSend);
    for (const TimedMessage& message : part.messages) {
      // The channel bits are masked off, so 0xB0 and 0xB9 both count as control changes. The size
      // is checked before bytes[2] is read.
      if ((message.bytes[0] & 0xF0) != 0xB0 || message.size < 3) continue;
      Send* send = message.bytes[1] == kReverbController   ? &reverb
                   : message.bytes[1] == kChorusController ? &chorus
                                                           : nullptr;
      if (send == nullptr) continue;
      send->frames.push_back(message.frame);
      const int value = message.bytes[2] & 0x7F;
      send->levels.push_back(send == &reverb ? reverbSendLevel(value) : chorusSendLevel(value));
    }
    for (Send* send : {&reverb, &chorus}) {
      // The starting level counts too: as the default of 40 is above zero, a part feeds the reverb
      // even when it sends no controller 91, unless that effect is off.
      send->everOn = send->level > 0.0f || std::any_of(send->levels.begin(), send->levels.end(),
                                                       [](float level) { return level > 0.0f; });
    }
    // An effect that is off is fed nothing.
    reverb.everOn = reverb.everOn && levels.reverb > 0.0f;
    chorus.everOn = chorus.everOn && levels.chorus > 0.0f;
    reverbUsed_ = reverbUsed_ || reverb.everOn;
    chorusUsed_ = chorusUsed_ || chorus.everOn;
    reverbSends_.push_back(std::move(reverb));
    chorusSends_.push_back(std::move(chorus));
  }
  if (!active()) return;
  mixEffects_ = std::make_unique<Effects>(sampleRate, blockSize);
  if (stems) {
    // Copied while each position is still at the start: feeding the mix moves next forward, so a
    // stem sharing those sends would begin a block at the level of its end.
    stemReverbSends_ = reverbSends_;
    stemChorusSends_ = chorusSends_;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      stemEffects_.push_back(std::make_unique<Effects>(sampleRate, blockSize));
    }
  }
}

GeneralMidiEffects::~GeneralMidiEffects() = default;

// Cuts the block wherever the level changes. With start 512, 256 frames and a change at song frame
// 600, frames 0 to 87 take the old level and 88 to 255 the new one.
void GeneralMidiEffects::feed(Send& send, const float* left, const float* right, std::int64_t start,
                              std::int32_t frames, float* outLeft, float* outRight) const {
  if (!send.everOn) return;
  std::int32_t from = 0;
  while (from < frames) {
    // The level holds up to the next change inside the block, which acts on its own frame.
    std::int32_t to = frames;
    // Takes every change due by now, so of several on one frame the last wins. Whatever remains
    // lies after start + from, which keeps to above from and the loop moving.
    while (send.next < send.frames.size() && send.frames[send.next] <= start + from) {
      send.level = send.levels[send.next++];
    }
    if (send.next < send.frames.size() && send.frames[send.next] < start + frames) {
      to = static_cast<std::int32_t>(send.frames[send.next] - start);
    }
    if (send.level > 0.0f) {
      addScaled(left, outLeft, send.level, from, to);
      addScaled(right, outRight, send.level, from, to);
    }
    from = to;
  }
}

void GeneralMidiEffects::run(Effects& effects, std::int32_t frames, float* interleaved) const {
  float* outLeft = effects.outLeft.data();
  float* outRight = effects.outRight.data();
  std::fill_n(outLeft, frames, 0.0f);
  std::fill_n(outRight, frames, 0.0f);
  if (reverbUsed_) {
    // Into the send buffers, which it has read by then, and from there at its level.
    float* left = effects.reverbLeft.data();
    float* right = effects.reverbRight.data();
    effects.reverb.addTo(left, right, outLeft, outRight, frames);
    scale(outLeft, levels_.reverb, frames);
    scale(outRight, levels_.reverb, frames);
  }
  if (chorusUsed_) {
    // Into send buffers of its own first: the reverb's output is already scaled by its level.
    float* left = effects.reverbLeft.data();
    float* right = effects.reverbRight.data();
    // The reverb must have run by now, since its send buffers are reused here for the chorus's
    // output. They are cleared because Chorus::addTo adds to what it finds.
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    effects.chorus.addTo(effects.chorusLeft.data(), effects.chorusRight.data(), left, right,
                         frames);
    addScaled(left, outLeft, levels_.chorus, 0, frames);
    addScaled(right, outRight, levels_.chorus, 0, frames);
  }
  addInterleaved<false>(outLeft, outRight, interleaved, frames);
}

void GeneralMidiEffects::addTo(const std::vector<const float*>& left,
                               const std::vector<const float*>& right, std::int64_t start,
                               std::int32_t frames, float* mix, const std::vector<float*>& stems) {
  // Done before the active() test, so that stems are filled even when no effect runs. Adding to
  // 0.0f turns a -0 into +0, as in the mix.
  for (std::size_t p = 0; p < stems.size(); ++p) {
    for (std::int32_t i = 0; i < frames; ++i) {
      stems[p][2 * i] = 0.0f + left[p][i];
      stems[p][2 * i + 1] = 0.0f + right[p][i];
    }
  }
  if (!active()) return;
  Effects& shared = *mixEffects_;
  shared.clearSends(frames);
  for (std::size_t p = 0; p < left.size(); ++p) {
    feed(reverbSends_[p], left[p], right[p], start, frames, shared.reverbLeft.data(),
         shared.reverbRight.data());
    feed(chorusSends_[p], left[p], right[p], start, frames, shared.chorusLeft.data(),
         shared.chorusRight.data());
  }
  run(shared, frames, mix);
  // stemEffects_ is empty unless the effects were made with stems; the stems then stay dry.
  for (std::size_t p = 0; p < stemEffects_.size() && p < stems.size(); ++p) {
    Effects& own = *stemEffects_[p];
    own.clearSends(frames);
    feed(stemReverbSends_[p], left[p], right[p], start, frames, own.reverbLeft.data(),
         own.reverbRight.data());
    feed(stemChorusSends_[p], left[p], right[p], start, frames, own.chorusLeft.data(),
         own.chorusRight.data());
    run(own, frames, stems[p]);
  }
}

}  // namespace quintarello::render
