#!/usr/bin/env bash
# The program as a whole: started with arbitrary arguments, its window appears at 520 x 240,
# and closing it as a window manager would ends the process with status 255.
set -u
program=$1 wm_close=$2
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null; exit 1; }

# Options that GTK itself takes (--display and the like) are the toolkit's, not ours.
"$program" --help -v some-file.csv --version &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ordano$' | head -n 1)
[ -n "$window" ] || fail "no window named Ordano appeared"

geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[ "$width" = 520 ] && [ "$height" = 240 ] || fail "window is ${width}x${height}, not 520x240"

kill -0 "$pid" 2>/dev/null || fail "program exited before it was closed"
"$wm_close" "$window" || fail "could not send WM_DELETE_WINDOW"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "program still running 10 s after its window was closed"
wait "$pid"
status=$?
[ "$status" = 255 ] || fail "exit status $status, not 255"
echo "ok: window 520x240, closed with exit status 255"
