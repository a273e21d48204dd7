#!/usr/bin/env bash
# Side by side with FluidSynth on the General MIDI soundfonts Debian ships: imports each into a
# set beside a copy of our module, renders the same General MIDI songs (bench/make_gm_midi)
# with quintarello-render --per-channel and with fluidsynth, and prints, per soundfont:
# import time and set size; whole-process time of both renders (hyperfine, every instance's
# creation included) and their ratio; peak memory with 1 and 16 instances; and, on the
# separated-notes song, every note's onset, level and pitch against FluidSynth's (gm_measure).
#   bash bench/gm_compare.sh [BUILD_DIR]     (default build/release, built with the benchmarks)
# Needs fluidsynth, hyperfine, GNU time and the soundfonts (timgm6mb-soundfont,
# fluid-soundfont-gm). A benchmark, not a test: it judges nothing and fails only when a step
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
fonts=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)
import="$build/tools/import/quintarello-import"
render="$build/tools/render/quintarello-render"
for tool in "$import" "$render" "$build/bench/make_gm_midi" "$build/bench/gm_measure" \
  "$build/plugin/Brevandor.so"; do
  [ -e "$tool" ] || { echo "gm_compare: $tool is missing; build first" >&2; exit 1; }
done
for tool in fluidsynth hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "gm_compare: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_gm_midi" song "$work/song.mid"
"$build/bench/make_gm_midi" notes "$work/notes.mid" "$work/notes.txt"

seconds() { python3 -c "import json,sys; print('%.3f' % json.load(open(sys.argv[1]))['results'][0]['mean'])" "$1"; }
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%.0f", $1 / 1024}'; }

for font in "${fonts[@]}"; do
  [ -f "$font" ] || { echo "gm_compare: $font is not installed; skipped" >&2; continue; }
  name=$(basename "$font" .sf2)
  set_dir="$work/$name"
  mkdir -p "$set_dir"
  cp "$build/plugin/Brevandor.so" "$set_dir/"
  begin=$(date +%s.%N)
  "$import" "$font" -o "$set_dir/SampleData" -q >/dev/null
  end=$(date +%s.%N)
  import_s=$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$begin" "$end")
  set_mb=$(du -sb "$set_dir/SampleData" | awk '{printf "%.0f", $1 / 1e6}')
  font_mb=$(du -sb "$font" | awk '{printf "%.0f", $1 / 1e6}')

  # Effects off on both sides: the comparison is of the instruments.
  ours=("$render" --per-channel -q --reverb off --chorus off --plugin "$set_dir/Brevandor.so")
  theirs=(fluidsynth -ni -q -R 0 -C 0)
  for song in song notes; do
    hyperfine -N -w 1 -r 5 --export-json "$work/$name-$song-ours.json" \
      "${ours[*]} $work/$song.mid -o $work/$name-$song-ours.wav" >/dev/null
    hyperfine -N -w 1 -r 5 --export-json "$work/$name-$song-theirs.json" \
      "${theirs[*]} -F $work/$name-$song-theirs.wav $font $work/$song.mid" >/dev/null
  done
  one_mb=$(peak_mb "$render" -q --plugin "$set_dir/Brevandor.so" "$work/song.mid" -o "$work/one.wav")
  sixteen_mb=$(peak_mb "${ours[@]}" "$work/song.mid" -o "$work/sixteen.wav")
  theirs_mb=$(peak_mb "${theirs[@]}" -F "$work/theirs.wav" "$font" "$work/song.mid")

  echo "## $name ($font_mb MB)"
  echo "import: $import_s s, set $set_mb MB of files (hard links counted once)"
  for song in song notes; do
    o=$(seconds "$work/$name-$song-ours.json")
    t=$(seconds "$work/$name-$song-theirs.json")
    echo "render $song.mid: quintarello-render --per-channel $o s, fluidsynth $t s, ratio $(python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$o" "$t")"
  done
  echo "peak memory, song.mid: 1 instance $one_mb MB, 16 instances (--per-channel) $sixteen_mb MB, fluidsynth $theirs_mb MB"
  echo
  "$build/bench/gm_measure" "$work/notes.txt" "$work/$name-notes-ours.wav" "$work/$name-notes-theirs.wav"
  echo
done
