# The Python module's rows, sourced by bench/run.sh (a build with the module: scripts/build.sh).
# ROWS="python" runs only these.
# 1) ordano.check(path, quote='"') on the 1 GB quoted CSV against Python's csv.reader counting
#    every record's fields, pandas' read_csv and the command's --csv, each in a /usr/bin/python3
#    process of its own (PY_REPEAT=3 runs each, taking turns): the ratio is ordano.check's
#    throughput to the other's.
# 2) The call's own cost on small files: ordano.check over SMALL_FILES=10000 files of about
#    200 bytes in one process, against starting ordano-check once per file, in microseconds per
#    file (best of PY_REPEAT runs).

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
  local py=(env PYTHONPATH="$module" "$python" -c)
  local runs=${PY_REPEAT:-3}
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
  against=("$check" --quiet --csv "$file")
  compare "ordano.check vs ordano-check --csv" "" "$runs" "${ours[@]}"
  against=()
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
  local module_us command_us best
  module_us=$(PYTHONPATH="$module" "$python" - "$dir" "$runs" <<'PY'
import os, sys, time
import ordano
root, runs = sys.argv[1], int(sys.argv[2])
paths = sorted(os.path.join(root, n) for n in os.listdir(root))
best = None
for _ in range(runs):
    start = time.perf_counter()
    for p in paths:
        ordano.check(p)
    took = (time.perf_counter() - start) / len(paths)
    best = took if best is None else min(best, took)
print(f"{best * 1e6:.1f}")
PY
)
  best=""
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    find "$dir" -type f -print0 | xargs -0 -n 1 "$check" --quiet >/dev/null 2>&1 || true
    end=$(date +%s%N)
    local took=$(( (end - start) / count ))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  command_us=$(awk -v ns="$best" 'BEGIN { printf "%.1f", ns / 1000 }')
  local ratio
  ratio=$(awk -v a="$module_us" -v b="$command_us" 'BEGIN { printf "%.1f", b / a }')
  echo
  echo "$count small files (200 bytes): ordano.check ${module_us} µs a file, ordano-check once a file ${command_us} µs ($ratio times)"
  printf '| %s small files of 200 bytes | `ordano.check` per file, µs, to `ordano-check` started per file | %s µs | %s µs | %s | | |\n' \
    "$count" "$module_us" "$command_us" "$ratio" >>"$summary"
  rm -rf "$dir"
}
python_rows
