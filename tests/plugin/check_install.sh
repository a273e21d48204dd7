#!/usr/bin/env bash
# check_install.sh CMAKE BUILD_DIR INSTALL_DIR PREFIX MODULE
# `cmake --install` (into a scratch DESTDIR) puts the module, unchanged, into a folder of its
# own (INSTALL_DIR, below PREFIX when relative) with the SampleData the build made beside it.
set -euo pipefail
cmake=$1 build=$2 folder=$3 prefix=$4 module=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch" "$cmake" --install "$build" >"$scratch.log" 2>&1 || { cat "$scratch.log"; rm -f "$scratch.log"; exit 1; }
rm -f "$scratch.log"
case $folder in
  /*) target="$scratch$folder" ;;
  *) target="$scratch$prefix/$folder" ;;
esac
installed="$target/$(basename "$module")"
[ -f "$installed" ] || { echo "FAIL: no $installed"; find "$scratch" -maxdepth 6; exit 1; }
cmp -s "$module" "$installed" || { echo "FAIL: the installed module differs from the built one"; exit 1; }
echo "installed: ${installed#$scratch}"
built_data="$(dirname "$module")/SampleData"
if [ -d "$built_data" ]; then
  for file in samples.txt programs.txt; do
    [ -f "$target/SampleData/$file" ] || { echo "FAIL: SampleData/$file was not installed"; exit 1; }
  done
  echo "with SampleData: $(ls "$target/SampleData" | wc -l) files"
fi
