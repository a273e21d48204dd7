#!/usr/bin/env bash
# Plays the golden script through the Linux module natively and through the Windows module
# under Wine and requires the two outputs to be identical to the bit.
#   compare_renders.sh NATIVE_RENDER NATIVE_MODULE WINE_RUN WINDOWS_RENDER WINDOWS_MODULE
# Exits 77 (skipped) when the Linux build has not been made, except in CI (CI=true), where
# tools/test.sh always makes it first.
set -euo pipefail
native_render=$1 native_module=$2 wine_run=$3 windows_render=$4 windows_module=$5

if [ ! -x "$native_render" ] || [ ! -f "$native_module" ]; then
  echo "no Linux build to compare with: $native_render, $native_module (build the release preset first)"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
native=$("$native_render" "$native_module" "$scratch/linux.raw")
windows=$("$wine_run" "$windows_render" "$windows_module" "$scratch/windows.raw")
echo "Linux:   $native"
echo "Windows: $windows"
if ! cmp "$scratch/linux.raw" "$scratch/windows.raw"; then
  echo "the Windows module does not sound like the Linux module" >&2
  exit 1
fi
