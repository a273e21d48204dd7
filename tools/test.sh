#!/usr/bin/env bash
# Builds and runs every test: the release build, then the same suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, the thread-safety and renderer tests under ThreadSanitizer,
# each fuzz target for a short time, then the Windows build under Wine. Installs what it
# needs on Debian first.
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

# The thread-safety tests under ThreadSanitizer (the module and the LV2 bundle are built with
# it too: the LV2 state restored while blocks render), the renderer, whose parts render on
# threads of their own, through its quick tests (the probe and failing plug-ins), and the
# importer, which resamples on several threads, through its command-line tests; only what
# those need is built.
echo "=== tsan"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target reliability_thread_tests render_tool_tests import_tests \
  lv2_thread_tests
ctest --preset tsan -L tsan
ctest --preset tsan -j "$jobs" -R '^(SongRendererStops|RenderTool|ImportCommand)\.'

# Every fuzz target for a bounded time under ASan + UBSan; any finding fails the run.
echo "=== fuzz"
tools/fuzz.sh 25

echo "=== windows"
tools/test-windows.sh
