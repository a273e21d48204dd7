// quintarello-render: plays a MIDI file through a VST 2.4 instrument into an audio file.

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/output/output_target.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/loadable_module.h"
#include "tools/render/midi/midi_file.h"
#include "tools/render/plugin_host.h"
#include "tools/render/progress_bar.h"
#include "tools/render/render_options.h"
#include "tools/render/song_renderer.h"
#include "tools/render/output_level.h"
#include "tools/render/song_schedule.h"
#include "tools/render/sustain_pedal.h"

namespace {

using namespace quintarello;
using namespace quintarello::render;

std::atomic<bool> interrupted{false};

// The output was written, but it is digital silence: worth telling a script apart from success.
constexpr int kExitSilent = 3;

extern "C" void onInterrupt(int) { interrupted = true; }

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string defaultPlugin() {
  for (const char* candidate : {QUINTARELLO_BUILD_PLUGIN, QUINTARELLO_INSTALLED_PLUGIN}) {
    std::error_code error;
    if (*candidate != '\0' && std::filesystem::exists(candidate, error)) return candidate;
  }
  throw Failure(std::string("the default plug-in ") +
                (*QUINTARELLO_BUILD_PLUGIN ? QUINTARELLO_BUILD_PLUGIN : "module") +
                " is not there; build it or name one with --plugin");
}

std::string defaultOutput(const std::string& midiPath, AudioFormat format) {
  std::filesystem::path stem = std::filesystem::path(midiPath).stem();
  bool flac = format == AudioFormat::kFlac16 || format == AudioFormat::kFlac24;
  return stem.string() + (flac ? ".flac" : ".wav");
}

midi::MidiFile loadSong(const std::string& path) {
  try {
    return midi::readMidiFile(path);
  } catch (const midi::MidiFileError& error) {
    throw Failure(path + ": byte " + std::to_string(error.offset()) + ": " + error.what());
  } catch (const std::exception& error) {
    throw Failure(path + ": " + error.what());
  }
}

std::string formatDuration(double seconds) {
  char text[32];
  int minutes = static_cast<int>(seconds / 60.0);
  std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
  return text;
}

// The files of a SampleData folder beside the plug-in (ours reads its instrument from there),
// beside the name it was given and beside the file that name leads to.
std::vector<std::string> sampleDataFiles(const std::string& pluginPath) {
  std::vector<std::string> files;
  std::error_code error;
  std::vector<std::filesystem::path> folders = {
      std::filesystem::path(pluginPath).parent_path() / "SampleData"};
  const std::filesystem::path resolved = std::filesystem::canonical(pluginPath, error);
  if (!error) folders.push_back(resolved.parent_path() / "SampleData");
  for (const std::filesystem::path& folder : folders) {
    error.clear();
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error)) files.push_back(it->path().string());
    }
  }
  return files;
}

double decibels(float level) { return level > 0.0f ? 20.0 * std::log10(level) : -INFINITY; }

// Below half the step of 32-bit PCM every sample is 0 in each integer format: the output is
// digital silence (plug-ins that play nothing often give denormal noise far below it).
constexpr float kSilentBelow = 2.3283064e-10f;  // 2^-32, -192.7 dBFS

// What the summary says of the level: silence, or a peak past full scale and what to do.
std::string describePeak(float peak, AudioFormat format) {
  char text[128];
  const double db = decibels(peak);
  if (peak < kSilentBelow) {
    // An integer file holds zeros; a float file the tiny values as they were.
    if (clips(format) || peak == 0.0f) return "peak -inf dBFS (silent)";
    std::snprintf(text, sizeof text, "peak %.1f dBFS (silent)", db);
  } else if (peak <= 1.0f) {
    std::snprintf(text, sizeof text, "peak %.1f dBFS", db);
  } else {
    // The gain that brings the peak to -1 dBFS, rounded down to a tenth of a decibel.
    std::snprintf(text, sizeof text, "peak %+.1f dBFS (clipping: try --gain %.1f or --normalize)",
                  db, -std::ceil((db + 1.0) * 10.0) / 10.0);
  }
  return text;
}

void warnAboutThePlugin(const std::string& pluginPath, const RenderResult& result) {
  if (!result.saysItIsAnInstrument) {
    std::fprintf(stderr,
                 "warning: %s does not say it is an instrument (no effFlagsIsSynth, no "
                 "receiveVstMidiEvent); it may not play MIDI at all\n",
                 pluginPath.c_str());
  }
  for (const ProgramChoice& choice : result.zonelessPrograms) {
    if (choice.channel < 0) {
      std::fprintf(stderr, "warning: --program %d selects a program with no key zones\n",
                   choice.program);
    } else {
      std::fprintf(stderr,
                   "warning: channel %d selects program %d, which has no key zones; it plays "
                   "nothing or the wrong sample\n",
                   choice.channel + 1, choice.program);
    }
  }
}

