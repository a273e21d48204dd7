# Sourced by the Ardour tests (tests/host, tests/lv2): what both do to drive ardour-lua
# headless. The sourcing script sets `here` (this folder), `work` (its private temporary
# folder), `lua` (the ardour-lua command), `step_timeout` (seconds a step may take) and, to
# run ardour-lua with more in its environment, `lua_env` (an array of NAME=VALUE).

config_name=$(basename "$lua" -lua)
tool() { python3 "$here/session_tool.py" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

# Everything Ardour writes goes below $work: its home, configuration, cache and data, with the
# export format the checks read (32-bit float WAV).
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/$config_name/export" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
unset VST_PATH VST_PLUGINS LXVST_PLUGINS LXVST_PATH DISPLAY
cp "$here/host-test-float.format" "$here/host-test-float.preset" "$XDG_CONFIG_HOME/$config_name/export/"

# The phrase the session plays, its note count and the frames the export must hold.
phrase_facts() {
  tool phrase "$work/phrase.mid"
  notes=$(python3 -c "import sys; sys.path.insert(0, '$here'); import session_tool as t; print(len(t.PHRASE))")
  frames=$(python3 -c "import sys; sys.path.insert(0, '$here'); import session_tool as t; print(t.RENDER_BEATS * t.FRAMES_PER_BEAT)")
}

run_lua() {  # run_lua LOG SCRIPT ARGS...: Ardour reads the plug-in cache, it never scans here
  local log=$1; shift
  env "${lua_env[@]}" timeout -k 5 "$step_timeout" "$lua" "$@" >"$log" 2>&1
  local rc=$?
  grep -E '^(LISTED|TRACK|WIRED|REGION|EXPORTED|CREATED|FAIL|Error|\[ERROR\]|Quintarello)' "$log" | sed 's/^/  /'
  [ $rc -eq 124 ] && echo "  (timed out after $step_timeout s)"
  return $rc
}

# ardour-lua itself aborts now and then, with any plug-in: about one session in twenty while
# registering the new track's ports ("Port already exists"), and about one export in fifteen
# while its export objects are torn down on two threads at once (glibc then reports a double
# free inside Ardour's exporter; the module is clean under valgrind). Both grow more frequent
# on a busy machine. A run that dies by a signal (abort 134, segmentation fault 139) is tried
# again, four times at most; a real fault of the plug-in fails every attempt. Any other
# failure counts at once.
with_retries() {  # with_retries WHAT LOG COMMAND...
  local what=$1 log=$2 attempt rc; shift 2
  for attempt in 1 2 3 4 5; do
    "$@"
    rc=$?
    [ $rc -eq 0 ] && return 0
    if { [ $rc -eq 134 ] || [ $rc -eq 139 ]; } && [ $attempt -lt 5 ]; then
      echo "RETRY: ardour-lua died (exit $rc) while it $what ($(grep -m1 -E 'already exists|double free|corrupt|invalid pointer|terminate called' "$log" || echo 'no reason given'))"
      continue
    fi
    tail -n 20 "$log"
    return $rc
  done
}

# Loads the session in $work/session and exports its master bus into $work/export/phrase.wav.
export_phrase() {
  rm -rf "$work/export"
  run_lua "$work/export.log" "$here/export_session.lua" "$work/session" host "$work/export" "$frames" "$notes"
}
export_session() {
  echo "== load the session and export the master bus"
  with_retries "exported" "$work/export.log" export_phrase || fail "Ardour could not export the session"
  [ -f "$work/export/phrase.wav" ] || fail "the exporter wrote no phrase.wav"
}
