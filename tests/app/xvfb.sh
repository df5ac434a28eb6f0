# Sourced by e2e.sh and screenshot.sh: a fresh folder $work, removed on
# exit with every process listed in pids, and xvfb_start.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a private X display (Xvfb), on a number others are unlikely to
# use, and points DISPLAY and Qt at it; false when it does not start
# (Xvfb's messages are in $work/xvfb.log). Xvfb writes the number to fd 3
# once it accepts clients.
xvfb_start() {
  local display="" n xvfb
  for _ in $(seq 20); do
    n=$((100 + RANDOM % 900))
    [ -e "/tmp/.X$n-lock" ] && continue
    : >"$work/display"
    Xvfb ":$n" -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp \
      3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
      [ -s "$work/display" ] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$work/display" ]; then
      pids+=("$xvfb")
      display=":$(head -n1 "$work/display")"
      break
    fi
    kill "$xvfb" 2>/dev/null || true
  done
  [ -n "$display" ] || return 1
  export DISPLAY=$display
  export QT_QPA_PLATFORM=xcb
}
