#!/usr/bin/env bash
# Hear the instrument: installs what the build needs (when missing), builds the module, the
# renderer and the demo instrument with the release settings, and renders the demo song
# through the module into demo.wav.
#   bash tools/demo.sh
# The demo instrument is made from recorded samples in Debian packages when those can be
# installed, else from samples the project synthesises.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/demo"

tools/install-deps.sh build
if ! tools/install-deps.sh demo; then
  echo "The recorded demo samples cannot be had here; using synthesised ones." >&2
fi

# A build folder of its own, without the tests and benchmarks (their libraries are not needed
# here): the module, the tools and the demo instrument.
cmake --preset release -B "$build" -DQUINTARELLO_TESTS=OFF -DQUINTARELLO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

module="$build/plugin/Brevandor.so"
"$build/tools/render/quintarello-render" "$build/tools/demo/demo_song.mid" --per-channel \
  --plugin "$module" -o "$root/demo.wav"

cat <<TEXT

The demo song:  $root/demo.wav
The module:     $module
                (its instrument, $(head -n 1 "$build/plugin/SampleData/CREDITS.txt" | sed 's/.*(\(.*\))/the \1/'), is in SampleData beside it)

To play it in a VST 2.4 host (Ardour, Carla, ...), add the folder
  $build/plugin
to the host's VST plug-in paths and rescan. The LV2 plug-in (Ardour, Qtractor, jalv) is the
bundle $build/lv2/Quintarello.lv2. Or install both where hosts look by default (the
module with its SampleData into ~/.vst/Quintarello, the bundle into ~/.lv2) and the renderer
and the doctor into ~/.local/bin:
  cmake --install $build --prefix ~/.local
Then put "Quintarello" on an instrument track. Programs 0 and 1 hold the keyboard and the
drum kit; the instrument plays every MIDI channel alike, so use one instance per part.

Render any MIDI file:  $build/tools/render/quintarello-render --help
TEXT

# With a General MIDI SoundFont at hand, the one command that makes it a set beside a copy of
# the module and renders the demo song through it.
gm_font=/usr/share/sounds/sf2/TimGM6mb.sf2
if [ -f "$gm_font" ]; then
  gm="$build/gm"
  cat <<TEXT

Import a General MIDI set (TimGM6mb, a few seconds) and render the song with it:
  mkdir -p $gm && cp $module $gm/ && $build/tools/import/quintarello-import $gm_font -o $gm/SampleData --force -q && $build/tools/render/quintarello-render $build/tools/demo/demo_song.mid --per-channel --plugin $gm/Brevandor.so -o $root/demo-gm.wav
TEXT
fi
