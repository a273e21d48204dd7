#include "tools/import/import_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "tools/utf8_text.h"

namespace quintarello::import {

namespace {

// Pitch folded into a root key and a resampling ratio: whole semitones go into the key the
// player is told, the rest into the ratio, so that no sample is stretched more than half a
// semitone further than its rate asks.
struct Pitch {
  // The key at which the player sounds the resampled file unshifted, within 0..127.
  int rootKey;
  double ratio;
  bool outOfReach;  ///< the ratio was bounded: the key sounds off its pitch
};

// Only a tuning far beyond the key range needs more than four octaves of resampling; the
// bound keeps the unrolled source within memory (16 x the output at most).
constexpr double kMinRatio = 1.0 / 16.0;
constexpr double kMaxRatio = 16.0;

// The largest tune a sample is given: the set format takes 1200 cents, and a kept loop's
// rounding may add a cent.
constexpr double kLargestTune = 1100.0;
// The level of a centred mono voice under the equal-power pan law: 1/sqrt(2).
constexpr double kCentreDb = 3.0102999566398121;
// A sound that decays to silence is unrolled to its end, though no further than this (the
// FluidR3_GM set then keeps within 250 MB); and an envelope's attack and decay are baked in
// no longer than kLongestEnvelopeSeconds before its loop, which holds the level reached there.
constexpr double kLongestDecaySeconds = 3.5;
constexpr double kLongestEnvelopeSeconds = 1.5;
// A release shorter than this clicks.
constexpr double kShortestRelease = 0.005;
// Source frames the resampler's filter and a baked low-pass need to settle into a loop's
// repetition: the kept loop starts this far into it.
constexpr double kSettleFrames = 1024.0;
// Output frames a resampled kept loop holds at least (so that its rounding to whole frames
// moves its pitch by less than a cent, which the tune makes up).
constexpr double kShortestKeptLoop = 1024.0;
// The set's level: a General MIDI song at FluidSynth's level on the same font. FluidSynth
// mixes at a gain of 0.2 (-14 dB); its default modulators for velocity (the square law, as an
// extended set's curve), channel volume and expression, against the player's linear volume and
// its expression's start at 100/127, cancel at the volume of 100 songs set. A plain set's linear
// velocity curve sounds some 3 dB louder at the velocities songs use.
constexpr double kExtendedLevelDb = -14.0;
constexpr double kPlainLevelDb = -17.0;

// Splits a tuning into a root key and a resampling ratio. With equal rates, key 60 and 130 cents,
// the shift is 1, the root 59 and the residual 30 cents: the player raises the sample one semitone
// and a ratio of about 0.983 adds the rest.
Pitch foldPitch(int key, double cents, std::uint32_t sourceRate, std::uint32_t targetRate) {
  // The entry for `key` sounds there as the source does when it is `cents` above its recording.
  const int shift = static_cast<int>(std::lround(cents / 100.0));
  // Where the clamp bites, the semitones the root cannot take stay in the residual, since that is
  // measured from the clamped root. Key 60 with 6500 cents gives root 0 and leaves 500 cents to
  // the ratio.
  const int root = std::clamp(key - shift, 0, 127);
  const double residual = cents - 100.0 * (key - root);
  // The ratio is output frames per source frame, so a positive residual must make it smaller:
  // fewer frames at the same rate sound higher.
  const double ratio =
      static_cast<double>(targetRate) / sourceRate * std::pow(2.0, -residual / 1200.0);
  const double bounded = std::clamp(ratio, kMinRatio, kMaxRatio);
  return {root, bounded, bounded != ratio};
}

std::string cleanName(const std::string& text, std::size_t limit) {
  std::string name;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    name += (c == ',' || u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  name.resize(tools::utf8Prefix(name, limit));  // never half a character
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string decibelText(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", db);
  return text;
}

// Reduces a sample name to lower-case letters, digits and single underscores: "Grand Piano C#4"
// gives "grand_piano_c_4". A run of other characters yields one underscore, and none stands at the
// start or the end. Different names can give the same stem; the wave number in front keeps the
// files apart.
std::string fileStem(const std::string& text) {
  std::string stem;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      stem += c;
    else if (c >= 'A' && c <= 'Z')
      stem += static_cast<char>(c - 'A' + 'a');
    else if (!stem.empty() && stem.back() != '_')
      stem += '_';
    if (stem.size() >= 24) break;
  }
  while (!stem.empty() && stem.back() == '_') stem.pop_back();
  // A name without a letter or digit leaves nothing, and the file still needs a readable part.
  return stem.empty() ? "sample" : stem;
}

// Linear peak of the source frames the recipe plays, over both samples of a stereo pair and all
// their channels, times the recipe's gain. The envelope and the resampling are not taken into
// account.
double sourcePeak(const SourceInstrument& source, const WaveRecipe& recipe) {
  double peak = 0.0;
  for (int which : {recipe.sample, recipe.rightSample}) {
    if (which < 0) continue;
    const SourceSample& s = source.samples[static_cast<std::size_t>(which)];
    const std::uint64_t frames = s.frameCount();
    // The end is bounded for each sample by itself, as the right one may be shorter than the left.
    const std::uint64_t end =
        recipe.end == 0 ? frames : std::min<std::uint64_t>(recipe.end, frames);
    for (std::uint64_t f = recipe.offset; f < end; ++f) {
      for (int c = 0; c < s.channels; ++c) {
        peak = std::max(peak, static_cast<double>(std::fabs(
                                  s.frames[f * static_cast<std::uint64_t>(s.channels) + c])));
      }
    }
  }
  return peak * std::pow(10.0, recipe.gainDb / 20.0);
}

// The time after which the baked envelope has fallen below the 16 bits: a decay to silence
// ends the sample there, looped or not.
double silentAfter(const Envelope& e) {
  // A sustain less than 96 dB down stays audible, so the envelope sets no end; callers test for
  // the infinity before they turn the time into frames.
  if (e.sustainDb < 96.0) return INFINITY;
  // The decay time is taken as that of a fall by 100 dB, so 96 dB are reached after 96 % of it: a
  // decay of 2 s counts 1.92 s.
  return e.delay + e.attack + e.hold + e.decay * 96.0 / 100.0;
}

}  // namespace

// A header of 44 bytes, then two bytes for each channel of each frame: one second of stereo at
// 44100 Hz takes 44 + 176400 = 176444 bytes.
std::uint64_t waveFileBytes(std::uint64_t frames, int channels) {
  return 44 + frames * 2 * static_cast<std::uint64_t>(channels);
}

namespace {

class Planner {
 public:
  Planner(const SourceInstrument& source, const PlanOptions& options, ImportPlan& plan)
      : source_(source),
        options_(options),
        plan_(plan),
        velocity_(options.velocity),
        filterVelocity_(options.velocity) {}

