#!/usr/bin/env bash
# Cross-builds Brevandor.dll and the test suite for 64-bit Windows and runs the tests under
# Wine, headless, in a fresh Wine prefix that is deleted afterwards. One wine server is kept
# up for the whole run (a test then starts in about 0.1 s instead of about 2 s).
#   tools/test-windows.sh [extra ctest arguments...]
# Needs g++-mingw-w64-x86-64-posix, wine and wine64 (tools/install-deps.sh test).
# The module-level sound check compares with the Linux release build (build/release) when
# that has been built first, as tools/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-wine.XXXXXX")
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

server_started=0
cleanup() {
  if [ "$server_started" = 1 ]; then wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The server refuses to start before its prefix directory exists.
mkdir -p "$WINEPREFIX"
wineserver -p
server_started=1
# Creating the prefix takes several seconds; let it run while the code compiles.
# Raw: the services it leaves running inherit its output, which a filter would wait on.
WINE_RUN_RAW=1 tools/wine-run.sh wineboot -i >"$scratch/wineboot.log" 2>&1 </dev/null &
wineboot_pid=$!

cmake --preset windows
cmake --build --preset windows -j "$jobs"

if ! wait "$wineboot_pid"; then
  echo "Creating the Wine prefix failed:" >&2
  cat "$scratch/wineboot.log" >&2
  exit 1
fi
# Now and then a program under Wine ends within milliseconds, having printed nothing, where
# it takes a quarter of a second to start and run. The tests that failed run once more, one
# at a time, and a test that fails again fails the run; both outputs stay in the log. When
# no test failed, listing a program's tests did (ctest runs each program for its list before
# the tests): then the whole suite runs once more.
failed_list=build/windows/Testing/Temporary/LastTestsFailed.log
rm -f "$failed_list"
if ! ctest --preset windows -j "$jobs" "$@"; then
  if [ -s "$failed_list" ]; then
    echo "=== windows: the tests that failed, once more one at a time" >&2
    ctest --preset windows --rerun-failed "$@"
  else
    echo "=== windows: the suite once more" >&2
    ctest --preset windows -j "$jobs" "$@"
  fi
fi
