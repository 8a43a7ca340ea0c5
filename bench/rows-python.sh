# The Python module's rows, sourced by bench/run.sh (a build with the module: scripts/build.sh).
# ROWS="python" runs only these. PY_REPEAT=5 runs of each side, taking turns (medians).
# 1) ordano.check(path, quote='"') on the 1 GB quoted CSV against Python's csv.reader counting
#    every record's fields and pandas' read_csv, each in a /usr/bin/python3 process of its own:
#    the ratio is ordano.check's throughput to the other's.
# 2) The same call timed inside one Python process against ordano-check --csv started from it
#    (both on the threads of every CPU the process may use): the module's reading speed. Then
#    the whole process (interpreter, import, call) against the command, and the import alone.
# 3) The call's own cost on small files: ordano.check over SMALL_FILES=10000 files of about
#    200 bytes in one process, against starting ordano-check once per file from that process,
#    in microseconds per file (best run). Every call and every process must answer "ok", or the
#    row says how many did and gives no figure.
# 4) Ctrl-C: the time from SIGINT to KeyboardInterrupt out of a check of a sparse terabyte.

# py_row NAME OURS_NS THEIRS_NS REF: a row of compare()'s form from two medians, without RSS.
py_row() {
  local name=$1 ours=$2 theirs=$3
  local rate ref ratio
  rate=$(awk -v b="$bytes" -v ns="$ours" 'BEGIN { printf "%.0f", b * 1e3 / ns }')
  ref=$(awk -v b="$bytes" -v ns="$theirs" 'BEGIN { printf "%.0f", b * 1e3 / ns }')
  ratio=$(awk -v t="$ours" -v w="$theirs" 'BEGIN { printf "%.2f", w / t }')
  printf '  %-36s %9s %9s %9s\n' "$name" "$rate" "$ref" "$ratio"
  printf '| %s | `%s` | %s | %s | %s | | |\n' "$shown_label" "$name" "$rate" "$ref" "$ratio" \
    >>"$summary"
  shown_label=""
}