  bool run(std::string& error) {
    if (!choosePrograms(error)) return false;
    // Slot 0 is what every key no zone covers plays: silence, as the source has there.
    plan_.waves.push_back({WaveRecipe{}, "", "silence", 1, 64, 0.0});
    plan_.slots.push_back({0, 60, "Silence", "", SlotSound{}});
    // Velocity layers that cost many more samples than one layer would are fewer, the
    // narrowest joined first, before zones give up their own samples for their neighbours':
    // layers are kept while the player's 1088 samples hold them, or they cost at most a
    // quarter more samples and a tenth more bytes than one layer (a large General MIDI font
    // then keeps its size).
    const std::vector<PlannedProgram> chosen = plan_.programs;
    auto build = [&](int layers) {
      maxLayers_ = layers;
      plan_.programs = chosen;
      plan_.waves.resize(1);
      plan_.slots.resize(1);
      for (PlannedProgram& program : plan_.programs) buildZones(program);
      compact();
    };
    std::size_t singleSlots = 0;
    std::uint64_t singleBytes = 0;
    if (!options_.plain) {
      build(1);
      singleSlots = plan_.slots.size();
      singleBytes = totalBytes();
    }
    for (int layers = 8; layers >= 1; layers /= 2) {
      build(layers);
      if (layers == 1 || static_cast<int>(plan_.slots.size()) <= kMaxSlots ||
          (plan_.slots.size() <= singleSlots + singleSlots / 4 &&
           totalBytes() <= singleBytes + singleBytes / 10)) {
        break;
      }
    }
    if (!options_.plain && maxLayers_ < 8) {
      plan_.notes.push_back("velocity layers cut to " + std::to_string(maxLayers_) +
                            " a program: more would not fit the player's 1088 samples");
    }
    meetSlotLimit();
    nameFiles();
    if (!meetSizeBound(error)) return false;
    nameFiles();
    setLevels();
    return true;
  }

  // File names once the slots are final: numbered by wave, the further slots of a wave told
  // apart by their root key.
  void nameFiles() {
    std::vector<bool> named(plan_.waves.size(), false);
    std::set<std::string> taken;
    for (PlannedSlot& slot : plan_.slots) {
      PlannedWave& wave = plan_.waves[static_cast<std::size_t>(slot.wave)];
      char number[16];
      std::snprintf(number, sizeof number, "%04d_", slot.wave);
      const std::string base = slot.wave == 0 ? wave.stem : number + wave.stem;
      if (!named[static_cast<std::size_t>(slot.wave)]) {
        wave.fileName = base + ".wav";
        slot.fileName = wave.fileName;
        named[static_cast<std::size_t>(slot.wave)] = true;
      } else {
        // Slots of one wave and root key that differ in what an extended set says of them
        // (tune, pan, release) are told apart by a number.
        const std::string keyed = base + "_k" + std::to_string(slot.rootKey);
        slot.fileName = keyed + ".wav";
        for (int n = 2; !taken.insert(slot.fileName).second; ++n)
          slot.fileName = keyed + "_" + std::to_string(n) + ".wav";
      }
    }
  }

 private:
  // Picks the source presets in one of three ways: the listed choices, a single preset put into a
  // given program, or a whole bank with a drum kit. Then it creates the programs, still without
  // zones.
  bool choosePrograms(std::string& error) {
    const auto& presets = source_.presets;
    // Being ordered by program number, the map also puts plan_.programs in that order, which
    // meetSizeBound() relies on when it drops from the back.
    std::map<int, int> chosen;  // program -> source preset
    // The first preset to claim a program keeps it; a later one is only noted.
    auto take = [&](int program, int preset) {
      if (chosen.count(program) != 0) {
        plan_.notes.push_back("preset \"" + presets[preset].name + "\" (bank " +
                              std::to_string(presets[preset].bank) + ", preset " +
                              std::to_string(presets[preset].program) + ") left out: program " +
                              std::to_string(program) + " is taken");
        return;
      }
      chosen[program] = preset;
    };
    // Index of the first preset with this bank and number, or -1.
    auto find = [&](int bank, int number) {
      for (std::size_t i = 0; i < presets.size(); ++i) {
        if (presets[i].bank == bank && presets[i].program == number) return static_cast<int>(i);
      }
      return -1;
    };
    if (!options_.presets.empty()) {
      for (const PresetChoice& c : options_.presets) {
        const int found = find(c.bank, c.preset);
        if (found < 0) {
          error = "no preset " + std::to_string(c.preset) + " in bank " + std::to_string(c.bank);
          return false;
        }
        // Without a program of its own, a choice from bank 128 goes to program 128, and any other
        // keeps its preset number: preset 40 of bank 8 becomes program 40.
        int program = c.program >= 0 ? c.program : (c.bank == 128 ? 128 : c.preset);
        // A general program number can serve one preset only; with a single choice it overrides
        // even the program named in that choice.
        if (options_.program >= 0 && options_.presets.size() == 1) program = options_.program;
        take(program, found);
      }
    } else if (options_.program >= 0) {
      // One program number cannot place several presets, so the source must hold exactly one.
      if (presets.size() != 1) {
        error = "the source holds " + std::to_string(presets.size()) +
                " presets: name the one for --program with --preset BANK:PRESET";
        return false;
      }
      take(options_.program, 0);
    } else {
      for (std::size_t i = 0; i < presets.size(); ++i) {
        const SourcePreset& p = presets[i];
        // When bank 128 itself is the chosen bank, its presets take this branch and become
        // programs 0..127, and the drum kit branch below stays out of use.
        if (p.bank == options_.bank && p.program >= 0 && p.program <= 127) {
          take(p.program, static_cast<int>(i));
        } else if (p.bank == 128 && p.program == options_.drumKit && options_.bank != 128) {
          take(128, static_cast<int>(i));
        } else {
          // Counts presets the selection passes over. Those that lose a program to an earlier one
          // get a note from take() instead.
          ++leftOut_;
        }
      }
      if (leftOut_ > 0) {
        plan_.notes.push_back(
            std::to_string(leftOut_) + " presets outside bank " + std::to_string(options_.bank) +
            " and the drum kit left out (--bank, --drum-kit and --preset choose others)");
      }
    }
    // Only the choice by bank can end here empty; the other two have returned an error or taken a
    // preset.
    if (chosen.empty()) {
      error = "no preset to import (bank " + std::to_string(options_.bank) +
              " is empty; see --bank and --preset)";
      return false;
    }
    for (const auto& [number, preset] : chosen) {
      PlannedProgram program;
      program.number = number;
      program.sourcePreset = preset;
      const SourcePreset& p = presets[static_cast<std::size_t>(preset)];
      program.name = cleanName(p.name, kMaxNameLength);
      if (program.name.empty()) program.name = "Program " + std::to_string(number);
      // Comparing against the cleaned name, not the raw one, keeps replaced commas and trimmed
      // blanks from being reported as a cut.
      if (cleanName(p.name, 1000) != program.name && !p.name.empty()) {
        program.notes.push_back("name cut to 24 characters: \"" + program.name + "\"");
      }
      program.notes.insert(program.notes.end(), p.notes.begin(), p.notes.end());
      plan_.programs.push_back(std::move(program));
    }
    return true;
  }

