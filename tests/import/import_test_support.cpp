/*
 * Runs a program as a child process and reads back what the importer wrote: the text files of a
 * set and its WAV files. runImport fixes the program and hands over to runCommand, which returns
 * exit status and output together. keySample, programNames and sampleCount split their lines with
 * fields, and keySample needs programs.txt first, because the file name found there selects the
 * line of samples.txt. readWave loads interleaved frames that toneFrequency and rms then measure
 * for one channel. Nothing is shared between calls, so a test may make them in whatever order
 * suits it once the set exists.
 */
#include "import_test_support.h"

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quintarello::test {

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The status stays -1 when no pipe can be made, and becomes -1 when a signal ends the child;
// otherwise it is the child's exit code.
CommandResult runCommand(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeFds[2];
  CommandResult result;
  if (pipe(pipeFds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv fails. _exit ends the child without flushing stdio buffers copied from
    // the parent, which would otherwise be written twice.
    _exit(127);
  }
  // The parent must drop its own write end: while it is open, read below never reports the end of
  // the output.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  // The output is drained before waitpid, since a child that fills the pipe would block in its
  // write and never exit.
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult runImport(const std::vector<std::string>& arguments) {
  return runCommand(QUINTARELLO_IMPORT_PATH, arguments);
}

namespace {

// Empty fields are dropped, so later ones move up: "S,0,,a" gives three fields, not four.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) {
    if (!field.empty()) out.push_back(field);
  }
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

namespace {

// Reads name=value fields from index `from` on. A field without '=' is skipped, a repeated name
// keeps its last value, and a value that is not a number makes std::stod throw.
std::map<std::string, double> attributes(const std::vector<std::string>& f, std::size_t from) {
  std::map<std::string, double> out;
  for (std::size_t i = from; i < f.size(); ++i) {
    const auto eq = f[i].find('=');
    if (eq != std::string::npos) out[f[i].substr(0, eq)] = std::stod(f[i].substr(eq + 1));
  }
  return out;
}

}  // namespace

// Zone lines are held in `pending` until their program's End line, where they are tested if its
// number is the one asked for. Programs count from 0 in file order.
KeySample keySample(const std::string& folder, int program, int key, int velocity) {
  std::ifstream programs(folder + "/programs.txt");
  std::string line;
  int number = 0;
  std::string file;
  std::map<std::string, double> zone;
  std::vector<std::vector<std::string>> pending;
  while (std::getline(programs, line)) {
    if (line == "Program")
      pending.clear();
    else if (line == "End") {
      if (number == program) {
        for (const auto& f : pending) {
          const auto a = attributes(f, 4);
          const int low = a.count("lovel") ? static_cast<int>(a.at("lovel")) : 1;
          const int high = a.count("hivel") ? static_cast<int>(a.at("hivel")) : 127;
          if (key >= std::stoi(f[1]) && key <= std::stoi(f[2]) && velocity >= low &&
              velocity <= high) {
            // No break follows, so a later matching zone replaces an earlier one.
            file = f[3];
            zone = a;
          }
        }
      }
      ++number;
    } else if (!line.empty() && line[0] == 'S') {
      const auto f = fields(line);
      if (f.size() >= 4) pending.push_back(f);
    }
  }
  std::ifstream samples(folder + "/samples.txt");
  KeySample result;
  int slot = 0;
  while (std::getline(samples, line)) {
    const auto f = fields(line);
    if (f.size() < 3) continue;
    if ((slot == 0 && file.empty()) || lower(f[0]) == lower(file))  // uncovered keys: slot 0
      return {f[0], std::stoi(f[2]), attributes(f, 3), zone};
    ++slot;
  }
  return result;
}

std::vector<std::string> programNames(const std::string& folder) {
  std::ifstream programs(folder + "/programs.txt");
  std::string line;
  std::vector<std::string> names;
  while (std::getline(programs, line)) {
    // The name line also starts with 'P', hence the exclusion of the bare "Program" line.
    if (!line.empty() && line[0] == 'P' && line != "Program") {
      const auto f = fields(line);
      names.push_back(f.size() >= 4 ? f[3] : "");
    }
  }
  return names;
}

int sampleCount(const std::string& folder) {
  std::ifstream samples(folder + "/samples.txt");
  std::string line;
  int count = 0;
  while (std::getline(samples, line)) count += fields(line).size() >= 3 ? 1 : 0;
  return count;
}

Wave readWave(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Wave wave;
  // A file that cannot be opened gives a Wave with 0 channels, whose frameCount is 0.
  if (file == nullptr) return wave;
  wave.channels = info.channels;
  wave.rate = info.samplerate;
  wave.frames.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, wave.frames.data(), info.frames);
  sf_close(file);
  return wave;
}

double toneFrequency(const Wave& wave, int channel, double from, double to) {
  const std::size_t frames = wave.frameCount();
  const auto begin = static_cast<std::size_t>(from * static_cast<double>(frames));
  const auto end = static_cast<std::size_t>(to * static_cast<double>(frames));
  auto at = [&](std::size_t f) {
    return static_cast<double>(wave.frames[f * static_cast<std::size_t>(wave.channels) +
                                           static_cast<std::size_t>(channel)]);
  };
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t f = begin + 1; f < end; ++f) {
    const double a = at(f - 1), b = at(f);
    if (a < 0.0 && b >= 0.0) {
      // Linear interpolation between two frames: a = -0.25 and b = 0.75 put the crossing 0.25 of a
      // frame after f - 1.
      const double t = static_cast<double>(f - 1) + a / (a - b);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // N crossings enclose N - 1 periods: at 44100 Hz, 11 crossings spread over 1000 frames give
  // 44100 * 10 / 1000 = 441 Hz.
  return wave.rate * (crossings - 1) / (last - first);
}

double rms(const Wave& wave, int channel, std::size_t begin, std::size_t end) {
  double sum = 0.0;
  end = std::min(end, wave.frameCount());
  for (std::size_t f = begin; f < end; ++f) {
    const double v = wave.frames[f * static_cast<std::size_t>(wave.channels) +
                                 static_cast<std::size_t>(channel)];
    sum += v * v;
  }
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

SoundFontContents singlePreset(std::vector<SoundFontSample> samples,
                               std::vector<SoundFontZone> zones,
                               std::vector<SoundFontGenerator> presetGenerators) {
  SoundFontContents contents;
  contents.samples = std::move(samples);
  contents.instruments.push_back({"Instrument", std::move(zones)});
  // The instrument generator goes last because SoundFont ends a preset zone's generator list with
  // it; index 0 is the single instrument added above.
  presetGenerators.push_back(generator(kGenInstrument, 0));
  contents.presets.push_back({"Test Preset", 0, 0, {{presetGenerators}}});
  return contents;
}

}  // namespace quintarello::test
