#!/bin/sh
# `jet check` against `mdb-export` of every table, on one database (by
# default the largest of the corpus). Prints the best of N runs of each and
# their ratio; the check must take less time than the export.
#   bench/check_vs_export.sh [FILE] [RUNS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
file=${1:-$root/../shared/corpus/bloated/bloated-v2000-c.mdb}
runs=${2:-5}
build=${BUILD:-$root/build}
jet=$build/bin/jet
[ -x "$jet" ] || { cmake --preset default -S "$root" >/dev/null && cmake --build "$build" --target jet-tool >/dev/null; }
command -v mdb-export >/dev/null || { echo "mdb-export (mdbtools) is not installed" >&2; exit 2; }

now() { date +%s.%N; }
# Best wall time of $runs runs of the shell snippet $1.
best() {
  b=
  i=0
  while [ $i -lt "$runs" ]; do
    t0=$(now)
    sh -c "$1" >/dev/null 2>&1 || true
    t=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    i=$((i + 1))
  done
  echo "$b"
}

q=$(printf "'%s'" "$(printf %s "$file" | sed "s/'/'\\\\''/g")")
tables=$(mdb-tables -1 "$file" | wc -l)
check=$(best "'$jet' check $q")
export=$(best "mdb-tables -1 $q | while IFS= read -r t; do mdb-export $q \"\$t\"; done")
echo "file:        $file ($(stat -c %s "$file") bytes, $tables tables)"
echo "jet check:   ${check}s (best of $runs)"
echo "mdb-export:  ${export}s (best of $runs, every table)"
echo "ratio:       $(awk -v c="$check" -v e="$export" 'BEGIN { printf "%.3f", c / e }') (check / export; must be below 1)"
