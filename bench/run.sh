#!/usr/bin/env bash
# Throughput benchmark: each row runs ordano-check and `wc -l` on the same warm file, taking
# turns, and prints both medians, their ratio (ordano-check throughput / wc -l throughput) and
# ordano-check's peak resident memory. Inputs are generated in a temporary folder, one at a
# time, and removed at the end.
#
# Usage: bench/run.sh [build-dir]
#   SIZE_MB=1000   size of each input        LINE_MB=2000  size of the one-line input
#   REPEAT=5       runs of each side (median) ROWS="ascii utf8 ..."  only these inputs
#   KERNELS="scalar avx2"  run every row once per forced kernel tier (ORDANO_KERNEL); an
#                  ORDANO_KERNEL already set in the environment is passed on as it is
#   OTHERS=1       also awk and the toolkit's way of reading, for comparison (slow)
#   SLICE_MB=2     size of the slice the toolkit's way reads
# Further rows: every bench/rows-*.sh is sourced after the rows below; it can use input/row.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
size_mb=${SIZE_MB:-1000}
line_mb=${LINE_MB:-2000}
repeat=${REPEAT:-5}
rows=${ROWS:-}
kernels=${KERNELS:-}
others=${OTHERS:-0}
slice_mb=${SLICE_MB:-2}

