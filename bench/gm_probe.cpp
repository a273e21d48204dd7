// The figures of the FluidSynth comparison (bench/gm_compare.sh) that one sound alone gives,
// measured on a render of a make_gm_midi probe, the same way for ours and FluidSynth's:
//   gm_probe level FILE FROM TO     RMS of the channels' mean over [FROM, TO) s, in dBFS
//   gm_probe balance FILE FROM TO   left against right RMS over [FROM, TO) s, in dB
//   gm_probe ring FILE ONSET END    seconds from ONSET until the sound has fallen for good
//                                   40 dB below its loudest 20 ms, looked for up to END s
//   gm_probe whole FILE             the whole render's RMS and peak, in dBFS
// Levels below -200 dBFS print as -inf; a balance against a silent right side as +inf.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Render {
  int rate = 0;
  int channels = 0;
  std::vector<float> frames;  // interleaved
  std::size_t frameCount() const { return channels > 0 ? frames.size() / channels : 0; }
  double mono(std::size_t f) const {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) sum += frames[f * channels + c];
    return sum / channels;
  }
};

bool readRender(const char* path, Render& render) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) return false;
  render.frames.resize(static_cast<std::size_t>(info.frames) * info.channels);
  sf_readf_float(file, render.frames.data(), info.frames);
  sf_close(file);
  render.rate = info.samplerate;
  render.channels = info.channels;
  return info.channels > 0;
}

std::size_t frameAt(const Render& render, double seconds) {
  return std::min(render.frameCount(),
                  static_cast<std::size_t>(std::max(0.0, seconds) * render.rate));
}

// -1: the channels' mean; otherwise that channel.
double rms(const Render& render, std::size_t from, std::size_t to, int channel) {
  double sum = 0.0;
  for (std::size_t f = from; f < to; ++f) {
    const double v = channel < 0 ? render.mono(f) : render.frames[f * render.channels + channel];
    sum += v * v;
  }
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

double decibels(double level) {
  return level > 1e-10 ? 20.0 * std::log10(level) : -INFINITY;
}

void printDb(double db) {
  // A balance against a silent side is +inf: all of the sound on the left.
  if (std::isfinite(db))
    std::printf("%.1f", db);
  else
    std::printf(db > 0.0 ? "+inf" : "-inf");
}

double ringSeconds(const Render& render, double onset, double end) {
  const std::size_t window = static_cast<std::size_t>(0.02 * render.rate);
  const std::size_t first = frameAt(render, onset);
  const std::size_t last = frameAt(render, end);
  std::vector<double> levels;
  for (std::size_t f = first; f + window <= last; f += window)
    levels.push_back(rms(render, f, f + window, -1));
  if (levels.empty()) return 0.0;
  const double loudest = *std::max_element(levels.begin(), levels.end());
  const double floor = loudest * 0.01;
  std::size_t loud = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] >= floor) loud = i + 1;
  }
  return static_cast<double>(loud * window) / render.rate;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool windowed = (mode == "level" || mode == "balance") && argc == 5;
  if (!windowed && !(mode == "ring" && argc == 5) && !(mode == "whole" && argc == 3)) {
    std::fprintf(stderr,
                 "usage: gm_probe level|balance FILE FROM TO | ring FILE ONSET END | whole FILE\n");
    return 2;
  }
  Render render;
  if (!readRender(argv[2], render)) {
    std::fprintf(stderr, "gm_probe: cannot read %s\n", argv[2]);
    return 1;
  }
  if (windowed) {
    const std::size_t from = frameAt(render, std::atof(argv[3]));
    const std::size_t to = frameAt(render, std::atof(argv[4]));
    if (mode == "level") {
      printDb(decibels(rms(render, from, to, -1)));
    } else {
      const int right = render.channels > 1 ? 1 : 0;
      printDb(decibels(rms(render, from, to, 0)) - decibels(rms(render, from, to, right)));
    }
  } else if (mode == "ring") {
    std::printf("%.2f", ringSeconds(render, std::atof(argv[3]), std::atof(argv[4])));
  } else {
    double peak = 0.0;
    for (float v : render.frames) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    printDb(decibels(rms(render, 0, render.frameCount(), -1)));
    std::printf(" ");
    printDb(decibels(peak));
  }
  std::printf("\n");
  return 0;
}
