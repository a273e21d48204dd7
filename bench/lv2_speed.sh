#!/usr/bin/env bash
# The renderer through our LV2 bundle against the renderer through our VST 2.4 module, whole
# process (start, lilv, the instances, rendering, the WAV file), on the demo song and on the
# 16-part General MIDI song of bench/make_gm_midi, each with --per-channel and the demo set:
# the two commands run in turn (VST, LV2, VST, ...) so that a load that changes on the machine
# weighs on both alike, and the medians of their wall and processor times (user + system, the
# steadier figure on a busy machine) are printed with their ratio, LV2 over VST.
#   bench/lv2_speed.sh [BUILD]      BUILD: a release build tree (default build/release)
# RUNS=N sets the runs of each (default 31). For one-core figures pin the script:
# taskset -c N bench/lv2_speed.sh (the renderer and its threads inherit the core).
# A benchmark, not a test: it judges nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${RUNS:-31}
render="$build/tools/render/quintarello-render"
demo="$build/tools/demo/demo_song.mid"
module="$build/plugin/Brevandor.so"
bundle="$build/lv2/Quintarello.lv2"
for file in "$render" "$demo" "$module" "$bundle" "$build/bench/make_gm_midi"; do
  [ -e "$file" ] || { echo "$file is missing: build $build first" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-lv2speed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/bench/make_gm_midi" song "$scratch/parts16.mid"

for song in "$demo" "$scratch/parts16.mid"; do
  # Both outputs must be the same file, or the comparison would time different work.
  "$render" "$song" --per-channel --plugin "$module" -o "$scratch/vst.wav" -q 2>/dev/null
  "$render" "$song" --per-channel --plugin "$bundle" -o "$scratch/lv2.wav" -q 2>/dev/null
  cmp -s "$scratch/vst.wav" "$scratch/lv2.wav" ||
    { echo "$(basename "$song"): the LV2 render differs from the VST one" >&2; exit 1; }
  python3 - "$runs" "$(basename "$song")" "$render" "$song" "$module" "$bundle" "$scratch" <<'PYTHON'
import os, statistics, sys, time
runs, name, render, song, module, bundle, scratch = sys.argv[1:]
runs = int(runs)
null = os.open(os.devnull, os.O_WRONLY)
def command(plugin, output):
    return [render, song, "--per-channel", "--plugin", plugin, "-o", os.path.join(scratch, output), "-q"]
commands = {"VST": command(module, "vst.wav"), "LV2": command(bundle, "lv2.wav")}
wall = {k: [] for k in commands}
cpu = {k: [] for k in commands}
for run in range(runs + 2):  # the first two of each warm the caches and are not counted
    for key, argv in commands.items():
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{name}: the {key} render failed")
        if run >= 2:
            wall[key].append(elapsed * 1000)
            cpu[key].append((usage.ru_utime + usage.ru_stime) * 1000)
m = {k: (statistics.median(wall[k]), statistics.median(cpu[k])) for k in commands}
print(f"{name}: VST {m['VST'][0]:.2f} ms ({m['VST'][1]:.2f} processor), "
      f"LV2 {m['LV2'][0]:.2f} ms ({m['LV2'][1]:.2f} processor), medians of {runs}: "
      f"LV2/VST {m['LV2'][0] / m['VST'][0]:.3f} wall, {m['LV2'][1] / m['VST'][1]:.3f} processor")
PYTHON
done
