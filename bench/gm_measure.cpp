// Compares two renders of the separated-notes song (make_gm_midi notes): for every note of
// LIST.txt, its onset, its level while held and (for melodic notes) its pitch, in ours against
// theirs. Prints a Markdown table and a summary line.
//   gm_measure LIST.txt OURS.wav THEIRS.wav
// Onset: the first frame, from 5 ms before the note's time, at which the render reaches a
// hundredth (-40 dB) of the note's own peak (see onsetSeconds), so that the two renders'
// overall gains do not matter.
// Level: RMS over the held note from 100 ms after its time to 50 ms before its note-off (a drum
// note: over its first 150 ms).
// Pitch: the lag of the largest normalised autocorrelation within three semitones of the key's
// period, refined by a parabola, over 200..700 ms after the note's time.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Note {
  double onset, held;
  int channel, program, key;
};

struct Render {
  int rate = 0;
  std::vector<double> mono;  // the channels' mean
};

bool readRender(const char* path, Render& render) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) return false;
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  render.rate = info.samplerate;
  render.mono.assign(static_cast<std::size_t>(info.frames), 0.0);
  for (std::size_t f = 0; f < render.mono.size(); ++f) {
    for (int c = 0; c < info.channels; ++c) render.mono[f] += frames[f * info.channels + c];
    render.mono[f] /= info.channels;
  }
  return true;
}

std::size_t frameAt(const Render& render, double seconds) {
  return std::min(render.mono.size(),
                  static_cast<std::size_t>(std::max(0.0, seconds) * render.rate));
}

// A hundredth (-40 dB) of the note's peak, or twice what is left of the note before it in the
// 20 ms before its time if that is more: low enough that attack shapes matter little.
constexpr double kOnsetFraction = 0.01;
// Below -100 dBFS a note counts as silent (a key the drum kit lacks) and has no onset.
constexpr double kSilence = 1e-5;

double onsetSeconds(const Render& render, const Note& note) {
  const std::size_t before = frameAt(render, note.onset - 0.025);
  const std::size_t from = frameAt(render, note.onset - 0.005);
  const std::size_t to = frameAt(render, note.onset + note.held);
  double peak = 0.0, rest = 0.0;
  for (std::size_t f = before; f < from; ++f) rest = std::max(rest, std::fabs(render.mono[f]));
  for (std::size_t f = from; f < to; ++f) peak = std::max(peak, std::fabs(render.mono[f]));
  if (peak < kSilence) return NAN;
  const double threshold = std::max(kOnsetFraction * peak, 2.0 * rest);
  for (std::size_t f = from; f < to; ++f) {
    if (std::fabs(render.mono[f]) >= threshold) return static_cast<double>(f) / render.rate;
  }
  return NAN;
}

double levelDb(const Render& render, const Note& note) {
  const std::size_t from = frameAt(render, note.onset + 0.1),
                    to = frameAt(render, note.onset + note.held - 0.05);
  double sum = 0.0;
  for (std::size_t f = from; f < to; ++f) sum += render.mono[f] * render.mono[f];
  const double mean = sum / static_cast<double>(std::max<std::size_t>(1, to - from));
  return mean < kSilence * kSilence ? NAN : 10.0 * std::log10(mean);
}

double pitchHz(const Render& render, const Note& note) {
  const std::size_t from = frameAt(render, note.onset + 0.2),
                    to = frameAt(render, note.onset + 0.7);
  const double nominal = 440.0 * std::pow(2.0, (note.key - 69) / 12.0);
  const int shortest = static_cast<int>(render.rate / (nominal * std::pow(2.0, 3.0 / 12.0)));
  const int longest = static_cast<int>(render.rate / (nominal * std::pow(2.0, -3.0 / 12.0))) + 1;
  if (to <= from + static_cast<std::size_t>(longest) + 2) return NAN;
  const std::size_t span = to - from - static_cast<std::size_t>(longest) - 2;
  const auto correlation = [&](int lag) {
    double product = 0.0, a = 0.0, b = 0.0;
    for (std::size_t i = from; i < from + span; ++i) {
      product += render.mono[i] * render.mono[i + lag];
      a += render.mono[i] * render.mono[i];
      b += render.mono[i + lag] * render.mono[i + lag];
    }
    return a > 0.0 && b > 0.0 ? product / std::sqrt(a * b) : 0.0;
  };
  int best = shortest;
  double bestValue = -2.0;
  for (int lag = shortest; lag <= longest; ++lag) {
    const double value = correlation(lag);
    if (value > bestValue) bestValue = value, best = lag;
  }
  const double left = correlation(best - 1), right = correlation(best + 1);
  const double bend = left - 2.0 * bestValue + right;
  const double shift = bend < 0.0 ? 0.5 * (left - right) / bend : 0.0;
  return render.rate / (best + shift);
}

