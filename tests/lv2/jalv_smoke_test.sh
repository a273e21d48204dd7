#!/usr/bin/env bash
# jalv_smoke_test.sh BUNDLE
# jalv runs the bundle as a JACK client on a private JACK server with the dummy backend (no
# sound card): it must start, sound when jack_midiseq plays it a note (recorded with jack_rec),
# and stop cleanly (exit 0, no message from the instrument) when its command input ends.
# Exit: 0 passed, 1 failed, 77 skipped (jalv, jackd or python3 missing, which under CI=true
# fails, or no JACK server can run here).
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUNDLE" >&2; exit 2; }
bundle=$(realpath "$1")
# JACK keeps the names of its running servers in eight places of a registry in /dev/shm, and a
# server that is killed (a test stopped at its timeout, a session ended) never gives its place
# back: once eight have been, no server starts on the machine. Where a mount namespace can be
# had (as root, or in a user namespace), the test runs in a /dev/shm of its own, which goes
# with it.
# (Root needs no user namespace, and keeps its right to lock memory, which JACK's clients ask.)
namespace=(--mount)
[ "$(id -u)" -eq 0 ] || namespace=(--user --map-root-user --mount)
if [ -z "${QUINTARELLO_JALV_OWN_SHM:-}" ] && unshare "${namespace[@]}" true 2>/dev/null; then
  exec unshare "${namespace[@]}" env QUINTARELLO_JALV_OWN_SHM=1 bash "$0" "$@"
fi
if [ "${QUINTARELLO_JALV_OWN_SHM:-}" = 1 ]; then
  mount -t tmpfs -o mode=1777 quintarello-jalv-shm /dev/shm || exit 1
fi
source "$(dirname "$0")/../support/needed_tool.sh"
for tool in jalv jackd jack_lsp jack_connect jack_midiseq jack_rec python3; do
  command -v "$tool" >/dev/null || missing_tool "$tool"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-jalv.XXXXXX")
export JACK_DEFAULT_SERVER="quintarello-jalv-$$"
export JACK_NO_AUDIO_RESERVATION=1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; grep -v '^error: failed to open file\|^lilv_world' "$f" | tail -n 15; done; exit 1; }
# until SECONDS COMMAND...: true once the command succeeds, tried every 0.1 s. A loaded machine
# (a parallel ctest beside other builds) takes seconds to start a server or a client.
until_within() {
  local deadline=$((SECONDS + $1))
  shift
  while ! "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
server_up() { jack_lsp >/dev/null 2>&1; }
port_up() { jack_lsp 2>/dev/null 3>&- | grep -q "^$1\$"; }

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
if ! until_within 30 server_up; then
  echo "SKIP: no JACK server could start here:"; tail -n 5 "$work/jackd.log"; exit 77
fi

# jalv reads commands from its standard input and ends with it: a FIFO held open meanwhile.
mkfifo "$work/commands"
LV2_PATH="$(dirname "$bundle")" jalv -n qsynth urn:ombrel:quintarello <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=($jalv_pid)
exec 3>"$work/commands"
until_within 30 port_up qsynth:out_right
jack_lsp 2>/dev/null | grep -q '^qsynth:control$' || fail "jalv did not bring the instrument up"
echo "STARTED: $(jack_lsp 2>/dev/null | grep '^qsynth:' | tr '\n' ' ')"

# Middle C, a quarter second on in every half second.
# (Every command from here on runs without the FIFO's writing end, which only this shell holds.)
jack_midiseq seq 24000 0 60 12000 >"$work/seq.log" 2>&1 3>&- &
pids+=($!)
until_within 30 port_up seq:out
jack_connect seq:out qsynth:control 3>&- || fail "could not connect the sequencer"
timeout 20 jack_rec -f "$work/out.wav" -d 1 qsynth:out_left qsynth:out_right >"$work/rec.log" 2>&1 3>&- ||
  fail "jack_rec did not record"
peak=$(python3 -c "
import array, sys, wave
w = wave.open(sys.argv[1]); a = array.array('h', w.readframes(w.getnframes()))
print(max((abs(x) for x in a), default=0))" "$work/out.wav" 3>&-)
echo "RECORDED: 1 s, peak $peak of 32767"
[ "$peak" -gt 300 ] || fail "no sound from the instrument"

exec 3>&-  # jalv's input ends: it stops
jalv_running() { kill -0 "$jalv_pid" 2>/dev/null; }
until_within 30 eval '! jalv_running'
kill -0 "$jalv_pid" 2>/dev/null && fail "jalv did not stop when its input ended"
wait "$jalv_pid"
rc=$?
[ $rc -eq 0 ] || fail "jalv exited $rc"
grep -q 'Quintarello:' "$work/jalv.log" && fail "the instrument reported a problem"
echo "STOPPED: jalv exited 0"
echo "PASSED"
