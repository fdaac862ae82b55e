#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs each of them, in parallel, for a
# bounded time on its corpus.
#
#   scripts/fuzz.sh [seconds-per-target]      (default 600)
#
# Environment:
#   BUILD_DIR     build directory (default build-fuzz)
#   FUZZ_JOBS     targets run at once (default: nproc, at most the number
#                 of targets)
#   FUZZ_TARGETS  targets to run (default: "decode roundtrip container json")
#
# Each target starts from the committed seeds in fuzz/corpus/<target>/ and
# grows a working corpus in $BUILD_DIR/corpus/<target>/, which later runs
# continue from; the committed seeds are never changed.  Crashes, leaks,
# timeouts and out-of-memory inputs land in $BUILD_DIR/artifacts/<target>/,
# the log of each run in $BUILD_DIR/logs/<target>.log.  The script ends with
# one line per target (executions, coverage, corpus size) and exits non-zero
# when any target found something.
set -euo pipefail

cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=${BUILD_DIR:-build-fuzz}
targets=(${FUZZ_TARGETS:-decode roundtrip container json})
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt "${#targets[@]}" ] && jobs=${#targets[@]}
[ "$jobs" -lt 1 ] && jobs=1

if [ ! -f "$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
    echo "fuzz.sh: libFuzzer's runtime is missing: install libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev" >&2
    exit 1
fi

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBRSTK_BUILD_FUZZ=ON -DBRSTK_BUILD_TESTS=OFF -DBRSTK_BUILD_EXAMPLES=OFF \
    -DBRSTK_WERROR=ON >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "brstk_fuzz_$t"); done
cmake --build "$build_dir" -j"$(nproc)" "${build_targets[@]}"

mkdir -p "$build_dir/logs"
# Findings of this run are the artifacts newer than this mark.
start_mark="$build_dir/logs/.start"
touch "$start_mark"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
    local t=$1
    local corpus="$build_dir/corpus/$t" artifacts="$build_dir/artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    local extra=()
    [ "$t" = json ] && extra+=(-dict=fuzz/json.dict)
    # The committed seeds are read as a second corpus directory: new inputs
    # go to the first one only.
    "$build_dir/fuzz/brstk_fuzz_$t" "$corpus" "fuzz/corpus/$t" \
        -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${extra[@]}" >"$build_dir/logs/$t.log" 2>&1
}

pids=()
names=()
status=0
wait_one() {
    local pid=${pids[0]} name=${names[0]}
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
    if ! wait "$pid"; then
        echo "fuzz target $name FAILED (log: $build_dir/logs/$name.log)"
        status=1
    fi
}
for t in "${targets[@]}"; do
    [ "${#pids[@]}" -ge "$jobs" ] && wait_one
    run_one "$t" &
    pids+=($!)
    names+=("$t")
done
while [ "${#pids[@]}" -gt 0 ]; do wait_one; done

echo
printf '%-10s %12s %8s %8s %10s  %s\n' target executions cov ft corpus result
for t in "${targets[@]}"; do
    log="$build_dir/logs/$t.log"
    execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -n 1 || true)
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    cov=$(grep -Eo 'cov: [0-9]+' <<<"$last" | grep -Eo '[0-9]+' || true)
    ft=$(grep -Eo 'ft: [0-9]+' <<<"$last" | grep -Eo '[0-9]+' || true)
    corp=$(find "$build_dir/corpus/$t" -type f | wc -l)
    if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |FUZZ CHECK FAILED|libFuzzer: (deadly signal|timeout|out-of-memory)' "$log"; then
        result=FOUND
    else
        result=clean
    fi
    printf '%-10s %12s %8s %8s %10s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corp" "$result"
done
new=$(find "$build_dir/artifacts" -type f -newer "$start_mark" \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) 2>/dev/null)
if [ -n "$new" ]; then
    echo
    echo "findings:"
    echo "$new"
    status=1
fi
exit "$status"
