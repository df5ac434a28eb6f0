#!/usr/bin/env bash
# Takes the README's pictures: the real program on a private X display
# (Xvfb), a database name typed in, the client area saved as PNG; with
# DIALOG.png and JET, also the password dialog, asked for by a small
# encrypted database that JET makes, with a password partly typed.
#   screenshot.sh QUELDA OUT.png [DIALOG.png JET]
set -euo pipefail
quelda=$(realpath "$1") out=$2 dialog_out=${3:-} jet=${4:+$(realpath "$4")}
. "$(dirname "$0")/xvfb.sh"
xvfb_start || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }

(cd "$work" && exec "$quelda") 2>/dev/null &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Utility di riparazione database$' | head -n1)
xdotool windowfocus --sync "$window"
xdotool key --delay 50 Tab Tab Tab
xdotool type --delay 20 "Clienti.mdb"
# Back to Browse, where the focus rests at start.
xdotool key --delay 50 Tab
sleep 0.5
import -window "$window" "$out"
echo "wrote $out"
[ -n "$dialog_out" ] || exit 0

cat >"$work/clienti.json" <<'JSON'
{"format": "ace14", "tables": [{"name": "Clienti",
  "columns": [{"name": "ID", "type": "autonumber"}, {"name": "Nome", "type": "text", "size": 40}],
  "generate": 10, "seed": 1}]}
JSON
printf 'segreta\n' >"$work/password.txt"
"$jet" create -q "$work/clienti.json" "$work/plain.accdb"
"$jet" compact -q --new-password-file "$work/password.txt" "$work/plain.accdb" "$work/Clienti.accdb"
xdotool key --delay 50 Tab Tab Tab ctrl+a
xdotool type --delay 20 "$work/Clienti.accdb"
xdotool key alt+r
dialog=$(xdotool search --sync --onlyvisible --name '^Password necessaria$' | head -n1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 20 "segr"
sleep 0.5
import -window "$dialog" "$dialog_out"
echo "wrote $dialog_out"