int run(const RenderOptions& options) {
  AudioFormat format = options.format.value_or(
      options.outputPath.empty() ? AudioFormat::kWav16 : formatForPath(options.outputPath));
  std::string output =
      options.outputPath.empty() ? defaultOutput(options.midiPath, format) : options.outputPath;
  std::string pluginPath = options.pluginPath.empty() ? defaultPlugin() : options.pluginPath;
  // Settled before anything is read or rendered: the output is never one of the inputs.
  std::vector<std::string> inputs = sampleDataFiles(pluginPath);
  inputs.push_back(options.midiPath);
  inputs.push_back(pluginPath);
  const output::OutputTarget target = output::chooseOutput(output, inputs);
  if (target.standardOutput) output = "standard output";

  midi::MidiFile song = loadSong(options.midiPath);
  std::vector<SongPart> parts = scheduleSong(song, options.sampleRate, options.perChannel);
  if (parts.empty()) throw Failure(options.midiPath + ": no notes or other channel messages to play");
  if (options.sustain) holdNotesWhilePedalDown(parts);

  std::unique_ptr<PluginModule> module;
  try {
    module = std::make_unique<PluginModule>(pluginPath);
  } catch (const std::exception& error) {
    throw Failure(pluginPath + ": " + error.what());
  }

  AudioFileWriter writer(target, format, options.sampleRate);
  OutputLevel level(options.gainDb, options.normalize,
                    [&](const float* frames, std::int64_t count) { writer.write(frames, count); });
  RenderSettings settings;
  settings.host.sampleRate = options.sampleRate;
  settings.host.blockSize = options.blockSize;
  settings.tailSeconds = options.tailSeconds;
  settings.program = options.program;
  settings.programChangesSelect = options.perChannel;

  ProgressBar bar(!options.quiet && standardErrorIsTerminal());
  auto begin = std::chrono::steady_clock::now();
  RenderResult result;
  // The file is committed while the instances are still open, as closing them takes a while;
  // a failure to commit is the writer's, not the plug-in's, so it is kept for after the render.
  std::exception_ptr commitFailure;
  // Likewise a failure to write while rendering, which renderSong passes on as its own.
  std::exception_ptr writeFailure;
  try {
    result = renderSong(
        *module, parts, settings,
        [&](const float* frames, std::int64_t count) {
          try {
            level.write(frames, count);
          } catch (...) {
            writeFailure = std::current_exception();
            throw;
          }
        },
        [&](double fraction) { bar.update(fraction); }, &interrupted,
        [&] {
          try {
            level.finish();
            writer.commit();
          } catch (...) {
            commitFailure = std::current_exception();
          }
        });
  } catch (const std::exception& error) {
    bar.finish();
    if (interrupted) {
      // A stream cannot take back what it was given.
      throw Failure(target.kind == output::OutputKind::kStream ? "interrupted; " + output + " got part of the song"
                                                               : "interrupted; nothing written");
    }
    if (writeFailure) std::rethrow_exception(writeFailure);
    throw Failure(pluginPath + ": " + error.what());
  }
  if (commitFailure) std::rethrow_exception(commitFailure);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  bar.finish();

  // Scaling by a positive factor keeps the order of magnitudes, so this is the largest
  // magnitude written, to the last bit.
  const float peak = result.peak * level.factor();
  warnAboutThePlugin(pluginPath, result);
  if (!options.quiet) {
    double seconds = static_cast<double>(result.frames) / options.sampleRate;
    // Standard output may be the audio itself.
    std::FILE* summary = target.standardOutput ? stderr : stdout;
    std::fprintf(summary, "%s: %s (%lld frames at %u Hz, %s), %s%s, %.0fx real time\n",
                 output.c_str(), formatDuration(seconds).c_str(),
                 static_cast<long long>(result.frames), options.sampleRate,
                 describe(format).c_str(), describePeak(peak, format).c_str(),
                 options.normalize && peak >= kSilentBelow ? " after normalizing" : "",
                 elapsed > 0.0 ? seconds / elapsed : 0.0);
    if (result.tailCapped) {
      std::fprintf(stderr, "note: the sound had not died away %lld s after the last event; cut there\n",
                   static_cast<long long>(kMaxAutoTailSeconds));
    }
    if (result.programChangesIgnored > 0) {
      std::fprintf(stderr, "note: %d program changes named programs the plug-in lacks; ignored\n",
                   result.programChangesIgnored);
    }
  }
  return peak < kSilentBelow ? kExitSilent : 0;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  try {
    options = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "quintarello-render: %s\nTry 'quintarello-render --help'.\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(renderUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("quintarello-render %s\n", QUINTARELLO_VERSION);
    return 0;
  }
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
#ifdef SIGXFSZ
  // Past a file size limit a write then fails, and says so, rather than the signal ending us.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quintarello-render: %s\n", error.what());
    return 1;
  }
}
