#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the demo program in build-demo/ and runs the demo.
# Arguments are passed to the demo.  Needs only a compiler and CMake, which
# it installs when missing: the tests are not built here (scripts/test.sh
# builds and runs them, in build/).
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo

if [ ! -f examples/demo.c ]; then
    echo "demo: examples/demo.c is not there yet" >&2
    exit 1
fi

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRSTK_BUILD_TESTS=OFF -DBRSTK_BUILD_EXAMPLES=ON
cmake --build build-demo -j"$(nproc)" --target brastelwick_demo
exec build-demo/examples/brastelwick_demo "$@"
