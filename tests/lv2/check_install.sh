#!/usr/bin/env bash
# check_install.sh CMAKE BUILD_DIR INSTALL_DIR PREFIX BUNDLE
# `cmake --install` (into a scratch DESTDIR) puts the bundle Quintarello.lv2 into INSTALL_DIR
# (below PREFIX when relative; when empty, PREFIX/lib/lv2, and ~/.lv2 for the prefix ~/.local):
# its Turtle, its library unchanged and the demo SampleData; and lilv finds the plug-in there
# by its URI. Each is checked for the configured prefix and for --prefix ~/.local.
set -euo pipefail
cmake=$1 build=$2 folder=$3 prefix=$4 bundle=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-lv2-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

check() {  # check PREFIX [--prefix P]
  local prefix=$1 target
  shift
  rm -rf "$scratch/root"
  DESTDIR="$scratch/root" "$cmake" --install "$build" --component lv2 "$@" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; exit 1; }
  case $folder in
    /*) target="$scratch/root$folder" ;;
    "") if [ "$prefix" = "$HOME/.local" ]; then target="$scratch/root$HOME/.lv2"
        else target="$scratch/root$prefix/lib/lv2"; fi ;;
    *) target="$scratch/root$prefix/$folder" ;;
  esac
  local installed="$target/Quintarello.lv2"
  for file in manifest.ttl quintarello.ttl Quintarello.so SampleData/samples.txt SampleData/programs.txt; do
    [ -f "$installed/$file" ] || { echo "FAIL: no $installed/$file"; find "$scratch/root" -maxdepth 8; exit 1; }
  done
  cmp -s "$bundle/Quintarello.so" "$installed/Quintarello.so" ||
    { echo "FAIL: the installed library differs from the built one"; exit 1; }
  echo "installed: ${installed#$scratch/root}"
  if command -v lv2info >/dev/null; then
    LV2_PATH="$target" lv2info urn:ombrel:quintarello | grep -q "Bundle: *file://$installed/" ||
      { echo "FAIL: lilv does not find the installed bundle"; LV2_PATH="$target" lv2info urn:ombrel:quintarello; exit 1; }
    echo "lilv finds it there"
  fi
}

check "$prefix"
export HOME="$scratch/home"
check "$HOME/.local" --prefix "$HOME/.local"
