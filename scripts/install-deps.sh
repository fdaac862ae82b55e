#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that building and testing libbrastelwick
# needs: compilers (g++, clang, and the 32-bit multilib runtime for -m32
# builds), CMake, the GoogleTest sources, Google Benchmark, pkg-config,
# binutils and Python 3 (a test reads the JSON written with its json
# module).  Packages already installed are left alone; apt-get runs only
# when something is missing.  Runs unattended, as root or through sudo.
#
#   scripts/install-deps.sh demo
#   scripts/install-deps.sh [coverage] [valgrind] [fuzz]
#
# `demo` installs only what building the library and its examples needs, a
# C and C++ compiler, CMake and make (scripts/demo.sh); it takes no other
# group.  Without it everything the tests and benchmarks need is installed
# (scripts/test.sh, .ci/run), and optional groups add, for the scripts that
# need them and nothing else:
#   coverage   gcovr (scripts/coverage.sh)
#   valgrind   valgrind (scripts/valgrind.sh)
#   fuzz       libFuzzer's runtime for clang (scripts/fuzz.sh, fuzz-ci.sh)
set -euo pipefail

# The library and the examples.
packages=(
    cmake
    g++
    gcc
    make
)

if [ "${1:-}" = demo ]; then
    if [ $# -gt 1 ]; then
        echo "install-deps: 'demo' takes no other group" >&2
        exit 2
    fi
    shift
else
    # The tests (GoogleTest, the clang and -m32 builds, the export and
    # install checks) and the benchmarks.
    packages+=(
        binutils
        clang
        g++-multilib
        googletest
        libbenchmark-dev
        libgtest-dev
        pkg-config
        python3
    )
fi

for group in "$@"; do
    case $group in
        coverage) packages+=(gcovr) ;;
        valgrind) packages+=(valgrind) ;;
        fuzz) packages+=(libclang-rt-dev) ;;
        *)
            echo "install-deps: unknown optional group '$group' (demo alone, or coverage, valgrind, fuzz)" >&2
            exit 2
            ;;
    esac
done

installed() {
    dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed$'
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages present"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo -n)
else
    echo "install-deps: missing ${missing[*]}; run as root to install them" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
