#pragma once
// Renders many songs with instances made once. Each song renders in a process of its own,
// forked from the one that made the instances: the child starts from a copy of the instances
// exactly as they were made (copy-on-write, so the sample data they share is never copied),
// and whatever a song leaves in them (voices still fading, controllers, the state the module
// keeps for all its instances) goes when the child ends. So every song of a batch renders as
// it does alone, whatever the plug-in, and a song that crashes its plug-in takes only itself
// down. POSIX systems only.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "tools/render/song_renderer.h"

namespace quintarello::render {

struct BatchSong {
  std::string song;
  std::string output;
};

/// Renders one song in the child, printing its summary and notes as a render of one song does,
/// and returns that render's exit status; what it throws is reported as the song's failure.
using SongJob = std::function<int(const BatchSong& song, const ProgressSink& progress)>;

struct BatchOutcome {
  int written = 0;
  /// Written, but digital silence (included in `written`).
  int silent = 0;
  /// Songs that failed, by index.
  std::vector<std::size_t> failed;
  /// Interrupted before every song had rendered.
  bool interrupted = false;
};

/// Runs `job` for each song in a child process forked from this one, up to `jobs` (at least 1)
/// at once, songs started in order. A child's standard output and error are held until it ends
/// and then printed whole, so the songs' lines never mix; `showProgress` draws one bar for the
/// batch on standard error meanwhile. A song that fails or whose child ends on a signal is
/// reported and the others go on. Once `interrupted` becomes true no song is started and the
/// running ones are asked to stop (SIGTERM; theirs then write nothing). Must be called while
/// this process runs no other thread.
BatchOutcome runBatch(const std::vector<BatchSong>& songs, int jobs, bool showProgress,
                      const std::atomic<bool>& interrupted, const SongJob& job);

}  // namespace quintarello::render
