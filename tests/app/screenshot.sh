#!/usr/bin/env bash
# Takes the README's picture of the window: the real program on a private
# X display (Xvfb), a database name typed in, the client area saved as PNG.
#   screenshot.sh QUELDA OUT.png
set -euo pipefail
quelda=$1 out=$2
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
