#!/usr/bin/env bash
# The real program on a private X display (Xvfb), driven with xdotool as a
# user would: the name typed, Alt+R, the message boxes in order, the program
# gone, the database compacted and read back by both oracles as the
# original, its backup beside it; an .accdb picked in Sfoglia's list beside
# an .mdb, and repaired; the encrypted database repaired through the
# password dialog (its backup and itself still encrypted with the password,
# read by mdb-reader given it as the original), and left as it was after a
# wrong password or Annulla; `quelda PATH` starting with PATH in the name
# field; then Alt+E ends a fresh start at once. (A file dropped from a file
# manager is not driven here: xdotool cannot drag between programs; the
# window test drops one.)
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

# Starts the program in folder $1 (the program folder by default) with the
# arguments that follow.
start_quelda() {
  local folder=${1:-$app}
  shift || true
  (cd "$folder" && exec "$app/quelda" "$@") 2>"$work/quelda.log" &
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

dump() {  # reader file [--password-file F]
  node "$oracle/dump.mjs" "$@"
}
# Fails, saying WHAT, unless each READER reads COPY as it reads ORIGINAL;
# further arguments go to both dumps (--password-file F).
same_as_original() {  # what original copy "readers" [--password-file F]
  local what=$1 original=$2 copy=$3 readers=$4 reader
  shift 4
  for reader in $readers; do
    dump "$reader" "$original" "$@" >"$work/before.txt"
    dump "$reader" "$copy" "$@" >"$work/after.txt"
    diff -u "$work/before.txt" "$work/after.txt" >"$work/diff.txt" ||
      fail "$what: $reader reads the repaired database differently: $(head -40 "$work/diff.txt")"
  done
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
    same_as_original "$sample" "$work/original.mdb" "$app/$name" "mdbtools mdb-reader"
  else
    echo "note: node, mdb-reader or mdbtools missing: oracle comparison skipped"
  fi
  echo "ok: $sample repaired through the window"
done

# Sfoglia lists .accdb files beside .mdb ones, under one entry: in a folder
# holding one of each (and a file of another kind), the list's last entry
# is the .accdb; picked there, its full path goes into the field and Alt+R
# repairs it.
ace_sample=ace/delTestV2010.accdb
browse="$work/browse folder"
mkdir "$browse"
cp "$corpus/jet4/delTestV2003.mdb" "$browse/a.mdb"
cp "$corpus/$ace_sample" "$browse/b.accdb"
echo notes >"$browse/c.txt"
chmod u+w "$browse"/*
cp "$browse/b.accdb" "$work/original.accdb"
start_quelda "$browse"
xdotool key alt+s
dialog=$(find_window 'Apri database' 30) || fail "Sfoglia showed no dialog"
xdotool windowfocus --sync "$dialog"
# From the file name to the list, its last entry, Enter.
sleep 0.5
xdotool key --delay 150 shift+Tab End Return
sleep 0.5
xdotool windowfocus --sync "$window"
xdotool key alt+r
titles=$(dismiss_boxes "$quelda_pid")
wait_end "$quelda_pid" 60
[ "$titles" = "Ripristino database" ] ||
  fail "Sfoglia's .accdb: message boxes were [$(echo "$titles" | paste -sd '|')]"
[ -f "$browse/bck_b.accdb" ] || fail "the .accdb picked in Sfoglia was not repaired: $(ls "$browse")"
[ ! -e "$browse/bck_a.mdb" ] || fail "Sfoglia's last entry was the .mdb: the .accdb is not listed"
"$jet" check "$browse/b.accdb" >"$work/check.txt" || fail "$ace_sample: jet check: $(cat "$work/check.txt")"
if [ "$have_oracles" = 1 ]; then
  same_as_original "$ace_sample" "$work/original.accdb" "$browse/b.accdb" mdb-reader
fi
echo "ok: an .accdb listed by Sfoglia beside an .mdb, picked and repaired"

# An encrypted database: the window asks for its password. With the right
# one it is repaired, the database and its backup still encrypted with it
# and read by mdb-reader, given it, as the original; with a wrong one, or
# Annulla, the routine's 3031 box comes before the outcome and nothing on
# disk changes. The password appears in no file and no output.
encrypted=ace/reader-office-agile-4.4.accdb
secret=password
[ -f "$corpus/$encrypted" ] || fail "corpus file $encrypted missing"
printf '%s\n' "$secret" >"$work/password.txt"
# Answers the password dialog with $1 (typed, then Enter), or with Escape
# when $1 is empty.
answer_password() {
  local dialog
  dialog=$(find_window 'Password necessaria' 30) || fail "no password dialog: $(cat "$work/quelda.log")"
  xdotool windowfocus --sync "$dialog"
  if [ -n "$1" ]; then
    xdotool type --delay 20 "$1"
    xdotool key Return
  else
    xdotool key Escape
  fi
}
for answer in wrong "" "$secret"; do
  rm -f "$app/enc.accdb" "$app/bck_enc.accdb"
  cp "$corpus/$encrypted" "$app/enc.accdb"
  chmod u+w "$app/enc.accdb"
  before=$(cd "$app" && ls -la --time-style=full-iso . && sha256sum ./*)
  start_quelda
  xdotool key --delay 50 Tab Tab Tab
  xdotool type --delay 20 "enc.accdb"
  xdotool key alt+r
  answer_password "$answer"
  titles=$(dismiss_boxes "$quelda_pid")
  wait_end "$quelda_pid" 60
  ! grep -q "$secret" "$work/quelda.log" || fail "the password appeared in the program's output"
  if [ "$answer" != "$secret" ]; then
    what=${answer:-Annulla}
    [ "$titles" = "$(printf 'Quelda\nRipristino database')" ] ||
      fail "password $what: message boxes were [$(echo "$titles" | paste -sd '|')], expected [Quelda|Ripristino database]"
    after=$(cd "$app" && ls -la --time-style=full-iso . && sha256sum ./*)
    [ "$after" = "$before" ] || fail "password $what changed the folder: $(diff <(echo "$before") <(echo "$after"))"
    echo "ok: the encrypted database left as it was after password $what"
    continue
  fi
  [ "$titles" = "Ripristino database" ] ||
    fail "right password: message boxes were [$(echo "$titles" | paste -sd '|')], expected one titled 'Ripristino database'"
  for f in enc.accdb bck_enc.accdb; do
    "$jet" info "$app/$f" </dev/null >/dev/null 2>&1 && fail "$f opens without the password"
    "$jet" info --password-file "$work/password.txt" "$app/$f" </dev/null >"$work/info.txt" 2>&1 ||
      fail "$f does not open with the password: $(cat "$work/info.txt")"
    grep -q 'password: *set, agile encryption' "$work/info.txt" || fail "$f: $(grep password "$work/info.txt")"
    if [ "$have_oracles" = 1 ]; then
      same_as_original "$f" "$corpus/$encrypted" "$app/$f" mdb-reader --password-file "$work/password.txt"
    fi
  done
  echo "ok: the encrypted database repaired through the password dialog, still encrypted"
done

# `quelda PATH`: the program starts with PATH in the name field, so Alt+R
# alone repairs it (a full path, with a space, started from another folder).
named="$work/named folder"
mkdir "$named"
cp "$corpus/jet3/testV1997.mdb" "$named/da riga di comando.mdb"
chmod u+w "$named/da riga di comando.mdb"
start_quelda / "$named/da riga di comando.mdb"
xdotool key alt+r
titles=$(dismiss_boxes "$quelda_pid")
wait_end "$quelda_pid" 60
[ "$titles" = "Ripristino database" ] ||
  fail "quelda PATH: message boxes were [$(echo "$titles" | paste -sd '|')]"
[ -f "$named/bck_da riga di comando.mdb" ] || fail "quelda PATH did not repair PATH: $(ls "$named")"
echo "ok: quelda PATH started with PATH in the field"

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
  same_as_original link "$work/original.mdb" "$app/data/real.mdb" "mdbtools mdb-reader"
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
