// Synthesises the fallback demo instrument: 16-bit mono WAV files at 44100 Hz, samples.txt and
// programs.txt, written into the directory given as the only argument. The bytes depend on
// nothing but this source: noise comes from a fixed-seed generator and all arithmetic is
// basic IEEE arithmetic (see exact_math.h).
//   programs: 0 Electric Piano, 1 Drum Kit (General MIDI keys), 2 Plucked String

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/demo/exact_math.h"

namespace {

using quintarello::demo::exactExp;
using quintarello::demo::keyFrequency;
using quintarello::demo::sinTurns;

// Shared by the generators and the WAV header, so pitch, length and stated rate stay in step when
// it changes.
constexpr int kRate = 44100;
using Signal = std::vector<double>;

// A 32-bit xorshift generator. Its state must never be zero, because shifts and xors turn zero
// into zero and the noise would be a constant -1; each seed used here is non-zero.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  /// Uniform in [-1, 1).
  double next() {
    // The unsigned type drops bits shifted past 32 without undefined behaviour. The order of the
    // three shifts is part of the sequence, so swapping them changes every noisy sample.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Dividing by 2^31 maps the state to 0..2 before the shift down: 0x80000000 gives 1.0 - 1.0 =
    // 0.
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t state_;
};

int frames(double seconds) {
  // Truncates to whole frames: 0.011 s is 485.1 and becomes 485.
  return static_cast<int>(seconds * kRate);
}
double timeOf(int frame) {
  // The cast comes first because int divided by int would give 0 for the whole first second.
  return static_cast<double>(frame) / kRate;
}

void normalise(Signal& signal, double peak) {
  double largest = 0.0;
  for (double v : signal) largest = std::fmax(largest, std::fabs(v));
  // Silence has no peak to scale to; going on would divide zero by zero and fill the signal with
  // NaN.
  if (largest == 0.0) return;
  // One factor for all frames keeps the waveform's shape: with a largest value of 2.0 and a peak
  // of 0.5, 1.0 becomes 0.25.
  for (double& v : signal) v = v * peak / largest;
}

// A linear fade over the last `seconds`, so that no sample ends on a click.
void fadeOut(Signal& signal, double seconds) {
  int length = frames(seconds);
  int size = static_cast<int>(signal.size());
  // Counts backwards from the end: the last frame is multiplied by 0, the one before by 1/length.
  // The second bound stops at the first frame when the signal is shorter than the fade.
  for (int i = 0; i < length && i < size; ++i) {
    signal[static_cast<std::size_t>(size - 1 - i)] *= static_cast<double>(i) / length;
  }
}

std::int16_t toPcm(double value) {
  double scaled = value * 32767.0;
  // Rounds halves away from zero, so both signs are treated alike: 0.5 scales to 16383.5 and gives
  // 16384, -0.5 gives -16384.
  double rounded = scaled >= 0.0 ? std::floor(scaled + 0.5) : -std::floor(-scaled + 0.5);
  // The clamp must precede the cast, since converting a double outside the target's range is
  // undefined.
  if (rounded > 32767.0) rounded = 32767.0;
  if (rounded < -32768.0) rounded = -32768.0;
  return static_cast<std::int16_t>(rounded);
}

void put16(std::string& out, std::uint32_t value) {
  // Low byte first, as WAV requires, whatever the host's byte order: 44100 is 0xAC44 and is
  // written as 44 AC.
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode stops Windows from turning each 0x0A byte into two, which would corrupt the WAV
  // data. If the open fails the stream is already in a failed state, the write does nothing and
  // the result is false.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool writeWave(const std::filesystem::path& path, const Signal& signal) {
  auto dataBytes = static_cast<std::uint32_t>(signal.size() * 2);
  std::string bytes = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk and
  // 8 for the data header make 36. A 3.5 s signal has 154350 frames, so 308700 data bytes and
  // 308736 here. Two bytes per frame keep the data even, so no pad byte is needed.
  put32(bytes, 36 + dataBytes);
  bytes += "WAVEfmt ";
  put32(bytes, 16);
  put16(bytes, 1);  // PCM
  put16(bytes, 1);  // mono
  put32(bytes, kRate);
  put32(bytes, kRate * 2);  // bytes per second
  put16(bytes, 2);          // block align
  put16(bytes, 16);         // bits
  bytes += "data";
  put32(bytes, dataBytes);
  for (double v : signal) put16(bytes, static_cast<std::uint16_t>(toPcm(v)));
  return writeFile(path, bytes);
}

// Two-operator FM with a decaying index, and a faint, quickly fading high partial for the
// bell-like attack of a tine.
Signal electricPiano(int key) {
  double f = keyFrequency(key);
  // Higher notes die away sooner, by the fourth root of the frequency: 1.8 s at 261.6 Hz, about
  // 1.27 s at four times that. Two square roots are used because IEEE arithmetic rounds sqrt
  // exactly, a promise pow does not make.
  double decay = 1.8 * std::sqrt(std::sqrt(261.6 / f));
  Signal out(static_cast<std::size_t>(frames(3.5)));
  for (std::size_t n = 0; n < out.size(); ++n) {
    double t = timeOf(static_cast<int>(n));
    double turns = f * t;
    double attack = t < 0.003 ? t / 0.003 : 1.0;
    double index = 0.25 + 1.6 * exactExp(-t / 0.4);
    // The index is a phase swing in radians, so dividing by 2 pi converts it to the turns that
    // sinTurns takes. It falls from 1.85 towards 0.25, which makes the tone mellow as it rings.
    double body = sinTurns(turns + index / (2.0 * quintarello::demo::kPi) * sinTurns(turns));
    double tine = 0.12 * exactExp(-t / 0.04) * sinTurns(14.0 * turns);
    out[n] = attack * exactExp(-t / decay) * (body + tine);
  }
  // Fading comes before normalising so that the peak is measured on the signal that is actually
  // written.
  fadeOut(out, 0.3);
  normalise(out, 0.5);
  return out;
}

// Karplus-Strong: a noise burst circulating in a delay line one period long, averaged on every
// pass; a first-order allpass supplies the fraction of a frame that tunes the period exactly.
Signal pluckedString(int key, std::uint32_t seed) {
  double period = kRate / keyFrequency(key);
  // The loop delay is the line length, half a frame from the two-point average, and the allpass
  // fraction. Subtracting 0.6 rather than 0.5 keeps that fraction at 0.1 or more. A period of
  // 100.3 gives length 99 and fraction 0.8, and 99 + 0.5 + 0.8 is 100.3 again.
  int length = static_cast<int>(std::floor(period - 0.6));
  double fraction = period - 0.5 - length;  // 0.1 .. 1.1 frames, carried by the allpass
  // A fraction of 0.8 gives 0.2 / 1.8 = 0.111. The lower limit of 0.1 holds the coefficient to
  // 0.818; at a fraction of 0 it would reach 1 and the filter would no longer settle.
  double allpass = (1.0 - fraction) / (1.0 + fraction);
  Noise noise(seed);
  Signal line(static_cast<std::size_t>(length));
  double smooth = 0.0;
  double mean = 0.0;
  for (double& v : line) {
    // Averaging with the running value takes the harshest highs off the burst before it enters the
    // loop.
    smooth = 0.5 * smooth + 0.5 * noise.next();
    v = smooth;
    mean += smooth / length;
  }
  // The average and the allpass both pass a constant unchanged, so an offset left in the line
  // would shrink only by the 0.9992 loop gain and outlast the tone.
  for (double& v : line) v -= mean;
  Signal out(static_cast<std::size_t>(frames(3.5)));
  double previous = 0.0;
  double apIn = 0.0;
  double apOut = 0.0;
  std::size_t pos = 0;
  for (double& sample : out) {
    // Read before the slot is overwritten below, which makes the delay exactly one line length.
    // The first pass therefore outputs the burst itself.
    double oldest = line[pos];
    double averaged = 0.5 * (oldest + previous);
    previous = oldest;
    double shifted = allpass * averaged + apIn - allpass * apOut;
    // Both allpass memories are updated only after the new output has used the previous frame's
    // values.
    apIn = averaged;
    apOut = shifted;
    // The extra loss per pass makes the low partials fade too, which the averaging hardly touches.
    line[pos] = 0.9992 * shifted;
    pos = (pos + 1) % line.size();
    sample = oldest;
  }
  fadeOut(out, 0.3);
  normalise(out, 0.5);
  return out;
}

// A sine whose pitch falls from `start` to `end` hertz with time constant `sweep`, fading with
// time constant `decay`.
Signal fallingTone(double seconds, double start, double end, double sweep, double decay) {
  Signal out(static_cast<std::size_t>(frames(seconds)));
  double turns = 0.0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    double t = timeOf(static_cast<int>(n));
    out[n] = exactExp(-t / decay) * sinTurns(turns);
    // Phase is summed frame by frame because multiplying the current frequency by t would bend the
    // pitch wrongly while it moves. For the kick, 160 Hz first adds 160/44100 of a turn, and after
    // 35 ms the frequency is 45 + 115 * 0.368, about 87 Hz.
    turns += (end + (start - end) * exactExp(-t / sweep)) / kRate;
  }
  return out;
}

