#!/usr/bin/env bash
# ardour_host_test.sh MODULE.so
# Ardour 7, a real host, loads the module: its plug-in scanner must accept it as a stereo
# instrument with MIDI in, and a headless session (Dummy backend, no sound card, no display)
# must play a four-note phrase through it into a render with each note on its beat, at its
# pitch and level. Everything Ardour writes goes into a private temporary folder.
# Exit: 0 passed, 1 failed, 77 skipped (no Ardour or no python3 here; under CI=true: 1).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 1 ] || { echo "usage: $0 MODULE.so" >&2; exit 2; }
module=$(realpath "$1")
step_timeout=${HOST_TEST_TIMEOUT:-90}
source "$here/../support/needed_tool.sh"

lua=$(compgen -c | grep -E '^ardour[0-9]+-lua$' | sort -V | tail -n1)
scanner=$(ls /usr/lib/ardour*/ardour-vst-scanner 2>/dev/null | sort -V | tail -n1)
if [ -z "$lua" ] || [ -z "$scanner" ]; then missing_tool Ardour; fi
command -v python3 >/dev/null || missing_tool python3
work=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-ardour.XXXXXX")
if [ -n "${KEEP_WORKDIR:-}" ]; then trap 'echo "kept $work"' EXIT; else trap 'rm -rf "$work"' EXIT; fi
lua_env=()
. "$here/ardour_session.sh"

# The module in a folder of its own with its SampleData, as the install lays it out.
vst_dir="$work/vst"
plugin="$vst_dir/Quintarello/Brevandor.so"
mkdir -p "$(dirname "$plugin")"
cp "$module" "$plugin"
tool sampledata "$(dirname "$plugin")"
# Ardour only trusts a cache entry stamped a full second after the module file; backdate the
# copy instead of waiting for the clock.
touch -d "@$(( $(date +%s) - 60 ))" "$plugin"

echo "== scan: $(basename "$scanner") -f -v $plugin"
LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  timeout -k 5 "$step_timeout" "$scanner" -f -v "$plugin" >"$work/scan.log" 2>&1
scan_rc=$?
sed -e 's/\x1b\[[0-9;]*m//g' -e 's/^/  /' "$work/scan.log"
# The scanner's exit code is 0 for most failures; the cache entry it writes is the verdict.
cache=$(ls "$XDG_CACHE_HOME/$config_name/vst/"*.v2i 2>/dev/null | head -n1)
[ "$scan_rc" -eq 0 ] || fail "the scanner exited $scan_rc"
[ -n "$cache" ] || fail "the scanner wrote no cache entry: it could not load or create the instrument"
entry=$(grep -o '<VST2Info [^>]*' "$cache")
for want in 'name="Quintarello 1.0"' 'creator="Ombrel"' 'category="Instrument"' 'n_inputs="0"' \
            'n_outputs="2"' 'n_midi_inputs="1"' 'n_midi_outputs="0"' 'is_instrument="1"' \
            'can_process_replace="1"' 'has_editor="0"' "id=\"$(( 0x515A3032 ))\""; do
  grep -qF "$want" <<<"$entry" || fail "the scanner's entry lacks $want: $entry"
done
entry=${entry#<VST2Info }
echo "SCANNED: ${entry%/}"

phrase_facts
lua_env=(LXVST_PATH="$vst_dir")

create() { rm -rf "$work/session"; run_lua "$work/create.log" "$here/create_session.lua" "$work/session" host "$plugin"; }
echo "== create a session with a MIDI track playing the instrument"
with_retries "made the session" "$work/create.log" create || fail "Ardour could not make the session"
grep -q '^CREATED' "$work/create.log" || fail "the session was not saved"

tool add-region "$work/session" host "$work/phrase.mid" || fail "the phrase could not be added"

export_session

# The module tells its user about missing data on standard error; Ardour must show none.
if grep -h 'load failed' "$work/scan.log" "$work/create.log" "$work/export.log"; then
  fail "the instrument did not find its SampleData"
fi

echo "== check the render"
tool check "$work/export/phrase.wav" || fail "the render does not hold the phrase"
echo "PASSED"
