#!/bin/sh
# Fuzzes compaction (compact_fuzz) for $1 seconds (default 600) from the
# corpus databases, as fuzz/run.sh does for open + check.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/fuzz/common.sh"

fuzz_prepare compact_fuzz compact
log=$build/compact-fuzz.log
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
