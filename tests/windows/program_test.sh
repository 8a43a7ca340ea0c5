#!/usr/bin/env bash
# ordano.exe under Wine: started with arbitrary arguments, its window "Ordano" appears at
# 520 x 240; closing it as a window manager's close box does ends the process with status 255
# (the -1 of WinMain).
# Usage: program_test.sh ordano.exe      (in an X server; Wine's environment already set)
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null; exit 1; }

"${WINE:-wine}" "$exe" --help -v some-file.csv &
pid=$!
window=$("$here/xwindow.py" wait Ordano 60) || fail "no window titled Ordano appeared"
kill -0 "$pid" 2>/dev/null || fail "program exited before it was closed"
# Wine's X window is the dialog's client area: 520 x 240 less Wine's 4-pixel sizing frame on
# each side and its 19-pixel caption.
sleep 1
size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = 512x213 ] || fail "client area is $size, not the 512x213 of a 520x240 window"
# Wine maps the window a moment before the dialog's loop runs, and a close request that
# arrives in between is lost; so, like a user whose first click did nothing, ask again.
sent=0
while [ "$sent" -lt 3 ] && kill -0 "$pid" 2>/dev/null; do
  "$here/xwindow.py" close "$window" || fail "could not send WM_DELETE_WINDOW"
  sent=$((sent + 1))
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
done
kill -0 "$pid" 2>/dev/null && fail "program still running 15 s after its window was asked to close"
wait "$pid"
status=$?
"${WINESERVER:-wineserver}" -k 2>/dev/null
[ "$status" = 255 ] || fail "exit status $status, not 255"
echo "ok: window Ordano appeared at 520x240 (client $size), closed (WM_DELETE_WINDOW sent $sent times) with exit status 255"
