#!/usr/bin/env bash
# Kills `jet repair` and `jet compact` of a large database (made with
# `jet create`, as bench/run.sh makes them) at random moments, runs them
# again, and writes bench/crash.md: after every kill the data is whole, and
# after every second run no temporary file is left (bench/crash.py).
#
#   bench/crash.sh [--size MB] [--kills N] [--seed S] [--work DIR] [--build DIR]
#
# Defaults: 223 MB, 40 kills per command and way of making new files,
# ../shared/oracle/reader.sh as the judge of the rows.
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

if [ "$build" = build ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target jet-tool
engine=$(git describe --always --dirty 2>/dev/null || echo unknown)
exec python3 bench/crash.py --jet "$build/bin/jet" --engine "$engine" "${args[@]}"