  // The zone each key keeps: one that covers it at the chosen velocity (else the one whose
  // velocity range lies nearest), from the preferred layer where several layers cover it, else
  // the first.
  int zoneForKey(const SourcePreset& p, int key, int preferredLayer, int& layered) const {
    int best = -1;
    int bestDistance = 1000;
    bool bestPreferred = false;
    int atVelocity = 0;
    for (std::size_t i = 0; i < p.zones.size(); ++i) {
      const SourceZone& z = p.zones[i];
      // Release zones and zones without a sample are passed over, so a zone returned from here has
      // a valid left sample index to look up.
      if (key < z.keyLow || key > z.keyHigh || z.triggerOnRelease || z.sample < 0) continue;
      const int distance = velocityDistance(z);
      if (distance == 0) ++atVelocity;
      const bool preferred = z.layer == preferredLayer;
      // Distance outranks the layer: a zone of the preferred layer 5 steps off loses to any zone
      // that matches. Among equal distances the first preferred zone wins, or the first zone if
      // none is preferred.
      if (distance < bestDistance || (distance == bestDistance && preferred && !bestPreferred)) {
        best = static_cast<int>(i);
        bestDistance = distance;
        bestPreferred = preferred;
      }
    }
    layered = atVelocity;
    return best;
  }

  int velocityDistance(const SourceZone& z) const {
    const int v = velocity_;
    return v < z.velocityLow ? z.velocityLow - v : v > z.velocityHigh ? v - z.velocityHigh : 0;
  }

  // A zone's level: its sample's peak and its attenuation.
  double zoneLevel(const SourceZone& z) {
    auto peakOf = [this](int index) {
      if (index < 0) return 0.0;
      auto [it, fresh] = samplePeaks_.try_emplace(index, 0.0);
      if (fresh) {
        for (float v : source_.samples[static_cast<std::size_t>(index)].frames) {
          it->second = std::max(it->second, static_cast<double>(std::fabs(v)));
        }
      }
      return it->second;
    };
    return std::max(peakOf(z.sample), peakOf(z.rightSample)) *
           std::pow(10.0, -attenuationDb(z) / 20.0);
  }

  // SoundFont players apply 0.4 of the attenuation a file states, as the original hardware did;
  // the file's letter is the whole of it.
  double attenuationDb(const SourceZone& z) const {
    return source_.soundFont && !options_.literalAttenuation ? 0.4 * z.attenuationDb
                                                             : z.attenuationDb;
  }

  // Where a preset layers several instruments over the same keys (a string section over a
  // pad, say), the player can keep one: the dominant layer, the one whose zones carry the
  // most energy over the keys at the chosen velocity; ties go to the first.
  int preferredLayer(const SourcePreset& p) {
    std::map<int, double> energy;
    for (const SourceZone& z : p.zones) {
      if (z.triggerOnRelease || z.sample < 0 || velocityDistance(z) != 0) continue;
      const double level = zoneLevel(z);
      energy[z.layer] += level * level * (z.keyHigh - z.keyLow + 1);
    }
    int best = 0;
    double most = -1.0;
    for (const auto& [layer, e] : energy) {
      // The strict comparison over an ordered map gives a tie to the lowest layer number, whatever
      // the order of the zones.
      if (e > most) {
        most = e;
        best = layer;
      }
    }
    return best;
  }

  // How much louder the zones of all layers at `key` sound than the kept one: copies of one
  // sample add up in amplitude, different samples in power.
  double layeredGainDb(const SourcePreset& p, int key, const SourceZone& kept) {
    std::map<int, double> bySample;
    for (const SourceZone& z : p.zones) {
      if (key < z.keyLow || key > z.keyHigh || z.triggerOnRelease || z.sample < 0 ||
          velocityDistance(z) != 0) {
        continue;
      }
      bySample[z.sample] += zoneLevel(z);
    }
    double power = 0.0;
    for (const auto& [sample, level] : bySample) power += level * level;
    const double own = zoneLevel(kept);
    // A silent kept zone has no ratio to form and gets 0, and the result does not fall below 0, so
    // this gain can only raise the kept zone.
    return own > 0.0 && power > own * own ? 10.0 * std::log10(power / (own * own)) : 0.0;
  }

