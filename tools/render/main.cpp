// quintarello-render: plays a MIDI file through a VST 2.4 instrument into an audio file.

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/output/output_file.h"
#include "tools/output/output_target.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/batch_runner.h"
#include "tools/render/default_plugin.h"
#include "tools/render/float_environment.h"
#include "tools/render/known_inputs.h"
#include "tools/render/linked_set.h"
#include "tools/render/loadable_module.h"
#include "tools/render/manifest.h"
#include "tools/render/midi/midi_file.h"
#include "tools/render/output_level.h"
#include "tools/render/plugin_host.h"
#include "tools/render/progress_bar.h"
#include "tools/render/render_options.h"
#include "tools/render/render_report.h"
#include "tools/render/song_renderer.h"
#include "tools/render/song_schedule.h"
#include "tools/render/soundfont_cache.h"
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

// Carries a message already worded for the user, with the path it concerns; main prints it after
// the program's name and exits with 1.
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

// stem() drops the directory as well as the extension, so "songs/tune.mid" gives "tune.wav" in the
// current directory, not beside the song.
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

RenderSettings renderSettings(const RenderOptions& options) {
  RenderSettings settings;
  settings.host.sampleRate = options.sampleRate;
  settings.host.blockSize = options.blockSize;
  settings.tailSeconds = options.tailSeconds;
  settings.program = options.program;
  settings.programChangesSelect = options.perChannel;
  if (options.generalMidi)
    settings.generalMidi = *options.generalMidi ? GeneralMidi::kOn : GeneralMidi::kOff;
  settings.effects.reverb = static_cast<float>(options.reverb);
  settings.effects.chorus = static_cast<float>(options.chorus);
  return settings;
}

// One file per part (a channel, with --per-channel), at the mix's gain.
class StemFiles {
 public:
  StemFiles(const RenderOptions& options, const std::string& songPath,
            const std::vector<SongPart>& parts, AudioFormat format,
            const std::vector<std::string>& inputs, const KnownInputs* known) {
    std::error_code error;
    std::filesystem::create_directories(options.stemsDir, error);
    const bool flac = format == AudioFormat::kFlac16 || format == AudioFormat::kFlac24;
    for (const SongPart& part : parts) {
      char channel[16];
      std::snprintf(channel, sizeof channel, ".ch%02d", part.channel + 1);
      const std::string path =
          (std::filesystem::path(options.stemsDir) /
           (std::filesystem::path(songPath).stem().string() + channel + (flac ? ".flac" : ".wav")))
              .string();
      const output::OutputTarget target = output::chooseOutput(path, inputs);
      if (known != nullptr) known->refuseIfOneOf(target);
      writers_.push_back(std::make_unique<AudioFileWriter>(target, format, options.sampleRate));
      AudioFileWriter& writer = *writers_.back();
      levels_.push_back(std::make_unique<OutputLevel>(
          options.gainDb, false,
          [&writer](const float* frames, std::int64_t count) { writer.write(frames, count); }));
    }
  }
  void write(std::size_t part, const float* frames, std::int64_t count) {
    levels_[part]->write(frames, count);
  }
  void commit() {
    for (std::size_t p = 0; p < writers_.size(); ++p) {
      levels_[p]->finish();
      writers_[p]->commit();
    }
  }

 private:
  std::vector<std::unique_ptr<AudioFileWriter>> writers_;
  std::vector<std::unique_ptr<OutputLevel>> levels_;
};

std::string readManifestText(const std::string& path) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw Failure(path + ": " + std::strerror(errno));
  std::string text;
  char buffer[8192];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  if (file != stdin) std::fclose(file);
  if (failed) throw Failure(path + ": cannot be read");
  return text;
}

std::string formatDuration(double seconds) {
  char text[32];
  int minutes = static_cast<int>(seconds / 60.0);
  // The width of 6 includes the point and three decimals, so seconds are padded to two digits:
  // 125.5 becomes 2 minutes and 5.5 seconds, "2:05.500".
  std::snprintf(text, sizeof text, "%d:%06.3f", minutes, seconds - 60.0 * minutes);
  return text;
}

// What a render needs besides its song and output, made once for a batch.
struct Instrument {
  std::string pluginPath;
  std::unique_ptr<PluginModule> module;
  /// A batch's: the files the outputs may not be besides each song's own (renderInputs' but
  /// the song), looked at once. Null: each render looks at its renderInputs itself.
  std::unique_ptr<KnownInputs> known;
  /// Empty: each song makes its instances.
  InstanceSource instances;
  /// See RenderSettings::partsInStep.
  bool partsInStep = false;
};

