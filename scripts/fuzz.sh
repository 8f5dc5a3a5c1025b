#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]
# PVX_FUZZ_RUNS=N runs each target for N executions instead (the time bound still applies).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=${PVX_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPVX_SANITIZE=fuzzer -DBUILD_TESTING=OFF -DPVX_WITH_WINDOWS=OFF >/dev/null
cmake --build "$build" --target pvx_fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=($(cd "$build/fuzz" && ls fuzz_* | grep -v '\.' | sort))
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${targets[@]}"; do
    work="$build/corpus/$t"
    mkdir -p "$work"
    seeds=()
    [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
    runs=()
    [ -n "${PVX_FUZZ_RUNS:-}" ] && runs=(-runs="$PVX_FUZZ_RUNS")
    echo "== $t (${seconds} s)"
    (cd "$build" && "./fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 "${runs[@]}" \
        -artifact_prefix="$PWD/fuzz-$t-" "corpus/$t" "${seeds[@]/#/$OLDPWD/}") 2>&1 |
        grep -E '^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' || true
    if ls "$build"/fuzz-"$t"-* >/dev/null 2>&1; then
        echo "fuzz: $t found a failing input: $(ls "$build"/fuzz-"$t"-*)" >&2
        exit 1
    fi
done
echo "== fuzzing passed"