  WaveRecipe recipeFor(const SourceZone& z, double ratio) const {
    const SourceSample& s = source_.samples[static_cast<std::size_t>(z.sample)];
    WaveRecipe recipe;
    recipe.sample = z.sample;
    recipe.rightSample = z.rightSample;
    recipe.ratio = ratio;
    const std::uint64_t frames = s.frameCount();
    recipe.offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(z.offset, frames));
    recipe.end =
        z.end == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(z.end, frames));
    if (z.loopMode != LoopMode::None) {
      std::uint32_t ls = z.loopStart, le = z.loopEnd;
      if (le <= ls) {
        ls = s.loopStart;
        le = s.loopEnd;
      }
      if (le > ls && le <= frames && le > recipe.offset) {
        recipe.looped = true;
        recipe.loopStart = std::max(ls, recipe.offset);
        recipe.loopEnd = le;
        recipe.end = 0;
      }
    }
    recipe.envelope = z.envelope;
    recipe.envelope.release =
        0.0;  // the player's, not the wave's: waves differing in it alone are one
    recipe.gainDb = -attenuationDb(z);
    if (z.filterCents > 0) {
      // The default velocity-to-cutoff modulator of the SoundFont format lowers the cutoff by
      // up to two octaves as the velocity falls: baked in at the layer's velocity.
      // Rounded to an octave, so that velocity layers of one sample share a filtered copy or
      // two rather than one each.
      const double cents =
          1200.0 * std::round((z.filterCents - 2400.0 * (127 - filterVelocity_) / 127.0) / 1200.0);
      const double hz = 8.176 * std::pow(2.0, cents / 1200.0);
      if (hz < 0.45 * s.rate) {
        recipe.filterHz = std::round(hz * 10.0) / 10.0;
        recipe.filterQ = std::pow(10.0, (z.filterQDb - 3.0103) / 20.0);
      }
    }
    return recipe;
  }

  std::uint64_t predictFrames(const WaveRecipe& recipe) const {
    const SourceSample& s = source_.samples[static_cast<std::size_t>(recipe.sample)];
    std::uint64_t frames;
    if (recipe.keepLoop) {
      if (!recipe.tail) return recipe.keptLoopEnd;
      const std::uint64_t source =
          recipe.loopEnd - std::min(recipe.offset, recipe.loopEnd) +
          std::uint64_t{recipe.passes} * (recipe.loopEnd - recipe.loopStart) +
          (s.frameCount() - std::min<std::uint64_t>(recipe.loopEnd, s.frameCount()));
      return std::max<std::uint64_t>(
          recipe.keptLoopEnd,
          static_cast<std::uint64_t>(std::ceil(static_cast<double>(source) * recipe.ratio)));
    } else if (recipe.looped) {
      frames = recipe.maxFrames;
    } else {
      const std::uint64_t end = recipe.end == 0 ? s.frameCount() : recipe.end;
      frames = static_cast<std::uint64_t>(std::ceil(
          static_cast<double>(end - std::min<std::uint64_t>(recipe.offset, end)) * recipe.ratio));
      if (recipe.maxFrames > 0) frames = std::min(frames, recipe.maxFrames);
    }
    const double silent = silentAfter(recipe.envelope);
    if (std::isfinite(silent))
      frames =
          std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(silent * options_.rate) + 1);
    return std::max<std::uint64_t>(frames, 1);
  }

  void applyLengthCaps(WaveRecipe& recipe, double sustain, bool capUnlooped) const {
    if (recipe.keepLoop) return;  // its length is its loop's
    const std::uint64_t cap = static_cast<std::uint64_t>(std::llround(sustain * options_.rate));
    recipe.maxFrames = recipe.looped || capUnlooped ? cap : 0;
  }

  // The loop of an extended set's sample kept as a loop: a whole number of output frames (the
  // ratio moved to make it so, the tune making up for it), placed where the envelope has
  // reached its sustain level and the resampler and filter have settled into the loop's
  // repetition. A sound that decays to silence needs no loop: it is unrolled to its end.
  void keepLoop(WaveRecipe& recipe, LoopMode mode, SlotSound& sound) const {
    const Envelope& e = recipe.envelope;
    if (e.sustainDb >= 96.0) {
      // Unrolled until 60 dB down, where a decay is lost in any mix (then faded over 10 ms).
      applyLengthCaps(recipe,
                      std::min(kLongestDecaySeconds,
                               std::max(0.1, e.delay + e.attack + e.hold + 0.6 * e.decay)),
                      false);
      return;
    }
    const double exact = recipe.ratio;
    const std::uint64_t loop = recipe.loopEnd - recipe.loopStart;
    // A short loop resampled holds several of its repetitions, so that rounding it to whole
    // output frames moves the pitch by a cent at most.
    const std::uint64_t repeat =
        exact == 1.0 ? 1
                     : std::max<std::uint64_t>(
                           1, static_cast<std::uint64_t>(std::ceil(
                                  kShortestKeptLoop / (static_cast<double>(loop) * exact))));
    const std::uint64_t length = loop * repeat;
    const std::uint64_t kept =
        exact == 1.0
            ? length
            : std::max<std::uint64_t>(
                  1, static_cast<std::uint64_t>(std::llround(static_cast<double>(length) * exact)));
    recipe.ratio = static_cast<double>(kept) / static_cast<double>(length);
    sound.tuneCents -= 1200.0 * std::log2(recipe.ratio / exact);
    const double settle = recipe.ratio != 1.0 || recipe.filterHz > 0.0 ? kSettleFrames : 0.0;
    const double envelopeSeconds =
        std::min(kLongestEnvelopeSeconds,
                 e.delay + e.attack + e.hold + e.decay * std::min(e.sustainDb, 100.0) / 100.0);
    const double begin = recipe.loopStart - recipe.offset;
    const std::uint64_t start = static_cast<std::uint64_t>(
        std::ceil(std::max((begin + settle) * recipe.ratio, envelopeSeconds * options_.rate)));
    const double through = static_cast<double>(recipe.loopEnd - recipe.offset);
    const double needed =
        static_cast<double>(start) / recipe.ratio + static_cast<double>(length) + settle - through;
    recipe.passes = needed > 0.0
                        ? static_cast<std::uint32_t>(std::ceil(needed / static_cast<double>(loop)))
                        : 0;
    recipe.keepLoop = true;
    recipe.tail = mode == LoopMode::UntilRelease;
    recipe.keptLoopStart = start;
    recipe.keptLoopEnd = start + kept;
    recipe.maxFrames = 0;
    sound.loop = mode == LoopMode::UntilRelease ? 2 : 1;
  }

