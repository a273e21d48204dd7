#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`) and runs each for SECONDS under ASan + UBSan,
# several at once (JOBS, default: one per core). Fails when any target reports a finding:
# a crash, a sanitizer report, a leak, an input slower than the timeout or a memory blow-up.
#   tools/fuzz.sh [SECONDS] [TARGET...]     default 25 seconds, every target
# With 0 seconds each target only replays every input of its corpus and crash seeds: a
# regression check, not a search, which CI runs on the targets of the asan preset
# (FUZZ_PRESET=asan: built with the tests, without the coverage a search needs).
# Each target's corpus grows in build/fuzz/corpus/<target> (seeded from fuzz/corpus/<target>);
# findings go to build/fuzz/artifacts/<target>/, logs to build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-25}
shift || true
jobs=${JOBS:-$(nproc)}

preset=${FUZZ_PRESET:-fuzz}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target fuzz_targets

build=build/$preset
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(find "$build/fuzz" -mindepth 2 -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x \
    -printf '%f\n' | sort)
fi

# Longest input per target: a sample list or program file needs room for many lines.
max_len() {
  case "$1" in
    fuzz_sample_list | fuzz_program_file | fuzz_extended_set | fuzz_text_lines) echo 32768 ;;
    fuzz_render) echo 16384 ;;
    fuzz_sf2) echo 16384 ;;
    *) echo 8192 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
# Leaks of system libraries that the project cannot mend are named in fuzz/lsan.supp.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local target=$1
  local binary="$build/fuzz/$target/$target"
  local corpus="$build/corpus/$target"
  local artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  local seeds=()
  if [ -d "fuzz/corpus/${target#fuzz_}" ]; then seeds=("fuzz/corpus/${target#fuzz_}"); fi
  local length=(-max_total_time="$seconds")
  if [ "$seconds" = 0 ]; then length=(-runs=0); fi
  if "$binary" "$corpus" "${seeds[@]}" "${length[@]}" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=1024 -max_len="$(max_len "$target")" -print_final_stats=1 \
      -artifact_prefix="$artifacts" >"$build/logs/$target.log" 2>&1; then
    echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/logs/$target.log" | tail -1)"
  else
    echo "$target: FINDING (log $build/logs/$target.log, artifacts in $artifacts)"
    grep -E 'ERROR|runtime error|fuzz check failed|Test unit written' "$build/logs/$target.log" | head -5
    return 1
  fi
}

failed=0
running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
  echo "fuzzing found a fault" >&2
  exit 1
fi
