#!/usr/bin/env bash
# ardour_lv2_test.sh BUNDLE
# Ardour 7 takes the LV2 bundle: it must list it as an LV2 instrument with MIDI in and two
# audio outputs, and a headless session (Dummy backend, no sound card, no display) must play
# the host test's four-note phrase through it, each note on its beat at its pitch and level:
# the same session and checks as the VST 2.4 host test (tests/host), with the bundle found on
# LV2_PATH instead. Everything Ardour writes goes into a private temporary folder.
# Exit: 0 passed, 1 failed, 77 skipped (no Ardour or no python3 here; under CI=true: 1).
set -uo pipefail
here=$(cd "$(dirname "$0")/../host" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 BUNDLE" >&2; exit 2; }
bundle=$(realpath "$1")
uri=urn:ombrel:quintarello
step_timeout=${HOST_TEST_TIMEOUT:-90}
source "$here/../support/needed_tool.sh"

lua=$(compgen -c | grep -E '^ardour[0-9]+-lua$' | sort -V | tail -n1)
if [ -z "$lua" ]; then missing_tool Ardour; fi
command -v python3 >/dev/null || missing_tool python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-ardour-lv2.XXXXXX")
if [ -n "${KEEP_WORKDIR:-}" ]; then trap 'echo "kept $work"' EXIT; else trap 'rm -rf "$work"' EXIT; fi
lua_env=()
. "$here/ardour_session.sh"

# A copy of the bundle with the host test's SampleData (one cosine sample) in place of the demo's.
lv2_dir="$work/lv2"
mkdir -p "$lv2_dir/Quintarello.lv2"
cp "$bundle"/*.ttl "$bundle"/Quintarello.so "$lv2_dir/Quintarello.lv2/"
tool sampledata "$lv2_dir/Quintarello.lv2"
# Ardour reads LV2_PATH; its own bundles and the system's stay on it.
export LV2_PATH="$lv2_dir:/usr/lib/lv2:/usr/local/lib/lv2"

phrase_facts

create() { rm -rf "$work/session"; run_lua "$work/create.log" "$here/create_session.lua" "$work/session" host "$uri" LV2; }
echo "== create a session with a MIDI track playing the LV2 instrument"
with_retries "made the session" "$work/create.log" create || fail "Ardour could not make the session"
listed=$(grep -m1 '^LISTED' "$work/create.log")
for want in 'name="Quintarello"' 'creator="Ombrel"' 'audio_in=0' 'audio_out=2' 'midi_in=1' 'instrument=true'; do
  grep -qF "$want" <<<"$listed" || fail "Ardour's listing lacks $want: $listed"
done
grep -q '^CREATED' "$work/create.log" || fail "the session was not saved"

tool add-region "$work/session" host "$work/phrase.mid" || fail "the phrase could not be added"

export_session
if grep -h 'Quintarello:' "$work/create.log" "$work/export.log"; then
  fail "the instrument reported a problem"
fi

echo "== check the render"
tool check "$work/export/phrase.wav" || fail "the render does not hold the phrase"
echo "PASSED"
