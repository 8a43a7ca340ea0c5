#!/usr/bin/env bash
# The program as a whole, run as a file manager or a terminal starts it. With arguments that
# name no regular file it starts as always: an empty path field, a window at least 520 x 240.
# With a file among them, the first regular file is in the path field and Enter answers for it.
# Closing the window as a window manager would ends the process with status 255 each time.
# Usage: process_test.sh ORDANO WM_CLOSE BOX_SPY   (in an X server; BOX_SPY is preloaded into
# the program and reports its path field and message boxes on standard error)
set -u
program=$(realpath "$1") wm_close=$(realpath "$2") spy=$(realpath "$3")
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; sed 's/^/  program: /' "$work/err" 2>/dev/null; exit 1; }
if ! xdpyinfo >/dev/null 2>&1; then
  echo "process_test: cannot open an X display (DISPLAY is ${DISPLAY:-not set}); run it in an X server, e.g. under xvfb-run as scripts/test.sh does" >&2
  exit 1
fi

# start ARG...: runs the program, waits for its window and its report of the path field.
start() {
  : >"$work/err"
  LD_PRELOAD=$spy "$program" "$@" 2>"$work/err" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ordano$' | head -n 1)
  [ -n "$window" ] || fail "no window named Ordano appeared"
  await 'spy field: ' || fail "the spy saw no dialog"
  field=$(sed -n 's/^spy field: //p' "$work/err")
}
await() {
  for _ in $(seq 100); do
    grep -q "^$1" "$work/err" && return 0
    sleep 0.1
  done
  return 1
}
close_expecting_255() {
  kill -0 "$pid" 2>/dev/null || fail "program exited before it was closed"
  "$wm_close" "$window" || fail "could not send WM_DELETE_WINDOW"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "program still running 10 s after its window was closed"
  wait "$pid"
  local status=$?
  pid=
  [ "$status" = 255 ] || fail "exit status $status, not 255"
}

# Options that GTK itself takes (--display and the like) are the toolkit's, not ours; these
# name no file here, so they change nothing.
cd "$work" || exit 1
start --help -v some-file.csv --version
geometry=$(xwininfo -id "$window")
width=$(awk '/Width:/ {print $2}' <<<"$geometry")
height=$(awk '/Height:/ {print $2}' <<<"$geometry")
[ "$width" -ge 520 ] && [ "$height" -ge 240 ] || fail "window is ${width}x${height}, under 520x240"
[ -z "$field" ] || fail "path field holds '$field' with no file named"
close_expecting_255
echo "ok: no file named: empty field, window ${width}x${height}, exit status 255"

# Not regular files, then the one that counts, then another that does not.
mkdir "$work/folder"
mkfifo "$work/fifo"
ln -s "$work/gone.csv" "$work/dangling.csv"
printf 'a,b\nc\n' >"$work/two columns.csv"
printf 'a,b\n' >"$work/other.csv"
start --version "$work/missing.csv" "$work/folder" "$work/fifo" "$work/dangling.csv" \
  "$work/two columns.csv" "$work/other.csv"
[ "$field" = "$work/two columns.csv" ] || fail "path field holds '$field'"
# Enter, typed where the pointer is, as a user who has just opened the window does.
xdotool mousemove --window "$window" 100 60 sleep 0.2 key Return
await 'spy box: ' || fail "no message box after Enter"
box=$(sed -n 's/^spy box: //p' "$work/err")
[ "$box" = "Message | Found line with different number of columns, line: 2" ] ||
  fail "Enter gave the box '$box'"
close_expecting_255
echo "ok: started with a file: the field holds it, Enter answers '${box#Message | }', exit status 255"
