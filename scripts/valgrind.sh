#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test program under valgrind's memcheck: any invalid read or
# write, use of uninitialised memory, bad free or leaked block fails the
# run.
#
#   scripts/valgrind.sh [gtest filter]
#
# Builds in build-valgrind/ (g++, RelWithDebInfo, no sanitizer: valgrind
# and the sanitizers do not mix).  By default the inputs built to be slow
# (SlowInputs.*, the million-reference tests) are left out, since memcheck
# runs code some thirty times slower; pass a gtest filter to choose the
# tests yourself, e.g. '*' for all of them.  Needs valgrind, which
# `scripts/install-deps.sh valgrind` installs.
set -euo pipefail

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh valgrind

build_dir=build-valgrind
filter=${1:-'-*SlowInputs*:*Million*'}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DBRSTK_BUILD_EXAMPLES=OFF
cmake --build "$build_dir" -j"$(nproc)" --target brastelwick_tests

cd "$build_dir/tests"
exec valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=definite,indirect,possible \
    --track-origins=yes --num-callers=30 \
    ./brastelwick_tests --gtest_filter="$filter" --gtest_brief=1
