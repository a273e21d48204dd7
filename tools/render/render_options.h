#pragma once
// The command line of quintarello-render.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/audio_file_writer.h"

namespace quintarello::render {

struct RenderOptions {
  /// The first song given (empty with only a manifest).
  std::string midiPath;
  /// Every song given on the command line, in order.
  std::vector<std::string> songs;
  /// --manifest: a file of songs and their outputs, one a line (see manifest.h); - for
  /// standard input.
  std::string manifestPath;
  /// Songs rendered side by side in a batch; 0: the processors the process may use.
  int jobs = 0;
  /// Empty: the MIDI file's name with the format's extension, in the current directory. In a
  /// batch, the folder the songs' outputs go to.
  std::string outputPath;
  /// Empty: the default plug-in.
  std::string pluginPath;
  std::int32_t program = -1;
  std::uint32_t sampleRate = 44100;
  std::int32_t blockSize = 512;
  /// Seconds; negative for the automatic tail.
  double tailSeconds = -1.0;
  std::optional<AudioFormat> format;
  /// Decibels applied to the mix before it is written (0: the samples as the plug-in gave them).
  double gainDb = 0.0;
  /// Scale the whole render to a peak of -1 dBFS instead.
  bool normalize = false;
  /// Hold note-offs while the channel's sustain pedal (controller 64) is down.
  bool sustain = false;
  bool perChannel = false;
  /// --gm (true) or --no-gm (false); unset: General MIDI when the plug-in is ours with a drum
  /// kit in program 128. Only with perChannel.
  std::optional<bool> generalMidi;
  /// --sample-data: the SampleData folder our instrument plays instead of the one beside it.
  std::string sampleData;
  /// --soundfont: an .sf2, .sf3 or .sfz instrument, imported (through the cache) and played
  /// with --per-channel in General MIDI mode.
  std::string soundFont;
  /// --no-cache: import the --soundfont into a temporary set, used once.
  bool noCache = false;
  /// The General MIDI reverb's and chorus's return level; 0: off.
  double reverb = 1.0;
  double chorus = 1.0;
  /// --stems: the folder that gets one file per channel besides the mix.
  std::string stemsDir;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

/// Parses `arguments` (without the program name). Throws std::invalid_argument with a message
/// for the user on a bad command line.
RenderOptions parseRenderOptions(const std::vector<std::string>& arguments);

/// True when the command line asks for more than one song, or for a manifest's.
bool isBatch(const RenderOptions& options);

/// The --help text.
std::string renderUsage();

}  // namespace quintarello::render
