#!/usr/bin/env bash
# ordano.exe under Wine: started with arbitrary arguments, its window "Ordano" appears; closing
# it as a window manager's close box does ends the process with status 255 (the -1 of WinMain).
# Usage: program_test.sh ordano.exe      (in an X server; Wine's environment already set)
set -u
here=$(cd "$(dirname "$0")" && pwd)
exe=$1
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null; exit 1; }

"${WINE:-wine}" "$exe" --help -v some-file.csv &
pid=$!
window=$("$here/xwindow.py" wait Ordano 60) || fail "no window titled Ordano appeared"
kill -0 "$pid" 2>/dev/null || fail "program exited before it was closed"
"$here/xwindow.py" close "$window" || fail "could not send WM_DELETE_WINDOW"
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "program still running 15 s after its window was closed"
wait "$pid"
status=$?
[ "$status" = 255 ] || fail "exit status $status, not 255"
echo "ok: window Ordano appeared, closed with exit status 255"