// Mixes into what `out` already holds, and equal seeds give equal noise. `delay` must not be
// negative; one past the end adds nothing.
void addNoise(Signal& out, std::uint32_t seed, double level, double decay, int highPasses,
              double delay = 0.0) {
  Noise noise(seed);
  std::vector<double> last(static_cast<std::size_t>(highPasses) + 1, 0.0);
  int start = frames(delay);
  for (std::size_t n = static_cast<std::size_t>(start); n < out.size(); ++n) {
    double v = noise.next();
    for (int pass = 0; pass < highPasses; ++pass) {  // first differences: brighter each pass
      // Each pass remembers its own previous input. Halving the difference keeps the value within
      // -1..1 however many passes run.
      double d = v - last[static_cast<std::size_t>(pass)];
      last[static_cast<std::size_t>(pass)] = v;
      v = 0.5 * d;
    }
    // The envelope is timed from the delayed start, so a late burst still begins at full level.
    out[n] += level * exactExp(-timeOf(static_cast<int>(n) - start) / decay) * v;
  }
}

void addPartials(Signal& out, const std::vector<double>& hertz, double level, double decay) {
  for (std::size_t n = 0; n < out.size(); ++n) {
    double t = timeOf(static_cast<int>(n));
    double sum = 0.0;
    for (double f : hertz) sum += sinTurns(f * t);
    // Dividing by the number of partials keeps their sum within `level` for any list, which must
    // not be empty.
    out[n] += level * exactExp(-t / decay) * sum / static_cast<double>(hertz.size());
  }
}

