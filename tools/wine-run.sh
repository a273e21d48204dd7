#!/usr/bin/env bash
# Runs a Windows program under Wine with no display and no desktop integration; the
# cross-compiling emulator of the Windows build, also usable by hand:
#   tools/wine-run.sh program.exe [arguments...]
# The program's exit code is passed through. Its standard output and error are passed on with
# the CR of each CR LF line end removed, so line-based parsers see Unix text; set
# WINE_RUN_RAW=1 for byte-exact output.
# Uses $WINEPREFIX as it is (tools/test-windows.sh sets up a fresh one with a running server).
set -euo pipefail

export WINEDEBUG=-all
# With no display, MessageBoxA returns -1 at once instead of waiting for a click.
unset DISPLAY WAYLAND_DISPLAY
# No menu entries or file associations, and no offer to download Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [ "${WINE_RUN_RAW:-0}" = 1 ]; then exec wine "$@"; fi
# A prefix's first program starts Wine's services, which keep their inherited output open as
# long as the wine server runs: create the prefix apart, so the filters below see an end.
if [ ! -d "${WINEPREFIX:-$HOME/.wine}/drive_c/windows/system32" ]; then wine wineboot -i >/dev/null 2>&1 </dev/null; fi
# Pipelines (unlike process substitutions) are waited for, so all output is through when
# this script ends; with pipefail the pipeline's status is the program's.
{ wine "$@" 2>&1 1>&3 3>&- | tr -d '\r' >&2; } 3>&1 | tr -d '\r'