std::unique_ptr<PluginModule> loadPlugin(const std::string& pluginPath) {
  try {
    return std::make_unique<PluginModule>(pluginPath);
  } catch (const std::exception& error) {
    throw Failure(pluginPath + ": " + error.what());
  }
}

// `output` empty: the default name. `progress` empty: a bar of the song's own.
int renderOne(const RenderOptions& options, const std::string& songPath, std::string output,
              Instrument& instrument, const ProgressSink& progress) {
  AudioFormat format =
      options.format.value_or(output.empty() ? AudioFormat::kWav16 : formatForPath(output));
  if (output.empty()) output = defaultOutput(songPath, format);
  const std::string& pluginPath = instrument.pluginPath;
  const KnownInputs* known = instrument.known.get();
  const std::vector<std::string> inputs =
      known != nullptr ? std::vector<std::string>{songPath} : renderInputs(songPath, pluginPath);
  // Settled before anything is read or rendered: the output is never one of the inputs.
  const output::OutputTarget target = output::chooseOutput(output, inputs);
  if (known != nullptr) known->refuseIfOneOf(target);
  if (target.standardOutput) output = "standard output";

  midi::MidiFile song = loadSong(songPath);
  std::vector<SongPart> parts = scheduleSong(song, options.sampleRate, options.perChannel);
  if (parts.empty()) throw Failure(songPath + ": no notes or other channel messages to play");
  if (options.sustain) holdNotesWhilePedalDown(parts);

  if (!instrument.module) instrument.module = loadPlugin(pluginPath);
  PluginModule& module = *instrument.module;

  // The file is committed while the instances are still open, as closing them takes a while;
  // a failure to commit is the writer's, not the plug-in's, so it is kept for after the render.
  std::exception_ptr commitFailure;
  // Likewise a failure to write while rendering, which renderSong passes on as its own.
  std::exception_ptr writeFailure;
  AudioFileWriter writer(target, format, options.sampleRate);
  OutputLevel level(options.gainDb, options.normalize,
                    [&](const float* frames, std::int64_t count) { writer.write(frames, count); });
  RenderSettings settings = renderSettings(options);
  settings.instances = instrument.instances;
  settings.partsInStep = instrument.partsInStep;
  std::unique_ptr<StemFiles> stems;
  if (!options.stemsDir.empty()) {
    stems = std::make_unique<StemFiles>(options, songPath, parts, format, inputs, known);
    settings.stems = [&](std::size_t part, const float* frames, std::int64_t count) {
      try {
        stems->write(part, frames, count);
      } catch (...) {
        writeFailure = std::current_exception();
        throw;
      }
    };
  }

  ProgressBar bar(!progress && !options.quiet && standardErrorIsTerminal());
  auto begin = std::chrono::steady_clock::now();
  RenderResult result;
  try {
    result = renderSong(
        module, parts, settings,
        [&](const float* frames, std::int64_t count) {
          try {
            level.write(frames, count);
          } catch (...) {
            writeFailure = std::current_exception();
            throw;
          }
        },
        [&](double fraction) {
          if (progress) {
            progress(fraction);
          } else {
            bar.update(fraction);
          }
        },
        &interrupted,
        [&] {
          try {
            level.finish();
            writer.commit();
            if (stems) stems->commit();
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

// The songs of a batch and their outputs: the command line's into -o's folder (or the current
// one), then the manifest's.
std::vector<BatchSong> batchSongs(const RenderOptions& options, AudioFormat format) {
  std::vector<BatchSong> songs;
  const std::filesystem::path folder = options.outputPath;
  auto into = [&](const std::string& song) {
    return (folder / defaultOutput(song, format)).string();
  };
  for (const std::string& song : options.songs) songs.push_back({song, into(song)});
  if (!options.manifestPath.empty()) {
    std::vector<ManifestEntry> entries;
    try {
      entries = parseManifest(readManifestText(options.manifestPath));
    } catch (const ManifestError& error) {
      throw Failure(options.manifestPath + ": " + error.what());
    }
    for (ManifestEntry& entry : entries) {
      std::string output = entry.output.empty() ? into(entry.song) : entry.output;
      songs.push_back({std::move(entry.song), std::move(output)});
    }
  }
  // Two songs into one file would leave only the later one; so would their stems, named by the
  // songs' names in the one stems folder.
  std::map<std::string, std::size_t> seen, stems;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    auto [at, added] = seen.emplace(std::filesystem::path(songs[i].output).lexically_normal(), i);
    if (!added) {
      throw Failure("'" + songs[at->second].song + "' and '" + songs[i].song +
                    "' would both be written to " + songs[i].output);
    }
    if (options.stemsDir.empty()) continue;
    auto [stem, fresh] = stems.emplace(std::filesystem::path(songs[i].song).stem().string(), i);
    if (!fresh) {
      throw Failure("'" + songs[stem->second].song + "' and '" + songs[i].song +
                    "' would both write their stems to " + options.stemsDir + "/" + stem->first +
                    ".chNN");
    }
  }
  return songs;
}

int runBatchOfSongs(const RenderOptions& options, Instrument& instrument) {
  const AudioFormat format = options.format.value_or(AudioFormat::kWav16);
  const std::vector<BatchSong> songs = batchSongs(options, format);
  if (!options.outputPath.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.outputPath, error);
    if (!std::filesystem::is_directory(options.outputPath)) {
      throw Failure("cannot write into " + options.outputPath + ": not a folder");
    }
  }
  instrument.module = loadPlugin(instrument.pluginPath);
  instrument.known = std::make_unique<KnownInputs>(renderInputs("", instrument.pluginPath));
  // One instance for each channel a song may use (or one for a song played whole), made here
  // and set up no further: each song's process sets up its copies as a render of one song does.
  std::vector<std::shared_ptr<PluginInstance>> made;
  const RenderSettings settings = renderSettings(options);
  const FloatEnvironment callerModes = FloatEnvironment::current();
  try {
    for (int channel = 0; channel < (options.perChannel ? 16 : 1); ++channel) {
      made.push_back(std::make_shared<PluginInstance>(*instrument.module, settings.host));
    }
  } catch (const std::exception& error) {
    throw Failure(instrument.pluginPath + ": " + error.what());
  }
  callerModes.apply();
  const int jobs = options.jobs > 0 ? options.jobs : usableProcessors();
  // Songs side by side fill the processors; threads for their parts would only take turns.
  instrument.partsInStep = jobs > 1;
  // Shared, not handed over: a song's process then ends without closing its copies, which
  // would give back the set's memory region by region (a quarter of a song's time) only for
  // the process's end to do it again at once.
  instrument.instances = [&made](const SongPart& part) {
    return made[static_cast<std::size_t>(std::max(part.channel, 0))];
  };
  const auto begin = std::chrono::steady_clock::now();
  const BatchOutcome outcome =
      runBatch(songs, jobs, !options.quiet && standardErrorIsTerminal(), interrupted,
               [&](const BatchSong& song, const ProgressSink& progress) {
                 return renderOne(options, song.song, song.output, instrument, progress);
               });
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const bool incomplete = !outcome.failed.empty() || outcome.interrupted;
  if (!options.quiet || incomplete) {
    std::FILE* summary = incomplete ? stderr : stdout;
    if (outcome.interrupted) std::fprintf(stderr, "quintarello-render: interrupted\n");
    std::fprintf(
        summary, "%zu songs: %d written (%d silent), %zu failed, %zu not started, %.2f s\n",
        songs.size(), outcome.written, outcome.silent, outcome.failed.size(),
        songs.size() - static_cast<std::size_t>(outcome.written) - outcome.failed.size(), elapsed);
    for (std::size_t index : outcome.failed) {
      std::fprintf(stderr, "  failed: %s\n", songs[index].song.c_str());
    }
  }
  if (!outcome.failed.empty() || outcome.written < static_cast<int>(songs.size())) return 1;
  return outcome.silent > 0 ? kExitSilent : 0;
}

int run(const RenderOptions& options) {
  Instrument instrument;
  instrument.pluginPath = options.pluginPath.empty() ? defaultPlugin() : options.pluginPath;
  // Both stay until the end: the set is read as the instances are made.
  std::unique_ptr<ImportedSet> imported;
  std::unique_ptr<LinkedSet> linked;
  std::string sampleData = options.sampleData;
  if (!options.soundFont.empty()) {
    imported = std::make_unique<ImportedSet>(options.soundFont, options.sampleRate, options.noCache,
                                             !options.quiet);
    sampleData = imported->sampleData();
  }
  if (!sampleData.empty()) {
    std::error_code error;
    if (isLv2Reference(instrument.pluginPath) &&
        !std::filesystem::is_directory(instrument.pluginPath, error)) {
      throw Failure("--sample-data needs the LV2 plug-in's bundle folder, not its URI");
    }
    linked = std::make_unique<LinkedSet>(instrument.pluginPath, sampleData);
    instrument.pluginPath = linked->pluginPath();
  }
  if (isBatch(options)) return runBatchOfSongs(options, instrument);
  return renderOne(options, options.midiPath, options.outputPath, instrument, {});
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
