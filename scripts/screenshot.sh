#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the dialog as it first appears, with a window manager's
# title bar, in a virtual X server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${ORDANO_IN_XVFB:-}" ]; then
  "$here/scripts/install-deps.sh"
  # Only the program; an existing build folder keeps its settings (its tests, say).
  if [ ! -f "$here/build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDANO_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$here/build" -j"$(nproc)" --target ordano
  ORDANO_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$here/build/ordano" &
program=$!
trap 'kill $program $wm 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Ordano$' | head -n 1)
sleep 1
# Take the frame the window manager drew around the window too, so the title bar shows.
info=$(xwininfo -id "$window")
x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
w=$(awk '/Width:/ {print $2}' <<<"$info")
h=$(awk '/Height:/ {print $2}' <<<"$info")
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
x=$((x - ${left:-0})) y=$((y - ${top:-0}))
w=$((w + ${left:-0} + ${right:-0})) h=$((h + ${top:-0} + ${bottom:-0}))
mkdir -p "$here/docs"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$here/docs/screenshot.png"
echo "wrote docs/screenshot.png (${w}x${h})"