  int slotFor(const WaveRecipe& recipe, int rootKey, const SlotSound& sound, int key, bool perKey) {
    int wave = -1;
    for (std::size_t i = 0; i < plan_.waves.size(); ++i) {
      if (plan_.waves[i].recipe == recipe) wave = static_cast<int>(i);
    }
    if (wave < 0) {
      PlannedWave w;
      w.recipe = recipe;
      w.channels = recipe.rightSample >= 0 ||
                           source_.samples[static_cast<std::size_t>(recipe.sample)].channels == 2
                       ? 2
                       : 1;
      w.frames = predictFrames(recipe);
      w.peak = sourcePeak(source_, recipe);
      const SourceSample& s = source_.samples[static_cast<std::size_t>(recipe.sample)];
      w.stem = fileStem(s.name);
      wave = static_cast<int>(plan_.waves.size());
      plan_.waves.push_back(std::move(w));
    }
    for (std::size_t i = 0; i < plan_.slots.size(); ++i) {
      if (plan_.slots[i].wave == wave && plan_.slots[i].rootKey == rootKey &&
          plan_.slots[i].sound == sound)
        return static_cast<int>(i);
    }
    std::string name =
        cleanName(source_.samples[static_cast<std::size_t>(recipe.sample)].name, kMaxNameLength);
    if (perKey) name = cleanName(name, 19) + " k" + std::to_string(key);
    if (name.empty()) name = "Sample";
    plan_.slots.push_back({wave, rootKey, name, "", sound});
    return static_cast<int>(plan_.slots.size()) - 1;
  }

  // What building a program's zones noticed, summed over its velocity layers.
  struct LayerCounts {
    std::set<int> kept;
    int layeredKeys = 0, offVelocity = 0, outOfReach = 0;
    double mostExtra = 0.0;
  };

  // The velocity layers of an extended set's program: the ranges between every velocity at
  // which the source's zones begin or end, so that each range sounds one set of zones. A plain
  // set has one layer, played as `velocity` plays it.
  std::vector<std::pair<int, int>> velocityRanges(const SourcePreset& p) const {
    if (options_.plain) return {{1, 127}};
    std::set<int> edges = {1, 128};
    for (const SourceZone& z : p.zones) {
      if (z.triggerOnRelease || z.sample < 0) continue;
      edges.insert(std::clamp(z.velocityLow, 1, 128));
      edges.insert(std::clamp(z.velocityHigh + 1, 1, 128));
    }
    std::vector<std::pair<int, int>> ranges;
    for (auto it = edges.begin(); std::next(it) != edges.end(); ++it)
      ranges.emplace_back(*it, *std::next(it) - 1);
    return ranges;
  }

