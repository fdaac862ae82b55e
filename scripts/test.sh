#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds libbrastelwick, its tests and examples in build/ and runs the whole
# test suite.  Exits non-zero when the build or any test fails.
#
#   scripts/test.sh [extra cmake options]
#
# BUILD_DIR selects another build directory (CI uses one per configuration);
# extra arguments go to the cmake configure step.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build_dir=${BUILD_DIR:-build}
jobs=$(nproc)

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir" -j"$jobs"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --timeout 600 -j"$jobs"
