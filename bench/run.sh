#!/usr/bin/env bash
# Throughput benchmark: ordano-check beside wc -l, awk and the toolkit's way of reading, on
# generated files in a temporary folder (removed at the end). Prints MB/s, the ratio to wc -l
# on the same warm file, and peak resident memory.
# Usage: bench/run.sh [build-dir]   (env: SIZE_MB=1000 LINE_MB=2000 REPEAT=3 SLICE_MB=2)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
size_mb=${SIZE_MB:-1000}
line_mb=${LINE_MB:-2000}
repeat=${REPEAT:-3}
slice_mb=${SLICE_MB:-2}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target ordano-check ordano-bench-data ordano-toolkit-way >/dev/null
check=$build/ordano-check
make_data=$build/bench/ordano-bench-data
toolkit=$build/bench/ordano-toolkit-way
timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs GNU time (Debian package 'time')" >&2; exit 1; }

data=$(mktemp -d "${TMPDIR:-/tmp}/ordano-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT

# Best wall time of $repeat runs, and the largest peak RSS seen: sets $seconds and $rss_kb.
measure() {
  seconds=""
  rss_kb=0
  local i start end elapsed rss
  for ((i = 0; i < $1; i++)); do
    start=$(date +%s%N)
    "$timer" -f %M -o "$data/rss" "${@:2}" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    elapsed=$(( end - start ))
    rss=$(tail -n 1 "$data/rss")
    if [ -z "$seconds" ] || [ "$elapsed" -lt "$seconds" ]; then seconds=$elapsed; fi
    if [ "$rss" -gt "$rss_kb" ]; then rss_kb=$rss; fi
  done
  seconds=$(awk -v ns="$seconds" 'BEGIN { printf "%.3f", ns / 1e9 }')
}

wc_rate=0
# report NAME BYTES [TARGET]: prints one row from $seconds and $rss_kb.
report() {
  local rate ratio
  rate=$(awk -v b="$2" -v s="$seconds" 'BEGIN { r = b / 1e6 / s; printf (r < 100 ? "%.2f" : "%.0f"), r }')
  [ "$1" = "wc -l" ] && wc_rate=$rate
  ratio=$(awk -v r="$rate" -v w="$wc_rate" 'BEGIN { printf (r / w < 0.01 ? "%.5f" : "%.3f"), r / w }')
  printf '  %-34s %8s s %9s MB/s %8s %9.1f MiB %s\n' "$1" "$seconds" "$rate" "$ratio" \
    "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" "${3:+(target >= $3)}"
}

# bench KIND MB: one input, every tool that applies to it.
bench() {
  local kind=$1 file=$data/$1.txt
  "$make_data" "$kind" "$(( $2 * 1000000 ))" "$file"
  local bytes
  bytes=$(stat -c %s "$file")
  echo
  echo "$kind: $(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB"
  printf '  %-34s %10s %14s %8s %13s\n' tool time throughput "to wc -l" "peak RSS"
  cat "$file" >/dev/null  # warm the page cache
  measure "$repeat" wc -l "$file"
  report "wc -l" "$bytes"
  case $kind in
    ascii) measure "$repeat" "$check" "$file"; report "ordano-check (comma)" "$bytes" 0.67
           measure "$repeat" "$check" --fixed-width "$file"
           report "ordano-check --fixed-width" "$bytes" 0.67 ;;
    utf8)  measure "$repeat" "$check" "$file"; report "ordano-check (comma)" "$bytes" 0.33 ;;
    utf16) measure "$repeat" "$check" "$file"; report "ordano-check (comma)" "$bytes" 0.25 ;;
    line)  measure "$repeat" "$check" "$file"; report "ordano-check (comma)" "$bytes"
           measure "$repeat" "$check" --fixed-width "$file"
           report "ordano-check --fixed-width" "$bytes" ;;
  esac
  if [ "$kind" = ascii ] || [ "$kind" = utf8 ]; then
    measure 1 awk -F, 'NF!=10' "$file"
    report "awk -F, 'NF!=10'" "$bytes"
  fi
  if [ "$kind" != line ]; then
    # The toolkit's way reads well under 1 MB/s: a slice of whole lines, on the same footing.
    "$make_data" "$kind" "$(( slice_mb * 1000000 ))" "$data/slice.txt"
    local slice_bytes
    slice_bytes=$(stat -c %s "$data/slice.txt")
    measure 1 "$toolkit" "$data/slice.txt"
    report "toolkit way (${slice_mb} MB slice)" "$slice_bytes"
  fi
  rm -f "$file" "$data/slice.txt"
}

echo "ordano-check $("$check" --version | awk '{ print $2 }'), $(nproc) CPUs, best of $repeat runs"
bench ascii "$size_mb"
bench utf8 "$size_mb"
bench utf16 "$size_mb"
bench line "$line_mb"
