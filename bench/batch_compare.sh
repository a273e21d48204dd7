#!/usr/bin/env bash
# A collection rendered in one process against one FluidSynth process a song, on one core
# (taskset), both with their defaults, and the --soundfont cache's first run against its second:
#   bash bench/batch_compare.sh [BUILD_DIR] [SONGS] [CORE]
# (default build/release, 40 songs, core 2). The songs are 10 s each, 16 parts (15 General MIDI
# programs and drums), made here with a fixed seed each. Needs fluidsynth, fluid-soundfont-gm
# and GNU time. A benchmark, not a test: it judges nothing and fails only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
count=${2:-40}
core=${3:-2}
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
render="$build/tools/render/quintarello-render"
for need in "$render" "$font"; do
  [ -e "$need" ] || { echo "batch_compare: $need is missing" >&2; exit 1; }
done
command -v fluidsynth >/dev/null || { echo "batch_compare: fluidsynth is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/songs" "$work/ours" "$work/theirs"
python3 - "$work/songs" "$count" <<'PY'
import random, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
def number(n):
    out = [n & 0x7F]; n >>= 7
    while n: out.insert(0, (n & 0x7F) | 0x80); n >>= 7
    return bytes(out)
programs = [0, 4, 24, 32, 40, 48, 56, 60, 65, 73, 80, 88, 11, 19, 33]
for s in range(count):
    rng = random.Random(s)
    events = []  # (tick, bytes); 480 ticks a second at 120 bpm and 240 ticks a quarter
    for channel in range(16):
        if channel != 9:
            events.append((0, bytes([0xC0 | channel, programs[channel if channel < 9 else channel - 1]])))
        tick = rng.randrange(0, 240)
        while tick < 9 * 480:
            key = rng.choice([36, 38, 42, 46, 49]) if channel == 9 else rng.randrange(40, 84)
            length = rng.randrange(60, 480)
            events.append((tick, bytes([0x90 | channel, key, rng.randrange(60, 120)])))
            events.append((min(tick + length, 10 * 480 - 1), bytes([0x80 | channel, key, 0])))
            tick += rng.randrange(120, 720)
    events.sort(key=lambda e: e[0])
    track, now = b"", 0
    for tick, data in events:
        track += number(tick - now) + data; now = tick
    track += number(10 * 480 - now) + b"\xff\x2f\x00"
    with open("%s/song%02d.mid" % (folder, s), "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 240) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY

export XDG_CACHE_HOME="$work/cache"
seconds() { local begin end; begin=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N);
  python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$begin" "$end"; }
one=(taskset -c "$core")

first=$(seconds "${one[@]}" "$render" -q --soundfont "$font" "$work/songs/song00.mid" -o "$work/first.wav")
second=$(seconds "${one[@]}" "$render" -q --soundfont "$font" "$work/songs/song00.mid" -o "$work/second.wav")
fluid_one=$(seconds "${one[@]}" fluidsynth -ni -q -F "$work/one.wav" "$font" "$work/songs/song00.mid")
ours=$(seconds "${one[@]}" "$render" -q --soundfont "$font" -o "$work/ours" "$work"/songs/*.mid)
theirs=$(seconds "${one[@]}" bash -c 'for song in "$0"/songs/*.mid; do
  fluidsynth -ni -q -F "$0/theirs/$(basename "$song" .mid).wav" "$1" "$song"; done' "$work" "$font")
each=$(seconds "${one[@]}" bash -c 'for song in "$0"/songs/*.mid; do
  "$1" -q --soundfont "$2" --reverb off --chorus off "$song" -o "$0/each.wav"; done' "$work" "$render" "$font")
"$render" -q --soundfont "$font" --reverb off --chorus off "$work/songs/song00.mid" -o "$work/dry.wav"
ratio() { python3 -c "import sys; print('%.1f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
echo "one core (taskset -c $core), FluidR3_GM, $count songs of 10 s, 16 parts"
echo "--soundfont, one song: first run (import) $first s, second run $second s, ratio $(ratio "$second" "$first")"
echo "one song: quintarello-render --soundfont $second s, fluidsynth -F $fluid_one s, ratio $(ratio "$second" "$fluid_one")"
echo "$count songs: one quintarello-render $ours s, $count fluidsynth processes $theirs s: $(ratio "$theirs" "$ours")x faster"
echo "$count songs, a quintarello-render process each, effects off (as before batches): $each s: $(ratio "$theirs" "$each")x faster"
# How long each render of the first song stays within 60 dB of its peak after its last note-off
# (10 s): the ring-out of its reverb, or of its notes' own release.
python3 - "$work/first.wav" "$work/dry.wav" "$work/one.wav" <<'PY'
import array, sys, wave
for path, name in zip(sys.argv[1:], ["quintarello-render (GM defaults)", "quintarello-render --reverb off --chorus off", "fluidsynth (its defaults)"]):
    w = wave.open(path); rate = w.getframerate(); channels = w.getnchannels()
    samples = array.array("h", w.readframes(w.getnframes()))
    floor = max(abs(x) for x in samples) / 1000.0
    last = max(i for i, x in enumerate(samples) if abs(x) > floor) // channels
    print("ring-out after the last note-off, to 60 dB below the peak: %s %.2f s" % (name, last / rate - 10.0))
PY
