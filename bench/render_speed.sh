#!/usr/bin/env bash
# How many times faster than real time quintarello-render plays the demo song, the whole
# process counted (start, both instruments' creation, rendering, writing the WAV file).
#   bench/render_speed.sh [BUILD]    BUILD: a built tree (default build/demo, which
#                                    tools/demo.sh makes; build/release works too)
# Times the runs with hyperfine when it is installed (apt-get install hyperfine), else with a
# plain loop. RUNS=N sets the number of timed runs (default 30). For the one-core figure pin
# the whole script: taskset -c N bench/render_speed.sh (the renderer inherits the core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/demo}
runs=${RUNS:-30}
render="$build/tools/render/quintarello-render"
song="$build/tools/demo/demo_song.mid"
module="$build/plugin/Brevandor.so"
for file in "$render" "$song" "$module"; do
  [ -e "$file" ] || { echo "$file is missing: build $build first (bash tools/demo.sh)" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-speed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
command=("$render" "$song" --per-channel --plugin "$module" -o "$scratch/demo.wav" -q)

# The song's length as the renderer reports it: "M:SS.mmm (N frames at R Hz".
summary=$("$render" "$song" --per-channel --plugin "$module" -o "$scratch/demo.wav")
seconds=$(sed -E 's/.*\(([0-9]+) frames at ([0-9]+) Hz.*/\1 \2/' <<<"$summary" | awk '{print $1 / $2}')

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 5 --runs "$runs" --export-csv "$scratch/times.csv" "${command[*]}" >&2
  read -r mean median best worst cpu < <(awk -F, 'NR == 2 {print $2, $4, $7, $8, $5 + $6}' "$scratch/times.csv")
else
  : >"$scratch/times"
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "${command[@]}"
    echo $(( $(date +%s%N) - start )) >>"$scratch/times"
  done
  read -r mean median best worst < <(sort -n "$scratch/times" | awk '{t[NR] = $1; s += $1}
    END {m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
         print s / NR / 1e9, m / 1e9, t[1] / 1e9, t[NR] / 1e9}')
fi
awk -v s="$seconds" -v m="$mean" -v md="$median" -v b="$best" -v w="$worst" -v n="$runs" 'BEGIN {
  printf "demo song %.3f s: process %.1f ms median of %d (mean %.1f, %.1f to %.1f ms): %.0fx real time (median), %.0f to %.0fx\n",
    s, md * 1000, n, m * 1000, b * 1000, w * 1000, s / md, s / w, s / b }'
# On a busy machine the processor time the process was given is steadier than its wall time.
if [ -n "${cpu:-}" ]; then
  awk -v s="$seconds" -v c="$cpu" 'BEGIN { printf "  processor time (user + system) %.1f ms mean: %.0fx real time\n", c * 1000, s / c }'
fi
