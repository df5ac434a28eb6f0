#!/usr/bin/env bash
# Benchmarks compaction and checking at scale: builds the program, makes
# Jet 4 and ACE 14 databases of 10 MB, 200 MB and 1 GB (1.9 GB too with
# --huge), and measures
# `jet compact`, `jet check`, `cp` and `mdb-export` of every table side by
# side; writes bench/results.md and bench/results.png.
#
#   bench/run.sh [--huge] [--runs N] [--cpus 0,1] [--work DIR] [--build DIR]
#
# --build DIR uses an already configured build folder instead of build/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

scripts/setup.sh
if [ "$build" = build ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target jet-tool
exec python3 bench/bench.py --jet "$build/bin/jet" "${args[@]}"
