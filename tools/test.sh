#!/usr/bin/env bash
# Builds and runs every test: the style check, a configure without the optional packages, the
# release build, the engine and module tests on an emulated processor without AVX, then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, the thread-safety, soak
# and renderer tests under ThreadSanitizer, each fuzz target for a short time, then the
# Windows build under Wine. Installs what it needs on Debian first.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh test
jobs=$(nproc)

# The style first: a second, and a failure says which files (tools/format.sh mends them).
echo "=== format"
tools/format.sh --check

# A plain configure needs only a compiler and CMake: with GoogleTest, Google Benchmark and
# pkg-config hidden it must still succeed, and say what it leaves out.
echo "=== plain configure"
plain=$(mktemp -d)
PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH='' cmake -G Ninja -S . -B "$plain" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON | grep 'Skipped:'
rm -rf "$plain"

for preset in release asan; do
  echo "=== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    # The engine and module tests once more on an emulated processor without AVX (10 s).
    echo "=== no-avx"
    tools/test-no-avx.sh build/release
  fi
done

# The thread-safety tests and the short soak (programs changed from a second thread) under
# ThreadSanitizer (the module and the LV2 bundle are built with it too: the LV2 state restored
# while blocks render), the renderer, whose parts render on threads of their own, through its
# quick tests (the probe and failing plug-ins), and the importer, which resamples on several
# threads, through its command-line tests; only what those need is built.
echo "=== tsan"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs" --target reliability_thread_tests render_tool_tests import_tests \
  lv2_thread_tests module_soak
ctest --preset tsan -L tsan
ctest --preset tsan -j "$jobs" -R '^(SongRendererStops|RenderTool|ImportCommand)\.'

# Every fuzz target for a bounded time under ASan + UBSan; any finding fails the run.
echo "=== fuzz"
tools/fuzz.sh 25

echo "=== windows"
tools/test-windows.sh
