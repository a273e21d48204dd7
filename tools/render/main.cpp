// quintarello-render: plays a MIDI file through a VST 2.4 instrument into an audio file.

#include <pthread.h>
#include <sys/stat.h>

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

#include "tools/output/output_file.h"
#include "tools/output/output_target.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/default_plugin.h"
#include "tools/render/loadable_module.h"
#include "tools/render/midi/midi_file.h"
#include "tools/render/output_level.h"
#include "tools/render/plugin_host.h"
#include "tools/render/progress_bar.h"
#include "tools/render/render_options.h"
#include "tools/render/render_report.h"
#include "tools/render/song_renderer.h"
#include "tools/render/song_schedule.h"
#include "tools/render/sustain_pedal.h"

namespace {

using namespace quintarello;
using namespace quintarello::render;

std::atomic<bool> interrupted{false};
/// The signal that interrupted the render (SIGINT, SIGTERM), 0 for none.
std::atomic<int> interruptSignal{0};
pthread_t mainThread;

extern "C" void onInterrupt(int signal) {
  interruptSignal = signal;
  interrupted = true;
  output::stopWaitingOnPipes();
  // The main thread is the one that may wait in open() or write() (a FIFO without a reader,
  // a reader that stopped reading): the signal must end that call there, whichever thread
  // the system gave it to.
  if (!pthread_equal(pthread_self(), mainThread)) pthread_kill(mainThread, signal);
}

// Without SA_RESTART, so that a call the signal lands in returns (EINTR) instead of going on
// waiting; the render loop sees the flag at its next block.
void catchInterrupts() {
  mainThread = pthread_self();
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

/// The exit status of a render ended by `signal`: 128 and its number, as a shell gives it.
int interruptedStatus(int signal) {
  return 128 + signal;
}

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string defaultPlugin() {
  const std::vector<std::string> candidates = defaultPluginCandidates();
  std::string found = firstExisting(candidates);
  if (!found.empty()) return found;
  std::string message = "no Quintarello module found; looked for:";
  for (const std::string& candidate : candidates) message += "\n  " + candidate;
  throw Failure(message + "\nbuild or install it, or name a plug-in with --plugin MODULE");
}

std::string defaultOutput(const std::string& midiPath, AudioFormat format) {
  std::filesystem::path stem = std::filesystem::path(midiPath).stem();
  bool flac = format == AudioFormat::kFlac16 || format == AudioFormat::kFlac24;
  return stem.string() + (flac ? ".flac" : ".wav");
}

midi::MidiFile loadSong(const std::string& path) {
  // A FIFO or a device would make the reader wait for, or read without end, what is not a
  // file: the song must be one.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    throw Failure(path + ": not a regular file (" +
                  (S_ISFIFO(status.st_mode)  ? "a FIFO"
                   : S_ISDIR(status.st_mode) ? "a folder"
                                             : "a device or socket") +
                  "); give a MIDI file");
  }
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

int run(const RenderOptions& options) {
  AudioFormat format = options.format.value_or(
      options.outputPath.empty() ? AudioFormat::kWav16 : formatForPath(options.outputPath));
  std::string output =
      options.outputPath.empty() ? defaultOutput(options.midiPath, format) : options.outputPath;
  std::string pluginPath = options.pluginPath.empty() ? defaultPlugin() : options.pluginPath;
  // Settled before anything is read or rendered: the output is never one of the inputs.
  const output::OutputTarget target =
      output::chooseOutput(output, renderInputs(options.midiPath, pluginPath));
  if (target.standardOutput) output = "standard output";

  midi::MidiFile song = loadSong(options.midiPath);
  std::vector<SongPart> parts = scheduleSong(song, options.sampleRate, options.perChannel);
  if (parts.empty())
    throw Failure(options.midiPath + ": no notes or other channel messages to play");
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
  if (options.generalMidi)
    settings.generalMidi = *options.generalMidi ? GeneralMidi::kOn : GeneralMidi::kOff;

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
      throw Failure(target.kind == output::OutputKind::kStream
                        ? "interrupted; " + output + " got part of the song"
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
                 options.normalize && !isSilent(peak) ? " after normalizing" : "",
                 elapsed > 0.0 ? seconds / elapsed : 0.0);
    if (result.tailCapped) {
      std::fprintf(stderr,
                   "note: the sound had not died away %lld s after the last event; cut there\n",
                   static_cast<long long>(kMaxAutoTailSeconds));
    }
    if (result.programChangesIgnored > 0) {
      std::fprintf(stderr, "note: %d program changes named programs the plug-in lacks; ignored\n",
                   result.programChangesIgnored);
    }
  }
  return isSilent(peak) ? kExitSilent : 0;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  try {
    options = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "quintarello-render: %s\nTry 'quintarello-render --help'.\n",
                 error.what());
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
  catchInterrupts();
#ifdef SIGXFSZ
  // Past a file size limit a write then fails, and says so, rather than the signal ending us.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  try {
    const int status = run(options);
    if (interruptSignal != 0) {
      std::fprintf(stderr, "quintarello-render: interrupted after the render was written\n");
      return interruptedStatus(interruptSignal);
    }
    return status;
  } catch (const std::exception& error) {
    // A call the signal ended fails with its own words (EINTR); the interruption is the news.
    if (interruptSignal != 0) {
      const std::string what = error.what();
      std::fprintf(
          stderr, "quintarello-render: %s\n",
          what.rfind("interrupted", 0) == 0 ? what.c_str() : "interrupted; nothing written");
      return interruptedStatus(interruptSignal);
    }
    std::fprintf(stderr, "quintarello-render: %s\n", error.what());
    return 1;
  }
}
