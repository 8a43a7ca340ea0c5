# Dialect detection rows, sourced by bench/run.sh. ROWS="sniff" runs only these.
# 1) ordano-check --sniff on SNIFF_FILES=1000 small files of varied dialects (1-20 KB) at once,
#    against Python's csv.Sniffer sniffing the same files in one process, each from its first
#    6144 characters (a larger sample for ordano-check: 64 KiB). Goal: at least 3 times faster.
# 2) --sniff on a 1 GB file: the sample is bounded, so the time does not grow with the file.
#    Goal: under 50 ms.

sniff_rows() {
  if [ -n "$rows" ] && [[ " $rows " != *" sniff "* ]]; then
    return
  fi
  rm -f "$file"
  skipping=0
  local count=${SNIFF_FILES:-1000} dir=$data/sniff python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  "$python" - "$dir" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
os.makedirs(root, exist_ok=True)
words = ["alpha", "beta", "gamma", "delta", "Oslo", "Rio de Janeiro", "late, again", "ok"]
for i in range(count):
    delimiter = rng.choice([",", ";", "\t", "|", ":"])
    quote = rng.choice(['"', "'", None])
    lines = []
    header = rng.random() < 0.7
    if header:
        lines.append(delimiter.join(["id", "name", "amount", "date", "note"]))
    size = rng.randint(1000, 20000)
    n = 0
    while sum(len(l) + 1 for l in lines) < size:
        note = rng.choice(words)
        if delimiter in note or (quote and " " in note):
            note = (quote + note + quote) if quote else note.replace(delimiter, "")
        amount = "%d%s%02d" % (rng.randint(0, 9999), "," if delimiter == ";" else ".", rng.randint(0, 99))
        lines.append(delimiter.join([str(n), rng.choice(words[:4]), amount,
                                     "2024-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)), note]))
        n += 1
    with open(os.path.join(root, "f%04d.csv" % i), "w", newline="") as out:
        out.write(("\r\n" if i % 3 == 0 else "\n").join(lines) + "\n")
PY
  # The opponent: one Python process, each file's first 6144 characters, as csv.Sniffer is used.
  cat >"$data/sniffer.py" <<'PY'
import csv, os, sys
root = sys.argv[1]
found = 0
for name in sorted(os.listdir(root)):
    with open(os.path.join(root, name), newline="") as f:
        sample = f.read(6144)
    try:
        dialect = csv.Sniffer().sniff(sample)
        csv.Sniffer().has_header(sample)
        found += 1
    except csv.Error:
        pass
PY
  bytes=$(du -sb --apparent-size "$dir" | awk '{ print $1 }')
  cat "$dir"/* >/dev/null
  label="$count files of 1-20 KB, varied dialects"
  shown_label="$(mb "$bytes") MB $label"
  echo
  echo "$label ($(mb "$bytes") MB)"
  printf '  %-36s %9s %9s %9s %7s %10s\n' row "MB/s" "Py MB/s" "to Py" target "peak RSS"
  against=("$python" "$data/sniffer.py" "$dir")
  compare "--sniff vs csv.Sniffer" 3.0 "$repeat" "$check" --quiet --sniff -R "$dir"
  compare "--sniff --jobs 1 vs csv.Sniffer" 3.0 "$repeat" "$check" --quiet --sniff --jobs 1 -R "$dir"
  against=()
  rm -rf "$dir"

  # A large file: the time of one sniff, in milliseconds.
  local only=$rows
  rows=""  # ROWS=sniff names this row, not the input's kind
  input ascii "$size_mb" "ASCII CSV, 50-byte lines, 10 fields"
  rows=$only
  if [ "$skipping" = 0 ]; then
    : >"$data/sniff-ms"
    local i
    for ((i = 0; i < repeat; i++)); do run_once "$data/sniff-ms" "$check" --quiet --sniff "$file"; done
    local ms
    ms=$(awk -v ns="$(median "$data/sniff-ms")" 'BEGIN { printf "%.1f", ns / 1e6 }')
    printf '  %-36s %9s ms %26s\n' "--sniff, the whole run" "$ms" "< 50 ms"
    printf '| %s | `--sniff`, the whole run | %s ms | | | < 50 ms | |\n' "$shown_label" "$ms" >>"$summary"
  fi
}
sniff_rows
