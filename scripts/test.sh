#!/usr/bin/env bash
# Builds Quelda and runs every test (unit, whole-file against the corpus
# and both oracles, window tests offscreen, end to end under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default
ctest --preset default "$@"
