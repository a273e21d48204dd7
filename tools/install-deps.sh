#!/usr/bin/env bash
# Installs the Debian packages a job needs when they are missing.
#   tools/install-deps.sh build   compiler, CMake, Ninja, renderer libraries
#   tools/install-deps.sh test    build + everything the test suite runs against
#   tools/install-deps.sh demo    build + what the recorded demo instrument is made from
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libsndfile1-dev libsoxr-dev
  lv2-dev liblilv-dev)  # the LV2 plug-in's headers; lilv for the renderer's LV2 host
# The Windows stage: MinGW-w64 (posix threads) cross-builds the DLL, Wine runs its tests.
# libfluidsynth-dev wants a JACK library: named here as JACK 2's (libjack-jackd2-dev), else apt
# picks JACK 1's libjack-dev, which removes jackd2 (the LV2 smoke test's server).
test_packages=(libgtest-dev libbenchmark-dev libfluidsynth-dev libjack-jackd2-dev googletest locales
  g++-mingw-w64-x86-64-posix wine wine64
  qemu-user  # runs the tests on an emulated processor without AVX
  clang-format  # tools/format.sh --check
  dpf-plugins-vst dpf-plugins-lv2  # third-party instruments the renderer tests play
  sordi lilv-utils  # lv2_validate (from lv2-dev) needs sordi; lv2info finds an installed bundle
  jalv jackd2  # the LV2 smoke test: jalv on a JACK server with the dummy backend
  gigtools timgm6mb-soundfont  # the SoundFont reader against sf2dump on a Debian soundfont
  ardour python3  # the real host that the host test drives headless
  # The fuzz stage: clang and its libFuzzer runtime.
  clang-14 libclang-rt-14-dev
  chromium)  # renders the doctor's HTML page headless (about 115 MB, seconds to install)
# The recorded demo samples: a piano rendered from a SoundFont, drum one-shots; and a small
# General MIDI SoundFont (6 MB, GPL-2) the demo offers to import.
demo_packages=(fluidsynth sox musescore-general-soundfont-small sonic-pi-samples timgm6mb-soundfont)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  demo) wanted=("${build_packages[@]}" "${demo_packages[@]}") ;;
  *) echo "usage: $0 build|test|demo" >&2; exit 2 ;;
esac
# Optional extra groups named by the environment (e.g. EXTRA_PACKAGES="wine ardour").
if [ -n "${EXTRA_PACKAGES:-}" ]; then read -r -a extra <<<"$EXTRA_PACKAGES"; wanted+=("${extra[@]}"); fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed'; then
    missing+=("$package")
  fi
done
sudo=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then sudo=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ] && [ ${#sudo[@]} -eq 0 ]; then
    echo "Please install as root: apt-get install ${wanted[*]}" >&2; exit 1
  fi
  "${sudo[@]}" apt-get update -qq
  # Every wanted package in one call, those already there too, so that apt weighs them all
  # at once and cannot remove one of them to make room for another.
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${wanted[@]}"
  # Afterwards every one must be there.
  lost=()
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed'; then
      lost+=("$package")
    fi
  done
  if [ ${#lost[@]} -gt 0 ]; then
    echo "Not installed after apt-get install: ${lost[*]}" >&2; exit 1
  fi
fi

# The number readers are tested under a locale with a decimal comma, as some hosts run.
if [ "${1:-build}" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
