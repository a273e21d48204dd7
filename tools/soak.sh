#!/usr/bin/env bash
# Usage: tools/soak.sh FRAMES [SEED]
# Builds the module and the soak (release preset; SOAK_PRESET=asan or tsan for the sanitizer
# builds), then plays the built module, loaded through its entry point, for FRAMES frames of
# seeded random host calls beside the in-process reference, checking every frame bit for bit,
# the voices and the resident memory (see tests/soak/module_soak.cpp). The same seed plays
# the same script; the default seed is 1. Exit status 0 when every check held.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:?usage: tools/soak.sh FRAMES [SEED]}
seed=${2:-1}
preset=${SOAK_PRESET:-release}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target module_soak -j "${JOBS:-4}" >/dev/null
exec "build/$preset/tests/soak/module_soak" "$frames" "$seed"