python_rows() {
  if [ -n "$rows" ] && [[ " $rows " != *" python "* ]]; then
    return
  fi
  rm -f "$file"
  skipping=0
  local python=/usr/bin/python3 module=$build/python
  [ -x "$python" ] || python=python3
  if [ ! -f "$module/ordano/__init__.py" ]; then
    echo
    echo "python rows: no module in $module (build with ORDANO_BUILD_PYTHON=ON)"
    return
  fi
  cmake --build "$build" -j2 --target _ordano >/dev/null
  # Byte-compiled as the package's postinst does, also where PYTHONDONTWRITEBYTECODE is set.
  "$python" -m compileall -q "$module/ordano" >/dev/null
  local py=(env PYTHONPATH="$module" "$python" -c)
  local runs=${PY_REPEAT:-5}
  local rows=quoted  # the quoted input, whatever ROWS named
  input quoted "$size_mb" "CSV, a tenth of the fields quoted, from Python"
  local ours=("${py[@]}" 'import ordano, sys; sys.exit(ordano.check(sys.argv[1], quote="\"").outcome != "ok")' "$file")
  against=("${py[@]}" '
import csv, sys
fields = 0
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for record in csv.reader(f):
        fields += len(record)' "$file")
  compare "ordano.check vs csv.reader" "" "$runs" "${ours[@]}"
  against=("${py[@]}" 'import pandas, sys; pandas.read_csv(sys.argv[1], header=None, dtype=str)' "$file")
  compare "ordano.check vs pandas.read_csv" "" "$runs" "${ours[@]}"

  # The call and the command, taking turns in one process: what the interpreter's start and
  # the import cost is left out, which on a file read in 80 ms is a good part of a process.
  local medians_ns
  medians_ns=$(PYTHONPATH="$module" "$python" - "$file" "$check" "$runs" <<'PY'
import statistics, subprocess, sys, time
import ordano
path, check, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
calls, commands = [], []
for _ in range(runs):
    start = time.perf_counter_ns()
    result = ordano.check(path, quote='"')
    calls.append(time.perf_counter_ns() - start)
    start = time.perf_counter_ns()
    status = subprocess.run([check, "--quiet", "--csv", path], stdout=subprocess.DEVNULL).returncode
    commands.append(time.perf_counter_ns() - start)
    if result.outcome != "ok" or status != 0:
        sys.exit(f"the check answered {result.outcome}, the command {status}")
print(int(statistics.median(calls)), int(statistics.median(commands)))
PY
) || { echo "  call vs command: $medians_ns"; rm -f "$file"; return; }
  echo "  (the call timed inside Python; ref: ordano-check --csv started from it)"
  # shellcheck disable=SC2086
  py_row "ordano.check call vs ordano-check --csv" $medians_ns
  against=("$check" --quiet --csv "$file")
  compare "python3 process vs ordano-check --csv" "" "$runs" "${ours[@]}"
  against=()
  local i
  : >"$data/import"
  for ((i = 0; i < runs; i++)); do run_once "$data/import" "${py[@]}" 'import ordano'; done
  local import_ms bare_ms
  import_ms=$(awk -v ns="$(median "$data/import")" 'BEGIN { printf "%.1f", ns / 1e6 }')
  : >"$data/import"
  for ((i = 0; i < runs; i++)); do run_once "$data/import" "$python" -c pass; done
  bare_ms=$(awk -v ns="$(median "$data/import")" 'BEGIN { printf "%.1f", ns / 1e6 }')
  echo "  python3 -c 'import ordano' $import_ms ms, python3 -c pass $bare_ms ms"
  printf '| | `python3 -c "import ordano"`, ms, to `python3 -c pass` | %s ms | %s ms | | | |\n' \
    "$import_ms" "$bare_ms" >>"$summary"
  rm -f "$file"

  local count=${SMALL_FILES:-10000} dir=$data/small
  "$python" - "$dir" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root, exist_ok=True)
for i in range(count):
    with open(os.path.join(root, "f%05d.csv" % i), "w") as out:
        out.write("id,name,amount\n" + "".join(f"{n},item {n},{n * 3}.5\n" for n in range(10)))
PY
  find "$dir" -type f -exec cat {} + >/dev/null
  # Both sides in one process, each answer counted: a loop that stops early, or a command that
  # is not started, shows as fewer answers instead of as a fast run.
  local small
  small=$(PYTHONPATH="$module" "$python" - "$dir" "$check" "$runs" <<'PY'
import os, subprocess, sys, time
import ordano
root, check, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
paths = sorted(os.path.join(root, n) for n in os.listdir(root))
calls = commands = None
for _ in range(runs):
    start = time.perf_counter()
    ok = sum(ordano.check(p).outcome == "ok" for p in paths)
    took = (time.perf_counter() - start) / len(paths)
    if ok != len(paths):
        sys.exit(f"ordano.check answered ok for {ok} of {len(paths)} files")
    calls = took if calls is None else min(calls, took)
    start = time.perf_counter()
    ok = sum(subprocess.run([check, "--quiet", p], stdout=subprocess.DEVNULL).returncode == 0
             for p in paths)
    took = (time.perf_counter() - start) / len(paths)
    if ok != len(paths):
        sys.exit(f"ordano-check answered ok for {ok} of {len(paths)} files")
    commands = took if commands is None else min(commands, took)
print(f"{calls * 1e6:.1f} {commands * 1e6:.1f}")
PY
) || { echo "  small files: $small"; rm -rf "$dir"; return; }
  local module_us command_us ratio
  read -r module_us command_us <<<"$small"
  ratio=$(awk -v a="$module_us" -v b="$command_us" 'BEGIN { printf "%.0f", b / a }')
  echo
  echo "$count small files (200 bytes): ordano.check ${module_us} µs a file, ordano-check started once a file ${command_us} µs ($ratio times)"
  printf '| %s small files of 200 bytes | `ordano.check` per file to `ordano-check` started per file (µs) | %s µs | %s µs | %s | | |\n' \
    "$count" "$module_us" "$command_us" "$ratio" >>"$summary"
  rm -rf "$dir"

  # Ctrl-C during a check: SIGINT to KeyboardInterrupt, median of the runs (goal 100 ms).
  local latency
  latency=$(PYTHONPATH="$module" "$python" - "$data/sparse.csv" "$runs" <<'PY'
import os, signal, statistics, sys, threading, time
import ordano
path, runs = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.truncate(1 << 40)
took = []
for _ in range(runs):
    sent = []
    def interrupt():
        time.sleep(0.3)
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=interrupt).start()
    try:
        ordano.check(path, fixed_width=True)
        sys.exit("the check ended by itself")
    except KeyboardInterrupt:
        took.append(time.perf_counter() - sent[0])
os.remove(path)
print(f"{statistics.median(took) * 1e3:.1f} {max(took) * 1e3:.1f}")
PY
) || { echo "  Ctrl-C: $latency"; return; }
  local median_ms max_ms
  read -r median_ms max_ms <<<"$latency"
  echo "Ctrl-C during ordano.check: KeyboardInterrupt after $median_ms ms (at most $max_ms ms)"
  printf '| Ctrl-C during a check | SIGINT to `KeyboardInterrupt`, median (most) | %s ms (%s ms) | | | ≤ 100 ms | |\n' \
    "$median_ms" "$max_ms" >>"$summary"
}
python_rows