timer=/usr/bin/time
[ -x "$timer" ] || { echo "needs GNU time (Debian package 'time')" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=(ordano-check ordano-bench-data)
[ "$others" = 1 ] && targets+=(ordano-toolkit-way)
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null
check=$build/ordano-check
make_data=$build/bench/ordano-bench-data
toolkit=$build/bench/ordano-toolkit-way

data=$(mktemp -d "${TMPDIR:-/tmp}/ordano-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT
summary=$data/summary.md

# The current input, set by input().
file=""
bytes=0
label=""
shown_label=""  # the input's name, in the first of its rows in the Markdown table
skipping=0

# input KIND MB LABEL: generates the input of this kind and warms the page cache. Rows after
# it measure this file, until the next input. ROWS leaves out the kinds it does not name.
input() {
  rm -f "$file"
  skipping=0
  if [ -n "$rows" ] && [[ " $rows " != *" $1 "* ]]; then
    skipping=1
    return
  fi
  file=$data/$1.txt
  "$make_data" "$1" "$(( $2 * 1000000 ))" "$file"
  bytes=$(stat -c %s "$file")
  label="$3"
  shown_label="$(mb "$bytes") MB $label"
  cat "$file" >/dev/null
  echo
  echo "$label ($(mb "$bytes") MB)"
  printf '  %-36s %9s %9s %9s %7s %10s\n' row "MB/s" "wc MB/s" "to wc -l" target "peak RSS"
}

mb() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1e6 }'; }

# run_once TIMES COMMAND...: one run under GNU time; appends its wall time (ns) to the file
# TIMES and leaves its peak RSS (KiB) in $data/rss and its exit status in $data/status. The
# clock is bash's own (microseconds): a `date` on each side added two process starts to every
# run, about 8 ms on a VM where one takes 4, a fifth of a 40 ms run.
run_once() {
  local times=$1 start end status=0
  shift
  start=${EPOCHREALTIME/[.,]/}
  "$timer" -f %M -o "$data/rss" "$@" >/dev/null 2>&1 || status=$?
  end=${EPOCHREALTIME/[.,]/}
  echo $(( (10#$end - 10#$start) * 1000 )) >>"$times"
  echo "$status" >"$data/status"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare NAME TARGET RUNS COMMAND...: COMMAND and wc -l take turns, RUNS times each. A rows
# file may set the array `against` to measure against another command instead of wc -l, and
# the array `fresh` to the files the commands write: those are removed, and what was written is
# synced to the disk, before each run, untimed, so that every run starts from the same state.
against=()
fresh=()
run_fresh() {
  if [ ${#fresh[@]} -gt 0 ]; then
    rm -f "${fresh[@]}"
    sync
  fi
  run_once "$@"
}
compare() {
  local name=$1 target=$2 runs=$3
  shift 3
  : >"$data/wc"
  : >"$data/tool"
  local i rss rss_kb=0 statuses=""
  for ((i = 0; i < runs; i++)); do
    run_fresh "$data/tool" "$@"
    statuses+=" $(cat "$data/status")"
    rss=$(tail -n 1 "$data/rss")
    [[ "$rss" =~ ^[0-9]+$ ]] && [ "$rss" -gt "$rss_kb" ] && rss_kb=$rss
    if [ ${#against[@]} -gt 0 ]; then
      run_fresh "$data/wc" "${against[@]}"
    else
      run_fresh "$data/wc" wc -l "$file"
    fi
  done
  local tool_ns wc_ns
  tool_ns=$(median "$data/tool")
  wc_ns=$(median "$data/wc")
  local rate wc_rate ratio rss
  rate=$(awk -v b="$bytes" -v ns="$tool_ns" 'BEGIN { r = b * 1e3 / ns; printf (r < 10 ? "%.2f" : "%.0f"), r }')
  wc_rate=$(awk -v b="$bytes" -v ns="$wc_ns" 'BEGIN { printf "%.0f", b * 1e3 / ns }')
  ratio=$(awk -v t="$tool_ns" -v w="$wc_ns" 'BEGIN { r = w / t; printf (r < 0.01 ? "%.5f" : "%.2f"), r }')
  rss=$(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  # A row whose check stopped early measured less than the whole file: say so.
  local note=""
  [[ "$statuses" =~ [1-9] ]] && note=" exit status:$statuses"
  printf '  %-36s %9s %9s %9s %7s %6s MiB%s\n' "$name" "$rate" "$wc_rate" "$ratio" \
    "${target:+≥ $target}" "$rss" "$note"
  medians[$name]=$tool_ns
  printf '| %s | `%s` | %s | %s | %s | %s | %s MiB |\n' "$shown_label" "$name" "$rate" \
    "$wc_rate" "$ratio" "${target:+≥ $target}" "$rss" >>"$summary"
  shown_label=""
}

declare -A medians  # each row's median time (ns), by name

# The findings the reading looks for cost at most 10% of a report: a report row with them
# beside the same row with every one left out, which reads the file as a report without
# findings does.
unfound=--ignore=stray-quote,text-after-quote,whitespace,ill-formed,nul,inner-bom,blank-line,mixed-breaks

# relative NAME BASE TARGET: the throughput of row NAME to that of row BASE, same input.
relative() {
  [ "$skipping" = 1 ] && return
  [ -n "$kernels" ] && return  # rows are named per tier then
  local ratio
  ratio=$(awk -v a="${medians[$1]}" -v b="${medians[$2]}" 'BEGIN { printf "%.2f", b / a }')
  printf '  %-36s %29s %7s\n' "$1 to $2" "$ratio" "${3:+≥ $3}"
  printf '| | `%s` to `%s` | | | %s | %s | |\n' "$1" "$2" "$ratio" "${3:+≥ $3}" >>"$summary"
}

# row NAME TARGET [ARGS...]: ordano-check ARGS on the current input, beside wc -l; once per
# tier of KERNELS when it is set.
row() {
  [ "$skipping" = 1 ] && return
  local name=$1 target=$2
  shift 2
  if [ -z "$kernels" ]; then
    compare "$name" "$target" "$repeat" "$check" --quiet "$@" "$file"
    return
  fi
  local tier
  for tier in $kernels; do
    compare "$name [$tier]" "$target" "$repeat" env ORDANO_KERNEL="$tier" "$check" --quiet "$@" "$file"
  done
}

# in_order NAME ARGS...: a row read in order on one thread (ORDANO_PARTS=1), to show what
# reading a large file in parts side by side gains.
in_order() {
  [ "$skipping" = 1 ] || [ -n "$kernels" ] && return
  local name=$1
  shift
  compare "$name" "" "$repeat" env ORDANO_PARTS=1 "$check" --quiet "$@" "$file"
}

# one_cpu NAME TARGET ARGS...: ordano-check ARGS and wc -l both on one CPU (taskset -c 0), as
# in a container given one CPU: the engine's threads follow the CPUs the process may use.
one_cpu() {
  [ "$skipping" = 1 ] || [ -n "$kernels" ] && return
  command -v taskset >/dev/null || return 0
  local name=$1 target=$2
  shift 2
  against=(taskset -c 0 wc -l "$file")
  compare "$name" "$target" "$repeat" taskset -c 0 "$check" --quiet "$@" "$file"
  against=()
}

# threads NAME N TARGET ARGS...: ordano-check ARGS on N threads (ORDANO_THREADS=N).
threads() {
  [ "$skipping" = 1 ] || [ -n "$kernels" ] && return
  local name=$1 n=$2 target=$3
  shift 3
  compare "$name" "$target" "$repeat" env ORDANO_THREADS="$n" "$check" --quiet "$@" "$file"
}

# other NAME COMMAND...: another program on the current input, for comparison (OTHERS=1).
other() {
  [ "$skipping" = 1 ] || [ "$others" != 1 ] && return
  local name=$1
  shift
  compare "$name" "" 1 "$@" "$file"
}

tier=${ORDANO_KERNEL:-best available}
[ -n "$kernels" ] && tier="each of: $kernels"
echo "ordano-check $("$check" --version | awk '{ print $2 }'), $(nproc) CPUs, kernel tier: $tier," \
  "median of $repeat runs"
echo '| input | row | MB/s | `wc -l` MB/s | to `wc -l` | target | peak RSS |' >"$summary"
echo '|---|---|---:|---:|---:|---:|---:|' >>"$summary"

input ascii "$size_mb" "ASCII CSV, 50-byte lines, 10 fields"
row "--delimiter ," 1.0 --delimiter ,
row "--fixed-width" 1.0 --fixed-width
in_order "--delimiter , in order" --delimiter ,
one_cpu "--delimiter , on one CPU" 0.9 --delimiter ,
other "awk -F, 'NF!=10'" awk -F, 'NF!=10'

input utf8 "$size_mb" "UTF-8, a third of the characters beyond ASCII"
row "--delimiter ," 0.8 --delimiter ,
row "--fixed-width" 0.8 --fixed-width
in_order "--delimiter , in order" --delimiter ,
one_cpu "--delimiter , on one CPU" 0.7 --delimiter ,
one_cpu "--csv on one CPU" 0.9 --csv
one_cpu "--csv --escape '\\' on one CPU" 0.9 --csv --escape '\'

input cjk "$size_mb" "UTF-8 CJK text (3-byte characters)"
row "--delimiter ," 0.8 --delimiter ,

input utf16 "$size_mb" "UTF-16LE with BOM, the mixed text"
row "--delimiter ," 1.0 --delimiter ,

input cp1252 "$size_mb" "Windows-1252 bytes (ill-formed as UTF-8)"
row "--delimiter ," 0.5 --delimiter ,

input utf32 "$size_mb" "UTF-32LE with BOM, the mixed text"
row "--delimiter ," 0.5 --delimiter ,

input section "$size_mb" "UTF-8 mixed text, delimiter §"
row "--delimiter §" 0.5 --delimiter §

input line "$line_mb" "One single line, no break"
row "--delimiter ," "" --delimiter ,
row "--fixed-width" "" --fixed-width

# Quoted CSV: the quote mode reads the file as records; both report rows read all of it.
input quoted "$size_mb" "CSV, a tenth of the fields quoted (commas, a few line breaks)"
row "--csv" 0.9 --csv
in_order "--csv in order" --csv
if "$check" --help | grep -q -- --report; then
  row "--report" "" --report --delimiter ,
  row "--report --quote '\"'" "" --report --quote '"'
  relative "--report --quote '\"'" "--report" 0.9
  row "--report --quote '\"' without findings" "" --report --quote '"' "$unfound"
  relative "--report --quote '\"'" "--report --quote '\"' without findings" 0.9
fi

# The quoted CSV with a break in 1% of the fields, on 1, 2, 4 and all threads: it speeds up
# from 1 to all at least min(3.5, 0.6 x CPUs) times, and never slows down with more threads.
cpus=$(nproc)
input breaks "$size_mb" "CSV, a tenth of the fields quoted, 1% of the fields a line break"
row "--csv" 0.9 --csv
shown=()
for n in 1 2 4 "$cpus"; do
  if [ ${#shown[@]} -gt 0 ] && [ "$n" -le "${shown[-1]}" ]; then continue; fi
  threads "ORDANO_THREADS=$n --csv" "$n" "" --csv
  if [ ${#shown[@]} -gt 0 ]; then
    relative "ORDANO_THREADS=$n --csv" "ORDANO_THREADS=${shown[-1]} --csv" 1.0
  fi
  shown+=("$n")
done
relative "ORDANO_THREADS=$cpus --csv" "ORDANO_THREADS=1 --csv" \
  "$(awk -v c="$cpus" 'BEGIN { t = 0.6 * c; printf "%.1f", t < 3.5 ? t : 3.5 }')"
if "$check" --help | grep -q -- --report; then
  threads "ORDANO_THREADS=1 --report --csv" 1 "" --report --csv
  threads "ORDANO_THREADS=$cpus --report --csv" "$cpus" "" --report --csv
  relative "ORDANO_THREADS=$cpus --report --csv" "ORDANO_THREADS=1 --report --csv" ""
fi

# The same CSV just past the size read in parts: it starts no more threads than it is worth,
# and is never slower for them than on one.
input breaks 20 "CSV, a tenth of the fields quoted, 1% of the fields a line break, small"
threads "ORDANO_THREADS=1 --csv" 1 "" --csv
row "--csv" "" --csv
relative "--csv" "ORDANO_THREADS=1 --csv" 1.0

input escaped "$size_mb" "CSV as database exports write it, backslash escapes"
row "--csv --escape '\\'" "" --csv --escape '\'
in_order "--csv --escape '\\' in order" --csv --escape '\'

if [ "$others" = 1 ]; then
  # The toolkit's way reads well under 1 MB/s: a slice of whole lines, on the same footing.
  input ascii "$slice_mb" "ASCII CSV slice"
  other "toolkit's way" "$toolkit"
fi

for extra in "$here"/bench/rows-*.sh; do
  [ -f "$extra" ] || continue
  # shellcheck source=/dev/null
  source "$extra"
done
rm -f "$file"

echo
cat "$summary"
