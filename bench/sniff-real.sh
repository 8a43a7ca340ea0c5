#!/usr/bin/env bash
# --sniff over a folder of real files against Python's csv.Sniffer in one process (each file's
# first 6144 characters, sniff and has_header, as it is used), in the same run: the files per
# second of both, and the slowest files sniffed in one process (ordano-sniff-times, best of 3).
# Goals: 3 times csv.Sniffer's files per second, no file over 20 ms.
# Without a folder, one is gathered from the tables Debian packages ship (scripts/install-deps.sh
# installs them), every file of 100 B to 4 MB.
# Usage: bench/sniff-real.sh [build-dir] [folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
folder=${2:-}
repeat=${REPEAT:-3}
check=$build/ordano-check
times=$build/bench/ordano-sniff-times
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for tool in "$check" "$times"; do
  [ -x "$tool" ] || { echo "sniff-real.sh: $tool is missing (build first)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$folder" ]; then
  folder=$work/files
  mkdir -p "$folder"
  n=0
  while IFS= read -r -d '' path; do
    n=$((n + 1))
    cp "$path" "$folder/$(printf '%04d' "$n")-$(basename "$path")"
  done < <(find /usr/share/distro-info /usr/share/zoneinfo /usr/share/ieee-data /usr/share/unicode \
    /usr/lib/python3/dist-packages -maxdepth 6 -type f \
    \( -name '*.csv' -o -name '*.tsv' -o -name '*.tab' -o -name '*.psv' -o -path '*/unicode/*.txt' \) \
    -size +99c -size -4194305c -print0 2>/dev/null | sort -z)
fi
files=$(find "$folder" -type f | wc -l)
bytes=$(du -sb --apparent-size "$folder" | awk '{ print $1 }')
[ "$files" -gt 0 ] || { echo "sniff-real.sh: no files in $folder" >&2; exit 2; }
cat "$folder"/* >/dev/null

cat >"$work/sniffer.py" <<'PY'
import csv, os, sys
root = sys.argv[1]
found = 0
for name in sorted(os.listdir(root)):
    with open(os.path.join(root, name), newline="", errors="replace") as f:
        sample = f.read(6144)
    try:
        csv.Sniffer().sniff(sample)
        csv.Sniffer().has_header(sample)
        found += 1
    except csv.Error:
        pass
PY

# The best of $repeat wall-clock times of a command, in seconds.
best_time() {
  local best="" i start end t
  for ((i = 0; i < repeat; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

py=$(best_time "$python" "$work/sniffer.py" "$folder")
jobs=$(best_time "$check" --quiet --sniff -R "$folder")
one=$(best_time "$check" --quiet --sniff --jobs 1 -R "$folder")
rate() { awk -v n="$files" -v t="$1" 'BEGIN { printf "%.0f", n / t }'; }
ratio() { awk -v a="$1" -v b="$py" 'BEGIN { printf "%.1f", b / a }'; }
echo "$files files, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, best of $repeat"
printf '  %-34s %10s %8s\n' row "files/s" "to Py"
printf '  %-34s %10s %8s\n' "csv.Sniffer, one process" "$(rate "$py")" "1.0"
printf '  %-34s %10s %8s\n' "--sniff -R" "$(rate "$jobs")" "$(ratio "$jobs")"
printf '  %-34s %10s %8s\n' "--sniff -R --jobs 1" "$(rate "$one")" "$(ratio "$one")"
echo "In one process, each file the best of 3 (goal: the slowest under 20 ms):"
find "$folder" -type f -print0 | sort -z | xargs -0 "$times" --runs 3
