#!/usr/bin/env bash
# A collection rendered in one process against one FluidSynth process a song, on one core
# (taskset), both with their defaults, and the --soundfont cache's first run against its second:
#   bash bench/batch_compare.sh [BUILD_DIR] [SONGS] [CORE]
# (default build/release, 40 songs, core 2; REPEAT runs of each timing, default 3, their
# median shown). The songs are 10 s each, 16 parts (15 General MIDI programs and drums), made
# here with a fixed seed each. Also: the whole process of one song and its peak memory against
# FluidSynth's; what a batch costs a song beyond the set's load (a batch of 40 against a batch
# of one); and how long each render rings on after the song's last note-off (its last
# message, as the renderer with --tail 0 ends there) to 60 dB below its peak, on the first
# song and, when bench/make_gm_midi is built, on its 16-part song (which fades out) and its
# separated notes. Needs fluidsynth, fluid-soundfont-gm and GNU time. A benchmark, not a test:
# it judges nothing and fails only when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
count=${2:-40}
core=${3:-2}
repeat=${REPEAT:-3}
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
one=(taskset -c "$core")
# The median wall time of REPEAT runs of a command, in seconds.
seconds() {
  local times=() begin end
  for _ in $(seq "$repeat"); do
    begin=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
    times+=("$(python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$begin" "$end")")
  done
  python3 -c "import statistics, sys; print('%.2f' % statistics.median(map(float, sys.argv[1:])))" "${times[@]}"
}
once() { local begin end; begin=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$begin" "$end"; }
peak_mb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%.0f", $1 / 1024}'; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

first=$(once "${one[@]}" "$render" -q --soundfont "$font" "$work/songs/song00.mid" -o "$work/first.wav")
second=$(once "${one[@]}" "$render" -q --soundfont "$font" "$work/songs/song00.mid" -o "$work/second.wav")
single=$(seconds "${one[@]}" "$render" -q --soundfont "$font" "$work/songs/song00.mid" -o "$work/second.wav")
fluid_one=$(seconds "${one[@]}" fluidsynth -ni -q -F "$work/one.wav" "$font" "$work/songs/song00.mid")
ours_mb=$(peak_mb "${one[@]}" "$render" -q --soundfont "$font" "$work/songs/song00.mid" -o "$work/second.wav")
fluid_mb=$(peak_mb "${one[@]}" fluidsynth -ni -q -F "$work/one.wav" "$font" "$work/songs/song00.mid")
echo "$work/songs/song00.mid" >"$work/one.txt"
batch_one=$(seconds "${one[@]}" "$render" -q --soundfont "$font" -o "$work/ours" --manifest "$work/one.txt")
ours=$(seconds "${one[@]}" "$render" -q --soundfont "$font" -o "$work/ours" "$work"/songs/*.mid)
dry=$(seconds "${one[@]}" "$render" -q --soundfont "$font" --reverb off --chorus off -o "$work/ours" \
  "$work"/songs/*.mid)
theirs=$(seconds "${one[@]}" bash -c 'for song in "$0"/songs/*.mid; do
  fluidsynth -ni -q -F "$0/theirs/$(basename "$song" .mid).wav" "$1" "$song"; done' "$work" "$font")
echo "one core (taskset -c $core), FluidR3_GM, $count songs of 10 s, 16 parts; medians of $repeat runs"
echo "--soundfont, one song: first run (import) $first s, second run $second s, ratio $(ratio "$second" "$first")"
echo "one song, whole process: quintarello-render --soundfont $single s, fluidsynth -F $fluid_one s, ratio $(ratio "$single" "$fluid_one")"
echo "one song, peak memory: quintarello-render $ours_mb MB, fluidsynth $fluid_mb MB"
echo "$count songs: one quintarello-render $ours s, $count fluidsynth processes $theirs s: $(ratio "$theirs" "$ours")x faster"
echo "$count songs, --reverb off --chorus off: $dry s: $(ratio "$theirs" "$dry")x faster"
python3 -c "import sys; o, d, b, n = map(float, sys.argv[1:]); print('a song beyond the load (the batch of %d against a batch of one, %.2f s): %.1f ms, %.1f ms with the effects off' % (n, b, 1000 * (o - b) / (n - 1), 1000 * (d - b) / (n - 1)))" \
  "$ours" "$dry" "$batch_one" "$count"

# Ring-out: from the song's last message (the length of a --tail 0 render) to the last sample
# 60 dB below the render's peak.
ring_songs=("$work/songs/song00.mid")
if [ -x "$build/bench/make_gm_midi" ]; then
  "$build/bench/make_gm_midi" song "$work/fading.mid"
  "$build/bench/make_gm_midi" notes "$work/notes.mid" "$work/notes.txt"
  ring_songs+=("$work/fading.mid" "$work/notes.mid")
fi
for song in "${ring_songs[@]}"; do
  name=$(basename "$song" .mid)
  "$render" -q --soundfont "$font" --reverb off --chorus off --tail 0 "$song" -o "$work/$name.end.wav"
  "$render" -q --soundfont "$font" "$song" -o "$work/$name.ours.wav"
  "$render" -q --soundfont "$font" --reverb off --chorus off "$song" -o "$work/$name.dry.wav"
  fluidsynth -ni -q -F "$work/$name.theirs.wav" "$font" "$song" >/dev/null 2>&1
  python3 - "$name" "$work/$name.end.wav" "$work/$name".{ours,dry,theirs}.wav <<'PY'
import array, sys, wave
def frames(path):
    w = wave.open(path); return w.getnframes() / w.getframerate()
def ring(path, end):
    w = wave.open(path); rate = w.getframerate(); channels = w.getnchannels()
    samples = array.array("h", w.readframes(w.getnframes()))
    floor = max(abs(x) for x in samples) / 1000.0
    return max(i for i, x in enumerate(samples) if abs(x) > floor) // channels / rate - end
end = frames(sys.argv[2])
ours, dry, theirs = (ring(p, end) for p in sys.argv[3:])
print("ring-out after the last note-off of %s (%.2f s), to 60 dB below the peak: ours %.2f s "
      "(effects off %.2f s), fluidsynth %.2f s: %.2f of FluidSynth's" % (sys.argv[1], end, ours, dry, theirs, ours / theirs))
PY
done
