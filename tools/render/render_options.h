#pragma once
// The command line of quintarello-render.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/audio_file_writer.h"

namespace quintarello::render {

struct RenderOptions {
  std::string midiPath;
  /// Empty: the MIDI file's name with the format's extension, in the current directory.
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
  bool quiet = false;
  bool help = false;
  bool version = false;
};

/// Parses `arguments` (without the program name). Throws std::invalid_argument with a message
/// for the user on a bad command line.
RenderOptions parseRenderOptions(const std::vector<std::string>& arguments);

/// The --help text.
std::string renderUsage();

}  // namespace quintarello::render
