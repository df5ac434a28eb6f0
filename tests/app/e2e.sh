#!/usr/bin/env bash
# The real program on a private X display (Xvfb), driven with xdotool as a
# user would: the name typed, Alt+R, the message boxes in order, the program
# gone, the database compacted and read back by both oracles as the
# original, its backup beside it; then Alt+E ends a fresh start at once.
#
#   e2e.sh QUELDA JET CORPUS_DIR ORACLE_DIR
# Exit status 77 (skipped) when Xvfb, xdotool or the corpus is missing.
set -euo pipefail

quelda=$1 jet=$2 corpus=$3 oracle=$4
title='Utility di riparazione database'

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  [ -s "${work:-}/xvfb.log" ] && echo "Xvfb said: $(cat "$work/xvfb.log")" >&2
  exit 1
}

for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
[ -d "$corpus" ] || skip "corpus not found at $corpus: end-to-end test skipped"

. "$(dirname "$0")/xvfb.sh"
xvfb_start || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# The program folder is the folder of the executable: a copy of the program
# with the databases beside it.
app="$work/app"
mkdir "$app"
cp "$quelda" "$app/quelda"

# Waits up to $2 seconds for a visible window titled exactly $1; prints its id.
find_window() {
  local name=$1 seconds=$2 id
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$quelda_pid" 2>/dev/null || return 1
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end; fails on a non-zero status.
wait_end() {
  local pid=$1 seconds=$2 status
  for _ in $(seq $((seconds * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      [ "$status" = 0 ] || fail "quelda exited with status $status: $(cat "$work/quelda.log")"
      return 0
    fi
    sleep 0.1
  done
  fail "quelda still running after $seconds s"
}

start_quelda() {
  (cd "$app" && exec ./quelda) 2>"$work/quelda.log" &
  quelda_pid=$!
  pids+=("$quelda_pid")
  window=$(find_window "$title" 60) || fail "no window titled '$title': $(cat "$work/quelda.log")"
  local size
  size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  [ "$size" = 550x104 ] || fail "client area $size, expected 550x104"
  xdotool windowfocus --sync "$window"
}

# Dismisses the message boxes as they come, in order, until the program
# ends; prints their titles one a line.
dismiss_boxes() {
  local pid=$1 id
  local -A seen=()
  for _ in $(seq 1200); do
    kill -0 "$pid" 2>/dev/null || return 0
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
      [ "$id" = "$window" ] && continue
      [ -n "${seen[$id]:-}" ] && continue
      seen[$id]=1
      xdotool getwindowname "$id"
      xdotool windowfocus --sync "$id" key Return || true
    done
    sleep 0.1
  done
}

dump() {  # reader file
  node "$oracle/dump.mjs" "$1" "$2"
}
have_oracles=1
command -v node >/dev/null && [ -d "$oracle/node_modules/mdb-reader" ] && command -v mdb-export >/dev/null ||
  have_oracles=0

for sample in jet3/testV1997.mdb jet4/delTestV2003.mdb; do
  [ -f "$corpus/$sample" ] || fail "corpus file $sample missing"
  name=$(basename "$sample")
  cp "$corpus/$sample" "$app/$name"
  chmod u+w "$app/$name"
  cp "$app/$name" "$work/original.mdb"

  start_quelda
  # Focus starts on Browse; Tab goes through Repair and Exit to the name field.
  xdotool key --delay 50 Tab Tab Tab
  xdotool type --delay 20 "$name"
  xdotool key alt+r
  titles=$(dismiss_boxes "$quelda_pid")
  wait_end "$quelda_pid" 60
  [ "$titles" = "Ripristino database" ] ||
    fail "$sample: message boxes were [$(echo "$titles" | paste -sd '|')], expected one titled 'Ripristino database'"

  [ -f "$app/bck_$name" ] || fail "$sample: no backup bck_$name beside the database"
  "$jet" check "$app/$name" >"$work/check.txt" || fail "$sample: jet check: $(cat "$work/check.txt")"
  if [ "$have_oracles" = 1 ]; then
    for reader in mdbtools mdb-reader; do
      dump "$reader" "$work/original.mdb" >"$work/before.txt"
      dump "$reader" "$app/$name" >"$work/after.txt"
      diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
        fail "$sample: $reader reads the repaired database differently: $(head -40 "$work/diff.txt")"
    done
  else
    echo "note: node, mdb-reader or mdbtools missing: oracle comparison skipped"
  fi
  echo "ok: $sample repaired through the window"
done

# A name that is a symbolic link to a database in another folder: that
# database is repaired where it lies, its backup beside it, and the name
# stays the same link.
mkdir "$app/data"
cp "$corpus/jet4/delTestV2003.mdb" "$app/data/real.mdb"
chmod u+w "$app/data/real.mdb"
cp "$app/data/real.mdb" "$work/original.mdb"
ln -s data/real.mdb "$app/link.mdb"
start_quelda
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 20 "link.mdb"
xdotool key alt+r
titles=$(dismiss_boxes "$quelda_pid")
wait_end "$quelda_pid" 60
[ "$titles" = "Ripristino database" ] ||
  fail "link: message boxes were [$(echo "$titles" | paste -sd '|')], expected one titled 'Ripristino database'"
[ -L "$app/link.mdb" ] && [ "$(readlink "$app/link.mdb")" = data/real.mdb ] ||
  fail "link: link.mdb is no longer the link to data/real.mdb"
[ -f "$app/data/bck_real.mdb" ] && [ ! -e "$app/bck_link.mdb" ] ||
  fail "link: the backup is not data/bck_real.mdb alone: $(ls -A "$app" "$app/data")"
[ "$(ls -A "$app/data")" = "$(printf 'bck_real.mdb\nreal.mdb')" ] ||
  fail "link: data/ holds $(ls -A "$app/data")"
"$jet" check "$app/data/real.mdb" >"$work/check.txt" || fail "link: jet check: $(cat "$work/check.txt")"
if [ "$have_oracles" = 1 ]; then
  for reader in mdbtools mdb-reader; do
    dump "$reader" "$work/original.mdb" >"$work/before.txt"
    dump "$reader" "$app/data/real.mdb" >"$work/after.txt"
    diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
      fail "link: $reader reads the repaired database differently: $(head -40 "$work/diff.txt")"
  done
fi
cmp -s "$work/original.mdb" "$app/data/real.mdb" && fail "link: data/real.mdb was not compacted"
rm -r "$app/data" "$app/link.mdb"
echo "ok: a database behind a symbolic link repaired where it lies through the window"

# A name with no database behind it: the routine's error box comes first,
# then the outcome, then the program ends; nothing is left behind.
before=$(ls "$app")
start_quelda
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 20 "missing.mdb"
xdotool key alt+r
titles=$(dismiss_boxes "$quelda_pid")
wait_end "$quelda_pid" 60
[ "$titles" = "$(printf 'Quelda\nRipristino database')" ] ||
  fail "missing database: message boxes were [$(echo "$titles" | paste -sd '|')], expected [Quelda|Ripristino database]"
[ "$(ls "$app")" = "$before" ] || fail "a failed repair left files: $(ls "$app")"
echo "ok: a missing database reported, then the outcome"

# Exit ends the program at once: no box, no file touched.
before=$(ls "$app")
start_quelda
xdotool key alt+e
wait_end "$quelda_pid" 10
[ "$(ls "$app")" = "$before" ] || fail "Exit changed the program folder"
echo "ok: Alt+E ended the program"
