#pragma once
// What quintarello-render tells about a render besides its progress: the files it reads (which
// its output may not be), the level of what it wrote, and what the plug-in said of itself.

#include <string>
#include <vector>

#include "tools/render/audio_file_writer.h"
#include "tools/render/song_renderer.h"

namespace quintarello::render {

/// The exit status of a render that wrote its output, but digital silence.
inline constexpr int kExitSilent = 3;

/// The MIDI file, the plug-in, and the files of a SampleData folder beside the plug-in (ours
/// reads its instrument from there), beside the name it was given and beside the file that name
/// leads to.
std::vector<std::string> renderInputs(const std::string& midiPath, const std::string& pluginPath);

/// True when every sample is below 2^-32 (-192.7 dBFS), half the step of 32-bit PCM: 0 in each
/// integer format. Plug-ins that play nothing often give denormal noise far below it.
bool isSilent(float peak);

/// The summary's words for the peak written: "peak -inf dBFS (silent)" (in a float file the
/// tiny level it holds), "peak -6.0 dBFS", past full scale "peak +2.0 dBFS (clipping: try
/// --gain -3.0 or --normalize)" and below -30 dBFS "peak -36.0 dBFS (quiet, below -30 dBFS:
/// try --gain 35.0 or --normalize)", the gain that brings the peak to -1 dBFS.
std::string describePeak(float peak, AudioFormat format);

/// Warnings on standard error: a plug-in that does not say it is an instrument, programs of
/// ours without key zones that the song selects.
void warnAboutThePlugin(const std::string& pluginPath, const RenderResult& result);

}  // namespace quintarello::render
