#!/usr/bin/env bash
# Installs the Debian packages a job needs when they are missing.
#   tools/install-deps.sh build   compiler, CMake, Ninja, renderer libraries
#   tools/install-deps.sh test    build + everything the test suite runs against
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libsndfile1-dev)
# The Windows stage: MinGW-w64 (posix threads) cross-builds the DLL, Wine runs its tests.
test_packages=(libgtest-dev libbenchmark-dev googletest g++-mingw-w64-x86-64-posix wine wine64)

case "${1:-build}" in
  build) wanted=("${build_packages[@]}") ;;
  test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
# Optional extra groups named by the environment (e.g. EXTRA_PACKAGES="wine ardour").
if [ -n "${EXTRA_PACKAGES:-}" ]; then read -r -a extra <<<"$EXTRA_PACKAGES"; wanted+=("${extra[@]}"); fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo=(sudo); else
    echo "Please install as root: apt-get install ${missing[*]}" >&2; exit 1
  fi
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
