#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Side-by-side benchmark of libbrastelwick against the serializers users
# would pick instead, on one machine in one run, on the same data.
#
#   scripts/bench-peers.sh [CSV]
#
# Installs the peer libraries from Debian's packages (apt-get only when one
# is missing), builds the library and bench/peers in build-peers with
# -O2 (Release), runs every workload, prints the table, writes it as CSV
# (build-peers/peers.csv unless CSV is given) and as Markdown tables
# (build-peers/peers.md, the tables of docs/performance.md), and plots the
# scaling workloads into docs/performance.png with gnuplot.  About four
# minutes on an idle machine.
#
# Environment:
#   BRSTK_PEERS_MIN_TIME  seconds each benchmark runs at least (default 0.2)
#   BRSTK_PEERS_FILTER    regular expression of the rows to run (default all)
#   BRSTK_PEERS_BUILD     build directory (default build-peers)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRSTK_PEERS_BUILD:-$root/build-peers}"
csv="${1:-$build/peers.csv}"
min_time="${BRSTK_PEERS_MIN_TIME:-0.2}"
filter="${BRSTK_PEERS_FILTER:-}"

packages=(
    cmake
    g++
    libbenchmark-dev
    libprotobuf-c-dev
    protobuf-c-compiler
    libtirpc-dev
    libmsgpack-dev
    libcereal-dev
    rapidjson-dev
    nlohmann-json3-dev
    libboost-serialization-dev
    gnuplot-nox
    pkg-config
)

installed() {
    dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed$'
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        as_root=()
    elif command -v sudo >/dev/null 2>&1; then
        as_root=(sudo -n)
    else
        echo "bench-peers: missing ${missing[*]}; run as root to install them" >&2
        exit 1
    fi
    echo "bench-peers: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

mkdir -p "$build"
echo "bench-peers: building in $build"
cmake -S "$root/bench/peers" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DBRSTK_SOURCE_DIR="$root" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log" >&2; exit 1; }

mkdir -p "$(dirname "$csv")" "$root/docs"
plot_script="$build/scaling.gp"
args=(--csv="$csv" --min-time="$min_time" --plot="$plot_script" --png="$root/docs/performance.png"
      --markdown="$build/peers.md")
[ -n "$filter" ] && args+=(--filter="$filter")
echo "bench-peers: running (at least $min_time s per row)"
"$build/brastelwick_peers" "${args[@]}"

# The scaling plot (time per element against size, log-log), drawn from
# the script the benchmark wrote with its data inline.
gnuplot "$plot_script"
echo "bench-peers: CSV written to $csv, Markdown tables to $build/peers.md"
echo "bench-peers: plot written to docs/performance.png"