  void buildZones(PlannedProgram& program) {
    const SourcePreset& p = source_.presets[static_cast<std::size_t>(program.sourcePreset)];
    std::vector<std::pair<int, int>> ranges = velocityRanges(p);
    LayerCounts counts;
    // More zones than a program holds: the narrowest layer joins its narrower neighbour.
    for (;;) {
      program.zones.clear();
      counts = LayerCounts{};
      for (const auto& [low, high] : ranges) buildLayer(program, p, low, high, counts);
      if ((static_cast<int>(program.zones.size()) <=
               (options_.plain ? kMaxZones : kMaxExtendedZones) &&
           static_cast<int>(ranges.size()) <= maxLayers_) ||
          ranges.size() == 1) {
        break;
      }
      std::size_t narrowest = 0;
      for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].second - ranges[i].first < ranges[narrowest].second - ranges[narrowest].first)
          narrowest = i;
      }
      const std::size_t other =
          narrowest == 0 ? 1
          : narrowest + 1 == ranges.size() ||
                  ranges[narrowest - 1].second - ranges[narrowest - 1].first <=
                      ranges[narrowest + 1].second - ranges[narrowest + 1].first
              ? narrowest - 1
              : narrowest + 1;
      ranges[std::min(narrowest, other)] = {
          std::min(ranges[narrowest].first, ranges[other].first),
          std::max(ranges[narrowest].second, ranges[other].second)};
      ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(std::max(narrowest, other)));
    }
    if (ranges.size() > 1) {
      program.notes.push_back(std::to_string(ranges.size()) + " velocity layers");
    }
    if (counts.outOfReach > 0) {
      program.notes.push_back(
          std::to_string(counts.outOfReach) +
          " keys are tuned beyond four octaves of resampling and sound off their pitch");
    }
    const std::size_t dropped = p.zones.size() - counts.kept.size();
    if (dropped > 0) {
      program.notes.push_back(std::to_string(dropped) + " of " + std::to_string(p.zones.size()) +
                              (options_.plain
                                   ? " zones not kept (other velocity layers, round robins, "
                                     "layers or release triggers)"
                                   : " zones not kept (round robins, layers or release triggers)"));
    }
    if (counts.layeredKeys > 0) {
      program.notes.push_back(
          std::to_string(counts.layeredKeys) + " keys sound several zones" +
          (options_.plain ? " at velocity " + std::to_string(options_.velocity) : "") +
          "; each keeps the dominant layer's, up to " + decibelText(counts.mostExtra) +
          " louder for the layers dropped");
    }
    if (counts.offVelocity > 0) {
      program.notes.push_back(std::to_string(counts.offVelocity) +
                              " keys have no zone at velocity " +
                              std::to_string(options_.velocity) + " and keep the nearest layer");
    }
    if (program.zones.empty())
      program.notes.push_back("no zone plays a sample: the program is silent");
  }

  // The zones of one velocity layer, [low, high]: the zone each key keeps there and the slot
  // it plays.
  void buildLayer(PlannedProgram& program, const SourcePreset& p, int low, int high,
                  LayerCounts& counts) {
    const bool whole = low == 1 && high == 127;
    velocity_ = options_.plain || whole ? options_.velocity : low;
    filterVelocity_ = options_.plain || whole ? options_.velocity : (low + high + 1) / 2;
    std::vector<int> keySlot(128, 0);
    std::vector<ZoneSound> keySound(128);
    const int layer = preferredLayer(p);
    // First the zone each key keeps and what its dropped layers add; then each kept zone
    // takes the mean of that over its keys, so that its keys still share one sample.
    std::vector<int> keyZone(128, -1);
    std::vector<double> keyExtra(128, 0.0);
    std::map<int, std::pair<double, int>> extraOfZone;  // sum and count
    for (int key = 0; key < 128; ++key) {
      int layered = 0;
      const int zi = zoneForKey(p, key, layer, layered);
      if (zi < 0) continue;
      if (layered > 1) ++counts.layeredKeys;
      if (layered == 0) {
        // An extended layer plays only zones that reach into it (a layer joined from several
        // holds zones of each); a plain set's one layer keeps the nearest.
        const SourceZone& nearest = p.zones[static_cast<std::size_t>(zi)];
        if (!options_.plain && (nearest.velocityHigh < low || nearest.velocityLow > high)) continue;
        if (options_.plain) ++counts.offVelocity;
      }
      counts.kept.insert(zi);
      keyZone[static_cast<std::size_t>(key)] = zi;
      if (layered > 1)
        keyExtra[static_cast<std::size_t>(key)] =
            layeredGainDb(p, key, p.zones[static_cast<std::size_t>(zi)]);
      auto& [sum, count] = extraOfZone[zi];
      sum += keyExtra[static_cast<std::size_t>(key)];
      ++count;
    }
    for (int key = 0; key < 128; ++key) {
      const int zi = keyZone[static_cast<std::size_t>(key)];
      if (zi < 0) continue;
      const SourceZone& z = p.zones[static_cast<std::size_t>(zi)];
      const SourceSample& s = source_.samples[static_cast<std::size_t>(z.sample)];
      const double tune = z.tuneCents + s.pitchCorrectionCents;
      const bool perKey = z.scaleTuning != 100;
      const Pitch pitch =
          perKey ? foldPitch(key, z.scaleTuning * (key - z.rootKey) + tune, s.rate, options_.rate)
                 : foldPitch(z.rootKey, tune, s.rate, options_.rate);
      if (pitch.outOfReach) ++counts.outOfReach;
      SlotSound sound;
      double ratio = pitch.ratio;
      const double exact = static_cast<double>(options_.rate) / s.rate;
      const double residual = 1200.0 * std::log2(exact / pitch.ratio);
      if (!options_.plain && !pitch.outOfReach && std::fabs(residual) <= kLargestTune) {
        // The player's tune takes the pitch the root key leaves over, so that the resampling
        // changes only the rate (none at all for a source at the set's rate). A key beyond
        // the root keys' reach keeps it in the ratio.
        sound.tuneCents = -residual;
        ratio = exact;
      }
      WaveRecipe recipe = recipeFor(z, ratio);
      const auto& [sum, count] = extraOfZone[zi];
      const double extra = std::round(10.0 * sum / count) / 10.0;  // a tenth of a dB
      recipe.gainDb += extra;
      counts.mostExtra = std::max(counts.mostExtra, extra);
      const bool stereo = recipe.rightSample >= 0 || s.channels == 2;
      ZoneSound& zoneSound = keySound[static_cast<std::size_t>(key)];
      if (options_.plain) {
        applyLengthCaps(recipe, options_.sustainSeconds, false);
        // Every voice of a plain set sounds in both channels at full level: a mono sample
        // takes the -3 dB of a centred voice of the equal-power pan law.
        if (!stereo) recipe.gainDb -= kCentreDb;
      } else {
        // Level, pan and release are the zone's, so that zones differing in them alone (a
        // SoundFont's velocity layers often do) share their samples.
        zoneSound.gainDb = std::round(recipe.gainDb * 100.0) / 100.0;
        recipe.gainDb = 0.0;
        zoneSound.pan = std::round(z.pan * 1000.0) / 10.0;
        const double release = source_.soundFont ? 0.6 * z.envelope.release : z.envelope.release;
        zoneSound.release =
            std::round(std::clamp(release, kShortestRelease, 100.0) * 1000.0) / 1000.0;
        zoneSound.group = z.group;
        zoneSound.offBy = z.offBy;
        zoneSound.oneShot = z.oneShot;
        if (recipe.looped)
          keepLoop(recipe, z.loopMode, sound);
        else
          applyLengthCaps(recipe, kLongestDecaySeconds, false);
        sound.tuneCents = std::round(sound.tuneCents * 1000.0) / 1000.0;
      }
      keySlot[static_cast<std::size_t>(key)] = slotFor(recipe, pitch.rootKey, sound, key, perKey);
    }
    for (PlannedZone zone : zonesFromKeys(keySlot, keySound)) {
      zone.lowVelocity = low;
      zone.highVelocity = high;
      program.zones.push_back(zone);
    }
  }

  static std::vector<PlannedZone> zonesFromKeys(const std::vector<int>& keySlot,
                                                const std::vector<ZoneSound>& keySound) {
    std::vector<PlannedZone> zones;
    for (int key = 0; key < 128; ++key) {
      const int slot = keySlot[static_cast<std::size_t>(key)];
      const ZoneSound& sound = keySound[static_cast<std::size_t>(key)];
      if (slot == 0) continue;  // slot 0 is silence, which uncovered keys play anyway
      if (!zones.empty() && zones.back().slot == slot && zones.back().highKey == key - 1 &&
          zones.back().sound == sound) {
        zones.back().highKey = key;
      } else {
        zones.push_back({key, key, slot, 1, 127, sound});
      }
    }
    return zones;
  }

  // Drops slots no zone names any more, and waves no slot names, renumbering what is left.
  void compact() {
    std::vector<int> slotUse(plan_.slots.size(), 0);
    // Counted as used although no zone names it; being first, slot 0 and the silent wave then keep
    // index 0.
    slotUse[0] = 1;
    for (const PlannedProgram& p : plan_.programs) {
      for (const PlannedZone& z : p.zones) ++slotUse[static_cast<std::size_t>(z.slot)];
    }
    std::vector<int> newSlot(plan_.slots.size(), -1);
    std::vector<PlannedSlot> slots;
    for (std::size_t i = 0; i < plan_.slots.size(); ++i) {
      if (slotUse[i] == 0) continue;
      newSlot[i] = static_cast<int>(slots.size());
      slots.push_back(plan_.slots[i]);
    }
    std::vector<int> newWave(plan_.waves.size(), -1);
    std::vector<PlannedWave> waves;
    for (PlannedSlot& s : slots) {
      // Waves are carried over when the first remaining slot names them, so their new order
      // follows the slots, and slots that shared a wave still do.
      if (newWave[static_cast<std::size_t>(s.wave)] < 0) {
        newWave[static_cast<std::size_t>(s.wave)] = static_cast<int>(waves.size());
        waves.push_back(plan_.waves[static_cast<std::size_t>(s.wave)]);
      }
      s.wave = newWave[static_cast<std::size_t>(s.wave)];
    }
    for (PlannedProgram& p : plan_.programs) {
      // A slot named by a zone was counted above and therefore has a new index; the -1 entries are
      // not reached.
      for (PlannedZone& z : p.zones) z.slot = newSlot[static_cast<std::size_t>(z.slot)];
    }
    plan_.slots = std::move(slots);
    plan_.waves = std::move(waves);
  }

  // Over 1088 slots, zones give up their own sample for a neighbour's, cheapest first: a
  // neighbour playing the same source sample (a key of a drum kit, a shift in pitch only), then
  // one whose root key lies nearest. Each step frees the slot it leaves.
  void meetSlotLimit() {
    compact();
    if (static_cast<int>(plan_.slots.size()) <= kMaxSlots) return;
    const std::size_t before = plan_.slots.size();
    std::map<int, int> mergedIn;  // program index -> merges
    while (static_cast<int>(plan_.slots.size()) > kMaxSlots) {
      std::vector<int> use(plan_.slots.size(), 0);
      for (const PlannedProgram& p : plan_.programs) {
        for (const PlannedZone& z : p.zones) ++use[static_cast<std::size_t>(z.slot)];
      }
      double bestCost = INFINITY;
      std::size_t bestProgram = 0, bestZone = 0, bestNeighbour = 0;
      for (std::size_t pi = 0; pi < plan_.programs.size(); ++pi) {
        const auto& zones = plan_.programs[pi].zones;
        for (std::size_t zi = 0; zi < zones.size(); ++zi) {
          if (use[static_cast<std::size_t>(zones[zi].slot)] != 1) continue;
          const PlannedSlot& self = plan_.slots[static_cast<std::size_t>(zones[zi].slot)];
          for (std::size_t ni : {zi - 1, zi + 1}) {
            if (ni >= zones.size() || zones[ni].slot == zones[zi].slot ||
                zones[ni].lowVelocity != zones[zi].lowVelocity)
              continue;
            const PlannedSlot& other = plan_.slots[static_cast<std::size_t>(zones[ni].slot)];
            const bool sameSource =
                plan_.waves[static_cast<std::size_t>(self.wave)].recipe.sample ==
                plan_.waves[static_cast<std::size_t>(other.wave)].recipe.sample;
            const double cost = (sameSource ? 0.0 : 100.0) +
                                std::abs(self.rootKey - other.rootKey) +
                                0.01 * (zones[zi].highKey - zones[zi].lowKey);
            if (cost < bestCost) {
              bestCost = cost;
              bestProgram = pi;
              bestZone = zi;
              bestNeighbour = ni;
            }
          }
        }
      }
      if (!std::isfinite(bestCost)) break;  // cannot happen below 129 programs of one zone
      auto& zones = plan_.programs[bestProgram].zones;
      zones[bestZone].slot = zones[bestNeighbour].slot;
      // The merged zone's layer is made again from its keys; the other layers stay.
      const int low = zones[bestZone].lowVelocity, high = zones[bestZone].highVelocity;
      std::vector<int> keySlot(128, 0);
      std::vector<ZoneSound> keySound(128);
      std::vector<PlannedZone> others;
      std::size_t at = zones.size();
      for (std::size_t i = 0; i < zones.size(); ++i) {
        const PlannedZone& z = zones[i];
        if (z.lowVelocity != low) {
          others.push_back(z);
          continue;
        }
        at = std::min(at, others.size());
        for (int k = z.lowKey; k <= z.highKey; ++k) {
          keySlot[static_cast<std::size_t>(k)] = z.slot;
          keySound[static_cast<std::size_t>(k)] = z.sound;
        }
      }
      std::vector<PlannedZone> layer = zonesFromKeys(keySlot, keySound);
      for (PlannedZone& z : layer) {
        z.lowVelocity = low;
        z.highVelocity = high;
      }
      others.insert(others.begin() + static_cast<std::ptrdiff_t>(std::min(at, others.size())),
                    layer.begin(), layer.end());
      zones = std::move(others);
      ++mergedIn[static_cast<int>(bestProgram)];
      compact();
    }
    for (const auto& [index, count] : mergedIn) {
      plan_.programs[static_cast<std::size_t>(index)].notes.push_back(
          std::to_string(count) +
          " zones play a neighbour's sample (the player holds 1088 samples)");
    }
    plan_.notes.push_back("the source needs " + std::to_string(before) +
                          " samples; zones were merged down to " +
                          std::to_string(plan_.slots.size()));
  }

  // Predicted size of the set: the audio files, plus an estimate for the text lines that describe
  // slots and programs. It reads the wave's file names, so nameFiles() has to have run.
  std::uint64_t totalBytes() const {
    std::uint64_t bytes = 0;
    for (const PlannedWave& w : plan_.waves) bytes += waveFileBytes(w.frames, w.channels);
    for (const PlannedSlot& s : plan_.slots)
      bytes += plan_.waves[static_cast<std::size_t>(s.wave)].fileName.size() + s.name.size() + 8;
    for (const PlannedProgram& p : plan_.programs) bytes += 64 + 32 * p.zones.size();
    return bytes;
  }

  // Applies a new length to all waves. It starts at 1 because the silent wave has no source sample
  // to measure. Peaks are left alone: a shorter wave plays no source frames that were not already
  // scanned.
  void recap(double sustain, bool capUnlooped) {
    for (std::size_t i = 1; i < plan_.waves.size(); ++i) {
      PlannedWave& w = plan_.waves[i];
      applyLengthCaps(w.recipe, sustain, capUnlooped);
      w.frames = predictFrames(w.recipe);
    }
  }

  // A size bound shortens the unrolled sustains first, then long unlooped samples too, and
  // only then leaves out programs, from the highest number down.
  bool meetSizeBound(std::string& error) {
    plan_.predictedBytes = totalBytes();
    if (options_.maxBytes == 0 || plan_.predictedBytes <= options_.maxBytes) return true;
    const std::uint64_t wanted = plan_.predictedBytes;
    double sustain = options_.sustainSeconds;
    bool capUnlooped = false;
    while (plan_.predictedBytes > options_.maxBytes && sustain > 0.25) {
      // Each round takes off 15 %, as in 4.0, 3.4, 2.89 s, down to a floor of a quarter second.
      // The same length bounds looped and unlooped samples from the first round on.
      sustain = std::max(0.25, sustain * 0.85);
      capUnlooped = true;
      recap(sustain, capUnlooped);
      plan_.predictedBytes = totalBytes();
    }
    char text[160];
    std::snprintf(text, sizeof text,
                  "sustains and samples cut to %.2f s to fit %llu bytes (%llu wanted)", sustain,
                  static_cast<unsigned long long>(options_.maxBytes),
                  static_cast<unsigned long long>(wanted));
    plan_.notes.push_back(text);
    // Programs are in ascending order, so the last has the highest number, and a drum kit at 128
    // goes first. One program is left in any case.
    while (plan_.predictedBytes > options_.maxBytes && plan_.programs.size() > 1) {
      plan_.notes.push_back("program " + std::to_string(plan_.programs.back().number) + " (\"" +
                            plan_.programs.back().name + "\") left out to fit the size bound");
      plan_.programs.pop_back();
      // Frees the slots and waves only the removed program used; without it the total would hardly
      // fall.
      compact();
      plan_.predictedBytes = totalBytes();
    }
    if (plan_.predictedBytes > options_.maxBytes) {
      error =
          "the set cannot be made smaller than " + std::to_string(plan_.predictedBytes) + " bytes";
      return false;
    }
    return true;
  }

  // One gain for the whole set keeps the source's balance between programs, at FluidSynth's
  // level; the report gives the loudest program's dense chord (its chordNotes loudest keys at
  // velocity 127, volume and expression full, their peaks together).
  void setLevels() {
    double loudest = 0.0;
    for (PlannedProgram& p : plan_.programs) {
      std::vector<double> keyPeaks;
      for (const PlannedZone& z : p.zones) {
        const double peak =
            plan_
                .waves[static_cast<std::size_t>(plan_.slots[static_cast<std::size_t>(z.slot)].wave)]
                .peak;
        for (int k = z.lowKey; k <= z.highKey; ++k) keyPeaks.push_back(peak);
      }
      std::sort(keyPeaks.rbegin(), keyPeaks.rend());
      double chord = 0.0;
      for (std::size_t i = 0;
           i < keyPeaks.size() && i < static_cast<std::size_t>(options_.chordNotes); ++i)
        chord += keyPeaks[i];
      p.chordPeak = chord;
      if (chord > loudest) {
        loudest = chord;
        plan_.loudestProgram = p.number;
      }
    }
    plan_.setGainDb = options_.plain ? kPlainLevelDb : kExtendedLevelDb;
    const double gain = std::pow(10.0, plan_.setGainDb / 20.0);
    for (PlannedProgram& p : plan_.programs) p.chordPeak *= gain;
  }

  const SourceInstrument& source_;
  const PlanOptions& options_;
  ImportPlan& plan_;
  int leftOut_ = 0;
  std::map<int, double> samplePeaks_;
  int maxLayers_ = 8;         // velocity layers a program may have
  int velocity_ = 100;        // the velocity whose zones a layer keeps
  int filterVelocity_ = 100;  // the velocity whose filter a layer bakes in
};

}  // namespace

bool planImport(const SourceInstrument& source, const PlanOptions& options, ImportPlan& plan,
                std::string& error) {
  plan = ImportPlan{};
  plan.extended = !options.plain;
  plan.rate = options.rate;
  if (plan.extended && !source.velocityCurve.empty()) {
    // The SFZ points, straight lines between; velocity 0 is silent and 127 full unless given.
    std::vector<std::pair<int, double>> points = source.velocityCurve;
    std::sort(points.begin(), points.end());
    if (points.front().first != 0) points.insert(points.begin(), {0, 0.0});
    if (points.back().first != 127) points.emplace_back(127, 1.0);
    for (int v = 0; v < 128; ++v) {
      std::size_t i = 1;
      while (points[i].first < v) ++i;
      const auto& [v0, g0] = points[i - 1];
      const auto& [v1, g1] = points[i];
      plan.velocityTable.push_back(v1 == v0 ? g1 : g0 + (g1 - g0) * (v - v0) / (v1 - v0));
    }
  }
  return Planner(source, options, plan).run(error);
}

}  // namespace quintarello::import
