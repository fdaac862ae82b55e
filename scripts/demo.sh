#!/usr/bin/env bash
# Builds the library and the demo program in build/ and runs the demo.
# Arguments are passed to the demo.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ ! -f examples/demo.c ]; then
    echo "demo: examples/demo.c is not there yet" >&2
    exit 1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target brastelwick_demo
exec build/examples/brastelwick_demo "$@"
