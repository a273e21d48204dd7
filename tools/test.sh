#!/usr/bin/env bash
# Builds and runs every test: the style check, a configure without the optional packages, the
# release build, the engine and module tests on an emulated processor without AVX, the
# programs labelled tsan and the renderer's and importer's thread tests under ThreadSanitizer,
# then one build under AddressSanitizer and UndefinedBehaviorSanitizer that runs the same suite
# and every fuzz target over its corpus and crash seeds, then the Windows build under Wine.
# Installs what it needs on Debian first. New test programs and fuzz targets are found by
# ctest, their label and their name: nothing here lists them. Each stage says how long it
# took, and a stage still running says so every 30 s.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh test
jobs=$(nproc)
# One compile more than there are processors: while one job links or waits for the disk,
# another compiles.
build_jobs=$((jobs + 1))

# stage NAME COMMAND...: runs the command, with a line every 30 s while it runs, and notes
# the time it took for the summary at the end.
timings=()
stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  (while sleep 30; do echo "... $name: $((SECONDS - start)) s"; done) &
  local ticker=$!
  # In a subshell of its own with -e, which a function called from a condition would lose.
  set +e
  (
    set -e
    "$@"
  )
  local status=$?
  set -e
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  timings+=("$name $((SECONDS - start)) s")
  if [ "$status" -ne 0 ]; then
    echo "=== $name failed (exit $status)" >&2
    exit "$status"
  fi
}

# The style first: a second, and a failure says which files (tools/format.sh mends them).
stage format tools/format.sh --check

# A plain configure needs only a compiler and CMake: with GoogleTest, Google Benchmark and
# pkg-config hidden it must still succeed, and say what it leaves out.
plain_configure() {
  local plain
  plain=$(mktemp -d)
  PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH='' cmake -G Ninja -S . -B "$plain" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON | grep 'Skipped:'
  rm -rf "$plain"
}
stage "plain configure" plain_configure

build_and_test() {
  local preset=$1
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$build_jobs"
  ctest --preset "$preset" -j "$jobs"
}
stage release build_and_test release
# The engine and module tests once more on an emulated processor without AVX (10 s).
stage no-avx tools/test-no-avx.sh build/release

# Under ThreadSanitizer: every test program labelled tsan (the thread-safety tests, the LV2
# plug-in with its worker on a thread of its own and states restored beside it, its audio
# thread under the allocation counter, the short soak), and the renderer, whose parts render
# on threads of their own, through its quick tests (the probe and failing plug-ins), and the
# importer, which resamples on several threads, through its command-line tests. Only what those
# need is built (target tsan_tests, which a program labelled tsan joins by itself).
tsan_stage() {
  cmake --preset tsan
  cmake --build --preset tsan -j "$build_jobs" --target tsan_tests render_tool_tests import_tests
  ctest --preset tsan -j "$jobs" -L tsan
  ctest --preset tsan -j "$jobs" -R '^(SongRendererStops|RenderTool|ImportCommand)\.'
}
stage tsan tsan_stage

# One build under AddressSanitizer and UndefinedBehaviorSanitizer (clang, preset asan) for the
# whole suite and the fuzz targets: every test, the tools' too, then each fuzz target over every
# input of its corpus and crash seeds; any finding fails the run. Searching is a longer run
# of tools/fuzz.sh, on the coverage-instrumented preset fuzz.
sanitizer_stage() {
  build_and_test asan
  FUZZ_PRESET=asan tools/fuzz.sh 0
}
stage asan sanitizer_stage

stage windows tools/test-windows.sh

echo "=== times"
printf '  %s\n' "${timings[@]}"
