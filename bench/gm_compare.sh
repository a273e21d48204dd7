#!/usr/bin/env bash
# Side by side with FluidSynth on the General MIDI soundfonts Debian ships: imports each into a
# set beside a copy of our module, renders the same songs with quintarello-render --per-channel
# and with fluidsynth (-R 0 -C 0: no reverb, no chorus), and prints, per soundfont, a Markdown
# table of ours against FluidSynth's:
#   the probes (bench/make_gm_midi probe, measured by bench/gm_probe): a crash cymbal's ring
#   time (0.12 s note, until 40 dB below its loudest), a 15 s string note's level at 12 s
#   against its level at 1 s, a piano note at velocity 16 against 127, the left-right spread
#   of a note panned hard left by controller 10, a note released under the sustain pedal (its
#   level 1.5 s after its note-off against while held);
#   the 16-part song's RMS and peak; the set's size (du) against the font's; whole-process time
#   of the song's render (hyperfine, every instance's creation included); peak memory with 1
#   and 16 instances;
# then, on the separated-notes song, every note's onset, level and pitch against FluidSynth's
# (gm_measure).
#   bash bench/gm_compare.sh [BUILD_DIR]     (default build/release, built with the benchmarks)
# IMPORT_ARGS and RENDER_ARGS add options to quintarello-import and quintarello-render (say
# IMPORT_ARGS=--plain, RENDER_ARGS=--sustain); FONTS replaces the list of soundfonts.
# Needs fluidsynth, hyperfine, GNU time and the soundfonts (timgm6mb-soundfont,
# fluid-soundfont-gm). A benchmark, not a test: it judges nothing and fails only when a step
# fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
read -r -a fonts <<<"${FONTS:-/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2}"
read -r -a import_args <<<"${IMPORT_ARGS:-}"
read -r -a render_args <<<"${RENDER_ARGS:-}"
import="$build/tools/import/quintarello-import"
render="$build/tools/render/quintarello-render"
probe="$build/bench/gm_probe"
for tool in "$import" "$render" "$build/bench/make_gm_midi" "$build/bench/gm_measure" "$probe" \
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
probes=(crash string velocity pan pedal)
for p in "${probes[@]}"; do "$build/bench/make_gm_midi" probe "$p" "$work/$p.mid"; done

seconds() { python3 -c "import json,sys; print('%.2f' % json.load(open(sys.argv[1]))['results'][0]['mean'])" "$1"; }
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%.0f", $1 / 1024}'; }
minus() { python3 -c "import sys; a, b = sys.argv[1:]; print('-inf' if 'inf' in a else ('+inf' if 'inf' in b else '%.1f' % (float(a) - float(b))))" "$1" "$2"; }

# One probe's figure of a render: NAME FILE.
figure() {
  case $1 in
    crash) "$probe" ring "$2" 0.5 7.4 ;;
    string) minus "$("$probe" level "$2" 12.0 12.5)" "$("$probe" level "$2" 1.0 1.5)" ;;
    velocity) minus "$("$probe" level "$2" 3.7 4.2)" "$("$probe" level "$2" 0.7 1.2)" ;;
    pan) "$probe" balance "$2" 0.7 1.7 ;;
    pedal) minus "$("$probe" level "$2" 2.4 2.6)" "$("$probe" level "$2" 0.7 0.9)" ;;
  esac
}
label() {
  case $1 in
    crash) echo "crash cymbal (0.12 s note): ring time, s" ;;
    string) echo "15 s string note: level at 12 s against 1 s, dB" ;;
    velocity) echo "piano: velocity 16 against 127, dB" ;;
    pan) echo "controller 10 at 0: left against right, dB" ;;
    pedal) echo "pedal-held note: 1.5 s after note-off against held, dB" ;;
  esac
}

for font in "${fonts[@]}"; do
  [ -f "$font" ] || { echo "gm_compare: $font is not installed; skipped" >&2; continue; }
  name=$(basename "$font" | sed 's/\.sf[23]$//')
  set_dir="$work/$name"
  mkdir -p "$set_dir"
  cp "$build/plugin/Brevandor.so" "$set_dir/"
  begin=$(date +%s.%N)
  "$import" "$font" -o "$set_dir/SampleData" -q "${import_args[@]}" >/dev/null 2>"$work/$name-import.log"
  end=$(date +%s.%N)
  import_s=$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$begin" "$end")
  set_mb=$(du -sm "$set_dir/SampleData" | awk '{print $1}')
  font_mb=$(du -sm "$font" | awk '{print $1}')

  # Effects off on both sides: the comparison is of the instruments.
  ours=("$render" --per-channel -q --reverb off --chorus off "${render_args[@]}" --plugin "$set_dir/Brevandor.so")
  theirs=(fluidsynth -ni -q -R 0 -C 0)
  for p in "${probes[@]}" song notes; do
    "${ours[@]}" "$work/$p.mid" -o "$work/$name-$p-ours.wav" 2>"$work/$name-$p-ours.log" || {
      cat "$work/$name-$p-ours.log" >&2
      exit 1
    }
    "${theirs[@]}" -F "$work/$name-$p-theirs.wav" "$font" "$work/$p.mid" >/dev/null
  done
  hyperfine -N -w 1 -r 5 --export-json "$work/$name-song-ours.json" \
    "${ours[*]} $work/song.mid -o $work/$name-timed-ours.wav" >/dev/null
  hyperfine -N -w 1 -r 5 --export-json "$work/$name-song-theirs.json" \
    "${theirs[*]} -F $work/$name-timed-theirs.wav $font $work/song.mid" >/dev/null
  one_mb=$(peak_mb "$render" -q "${render_args[@]}" --plugin "$set_dir/Brevandor.so" "$work/song.mid" -o "$work/one.wav")
  sixteen_mb=$(peak_mb "${ours[@]}" "$work/song.mid" -o "$work/sixteen.wav")
  theirs_mb=$(peak_mb "${theirs[@]}" -F "$work/theirs.wav" "$font" "$work/song.mid")

  echo "## $name ($font_mb MB)${IMPORT_ARGS:+, import $IMPORT_ARGS}${RENDER_ARGS:+, render $RENDER_ARGS}"
  echo
  echo "| | quintarello | FluidSynth |"
  echo "|---|---|---|"
  for p in "${probes[@]}"; do
    echo "| $(label "$p") | $(figure "$p" "$work/$name-$p-ours.wav") | $(figure "$p" "$work/$name-$p-theirs.wav") |"
  done
  read -r our_rms our_peak < <("$probe" whole "$work/$name-song-ours.wav")
  read -r their_rms their_peak < <("$probe" whole "$work/$name-song-theirs.wav")
  echo "| 16-part song: RMS, dBFS | $our_rms | $their_rms |"
  echo "| 16-part song: peak, dBFS | $our_peak | $their_peak |"
  echo "| set size (du), MB | $set_mb (import $import_s s) | $font_mb (the font) |"
  echo "| song render, whole process, s | $(seconds "$work/$name-song-ours.json") | $(seconds "$work/$name-song-theirs.json") |"
  echo "| song render, peak memory, MB | $sixteen_mb (16 instances; 1: $one_mb) | $theirs_mb |"
  grep -h -i "warning" "$work/$name"-*-ours.log | sort -u | sed 's/^/ours: /' || true
  echo
  "$build/bench/gm_measure" "$work/notes.txt" "$work/$name-notes-ours.wav" "$work/$name-notes-theirs.wav" | tail -n 1
  echo
done
