#!/bin/sh
# Fuzzes compaction (compact_fuzz) for $1 seconds (default 600) from the
# corpus databases, as fuzz/run.sh does for open + check.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=${FUZZ_BUILD:-$root/build-fuzz}
corpus=${QUELDA_CORPUS:-$root/../shared/corpus}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUELDA_FUZZ=ON -DQUELDA_GUI=OFF >/dev/null
cmake --build "$build" --target compact_fuzz

work=$build/compact-corpus
art=$build/compact-artifacts
mkdir -p "$work" "$art"
# Seeds: copies of the corpus databases (never committed), the largest left
# out: each compaction of them is slow and the small ones reach the same code.
if [ -d "$corpus" ]; then
  find "$corpus" -name '*.mdb' -size -1024k -exec cp -n {} "$work/" \;
  chmod u+w "$work"/*
fi

log=$build/compact-fuzz.log
cd "$build"
# Fork mode, going on after a failing input: one known fault must not end
# the run, and every distinct failing input lands in the artifacts folder.
"$build/bin/compact_fuzz" "$work" -artifact_prefix="$art/" -max_len=1048576 \
  -timeout=60 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -print_final_stats=1 >"$log" 2>&1 || true
# The last status line: "#EXECUTIONS: cov: ... oom/timeout/crash: a/b/c ...".
tail_line=$(grep '^#[0-9]*:' "$log" | tail -1)
echo "executions: $(echo "$tail_line" | sed 's/^#\([0-9]*\):.*/\1/')"
echo "oom/timeout/crash: $(echo "$tail_line" | sed -n 's/.*oom\/timeout\/crash: \([0-9/]*\).*/\1/p')"
ls "$art" | sed 's/^/artifact: /'