// Takes its own copy, so the caller's signal is left as it was. The generators' levels matter only
// relative to each other, since the peak is set here.
Signal finish(Signal signal, double peak) {
  fadeOut(signal, 0.01);
  normalise(signal, peak);
  return signal;
}

Signal kick() {
  Signal out = fallingTone(0.6, 160.0, 45.0, 0.035, 0.16);
  addNoise(out, 11, 0.35, 0.003, 0);
  return finish(out, 0.7);
}

Signal snare() {
  Signal out = fallingTone(0.45, 240.0, 185.0, 0.02, 0.06);
  addNoise(out, 23, 0.9, 0.11, 1);
  return finish(out, 0.7);
}

Signal clap() {
  Signal out(static_cast<std::size_t>(frames(0.45)));
  // Three bursts of identical noise start at frames 0, 485 and 970; the longer tail follows at 30
  // ms with a seed of its own.
  for (double burst : {0.0, 0.011, 0.022}) addNoise(out, 31, 0.8, 0.005, 1, burst);
  addNoise(out, 37, 0.5, 0.1, 1, 0.03);
  return finish(out, 0.6);
}

Signal hat(double seconds, double decay, std::uint32_t seed) {
  Signal out(static_cast<std::size_t>(frames(seconds)));
  addNoise(out, seed, 1.0, decay, 3);
  addPartials(out, {3150.0, 4790.0, 6410.0, 8870.0}, 0.25, decay);
  return finish(out, 0.4);
}

Signal tom(double start, double end) {
  Signal out = fallingTone(0.9, start, end, 0.09, 0.25);
  addNoise(out, 41, 0.2, 0.004, 1);
  return finish(out, 0.65);
}

Signal cymbal(double seconds, double decay, std::uint32_t seed,
              const std::vector<double>& partials) {
  Signal out(static_cast<std::size_t>(frames(seconds)));
  // The noise fades faster than the partials, 0.56 s against 0.8 s for the crash, leaving a
  // metallic ring at the end.
  addNoise(out, seed, 0.8, decay * 0.7, 2);
  addPartials(out, partials, 0.6, decay);
  return finish(out, 0.45);
}

struct SampleFile {
  std::string file;
  std::string name;
  int rootKey;
  Signal signal;
};

// Names, roots and zone bounds are parallel arrays read with one index; the loops in main count to
// 5, so a new octave means changing all of them.
const char* const kOctaveNames[] = {"c2", "c3", "c4", "c5", "c6"};
const int kOctaveRoots[] = {36, 48, 60, 72, 84};
// Zones of the pitched programs: each root key plays over the keys nearest to it.
const int kZoneLow[] = {0, 42, 54, 66, 78};
// Each zone ends one key below the next one's start, leaving no gap or overlap. Key 42 is six keys
// from both 36 and 48 and goes to the upper root.
const int kZoneHigh[] = {41, 53, 65, 77, 127};

// Both bounds are inclusive. `file` must match a name that main adds to its samples, as nothing
// here checks it.
struct DrumZone {
  int low;
  int high;
  const char* file;
};

