#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Line and branch coverage of the library by the test suite.
#
#   scripts/coverage.sh [ctest arguments...]
#
# Builds the library and the tests with g++ --coverage (no optimisation, so
# that lines and branches map to the source) in build-coverage/, runs the
# test suite, and writes the report with gcovr:
#
#   build-coverage/coverage/summary.txt   line and branch totals, and per file
#   build-coverage/coverage/index.html    the same with every source line
#
# Only the library's sources (src/) are counted.  Extra arguments go to
# ctest (for instance -R 'Pointers' to see what one area reaches).  Needs
# gcovr, which `scripts/install-deps.sh coverage` installs.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh coverage

build_dir=build-coverage
report_dir=$build_dir/coverage
jobs=$(nproc)
# Atomic counter updates: the suite converts on many threads at once, and
# plain increments would lose counts (gcov then reports negative ones).
coverage_flags="--coverage -O0 -fprofile-update=atomic"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_C_FLAGS="$coverage_flags" -DCMAKE_CXX_FLAGS="$coverage_flags" \
    -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage \
    -DBRSTK_BUILD_EXAMPLES=OFF
cmake --build "$build_dir" -j"$jobs"

# Counters from an earlier run would add up with this one's.
find "$build_dir" -name '*.gcda' -delete
status=0
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --timeout 1200 -j"$jobs" "$@" ||
    status=$?

rm -rf "$report_dir"
mkdir -p "$report_dir"
gcovr_args=(
    --root .
    --object-directory "$build_dir"
    --filter 'src/'
    --exclude-unreachable-branches
    --exclude-throw-branches
    -j "$jobs"
)
# One pass over the counters, then the reports from it.
gcovr "${gcovr_args[@]}" --json "$report_dir/coverage.json"
report() { gcovr --add-tracefile "$report_dir/coverage.json" "$@"; }
report --html-details "$report_dir/index.html" --print-summary >"$report_dir/totals.txt"
{
    cat "$report_dir/totals.txt"
    echo
    echo "== lines per file =="
    report --txt
    echo
    echo "== branches per file =="
    report --txt --branches
} >"$report_dir/summary.txt"
cat "$report_dir/totals.txt"

echo "coverage: report in $report_dir/summary.txt and $report_dir/index.html"
if [ "$status" -ne 0 ]; then
    echo "coverage: some tests failed (ctest exit $status); the report covers the run as it was" >&2
fi
exit "$status"
