#!/usr/bin/env bash
# Fault injection over the whole corpus: every file x every damage kind x
# a few seeds, each damaged copy compacted, checked with `jet check`, read
# by mdb-reader and mdbtools and its rows accounted for (tests/salvage/
# salvage_case.h); then, for every file, rows deleted from its compacted
# copy (slots marked deleted; and by Jackcess, through ../shared/oracle,
# where it writes the format) and brought back with `jet compact
# --undelete` (tests/salvage/undelete_case.h). Writes bench/salvage.md
# (salvage rate per damage kind, header and catalog recovery, undelete,
# and every broken promise); the raw case lines stay in BUILD/salvage.tsv
# and BUILD/undelete.tsv.
#
#   bench/salvage.sh [--seeds N] [--jobs N] [--build DIR]
#
# Defaults: 3 seeds, 2 jobs (side by side, sharing the files out as they
# go), build/ configured with the default preset.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
seeds=3
jobs=2
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --seeds) seeds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) echo "usage: bench/salvage.sh [--seeds N] [--jobs N] [--build DIR]" >&2; exit 2 ;;
  esac
done

if [ "$build" = build ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target salvage_bench jet-tool

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/claims"
start=$(date +%s)
pids=()
for ((i = 0; i < jobs; i++)); do
  "$build/bin/salvage_bench" --seeds "$seeds" --claims "$out/claims" >"$out/shard$i.tsv" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
cat "$out"/shard*.tsv | sort -t $'\t' -k1,1 -k2,2 -k3,3n >"$build/salvage.tsv"
pids=()
for ((i = 0; i < jobs; i++)); do
  "$build/bin/salvage_bench" --undelete --shard "$i/$jobs" >"$out/undelete$i.tsv" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
cat "$out"/undelete*.tsv | sort >"$build/undelete.tsv"
elapsed=$(( $(date +%s) - start ))
engine=$(git describe --always --dirty 2>/dev/null || echo unknown)
python3 bench/salvage.py --seeds "$seeds" --jobs "$jobs" --seconds "$elapsed" --engine "$engine" \
  --undelete "$build/undelete.tsv" "$build/salvage.tsv" >bench/salvage.md
echo "bench/salvage.md written ($(wc -l <"$build/salvage.tsv") cases in ${elapsed}s)"
