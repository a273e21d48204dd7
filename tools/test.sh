#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, then the Windows build under Wine. Installs what it needs on
# Debian first.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh test
jobs=$(nproc)

for preset in release asan; do
  echo "=== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# Every fuzz target for a bounded time under ASan + UBSan; any finding fails the run.
echo "=== fuzz"
tools/fuzz.sh 25

echo "=== windows"
tools/test-windows.sh
