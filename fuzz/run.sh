#!/bin/sh
# Fuzzes open + check for $1 seconds (default 600) from the corpus databases.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/fuzz/common.sh"

fuzz_prepare check_fuzzer fuzz
log=$build/fuzz.log
"$build/bin/check_fuzzer" "$work" -artifact_prefix="$art/" -max_len=1048576 \
  -timeout=30 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -jobs="$jobs" -workers="$jobs" -print_final_stats=1 >"$log" 2>&1 || true
# One log per worker: sum their final execution counts.
total=0
for f in fuzz-*.log; do
  [ -f "$f" ] || continue
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$f" | tail -1)
  total=$((total + ${n:-0}))
  cat "$f" >>"$log"
  rm -f "$f"
done
echo "executions: $total"
ls "$art" | sed 's/^/artifact: /'
