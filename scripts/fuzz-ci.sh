#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI step: builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in a fresh build directory and runs each for
# 60 s on its committed seeds, up to nproc targets at once.  Fails when the
# build fails or any target finds a crash, leak, timeout or out-of-memory
# input; the log of each target is printed then.  Installs what it needs
# first (scripts/install-deps.sh, and libFuzzer's runtime).
#
#   bash scripts/fuzz-ci.sh
#
# FUZZ_SECONDS changes the time per target.
set -euo pipefail

cd "$(dirname "$0")/.."

# clang comes with the project's dependencies; libFuzzer's runtime lives in
# Debian's libclang-rt-<major>-dev, which is installed here when missing.
bash scripts/install-deps.sh
fuzzer_rt=$(clang -print-file-name=libclang_rt.fuzzer-x86_64.a)
if [ ! -f "$fuzzer_rt" ]; then
    major=$(clang -dumpversion | cut -d. -f1)
    if [ "$(id -u)" -eq 0 ]; then
        as_root=()
    else
        as_root=(sudo -n)
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "libclang-rt-$major-dev" ||
        { "${as_root[@]}" apt-get update && "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get install -y "libclang-rt-$major-dev"; }
fi

build_dir=build-fuzz-ci
rm -rf "$build_dir"
set +e
BUILD_DIR=$build_dir bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
status=$?
set -e
if [ "$status" -ne 0 ]; then
    for log in "$build_dir"/logs/*.log; do
        [ -f "$log" ] || continue
        if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |FUZZ CHECK FAILED|libFuzzer: (deadly signal|timeout|out-of-memory)' "$log"; then
            echo "==================== $log"
            # From the first report on: the check or sanitizer message, the
            # stack and the path of the input.
            sed -n '/FUZZ CHECK FAILED\|==ERROR\|ERROR: libFuzzer\|runtime error:/,$p' "$log" | head -n 80
        fi
    done
    ls -l "$build_dir"/artifacts/*/ 2>/dev/null || true
fi
exit "$status"
