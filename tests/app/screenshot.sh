#!/usr/bin/env bash
# Takes the README's picture of the window: the real program on a private
# X display (Xvfb), a database name typed in, the client area saved as PNG.
#   screenshot.sh QUELDA OUT.png
set -euo pipefail
quelda=$1 out=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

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
