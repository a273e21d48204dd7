#!/usr/bin/env bash
# Spectrograms of one song rendered both ways on the same soundfont, for the README: the demo
# song through a set imported from FONT (quintarello-render --per-channel) and through
# fluidsynth (-R 0 -C 0), each as a small PNG (sox's spectrogram, 800 x 257, grey scale).
#   bash bench/gm_spectrograms.sh [BUILD_DIR] [OUT_DIR]   (defaults build/release, docs)
# FONT (default FluidR3_GM), IMPORT_ARGS and RENDER_ARGS as for gm_compare.sh. Needs sox and
# fluidsynth.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
out=${2:-docs}
font=${FONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
read -r -a import_args <<<"${IMPORT_ARGS:-}"
read -r -a render_args <<<"${RENDER_ARGS:-}"
song="$build/tools/demo/demo_song.mid"
for tool in "$build/tools/import/quintarello-import" "$build/tools/render/quintarello-render" \
  "$build/plugin/Brevandor.so" "$song"; do
  [ -e "$tool" ] || { echo "gm_spectrograms: $tool is missing; build first" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/plugin/Brevandor.so" "$work/"
"$build/tools/import/quintarello-import" "$font" -o "$work/SampleData" -q "${import_args[@]}" 2>/dev/null
"$build/tools/render/quintarello-render" --per-channel -q "${render_args[@]}" \
  --plugin "$work/Brevandor.so" "$song" -o "$work/ours.wav"
fluidsynth -ni -q -R 0 -C 0 -F "$work/theirs.wav" "$font" "$song" >/dev/null
name=$(basename "$font" | sed 's/\.sf[23]$//')
for who in ours theirs; do
  label=$([ "$who" = ours ] && echo "quintarello" || echo "FluidSynth")
  sox "$work/$who.wav" -n remix - spectrogram -m -x 800 -y 257 -z 90 \
    -t "demo song, $name, $label" -o "$out/spectrogram-$name-$who.png"
done
ls -l "$out"/spectrogram-"$name"-*.png
