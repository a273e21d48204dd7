#!/usr/bin/env bash
# check_install.sh CMAKE BUILD_DIR INSTALL_DIR PREFIX MODULE
# `cmake --install` (into a scratch DESTDIR, with a scratch HOME) puts the module, unchanged,
# with the SampleData the build made beside it, into the folder the install rules promise,
# and the tools into PREFIX/bin: with the prefix of the configuration, with --prefix P and
# with --prefix ~/.local. The installed renderer and doctor then find the installed module
# and its SampleData by themselves, also through a link, and a missing module's message
# lists where the renderer looked (never in the build tree).
set -euo pipefail
cmake=$1 build=$2 configured=$3 prefix=$4 module=$5
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quintarello-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
mkdir -p "$HOME"
name=$(basename "$module")
render_built="$build/tools/render/quintarello-render"
doctor_built="$build/tools/doctor/quintarello-doctor"
fail() { echo "FAIL: $*"; exit 1; }

# The module's folder the rules promise for the prefix P.
expected_folder() {
  local p=$1
  case $configured in
    /*) echo "$configured" ;;
    ?*) echo "$p/$configured" ;;
    *) if [ "$p" = "$HOME/.local" ]; then echo "$HOME/.vst/Quintarello"; else echo "$p/lib/vst/Quintarello"; fi ;;
  esac
}

# install_into DEST P [--prefix P]: installs, then checks the module, SampleData and tools.
install_into() {
  local dest=$1 p=$2
  shift 2
  DESTDIR="$dest" "$cmake" --install "$build" "$@" >"$scratch/log" 2>&1 || { cat "$scratch/log"; fail "cmake --install $*"; }
  local folder
  folder="$dest$(expected_folder "$p")"
  [ -f "$folder/$name" ] || { find "$dest" -maxdepth 8; fail "no $folder/$name (${*:-no --prefix})"; }
  cmp -s "$module" "$folder/$name" || fail "the installed module differs from the built one"
  if [ -d "$(dirname "$module")/SampleData" ]; then
    for file in samples.txt programs.txt; do
      [ -f "$folder/SampleData/$file" ] || fail "SampleData/$file was not installed into $folder"
    done
  fi
  for tool in "$render_built" "$doctor_built"; do
    [ ! -x "$tool" ] || [ -x "$dest$p/bin/$(basename "$tool")" ] || fail "no $p/bin/$(basename "$tool")"
  done
  echo "installed (${*:-prefix $p}): ${folder#$dest} and $p/bin"
}

install_into "$scratch/plain" "$prefix"
install_into "$scratch/other" /opt/quintarello-test --prefix /opt/quintarello-test
install_into "$scratch/user" "$HOME/.local" --prefix "$HOME/.local"

# The installed tools below --prefix P find the module installed with them.
dest="$scratch/other" p=/opt/quintarello-test
folder="$dest$(expected_folder "$p")"
if [ -x "$render_built" ] && [ -x "$build/tools/demo/make_demo_midi" ]; then
  "$build/tools/demo/make_demo_midi" note 60 0.2 "$scratch/note.mid"
  "$dest$p/bin/quintarello-render" "$scratch/note.mid" -o "$scratch/note.wav" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "the installed renderer did not render with the installed module"; }
  [ -s "$scratch/note.wav" ] || fail "no output from the installed renderer"
  echo "the installed renderer rendered through the installed module"
  mv "$folder/$name" "$scratch/moved.so"
  if "$dest$p/bin/quintarello-render" "$scratch/note.mid" -o "$scratch/none.wav" >"$scratch/log" 2>&1; then
    fail "rendered without a module"
  fi
  for place in "$folder/$name" "$HOME/.vst/Quintarello/$name" "/usr/lib/vst/$name" "/usr/local/lib/vst/$name"; do
    grep -qF "  $place" "$scratch/log" || { cat "$scratch/log"; fail "the message does not name $place"; }
  done
  ! grep -qF "$build" "$scratch/log" || { cat "$scratch/log"; fail "an installed renderer looks into the build tree"; }
  echo "without a module the renderer lists $(grep -c '^  ' "$scratch/log") places"
  mv "$scratch/moved.so" "$folder/$name"
fi
if [ -x "$doctor_built" ] && [ -d "$folder/SampleData" ]; then
  "$dest$p/bin/quintarello-doctor" >"$scratch/log" 2>&1 || true
  grep -qF "SampleData: $folder/SampleData" "$scratch/log" || { head -3 "$scratch/log"; fail "the installed doctor did not find the installed SampleData"; }
  # A module linked into a folder of its own: its SampleData is found beside the real file.
  mkdir -p "$scratch/linked"
  ln -s "$folder/$name" "$scratch/linked/$name"
  "$dest$p/bin/quintarello-doctor" "$scratch/linked" >"$scratch/log" 2>&1 || true
  grep -qF "SampleData: $folder/SampleData" "$scratch/log" || { head -3 "$scratch/log"; fail "the doctor did not follow the linked module"; }
  "$dest$p/bin/quintarello-doctor" "$scratch/linked/$name" >"$scratch/log" 2>&1 || true
  grep -qF "SampleData: $folder/SampleData" "$scratch/log" || { head -3 "$scratch/log"; fail "the doctor did not follow the link to the module"; }
  echo "the installed doctor finds the installed SampleData, also through a linked module"
fi
