#!/bin/sh
# Fuzzes open + check for $1 seconds (default 600) from the corpus databases.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=${FUZZ_BUILD:-$root/build-fuzz}
corpus=${QUELDA_CORPUS:-$root/../shared/corpus}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUELDA_FUZZ=ON -DQUELDA_GUI=OFF >/dev/null
cmake --build "$build" --target check_fuzzer

work=$build/fuzz-corpus
art=$build/fuzz-artifacts
mkdir -p "$work" "$art"
# Seeds: the corpus databases, copied (not linked) so the fuzzer may add
# beside them. The largest files are left out: each run of them is slow,
# and mutations of the smaller ones reach the same code.
if [ -d "$corpus" ]; then
  find "$corpus" -name '*.mdb' -size -1024k -exec cp -n {} "$work/" \;
fi

log=$build/fuzz.log
cd "$build"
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
