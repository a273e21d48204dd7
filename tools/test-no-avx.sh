#!/usr/bin/env bash
# Usage: tools/test-no-avx.sh [BUILD_DIR]   (default build/release, already built)
# Runs the engine and module test programs, and a short soak of the module, once on an
# emulated processor without AVX (qemu-user, CPU model Nehalem: SSE4.2, no AVX, and qemu
# faults on any AVX instruction), so that the kernels every x86-64 processor runs, and the
# run-time choice that picks them, are proven on a processor that has nothing else. First the choice itself: the emulated
# processor must deny AVX and the renderer must not choose its AVX2 kernels. Last, on an
# emulated processor with AVX2 and no AVX-512, the renderer must choose the four-lane kernels.
#
# Emulation is about 15 times slower than the real processor, so the one long randomised
# differential test is left out here: it compares kernels with the reference, which every
# native run does for the portable kernels too (they are forced there); what is new here is
# the processor, and the golden renders and the other differential cases cover it. So are the
# two exhaustive sweeps of the power function's domain (nearly two minutes here): it is plain
# SSE2 code with no choice made at run time, the same instructions on every x86-64 processor,
# and the native runs sweep it; its short path and pairs are still checked here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cpu=${QUINTARELLO_NO_AVX_CPU:-Nehalem}

if [ "$(uname -m)" != x86_64 ]; then
  echo "not an x86-64 machine: nothing to emulate"
  exit 0
fi
if ! command -v qemu-x86_64 >/dev/null; then
  echo "qemu-x86_64 not found (Debian package qemu-user)" >&2
  exit 1
fi

export QUINTARELLO_SOURCE_DIR=$PWD
export QUINTARELLO_EXPECT_NO_AVX=1
run() {
  local program=$build/$1
  shift
  echo "--- $program on $cpu"
  qemu-x86_64 -cpu "$cpu" "$program" --gtest_brief=1 "$@"
}

run tests/engine/engine_tests --gtest_filter='KernelDispatch.*'
run tests/engine/engine_tests \
  --gtest_filter='-KernelDispatch.*:Differential.TheRendererMatchesTheReferenceLoopToTheBit:PowerOfTwoDomain.*'
run tests/engine/engine_realtime_tests
run tests/plugin/plugin_tests
run tests/plugin/plugin_module_tests
run tests/model/model_differential_tests
# The module through its entry point under random host calls, frame for frame against the
# reference loop (a short piece of the soak: about 3 s here).
echo "--- $build/tests/soak/module_soak on $cpu"
qemu-x86_64 -cpu "$cpu" "$build/tests/soak/module_soak" 300000 1

# A processor with AVX2 and without AVX-512 (CPU model Haswell): the renderer must choose the
# four-lane kernels, and they render the golden song and the layouts as the reference does.
avx2_cpu=${QUINTARELLO_AVX2_CPU:-Haswell}
echo "--- the kernels chosen on $avx2_cpu"
unset QUINTARELLO_EXPECT_NO_AVX
QUINTARELLO_EXPECT_AVX2_ONLY=1 qemu-x86_64 -cpu "$avx2_cpu" "$build/tests/engine/engine_tests" \
  --gtest_brief=1 --gtest_filter='KernelDispatch.*:Golden*:Differential.*Layout*'