// General MIDI drum keys; every key of the program plays something.
const DrumZone kDrumZones[] = {
    {0, 36, "kick.wav"},      {37, 38, "snare.wav"},      {39, 39, "clap.wav"},
    {40, 40, "snare.wav"},    {41, 41, "tom_low.wav"},    {42, 42, "hat_closed.wav"},
    {43, 43, "tom_low.wav"},  {44, 44, "hat_closed.wav"}, {45, 45, "tom_low.wav"},
    {46, 46, "hat_open.wav"}, {47, 48, "tom_high.wav"},   {49, 49, "crash.wav"},
    {50, 50, "tom_high.wav"}, {51, 51, "ride.wav"},       {52, 52, "crash.wav"},
    {53, 53, "ride.wav"},     {54, 56, "hat_open.wav"},   {57, 57, "crash.wav"},
    {58, 127, "ride.wav"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 2;
  }
  std::filesystem::path directory = argv[1];
  std::error_code error;
  // The error_code form does not throw. A folder that could not be made shows up when the first
  // WAV file fails to write.
  std::filesystem::create_directories(directory, error);

  std::vector<SampleFile> samples;
  for (int i = 0; i < 5; ++i) {
    samples.push_back({std::string("epiano_") + kOctaveNames[i] + ".wav",
                       std::string("E.Piano ") + kOctaveNames[i], kOctaveRoots[i],
                       electricPiano(kOctaveRoots[i])});
  }
  samples.push_back({"kick.wav", "Kick", 36, kick()});
  samples.push_back({"snare.wav", "Snare", 38, snare()});
  samples.push_back({"clap.wav", "Clap", 39, clap()});
  samples.push_back({"hat_closed.wav", "Closed Hat", 42, hat(0.25, 0.035, 51)});
  samples.push_back({"hat_open.wav", "Open Hat", 46, hat(1.0, 0.28, 53)});
  samples.push_back({"tom_low.wav", "Low Tom", 43, tom(150.0, 95.0)});
  samples.push_back({"tom_high.wav", "High Tom", 48, tom(230.0, 150.0)});
  samples.push_back(
      {"crash.wav", "Crash", 49,
       cymbal(2.5, 0.8, 61, {523.0, 787.0, 1131.0, 1562.0, 2249.0, 3170.0, 4583.0, 6397.0})});
  samples.push_back(
      {"ride.wav", "Ride", 51, cymbal(2.0, 0.9, 67, {2210.0, 2970.0, 3420.0, 5130.0})});
  for (int i = 0; i < 5; ++i) {
    samples.push_back({std::string("pluck_") + kOctaveNames[i] + ".wav",
                       std::string("Pluck ") + kOctaveNames[i], kOctaveRoots[i],
                       pluckedString(kOctaveRoots[i], 101 + static_cast<std::uint32_t>(i))});
  }

  std::string list;
  // Writing stops at the first failure, before either list is written. A list line reads
  // "epiano_c2.wav,E.Piano c2,36"; commas separate the fields, so no name may contain one.
  for (const SampleFile& sample : samples) {
    if (!writeWave(directory / sample.file, sample.signal)) {
      std::fprintf(stderr, "cannot write %s\n", (directory / sample.file).string().c_str());
      return 1;
    }
    list += sample.file + "," + sample.name + "," + std::to_string(sample.rootKey) + "\n";
  }

  std::string programs;
  // Appends one whole program block, so the order of the calls is the order of programs in the
  // file. A zone line looks like "S,42,53,epiano_c3.wav".
  auto pitched = [&](const char* name, const char* prefix) {
    programs += "Program\nP,0.5,2,";
    programs += name;
    programs += "\n";
    for (int i = 0; i < 5; ++i) {
      programs += "S," + std::to_string(kZoneLow[i]) + "," + std::to_string(kZoneHigh[i]) + "," +
                  prefix + kOctaveNames[i] + ".wav\n";
    }
    programs += "End\n";
  };
  pitched("Electric Piano", "epiano_");
  programs += "Program\nP,0.45,2,Drum Kit\n";
  for (const DrumZone& zone : kDrumZones) {
    programs +=
        "S," + std::to_string(zone.low) + "," + std::to_string(zone.high) + "," + zone.file + "\n";
  }
  programs += "End\n";
  pitched("Plucked String", "pluck_");

  if (!writeFile(directory / "samples.txt", list) ||
      !writeFile(directory / "programs.txt", programs)) {
    std::fprintf(stderr, "cannot write the lists in %s\n", directory.string().c_str());
    return 1;
  }
  return 0;
}
