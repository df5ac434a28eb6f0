#!/bin/sh
# fuzz/fuzz.sh TARGET [SECONDS]: builds the fuzz preset and runs one
# libFuzzer target (check_fuzzer, compact_fuzz or compact_disk_fuzz) for
# SECONDS (default 600) in fork mode on FUZZ_JOBS processes (default half
# the cores), going on after a failing input so that one known fault does
# not end the run. fuzz/run.sh and fuzz/run_compact.sh call it.
#
# Seeds: every file below 1 MiB (README.md aside) in every folder under
# each seed root, found at run time, so a new folder of databases or of
# fuzz inputs is picked up without edits. The roots are ../shared/corpus
# and ../shared/fuzz beside the project (FUZZ_SEEDS="DIR ..." to choose).
# They are copied into build-fuzz/TARGET-corpus/ (never committed), named
# after their folder; the fuzzer adds its own inputs beside them. Failing
# inputs land in build-fuzz/TARGET-artifacts/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
seconds=${2:-600}
build=${FUZZ_BUILD:-$root/build-fuzz}
seeds=${FUZZ_SEEDS:-"$root/../shared/corpus $root/../shared/fuzz"}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DQUELDA_FUZZ=ON -DQUELDA_GUI=OFF >/dev/null
cmake --build "$build" --target "$target" >/dev/null

work=$build/$target-corpus
art=$build/$target-artifacts
mkdir -p "$work" "$art"
for seed_root in $seeds; do
  [ -d "$seed_root" ] || { echo "seeds: $seed_root not found, skipped"; continue; }
  find "$seed_root" -type d | sort | while read -r dir; do
    label=$(echo "${dir#"$seed_root"}" | sed 's|^/||; s|/|_|g')
    n=0
    for f in "$dir"/*; do
      [ -f "$f" ] && [ "$(basename "$f")" != README.md ] || continue
      [ "$(stat -c %s "$f")" -lt 1048576 ] || continue
      dest="$work/$(basename "$seed_root")_${label:+${label}_}$(basename "$f")"
      [ -e "$dest" ] || { cp "$f" "$dest" && chmod u+w "$dest"; }
      n=$((n + 1))
    done
    [ "$n" -eq 0 ] || echo "seeds: $n from $dir"
  done
done

log=$build/$target.log
cd "$build"
"$build/bin/$target" "$work" -artifact_prefix="$art/" -max_len=1048576 \
  -timeout=60 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -print_final_stats=1 >"$log" 2>&1 || true
# The last status line: "#EXECUTIONS: cov: ... oom/timeout/crash: a/b/c ...".
tail_line=$(grep '^#[0-9]*:' "$log" | tail -1)
execs=$(echo "$tail_line" | sed -n 's/^#\([0-9]*\):.*/\1/p')
failed=$(echo "$tail_line" | sed -n 's/.*oom\/timeout\/crash: \([0-9/]*\).*/\1/p')
echo "$target: $seconds s on $jobs jobs"
echo "executions: ${execs:-0}"
echo "oom/timeout/crash: $failed"
ls "$art" | sed 's/^/artifact: /'
# One line per run, for the counts fuzz/README.md records.
echo "$(date -u +%FT%TZ) $target ${seconds}s jobs=$jobs executions=${execs:-0}" \
  "oom/timeout/crash=$failed artifacts=$(ls "$art" | wc -l)" >>"$build/fuzz-history.txt"