double cents(double a, double b) {
  return 1200.0 * std::log2(a / b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gm_measure LIST.txt OURS.wav THEIRS.wav\n");
    return 2;
  }
  std::vector<Note> notes;
  std::ifstream list(argv[1]);
  for (Note n{}; list >> n.onset >> n.held >> n.channel >> n.program >> n.key;) notes.push_back(n);
  Render ours, theirs;
  if (notes.empty() || !readRender(argv[2], ours) || !readRender(argv[3], theirs) ||
      ours.rate != theirs.rate) {
    std::fprintf(stderr,
                 "gm_measure: cannot read the list or the renders (or their rates differ)\n");
    return 1;
  }
  struct Row {
    double onsetMs, ourDelayMs, theirDelayMs, levelDb, ourLevel, ourHz, theirHz;
  };
  std::vector<Row> rows;
  std::vector<double> levelDifferences;
  for (const Note& note : notes) {
    Row row{};
    row.ourDelayMs = 1000.0 * (onsetSeconds(ours, note) - note.onset);
    row.theirDelayMs = 1000.0 * (onsetSeconds(theirs, note) - note.onset);
    row.onsetMs = row.ourDelayMs - row.theirDelayMs;
    row.ourLevel = levelDb(ours, note);
    row.levelDb = row.ourLevel - levelDb(theirs, note);
    row.ourHz = note.program < 128 ? pitchHz(ours, note) : NAN;
    row.theirHz = note.program < 128 ? pitchHz(theirs, note) : NAN;
    rows.push_back(row);
    levelDifferences.push_back(row.levelDb);
  }
  // The renders' overall gains differ by design (FluidSynth's synth.gain, our importer's
  // headroom); what must agree is each program's level against the others.
  std::vector<double> sorted;
  for (double d : levelDifferences) {
    if (std::isfinite(d)) sorted.push_back(d);
  }
  if (sorted.empty()) sorted.push_back(0.0);
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  std::printf(
      "| ch | program | key | onset after the note's time, ours / theirs ms | ours-theirs ms | "
      "level ours dBFS | ours-theirs dB | same, median %+.1f dB removed | pitch ours Hz | "
      "ours-theirs cents |\n",
      median);
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  double worstOnset = 0.0, worstLevel = 0.0, worstCents = 0.0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& note = notes[i];
    const Row& row = rows[i];
    const double relative = row.levelDb - median;
    const double difference = cents(row.ourHz, row.theirHz);
    if (std::isfinite(row.onsetMs)) worstOnset = std::max(worstOnset, std::fabs(row.onsetMs));
    if (std::isfinite(relative)) worstLevel = std::max(worstLevel, std::fabs(relative));
    if (std::isfinite(difference)) worstCents = std::max(worstCents, std::fabs(difference));
    std::printf("| %d | %d | %d | %.2f / %.2f | %+.2f | %.1f | %+.1f | %+.1f | ", note.channel,
                note.program, note.key, row.ourDelayMs, row.theirDelayMs, row.onsetMs, row.ourLevel,
                row.levelDb, relative);
    if (note.program < 128) {
      std::printf("%.2f | %+.1f |\n", row.ourHz, difference);
    } else {
      std::printf("- | - |\n");
    }
  }
  std::printf(
      "\nlargest: onset %.2f ms, level %.1f dB (after the median %+.1f dB), pitch %.1f cents\n",
      worstOnset, worstLevel, median, worstCents);
  return 0;
}
